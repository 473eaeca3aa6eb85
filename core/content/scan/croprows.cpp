/*
 * Builds one row per foliage type of the map's crop layer by joining the layer's type list, the
 * definition XML a type refers to and the scanned pack. A definition that cannot be read costs a
 * row its calendar but not its place, so the rows stay in step with the layer. Failing to read the
 * layers ends the whole call. A row's name is settled before its origin, since the origin is
 * judged by that name.
 */
#include "core/content/scan/croprows.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scan/crops.hpp"
#include "core/content/namesets.hpp"
#include "core/layers/foliage.hpp"

namespace vrn {

namespace {

constexpr std::string_view vehicle_prefix = "vehicle:";

// The type's definition, wherever its reference points; none when it cannot be resolved, read
// or parsed.
std::optional<XmlDocument> read_definition(const MapFiles& map, std::string_view reference) {
    const auto path = resolve_file_ref(reference, map.map_i3d.parent_path(), map.game_dir);
    if (!path) return std::nullopt;
    auto text = read_text(*path);
    if (!text) return std::nullopt;
    auto doc = parse_xml(*text, reference);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

// The fruit-type name and whether the type is a crop. A definition without a named fruitType
// makes other foliage; without any definition a base-game crop name still counts as a crop.
void name_the_type(const std::optional<XmlDocument>& definition, const FoliageTypeInfo& type, CropRow& row) {
    // A readable definition has the last word: without a named fruitType the type is foliage, even
    // if its layer name is a base crop's. A type "oldRye" whose fruitType is named "rye" gets the
    // name RYE.
    if (definition) {
        const XmlNode fruit_type = first_fruit_type_element(*definition);
        if (fruit_type) {
            if (auto name = fruit_type.attribute("name")) {
                row.name = upper_name(*name);
                row.fruit = true;
                return;
            }
        }
    } else if (std::string upper = upper_name(type.name); is_base_crop_name(upper)) {
        row.name = std::move(upper);
        row.fruit = true;
        return;
    }
    row.name = type.name;
    row.fruit = false;
}

// The file's place outranks the name: a game file is "base" under any name, while a map file using
// a base-game name is "modified".
std::string_view origin_of(bool game_file, std::string_view name) {
    if (game_file) return "base";
    if (is_base_crop_name(name) || is_base_foliage_name(name)) return "modified";
    return "custom";
}

// Matches the layer's type name that make_crop_item stored in the item. Types the scan passed
// over, such as those kept in game files, have no such item and give null.
const Item* registering_item(const Pack& scanned, std::string_view layer_name) {
    for (const Item& item : scanned.items) {
        if (item.foliage && iequals_ascii(item.foliage->layer_name, layer_name)) return &item;
    }
    return nullptr;
}

// "vehicle:abc" gives "abc"; companions without that prefix are left out.
std::vector<std::string> vehicle_companions(const Item& item) {
    std::vector<std::string> out;
    for (const std::string& companion : item.companions) {
        if (companion.starts_with(vehicle_prefix)) out.push_back(companion.substr(vehicle_prefix.size()));
    }
    return out;
}

CropRow crop_row(const MapFiles& map, const Pack& scanned, const FoliageTypeInfo& type) {
    CropRow row;
    row.index = type.type_index;
    row.layer_name = type.name;
    row.xml = type.xml;
    row.state_channels = type.state_channels;
    // Decided from the reference text alone, so it holds even when the definition cannot be read.
    const bool game_file = trim_white_space(type.xml).starts_with('$');
    const std::optional<XmlDocument> definition = read_definition(map, type.xml);
    name_the_type(definition, type, row);
    row.origin = std::string(origin_of(game_file, row.name));
    if (const Item* item = registering_item(scanned, type.name)) {
        row.title = item->title;
        row.key = item->key;
        row.vehicles = vehicle_companions(*item);
    }
    // Without a definition both calendars keep their initial flags.
    if (definition) {
        const GrowthCalendar calendar = read_growth_calendar(*definition);
        row.planting = calendar.planting;
        row.harvest = calendar.harvest;
    }
    return row;
}

}  // namespace

Result<std::vector<CropRow>> list_crop_rows(const MapFiles& map, const Pack& scanned) {
    auto info = read_foliage_layers(map);
    if (!info) return fail(std::move(info.error()));
    std::vector<CropRow> rows;
    const FoliageLayer* layer = crop_layer(*info);
    // A map without a crop layer gives an empty list, not a failure.
    if (!layer) return rows;
    for (const FoliageTypeInfo& type : layer->types) rows.push_back(crop_row(map, scanned, type));
    return rows;
}

void to_json(nlohmann::ordered_json& json, const CropRow& row) {
    // Each element is a pair led by a string, which makes the JSON library build an object;
    // ordered_json keeps the pairs in this order.
    json = nlohmann::ordered_json{{"index", row.index},
                                  {"layer_name", row.layer_name},
                                  {"name", row.name},
                                  {"title", row.title},
                                  {"origin", row.origin},
                                  {"fruit", row.fruit},
                                  {"xml", row.xml},
                                  {"state_channels", json_or_null(row.state_channels)},
                                  {"planting", row.planting},
                                  {"harvest", row.harvest},
                                  {"key", json_or_null(row.key)},
                                  {"vehicles", row.vehicles}};
}

}  // namespace vrn
