/*
 * Writes a crop row as a JSON object with a fixed key order, through a to_json overload that
 * nlohmann::json finds by argument-dependent lookup, so it must stay in the namespace of CropRow.
 */
#include "core/content/croprows.hpp"

#include <nlohmann/json.hpp>

namespace vrn {

Result<std::vector<CropRow>> list_crop_rows(const MapFiles&, const Pack&) { return std::vector<CropRow>{}; }

void to_json(nlohmann::ordered_json& json, const CropRow& row) {
    // The two optional fields start as null to hold their places; ordered_json keeps insertion
    // order, and the later assignments replace the value without moving the key.
    json = nlohmann::ordered_json{{"index", row.index},
                                  {"layer_name", row.layer_name},
                                  {"name", row.name},
                                  {"title", row.title},
                                  {"origin", row.origin},
                                  {"fruit", row.fruit},
                                  {"xml", row.xml},
                                  {"state_channels", nullptr},
                                  {"planting", row.planting},
                                  {"harvest", row.harvest},
                                  {"key", nullptr},
                                  {"vehicles", row.vehicles}};
    if (row.state_channels) json["state_channels"] = *row.state_channels;
    if (row.key) json["key"] = *row.key;
}

}  // namespace vrn
