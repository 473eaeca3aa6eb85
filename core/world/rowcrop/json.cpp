/*
 * Turns the row-crop records into JSON and reads the requests back from it. The JSON library finds
 * the to_json functions by overload, so writing a RowcropStatus also runs the crop and grid
 * versions for the entries of its lists. The decode_json pair goes the other way and reports input
 * it cannot take as a failed Status.
 */
#include "core/world/rowcrop/json.hpp"

#include "core/base/jsonread.hpp"
#include "core/base/jsonwrite.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

// The keys are written whether or not the optional values are set, so a reader finds the same keys
// in the same order for each crop.
void to_json(Json& json, const CropInfo& crop) {
    json = Json{{"name", crop.name},
                {"xml", crop.xml},
                {"source", rowcrop_source_name(crop.source)},
                {"tag", json_or_null(crop.tag)},
                {"spacing_width", json_or_null(crop.spacing_width)},
                {"spacing_length", json_or_null(crop.spacing_length)},
                {"plant_separation", json_or_null(crop.plant_separation)},
                {"suggested", json_or_null(crop.suggested)},
                {"restorable", crop.restorable},
                {"copy_bytes", json_or_null(crop.copy_bytes)},
                {"copied_from", json_or_null(crop.copied_from)}};
}

void to_json(Json& json, const GridInfo& grid) {
    json = Json{{"role", grid.role},
                {"name", grid.name},
                {"path", grid.path},
                {"kind", grid.kind},
                {"source", rowcrop_source_name(grid.source)},
                {"dimension", json_or_null(grid.dimension)},
                {"size", grid.size}};
}

void to_json(Json& json, const RowcropStatus& status) {
    json = Json{{"map_size", status.map_size},
                {"enabled", status.enabled},
                {"crops", status.crops},
                {"grids", status.grids},
                {"dimension", json_or_null(status.dimension)},
                {"standard_dimension", status.standard_dimension},
                {"row_crop_dimension", status.row_crop_dimension},
                {"game_dir", status.game_dir},
                {"notes", status.notes},
                {"narrow_rows_note", narrow_rows_note}};
    // An empty list is set to [] here, so the key holds an array with or without entries.
    // Assigning to a key that exists keeps its place in the order.
    if (status.crops.empty()) json["crops"] = Json::array();
    if (status.grids.empty()) json["grids"] = Json::array();
    if (status.notes.empty()) json["notes"] = Json::array();
}

void to_json(Json& json, const ApplyResult& result) {
    json = Json{{"done", Json::array()}, {"notes", Json::array()}};
    for (const std::string& line : result.done) json["done"].push_back(line);
    for (const std::string& note : result.notes) json["notes"].push_back(note);
}

Status decode_json(const Json& json, CropChoice& out) {
    JsonRecord record(json, "CropChoice");
    // Read as raw JSON first, so that its type can be judged below: 1 and 0.75 both pass, the
    // string "0.75" fails.
    Json spacing;
    record.required("name", out.name).required("spacing", spacing);
    if (Status read = record.done(); !read) return read;
    // Any JSON number, an integer included, is a width in metres.
    if (!spacing.is_number()) return fail(invalid_json_type(spacing, "f64"));
    out.spacing = spacing.get<double>();
    return {};
}

Status decode_json(const Json& json, RowcropRequest& out) {
    JsonRecord record(json, "Request");
    // Without a dimension, resolution_plan keeps the side the fruit density map has.
    record.required("enable", out.enable).optional("crops", out.crops).optional("dimension", out.dimension);
    return record.done();
}

}  // namespace vrn
