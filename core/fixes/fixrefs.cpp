/*
 * Turns a reference text into the listed file it means and the form it was written in, and later
 * turns that form and the file's fate into a new text. resolve_ref_from_file sorts texts by their
 * marker, and each branch ends in the same lookup, find_collapsed. make_reference builds the new
 * path from the stored form, then restores the old extension and separators and escapes the result
 * last. In between, paths use "/" throughout: "\" is turned on the way in and put back only at the
 * end.
 */
#include "core/fixes/fixrefs.hpp"

#include <algorithm>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/refs.hpp"

namespace vrn {

namespace {

std::string with_forward_slashes(std::string_view text) {
    std::string out(text);
    std::ranges::replace(out, '\\', '/');
    return out;
}

std::size_t count_leading_slashes(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && text[end] == '/') ++end;
    return end - from;
}

// Dot segments go first, so "maps/../a.dds" is looked up as "a.dds". A path that climbs above the
// top or collapses to nothing gives none before the index is asked.
std::optional<std::size_t> find_collapsed(const FileIndex& index, std::string_view path) {
    auto collapsed = collapse_dot_segments(path);
    if (!collapsed || collapsed->empty()) return std::nullopt;
    auto hit = find_listed_file_owned(index, std::move(*collapsed));
    if (!hit) return std::nullopt;
    return hit->index;
}

std::optional<ResolvedReference> prefixed(const FileIndex& index, std::string_view rest, std::string prefix) {
    const auto found = find_collapsed(index, rest);
    if (!found) return std::nullopt;
    return ResolvedReference{*found, {ReferenceForm::Kind::Prefixed, std::move(prefix)}};
}

// "$moddir$", its slashes, then either the mod's own name and "/" or a path from the map's top.
std::optional<ResolvedReference> resolve_moddir(const FileIndex& index, std::string_view mod_name,
                                                std::string_view text) {
    // With the mod name "MyMap", "$moddir$MyMap/maps/a.dds" has start 8 and slash 5: the first 14
    // characters, "$moddir$MyMap/", become the prefix and "maps/a.dds" is looked up. Any other
    // first folder is taken as part of the map path, and the prefix is then just "$moddir$" and
    // its slashes.
    const std::size_t start = kModDirMarker.size() + count_leading_slashes(text, kModDirMarker.size());
    const std::string_view rest = text.substr(start);
    const std::size_t slash = rest.find('/');
    const std::string_view first = rest.substr(0, slash);
    if (iequals_ascii(first, mod_name)) {
        // The mod's name with nothing after it names no file.
        if (slash == std::string_view::npos) return std::nullopt;
        return prefixed(index, rest.substr(slash + 1), std::string(text.substr(0, start + slash + 1)));
    }
    return prefixed(index, rest, std::string(text.substr(0, start)));
}

std::optional<ResolvedReference> resolve_plain(const FileIndex& index, std::string_view text, std::string_view holder) {
    const std::string_view folder = parent_path_part(holder);
    const std::string joined = folder.empty() ? std::string(text) : std::string(folder) + "/" + std::string(text);
    // The holder's folder is tried before the top of the map, so when both hold a file of that
    // name the nearer one wins. A holder at the top makes both lookups the same, and the form is
    // then Relative.
    if (auto found = find_collapsed(index, joined))
        return ResolvedReference{*found, {ReferenceForm::Kind::Relative, {}}};
    if (auto found = find_collapsed(index, text)) return ResolvedReference{*found, {ReferenceForm::Kind::FromTop, {}}};
    return std::nullopt;
}

std::vector<std::string_view> non_empty_segments(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        // Empty pieces are dropped, so leading, trailing and doubled slashes do not count as
        // folders.
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

// The path from the holder's folder to the target: ".." for every folder of the holder's that
// the target does not share, then the rest of the target.
std::string relative_from_holder(std::string_view holder, std::string_view target) {
    const auto from = non_empty_segments(parent_path_part(holder));
    const auto to = non_empty_segments(target);
    // The target's last segment is its file name and must not be matched with a folder, hence the
    // 1 taken off. From "maps/config/a.xml" to "maps/textures/b.dds" one folder is shared, one is
    // left to climb, and the result is "../textures/b.dds".
    const std::size_t comparable = std::min(from.size(), to.empty() ? 0 : to.size() - 1);
    std::size_t shared = 0;
    while (shared < comparable && iequals_ascii(from[shared], to[shared])) ++shared;
    std::string out;
    for (std::size_t i = shared; i < from.size(); ++i) out += "../";
    for (std::size_t i = shared; i < to.size(); ++i) {
        out += to[i];
        if (i + 1 < to.size()) out += '/';
    }
    return out;
}

std::string new_reference_path(const ReferenceForm& form, std::string_view holder, const FileFate& fate) {
    // A game file is reached by its own marker, whatever form the old reference had, so this comes
    // before the choice by form.
    if (fate.kind == FileFate::Kind::Game) return std::string(kGameFilePrefix) + fate.path;
    switch (form.kind) {
        case ReferenceForm::Kind::Prefixed: return form.prefix + fate.path;
        case ReferenceForm::Kind::FromTop: return fate.path;
        case ReferenceForm::Kind::Relative: break;
    }
    return relative_from_holder(holder, fate.path);
}

// The last "." of the text after its last separator; a ".." folder never counts.
std::size_t dot_of_last_part(std::string_view text) {
    const std::size_t sep = text.find_last_of("/\\");
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return std::string_view::npos;
    return dot;
}

// A reference that named its file by another extension the game accepts (".png" for a ".dds")
// keeps naming it that way.
void keep_written_extension(std::string& text, std::string_view old_text, std::string_view old_target) {
    // Compared in lower case, so a reference that differs from its file only in the case of the
    // extension takes the new path's extension as it is.
    if (path_extension_lower(with_forward_slashes(old_text)) == path_extension_lower(old_target)) return;
    const std::size_t new_dot = dot_of_last_part(text);
    const std::size_t old_dot = dot_of_last_part(old_text);
    if (new_dot == std::string_view::npos || old_dot == std::string_view::npos) return;
    // An old text "a.png" for the file "a.dds", moved to "tex/a.dds", gives "tex/a.png".
    text = text.substr(0, new_dot + 1) + std::string(old_text.substr(old_dot + 1));
}

}  // namespace

std::optional<ResolvedReference> resolve_ref_from_file(const FileIndex& index, std::string_view mod_name,
                                                       std::string_view reference, std::string_view holder) {
    const std::string text = with_forward_slashes(reference);
    if (text.starts_with(kGameFilePrefix)) return std::nullopt;
    if (text.starts_with(kMapDirMarker)) {
        const std::size_t start = kMapDirMarker.size() + count_leading_slashes(text, kMapDirMarker.size());
        return prefixed(index, std::string_view(text).substr(start), text.substr(0, start));
    }
    if (text.starts_with(kModDirMarker)) return resolve_moddir(index, mod_name, text);
    // Has to follow the tests for the known markers, since it turns away whatever else begins with
    // "$".
    if (text.starts_with('$')) return std::nullopt;
    if (text.find("://") != std::string::npos) return std::nullopt;
    return resolve_plain(index, text, holder);
}

std::string make_reference(std::string_view old_text, const ReferenceForm& old_form, std::string_view old_target,
                           std::string_view holder, const FileFate& fate) {
    if (fate.kind == FileFate::Kind::Removed) return std::string(old_text);
    std::string text = new_reference_path(old_form, holder, fate);
    keep_written_extension(text, old_text, old_target);
    // Only a text written purely with "\" gets them back; one that mixes both separators comes out
    // with "/".
    if (old_text.find('\\') != std::string_view::npos && old_text.find('/') == std::string_view::npos)
        std::ranges::replace(text, '/', '\\');
    return escape_attr(text);
}

// Only the last path part is tested, so a folder with such a name does not make its files match.
bool is_info_layer_file(std::string_view path) { return starts_with_ascii_ci(last_path_part(path), "infolayer_"); }

}  // namespace vrn
