// The JSON forms of the precision-farming configuration records: written with every key in field
// order (none as null, a number that is not finite as null), read leniently (unknown keys
// skipped, optional keys missing or null, lists missing as empty).

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base/jsonread.hpp"
#include "core/world/pfconfig.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

namespace {

// JSON has no form for NaN or infinity, so these become null here, in the value itself, and not
// only once it is turned into text.
Json number_json(double value) { return std::isfinite(value) ? Json(value) : Json(); }

// A value that is not finite keeps its place as null, so 1, NaN, 3 becomes [1, null, 3] and the
// later values do not shift. Lists of doubles should go through here, since list_json does not
// check for finite values.
Json numbers_json(const std::vector<double>& values) {
    Json out = Json::array();
    for (double value : values) out.push_back(number_json(value));
    return out;
}

// The branch is chosen at compile time. An optional double goes through number_json and so can be
// null for two reasons, unset or not finite; other types are converted by nlohmann, which finds
// the to_json overloads below for the records.
template <class T>
Json optional_json(const std::optional<T>& value) {
    if (!value) return Json();
    if constexpr (std::is_same_v<T, double>)
        return number_json(*value);
    else
        return Json(*value);
}

// Starting from Json::array() makes an empty vector come out as [] and not as null. Each element
// is converted by the to_json overload of its own type.
template <class T>
Json list_json(const std::vector<T>& values) {
    Json out = Json::array();
    for (const T& value : values) out.push_back(Json(value));
    return out;
}

}  // namespace

// Only reduction_forage can be unset. The other numbers are null only when they are not finite.
void to_json(Json& json, const SoilNeed& value) {
    json = Json{{"index", value.index},
                {"target_level", number_json(value.target_level)},
                {"reduction", number_json(value.reduction)},
                {"reduction_forage", optional_json(value.reduction_forage)},
                {"yield_potential", number_json(value.yield_potential)}};
}

// An unset option is written as null and so stays distinct from an explicit false. The soils are
// written as they are, whatever their number; read_pf_status is where a count other than 4 leads
// to a note.
void to_json(Json& json, const FruitRequirement& value) {
    json = Json{{"name", value.name},
                {"always_allow_fertilization", optional_json(value.always_allow_fertilization)},
                {"ignore_overfertilization", optional_json(value.ignore_overfertilization)},
                {"available_as_default_rate", optional_json(value.available_as_default_rate)},
                {"soils", list_json(value.soils)}};
}

void to_json(Json& json, const SoilRate& value) {
    json = Json{{"index", value.index}, {"rate", number_json(value.rate)}};
}

// The record is keyed by fill type, not by crop, and its soils are SoilRate records with a single
// rate each, unlike the SoilNeed records of a fruit requirement.
void to_json(Json& json, const ApplicationRate& value) {
    json = Json{{"fill_type", value.fill_type},
                {"auto_adjust_to_fruit", optional_json(value.auto_adjust_to_fruit)},
                {"regular_rate", optional_json(value.regular_rate)},
                {"soils", list_json(value.soils)}};
}

void to_json(Json& json, const NAmount& value) {
    json = Json{{"fill_type", value.fill_type}, {"amount", number_json(value.amount)}};
}

// The place in yields carries the meaning (low, medium, high), which is why a bad number has to
// stay as null and not be dropped.
void to_json(Json& json, const SoilYield& value) {
    json = Json{{"index", value.index}, {"yields", numbers_json(value.yields)}};
}

// Rates, usages and the yields of each soil belong together by position. Their lengths are not
// checked here, so an incomplete entry can still be shown and edited.
void to_json(Json& json, const SeedRate& value) {
    json = Json{{"name", value.name},
                {"rates", numbers_json(value.rates)},
                {"usages", numbers_json(value.usages)},
                {"soils", list_json(value.soils)}};
}

void to_json(Json& json, const CoverCrop& value) {
    json = Json{{"name", value.name}, {"bonus_per_ha", numbers_json(value.bonus_per_ha)}};
}

// Everything but the name may be unset, and each unset field is written as null, so the reader can
// tell it from one that was set to an empty or false value.
void to_json(Json& json, const ThSpray& value) {
    json = Json{{"name", value.name},
                {"parent", optional_json(value.parent)},
                {"group", optional_json(value.group)},
                {"sub_type", optional_json(value.sub_type)},
                {"is_liquid", optional_json(value.is_liquid)},
                {"alias_names", optional_json(value.alias_names)}};
}

void to_json(Json& json, const ThConfig& value) {
    json = Json{{"disable_tramlines", optional_json(value.disable_tramlines)},
                {"soil_map_id", optional_json(value.soil_map_id)},
                {"soil_map_size", optional_json(value.soil_map_size)},
                {"spray_types", list_json(value.spray_types)}};
}

// Nests all the records above, so a new field in one of them needs its key both in that to_json
// and in the matching decode_json. The last key is null when value.th is unset, and otherwise
// holds the whole ThConfig object.
void to_json(Json& json, const Config& value) {
    json = Json{{"fruit_requirements", list_json(value.fruit_requirements)},
                {"application_rates", list_json(value.application_rates)},
                {"n_amounts", list_json(value.n_amounts)},
                {"seed_rates", list_json(value.seed_rates)},
                {"cover_crops", list_json(value.cover_crops)},
                {"crop_sensor", optional_json(value.crop_sensor)},
                {"npc_tramlines", optional_json(value.npc_tramlines)},
                {"th", value.th ? Json(*value.th) : Json()}};
}

// The fields are handed to the record one by one and the outcome is known only from done(), so out
// should be used only when the returned status is good. The keys have to match those written by
// to_json above.
Status decode_json(const Json& json, SoilNeed& out) {
    JsonRecord record(json, "SoilNeed");
    record.required("index", out.index)
        .required("target_level", out.target_level)
        .required("reduction", out.reduction)
        .optional("reduction_forage", out.reduction_forage)
        .required("yield_potential", out.yield_potential);
    return record.done();
}

// Only the name is needed: {"name": "WHEAT"} is a complete requirement with no options set and no
// soils.
Status decode_json(const Json& json, FruitRequirement& out) {
    JsonRecord record(json, "FruitRequirement");
    record.required("name", out.name)
        .optional("always_allow_fertilization", out.always_allow_fertilization)
        .optional("ignore_overfertilization", out.ignore_overfertilization)
        .optional("available_as_default_rate", out.available_as_default_rate)
        .defaulted("soils", out.soils);
    return record.done();
}

Status decode_json(const Json& json, SoilRate& out) {
    JsonRecord record(json, "SoilRate");
    record.required("index", out.index).required("rate", out.rate);
    return record.done();
}

// As with a fruit requirement, one key is enough, here fill_type; the soils may be left out.
Status decode_json(const Json& json, ApplicationRate& out) {
    JsonRecord record(json, "ApplicationRate");
    record.required("fill_type", out.fill_type)
        .optional("auto_adjust_to_fruit", out.auto_adjust_to_fruit)
        .optional("regular_rate", out.regular_rate)
        .defaulted("soils", out.soils);
    return record.done();
}

Status decode_json(const Json& json, NAmount& out) {
    JsonRecord record(json, "NAmount");
    record.required("fill_type", out.fill_type).required("amount", out.amount);
    return record.done();
}

// yields is required here, although most lists in these records may be left out: a soil line
// without yields would say nothing.
Status decode_json(const Json& json, SoilYield& out) {
    JsonRecord record(json, "SoilYield");
    record.required("index", out.index).required("yields", out.yields);
    return record.done();
}

// The three lists may be missing, so a seed rate can be read half-filled; seed_rate_complete
// reports the gap later.
Status decode_json(const Json& json, SeedRate& out) {
    JsonRecord record(json, "SeedRate");
    record.required("name", out.name)
        .defaulted("rates", out.rates)
        .defaulted("usages", out.usages)
        .defaulted("soils", out.soils);
    return record.done();
}

// bonus_per_ha is required like the yields of a soil, but an empty list is not ruled out here.
Status decode_json(const Json& json, CoverCrop& out) {
    JsonRecord record(json, "CoverCrop");
    record.required("name", out.name).required("bonus_per_ha", out.bonus_per_ha);
    return record.done();
}

Status decode_json(const Json& json, ThSpray& out) {
    JsonRecord record(json, "ThSpray");
    record.required("name", out.name)
        .optional("parent", out.parent)
        .optional("group", out.group)
        .optional("sub_type", out.sub_type)
        .optional("is_liquid", out.is_liquid)
        .optional("alias_names", out.alias_names);
    return record.done();
}

// No key is required, so an empty object reads as a ThConfig with nothing set.
Status decode_json(const Json& json, ThConfig& out) {
    JsonRecord record(json, "ThConfig");
    record.optional("disable_tramlines", out.disable_tramlines)
        .optional("soil_map_id", out.soil_map_id)
        .optional("soil_map_size", out.soil_map_size)
        .defaulted("spray_types", out.spray_types);
    return record.done();
}

// Every key may be left out, so {} gives an empty configuration. A missing list and an empty one
// therefore end up the same, while an unset option stays distinct from one that was given.
Status decode_json(const Json& json, Config& out) {
    JsonRecord record(json, "Config");
    record.defaulted("fruit_requirements", out.fruit_requirements)
        .defaulted("application_rates", out.application_rates)
        .defaulted("n_amounts", out.n_amounts)
        .defaulted("seed_rates", out.seed_rates)
        .defaulted("cover_crops", out.cover_crops)
        .optional("crop_sensor", out.crop_sensor)
        .optional("npc_tramlines", out.npc_tramlines)
        .optional("th", out.th);
    return record.done();
}

}  // namespace vrn
