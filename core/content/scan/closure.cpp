// The file closure of an item: breadth-first over references from its start files. What a file
// refers to is read once per scan and kept in the context, because many items share the same
// large scenes and textures.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scancontext.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/refs.hpp"
#include "core/map/refscan.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr std::string_view kDistanceFolderAttribute = "distanceTexturePath";

// The listed, lower-cased form of a distance folder written relative to the foliage XML; none for
// the game's or another mod's folders, which are not the item's files.
std::optional<std::string> distance_folder_lower(std::string_view xml_path, std::string_view folder) {
    const std::string written = to_forward_slashes(folder);
    if (written.empty() || written.starts_with('$') || written.starts_with('/') || contains_colon(written))
        return std::nullopt;
    auto collapsed = collapse_dot_segments(std::string(parent_path_part(xml_path)) + '/' + written);
    if (!collapsed || collapsed->empty()) return std::nullopt;
    return to_lower_unicode(*collapsed) + '/';
}

// Files directly in the folder whose names begin with one of the prefixes (already lower-cased).
void add_distance_files_with_prefix(const ScanContext& ctx, const std::string& folder_lower,
                                    std::span<const std::string> prefixes, FileRefs& refs) {
    for (const std::string& prefix : prefixes) {
        if (prefix.empty()) continue;
        for (const std::size_t pos : positions_with_lower_prefix(ctx.index, folder_lower + prefix)) {
            const std::string& lower = pos < ctx.index.lower.size() ? ctx.index.lower[pos] : ctx.index.files[pos].path;
            if (lower.find('/', folder_lower.size()) == std::string::npos) refs.files.push_back(pos);
        }
    }
}

// Files the layer names inside its distance folder (any of its attributes or its states').
void add_distance_files_named(const ScanContext& ctx, std::string_view xml_path, const XmlNode& layer,
                              std::string_view folder, FileRefs& refs) {
    const auto add_named = [&](const XmlNode& element) {
        for (const XmlAttribute& attribute : element.attributes()) {
            if (attribute.name == kDistanceFolderAttribute || !path_extension_lower(attribute.value)) continue;
            const std::string reference = std::string(folder) + '/' + std::string(attribute.value);
            const RefLookup hit = normalize_reference(ctx.index, ctx.env, reference, xml_path);
            if (hit.kind == RefLookup::Kind::Found) refs.files.push_back(hit.index);
        }
    };
    add_named(layer);
    for (const XmlNode& node : layer.descendants())
        if (node.is_element()) add_named(node);
}

// A foliage layer names its distance textures by folder, not file by file: the folder's files
// that the layer names, and those named after the layer (or its XML), belong to the item.
void add_distance_texture_files(const ScanContext& ctx, std::string_view xml_path, std::string_view text,
                                FileRefs& refs) {
    if (text.find(kDistanceFolderAttribute) == std::string_view::npos) return;
    const auto doc = parse_xml(text, xml_path);
    if (!doc) return;
    std::string stem = to_lower_unicode(last_path_part(xml_path));
    stem.resize(stem.size() - std::min<std::size_t>(stem.size(), 4));  // ".xml"
    for (const XmlNode& node : doc->root().descendants()) {
        if (!node.is_element()) continue;
        const auto folder = node.attribute(kDistanceFolderAttribute);
        const auto folder_lower = folder ? distance_folder_lower(xml_path, *folder) : std::nullopt;
        if (!folder_lower) continue;
        add_distance_files_named(ctx, xml_path, node, *folder, refs);
        const std::string prefixes[] = {to_lower_unicode(node.attribute("name").value_or("")), stem};
        add_distance_files_with_prefix(ctx, *folder_lower, prefixes, refs);
    }
}

// The companions of an i3d (its shapes file and the like: every listed file whose lower-cased
// path begins with the i3d's and a dot), then what the file's text refers to.
FileRefs read_file_refs(const ScanContext& ctx, std::size_t pos, std::string_view ext) {
    FileRefs refs;
    const std::string& path = ctx.index.files[pos].path;
    if (ext == "i3d") {
        const std::string prefix = (pos < ctx.index.lower.size() ? ctx.index.lower[pos] : to_lower_unicode(path)) + '.';
        refs.files = positions_with_lower_prefix(ctx.index, prefix);
    }
    auto text = read_text(ctx.map_dir / utf8_path(path));
    if (!text) return refs;
    for (const RefCandidate& cand : scan_file_references(*text, false)) {
        if (cand.is_prefix) continue;
        RefLookup hit = normalize_reference(ctx.index, ctx.env, cand.value, path);
        if (hit.kind == RefLookup::Kind::Found) {
            refs.files.push_back(hit.index);
        } else if (hit.kind == RefLookup::Kind::OtherMod) {
            refs.mods.push_back(std::move(hit.name));
        }
    }
    if (ext == "xml") add_distance_texture_files(ctx, path, *text, refs);
    return refs;
}

const FileRefs& file_refs(ScanContext& ctx, std::size_t pos, std::string_view ext) {
    if (ctx.refs_memo.size() != ctx.index.files.size()) ctx.refs_memo.resize(ctx.index.files.size());
    std::optional<FileRefs>& memo = ctx.refs_memo[pos];
    if (!memo) memo = read_file_refs(ctx, pos, ext);
    return *memo;
}

}  // namespace

FileClosure collect_item_files(ScanContext& ctx, const std::vector<std::size_t>& start) {
    FileClosure closure;
    std::unordered_set<std::size_t> visited;
    std::vector<std::size_t> queue(start.begin(), start.end());
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t pos = queue[head];
        if (pos >= ctx.index.files.size() || ctx.owned_files.contains(pos) || !visited.insert(pos).second) continue;
        closure.files.push_back(pos);
        const std::string ext = path_extension_lower(ctx.index.files[pos].path).value_or("");
        if (ext == "lua") {
            closure.scripts = true;
            continue;
        }
        if (ext != "xml" && ext != "i3d") continue;
        const FileRefs& refs = file_refs(ctx, pos, ext);
        queue.insert(queue.end(), refs.files.begin(), refs.files.end());
        closure.mods.insert(refs.mods.begin(), refs.mods.end());
    }
    std::ranges::sort(closure.files);
    return closure;
}

}  // namespace vrn
