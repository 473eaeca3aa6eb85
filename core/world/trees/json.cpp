/*
 * Turns the tree scan and the result of an apply into ordered JSON, and reads the requested
 * changes back from JSON. Values that are absent are written as null, so a reader finds the same
 * keys each time, and counts are written as two-item arrays. The JSON library finds the `to_json`
 * overloads by argument type, so their signatures must stay as they are. Reading goes through a
 * record that gathers the fields and gives its verdict at the end; the first failed status is
 * returned to the caller.
 */
#include "core/world/trees/json.hpp"

#include <array>

#include "core/base/jsonread.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

// The empty Json is null, so a missing value stays visible in the answer and its key is not
// dropped.
Json optional_json(const std::optional<std::uint32_t>& value) { return value ? Json(*value) : Json(); }
Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(); }

Json clip_counts_json(const std::vector<ClipCount>& counts) {
    Json out = Json::array();
    // A distance of 200 found on 12 trees becomes [200, 12], and 5 trees without a value become
    // [null, 5].
    for (const auto& [clip, count] : counts) out.push_back(Json::array({optional_json(clip), count}));
    return out;
}

namespace {

Json named_counts_json(const std::vector<std::pair<std::string, std::uint64_t>>& counts) {
    Json out = Json::array();
    for (const auto& [name, count] : counts) out.push_back(Json::array({name, count}));
    return out;
}

Json part_json(const TreeKindPart& part) {
    return Json{{"name", part.name},
                {"role", node_role_name(part.role)},
                {"values", clip_counts_json(part.values)},
                {"drawn", clip_counts_json(part.drawn)}};
}

}  // namespace

void to_json(Json& json, const TreeKind& kind) {
    Json parts = Json::array();
    for (const TreeKindPart& part : kind.parts) parts.push_back(part_json(part));
    Json over = Json::array();
    for (const OverNode& node : kind.over)
        over.push_back(Json{{"node", node.node}, {"clip", optional_json(node.clip)}, {"count", node.count}});
    // The keys come out in the order written here, because the ordered JSON type keeps insertion
    // order.
    json = Json{{"id", kind.id},
                {"name", kind.name},
                {"kind", tree_kind_type_name(kind.kind)},
                {"source", tree_source_name(kind.source)},
                {"file", optional_json(kind.file)},
                {"count", kind.count},
                {"placed_in", named_counts_json(kind.placed_in)},
                {"lod_distance", optional_json(kind.lod_distance)},
                {"switch", optional_json(kind.switch_at)},
                {"placed", clip_counts_json(kind.placed)},
                {"root", optional_json(kind.root)},
                {"above", optional_json(kind.above)},
                {"parts", std::move(parts)},
                {"drawn", clip_counts_json(kind.drawn)},
                {"over", std::move(over)},
                {"over_count", kind.over_count},
                {"unset", kind.unset},
                {"can", Json{{"tree", kind.can.tree}, {"lods", kind.can.lods}, {"physical", kind.can.physical}}},
                {"groups", kind.groups}};
}

void to_json(Json& json, const TreeGroupRow& row) {
    json = Json{{"id", row.id},
                {"name", row.name},
                {"path", row.path},
                {"file", row.file},
                {"clip", row.clip},
                {"count", row.count},
                {"kinds", named_counts_json(row.kinds)},
                {"limits", row.limits}};
}

void to_json(Json& json, const TreeClipScan& scan) {
    json = Json{{"trees", scan.trees}, {"total", scan.total}, {"files", scan.files},   {"unread", scan.unread},
                {"over", scan.over},   {"unset", scan.unset}, {"groups", scan.groups}, {"warn_at", scan.warn_at}};
}

void to_json(Json& json, const TreeClipResult& result) {
    json = Json{{"nodes", result.nodes}, {"files", result.files}, {"skipped", result.skipped}};
}

namespace {

// The place of a name is cast straight to TreePart when a change is read, so this order must match
// the enum: 0 Tree, 1 Lods, 2 Physical.
constexpr std::array<std::string_view, 3> part_names = {"tree", "lods", "physical"};

}  // namespace

Status decode_json(const Json& json, TreeChange& out) {
    JsonRecord record(json, "Change");
    std::string part;
    record.required("tree", out.tree).required("part", part).required("to", out.to);
    record.defaulted("closer", out.closer).defaulted("unset", out.unset);
    // The record is judged before the part's name is looked up, so `part` is not interpreted when
    // the record itself has failed. On a failure `out` may already be partly filled and should not
    // be used.
    if (Status done = record.done(); !done) return done;
    std::size_t index = 0;
    if (Status read = decode_json_name(Json(part), part_names, index); !read) return read;
    out.part = static_cast<TreePart>(index);
    return {};
}

Status decode_json(const Json& json, TreeGroupChange& out) {
    JsonRecord record(json, "GroupChange");
    // `to` may be absent: a change that ends up without a value is the one that removes the
    // group's distance.
    record.required("group", out.group).defaulted("to", out.to);
    return record.done();
}

}  // namespace vrn
