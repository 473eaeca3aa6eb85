/*
 * Inserts a new root folder before those values in XML text that name moved files.
 * rewrite_filename_refs finds candidates with one pattern, asks needs_new_root about each and
 * copies the text through in pieces. The checks use a normalized copy of the value, while the
 * insertion goes between the original bytes.
 */
#include "core/content/sync/refs.hpp"

#include <algorithm>

#include <re2/re2.h>

#include "core/base/unicode.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/base/perthread.hpp"

namespace vrn {

namespace {

// A double-quoted attribute value, or the one-line text between '>' and the next '<'.
constexpr std::string_view kReferencePattern = R"re(="([^"<>\r\n]*)"|>([^<>\r\n]{4,260})<)re";

const RE2& reference_pattern() {
    thread_local const RE2* pattern = nullptr;
    return thread_object(pattern, [] { return RE2(kReferencePattern); });
}

bool names_moved_file(std::string_view path, const std::unordered_set<std::string>& moved) {
    return std::ranges::any_of(file_variants(path),
                               [&](const std::string& variant) { return moved.contains(ascii_lower(variant)); });
}

// "/x", "\x" and "C:/x": such a value names no file of the map.
bool is_absolute_ref(std::string_view candidate) {
    // The caller has already turned backslashes into '/', so a leading backslash arrives here as a
    // slash.
    if (candidate.starts_with('/')) return true;
    const char drive = candidate.empty() ? '\0' : ascii_lower(candidate[0]);
    return candidate.size() >= 2 && candidate[1] == ':' && drive >= 'a' && drive <= 'z';
}

// Whether the trimmed value names a moved file by its old map-relative path and not already
// relative to the XML's own folder.
bool needs_new_root(std::string_view value, const std::optional<std::string>& source_folder,
                    const std::unordered_set<std::string>& moved) {
    if (value.empty()) return false;
    std::string candidate(value);
    std::ranges::replace(candidate, '\\', '/');
    if (candidate.starts_with('$')) return false;
    if (candidate.contains(' ') && !candidate.contains('/')) return false;
    if (is_absolute_ref(candidate)) return false;
    // Comes before the test from the map root, so a value that fits both ways stays as it is. For
    // folder "a/b" and value "c.xml" it looks up "a/b/c.xml".
    if (source_folder) {
        const std::string joined = source_folder->empty() ? candidate : *source_folder + "/" + candidate;
        if (auto own = collapse_dot_segments(joined); own && names_moved_file(*own, moved)) return false;
    }
    const auto collapsed = collapse_dot_segments(candidate);
    return collapsed && names_moved_file(*collapsed, moved);
}

}  // namespace

std::string rewrite_filename_refs(std::string_view text, const std::optional<std::string>& source_folder,
                                  const std::unordered_set<std::string>& moved, std::string_view new_root) {
    const RE2& pattern = reference_pattern();
    const re2::StringPiece input(text.data(), text.size());
    re2::StringPiece groups[3];
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t at = 0;
    while (at < text.size() && pattern.Match(input, at, text.size(), RE2::UNANCHORED, groups, 3)) {
        // Group 1 has no data pointer when the element text matched; an empty attribute value has
        // one, with size 0.
        const re2::StringPiece& raw = groups[1].data() != nullptr ? groups[1] : groups[2];
        const std::string_view value(raw.data(), raw.size());
        const std::string_view trimmed = trim_white_space(value);
        if (needs_new_root(trimmed, source_folder, moved)) {
            // The trimmed view has to lie in the buffer of text, as the pointer difference is the
            // offset. White space before the value stays ahead of the root: with root "r", "
            // a/b.i3d" becomes " r/a/b.i3d".
            const auto insert_at = static_cast<std::size_t>(trimmed.data() - text.data());
            out.append(text.substr(copied, insert_at - copied));
            out.append(new_root);
            out.push_back('/');
            copied = insert_at;
        }
        at = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
    }
    // Without an insertion, copied is still 0 and this appends the whole text.
    out.append(text.substr(copied));
    return out;
}

}  // namespace vrn
