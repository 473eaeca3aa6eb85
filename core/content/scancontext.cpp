/*
 * Builds the context that the scan steps share and offers the lookups they make on it: loading a
 * list, resolving references to positions in the file listing, and making items. open_scan_context
 * gathers the listing and the docs and hands both to build_scan_context, which marks the map's
 * structure files as owned. Positions in the listing serve as file identities throughout, so the
 * listing must not be reordered once the context exists.
 */
#include "core/content/scancontext.hpp"

#include <algorithm>
#include <deque>
#include <utility>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/map/refs.hpp"
#include "core/map/refscan.hpp"

namespace vrn {

namespace {

// The list kinds whose files are the map's own, after the descriptor, the map XML and the i3d.
constexpr DocKind kOwnedListKinds[] = {DocKind::Fruit, DocKind::Fill,   DocKind::Height,
                                       DocKind::Bales, DocKind::Store,  DocKind::Missions,
                                       DocKind::Spray, DocKind::Damage, DocKind::Trees};

}  // namespace

ScanContext build_scan_context(FileIndex index, MapDocs docs, const MapFiles& map, const GameEnv& env) {
    // Taken before the listing is moved into the context, after which the parameter can no longer
    // be relied on for its size.
    const std::size_t count = index.files.size();
    ScanContext ctx{map.mod_dir, std::move(index), std::move(docs), map, env, {}, {}};
    // One empty slot per listed file, so a position in the listing is also valid in the memo.
    ctx.refs_memo.resize(count);
    // Marking looks paths up in the context's own listing, so it has to follow the moves above,
    // and the docs are read through the context for the same reason.
    mark_owned_file(ctx, ctx.docs.mod_desc);
    mark_owned_file(ctx, map.map_xml);
    mark_owned_file(ctx, map.map_i3d);
    for (DocKind kind : kOwnedListKinds) {
        if (auto path = map_doc_path(ctx.docs, kind)) mark_owned_file(ctx, *path);
    }
    return ctx;
}

Result<ScanContext> open_scan_context(const MapFiles& map, const GameEnv& env) {
    auto index = list_files(map.mod_dir);
    if (!index) return fail(std::move(index.error()));
    auto docs = read_map_docs(map);
    if (!docs) return fail(std::move(docs.error()));
    return build_scan_context(std::move(*index), std::move(*docs), map, env);
}

void mark_owned_file(ScanContext& ctx, const std::filesystem::path& path) {
    const auto hit = ctx.index.by_lower.find(to_lower_unicode(rel_path(ctx.map_dir, path)));
    if (hit != ctx.index.by_lower.end()) ctx.owned_files.insert(hit->second);
}

// A caller cannot tell a list the map lacks from one that could not be read; both give none.
std::optional<ListDoc> read_list_doc(const ScanContext& ctx, DocKind kind) {
    const auto path = map_doc_path(ctx.docs, kind);
    if (!path) return std::nullopt;
    auto text = read_text(*path);
    if (!text) return std::nullopt;
    return ListDoc{rel_path(ctx.map_dir, *path), std::move(*text)};
}

std::optional<XmlDocument> parse_list_doc(const ListDoc& doc) {
    auto parsed = parse_xml(doc.text, doc.name);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// " maps\trees\oak.xml " gives "maps/trees/oak.xml", while "$data/oak.xml" gives none. Letter case
// and dot segments are left as written.
std::optional<std::string> own_reference(std::string_view value) {
    const std::string_view trimmed = trim_white_space(value);
    if (trimmed.empty()) return std::nullopt;
    std::string out(trimmed);
    std::replace(out.begin(), out.end(), '\\', '/');
    if (out.starts_with('$')) return std::nullopt;
    return out;
}

std::optional<std::size_t> listed_reference_index(const ScanContext& ctx, std::string_view reference,
                                                  std::string_view from) {
    const RefLookup hit = normalize_reference(ctx.index, ctx.env, reference, from);
    if (hit.kind != RefLookup::Kind::Found) return std::nullopt;
    return hit.index;
}

std::vector<std::size_t> referenced_files(const ScanContext& ctx, std::string_view xml_text, std::string_view from) {
    std::vector<std::size_t> out;
    for (const RefCandidate& cand : scan_file_references(xml_text, false)) {
        // A prefix is just the beginning of a file name, so it cannot be resolved to one listed
        // file.
        if (cand.is_prefix) continue;
        if (auto pos = listed_reference_index(ctx, cand.value, from)) out.push_back(*pos);
    }
    return out;
}

std::vector<std::string> collect_needs_mods(const std::set<std::string>& mods, const GameEnv& env) {
    std::vector<std::string> out;
    for (const std::string& name : mods) {
        if (!iequals_ascii(name, env.mod_name)) out.push_back(name);
    }
    return out;
}

// The key joins kind and name with a colon, as in "tree:oak". The closure holds each file once, so
// a file reached by several references adds its size a single time.
Item new_item(ScanContext& ctx, std::string_view kind, std::string_view name, const std::vector<std::size_t>& start) {
    FileClosure closure = collect_item_files(ctx, start);
    Item item;
    item.key = std::string(kind) + ':' + std::string(name);
    item.kind = std::string(kind);
    item.name = std::string(name);
    item.files.reserve(closure.files.size());
    for (std::size_t pos : closure.files) {
        const ListedFile& file = ctx.index.files[pos];
        item.files.push_back(file.path);
        item.bytes += file.size;
    }
    // Set before the caller sees the item; a later step that assigns its own text replaces this
    // one.
    if (closure.scripts) item.blocked = std::string(item_runs_scripts_text);
    item.needs_mods = collect_needs_mods(closure.mods, ctx.env);
    return item;
}

std::optional<std::string> normalize_ref_key(const std::vector<std::string>& files, std::string_view reference) {
    std::string slashed(trim_white_space(reference));
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const auto collapsed = collapse_dot_segments(slashed);
    if (!collapsed) return std::nullopt;
    std::vector<std::string> wanted;
    // Both sides are lower-cased for the comparison, but the entry is returned with its own
    // spelling.
    for (const std::string& variant : file_variants(*collapsed)) wanted.push_back(to_lower_unicode(variant));
    // The outer loop runs over the files, so if several variants are present, the one listed first
    // in the files wins, whatever the order of the variants.
    for (const std::string& file : files) {
        if (std::ranges::find(wanted, to_lower_unicode(file)) != wanted.end()) return file;
    }
    return std::nullopt;
}

}  // namespace vrn
