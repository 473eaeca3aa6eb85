/*
 * Turns scan rows, the whole scan and the apply result into JSON, and reads one requested change
 * back. The scan's row list is converted through the row overload, so a field added there shows up
 * in the scan as well. The ordered JSON type keeps the fields in the order they are written here.
 * Enum values go out as their names, not as numbers.
 */
#include "core/world/objects/json.hpp"

#include "core/base/jsonread.hpp"
#include "core/world/trees/json.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

void to_json(Json& json, const ObjectRow& row) {
    Json i3ds = Json::array();
    for (const ObjectI3d& i3d : row.i3ds)
        i3ds.push_back(Json{{"file", i3d.file},
                            {"source", object_source_name(i3d.source)},
                            {"shapes", i3d.shapes},
                            {"drawn", optional_json(i3d.drawn)}});
    Json placed_in = Json::array();
    // Each entry becomes a two-element array, so a file holding 3 of them gives ["file", 3] and
    // the order of `placed_in` is kept.
    for (const auto& [file, count] : row.placed_in) placed_in.push_back(Json::array({file, count}));
    Json far = Json::array();
    for (const FarNode& node : row.far)
        far.push_back(Json{{"node", node.node}, {"clip", optional_json(node.clip)}, {"count", node.count}});
    json = Json{{"id", row.id},
                {"name", row.name},
                {"kind", object_kind_name(row.kind)},
                {"category", row.category},
                {"source", object_source_name(row.source)},
                {"file", optional_json(row.file)},
                {"i3ds", std::move(i3ds)},
                {"count", row.count},
                {"placed_in", std::move(placed_in)},
                {"shapes", row.shapes},
                {"drawn", clip_counts_json(row.drawn)},
                {"placed", clip_counts_json(row.placed)},
                {"over_count", row.over_count},
                {"far", std::move(far)},
                {"can", row.can},
                {"note", optional_json(row.note)},
                {"hint", optional_json(row.hint)}};
}

void to_json(Json& json, const ObjectClipScan& scan) {
    json = Json{{"objects", scan.objects}, {"total", scan.total},     {"over", scan.over},
                {"unread", scan.unread},   {"warn_at", scan.warn_at}, {"suggested", scan.suggested}};
}

void to_json(Json& json, const ObjectClipResult& result) {
    json = Json{{"nodes", result.nodes}, {"files", result.files}, {"skipped", result.skipped}};
}

// Both fields are required. The status carries the outcome, so `out` should be used only after it
// has been checked.
Status decode_json(const Json& json, ObjectChange& out) {
    JsonRecord record(json, "Change");
    record.required("object", out.object).required("to", out.to);
    return record.done();
}

}  // namespace vrn
