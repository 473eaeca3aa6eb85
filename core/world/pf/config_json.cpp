// The JSON forms of the precision-farming configuration records: written with every key in field
// order (none as null, a number that is not finite as null), read leniently (unknown keys
// skipped, optional keys missing or null, lists missing as empty).

#include <nlohmann/json.hpp>

#include "core/base/jsonfields.hpp"
#include "core/base/jsonread.hpp"
#include "core/world/pf/config.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

namespace {

// Entries stand in the order of the struct's members, and ordered_json keeps insertion order, so
// moving an entry here moves its key in the written JSON. Only reduction_forage is optional,
// matching its std::optional member; the other four are plain numbers that cannot hold none.
constexpr auto soil_need_fields = json_fields<SoilNeed>(
    "SoilNeed", json_required("index", &SoilNeed::index), json_required("target_level", &SoilNeed::target_level),
    json_required("reduction", &SoilNeed::reduction), json_optional("reduction_forage", &SoilNeed::reduction_forage),
    json_required("yield_potential", &SoilNeed::yield_potential));

// The three flags are optional so that null stays distinct from false: an attribute that was not
// given is not the same as one set to false. An entry such as {"name": "WHEAT"} reads with no
// flags and an empty soils list.
constexpr auto fruit_requirement_fields = json_fields<FruitRequirement>(
    "FruitRequirement", json_required("name", &FruitRequirement::name),
    json_optional("always_allow_fertilization", &FruitRequirement::always_allow_fertilization),
    json_optional("ignore_overfertilization", &FruitRequirement::ignore_overfertilization),
    json_optional("available_as_default_rate", &FruitRequirement::available_as_default_rate),
    json_defaulted("soils", &FruitRequirement::soils));

// Both keys are required, since a rate without its soil index could not be assigned to a soil.
constexpr auto soil_rate_fields =
    json_fields<SoilRate>("SoilRate", json_required("index", &SoilRate::index), json_required("rate", &SoilRate::rate));

// This record is identified by fill_type rather than name, and the list editor in edit.cpp matches
// entries by that same field.
constexpr auto application_rate_fields = json_fields<ApplicationRate>(
    "ApplicationRate", json_required("fill_type", &ApplicationRate::fill_type),
    json_optional("auto_adjust_to_fruit", &ApplicationRate::auto_adjust_to_fruit),
    json_optional("regular_rate", &ApplicationRate::regular_rate), json_defaulted("soils", &ApplicationRate::soils));

// The struct defaults amount to 0, so the key is required to keep a forgotten amount from passing
// as a real zero.
constexpr auto n_amount_fields = json_fields<NAmount>("NAmount", json_required("fill_type", &NAmount::fill_type),
                                                      json_required("amount", &NAmount::amount));

// Unlike the soils lists, yields is required: an index with no yields key is not taken as an empty
// list.
constexpr auto soil_yield_fields = json_fields<SoilYield>("SoilYield", json_required("index", &SoilYield::index),
                                                          json_required("yields", &SoilYield::yields));

// Only the name is required; {"name": "OAT"} reads as an entry whose three lists are empty.
constexpr auto seed_rate_fields =
    json_fields<SeedRate>("SeedRate", json_required("name", &SeedRate::name), json_defaulted("rates", &SeedRate::rates),
                          json_defaulted("usages", &SeedRate::usages), json_defaulted("soils", &SeedRate::soils));

// The bonus list is required here, as yields is above, although most lists in these records may be
// left out.
constexpr auto cover_crop_fields = json_fields<CoverCrop>("CoverCrop", json_required("name", &CoverCrop::name),
                                                          json_required("bonus_per_ha", &CoverCrop::bonus_per_ha));

// Apart from the name, null and an empty string are different values. ThSpray compares its
// optionals directly, so turning one into the other makes two configurations unequal.
constexpr auto th_spray_fields = json_fields<ThSpray>(
    "ThSpray", json_required("name", &ThSpray::name), json_optional("parent", &ThSpray::parent),
    json_optional("group", &ThSpray::group), json_optional("sub_type", &ThSpray::sub_type),
    json_optional("is_liquid", &ThSpray::is_liquid), json_optional("alias_names", &ThSpray::alias_names));

// No key is required, so {} reads as a ThConfig with nothing set. That differs from a null "th" in
// Config: write_th_config keeps or adds the element for the first and removes it for the second.
constexpr auto th_config_fields = json_fields<ThConfig>(
    "ThConfig", json_optional("disable_tramlines", &ThConfig::disable_tramlines),
    json_optional("soil_map_id", &ThConfig::soil_map_id), json_optional("soil_map_size", &ThConfig::soil_map_size),
    json_defaulted("spray_types", &ThConfig::spray_types));

// The entry lists have no none state: a missing key becomes an empty list, and a sync function
// given an empty list removes the existing entries. The two crop lists do have one: null means no
// element, while [] means an element that names no crops.
constexpr auto config_fields = json_fields<Config>(
    "Config", json_defaulted("fruit_requirements", &Config::fruit_requirements),
    json_defaulted("application_rates", &Config::application_rates), json_defaulted("n_amounts", &Config::n_amounts),
    json_defaulted("seed_rates", &Config::seed_rates), json_defaulted("cover_crops", &Config::cover_crops),
    json_optional("crop_sensor", &Config::crop_sensor), json_optional("npc_tramlines", &Config::npc_tramlines),
    json_optional("th", &Config::th));

}  // namespace

// The library finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of the records. The assignment replaces whatever the json held before.
void to_json(Json& json, const SoilNeed& value) { json = write_json_fields(value, soil_need_fields); }
void to_json(Json& json, const FruitRequirement& value) { json = write_json_fields(value, fruit_requirement_fields); }
void to_json(Json& json, const SoilRate& value) { json = write_json_fields(value, soil_rate_fields); }
void to_json(Json& json, const ApplicationRate& value) { json = write_json_fields(value, application_rate_fields); }
void to_json(Json& json, const NAmount& value) { json = write_json_fields(value, n_amount_fields); }
void to_json(Json& json, const SoilYield& value) { json = write_json_fields(value, soil_yield_fields); }
void to_json(Json& json, const SeedRate& value) { json = write_json_fields(value, seed_rate_fields); }
void to_json(Json& json, const CoverCrop& value) { json = write_json_fields(value, cover_crop_fields); }
void to_json(Json& json, const ThSpray& value) { json = write_json_fields(value, th_spray_fields); }
void to_json(Json& json, const ThConfig& value) { json = write_json_fields(value, th_config_fields); }
void to_json(Json& json, const Config& value) { json = write_json_fields(value, config_fields); }

// Reading uses the same table as writing, so a key renamed there changes both directions at once,
// and JSON stored under the old key no longer fills the member.
Status decode_json(const Json& json, SoilNeed& out) { return read_json_fields(json, out, soil_need_fields); }
Status decode_json(const Json& json, FruitRequirement& out) {
    return read_json_fields(json, out, fruit_requirement_fields);
}
Status decode_json(const Json& json, SoilRate& out) { return read_json_fields(json, out, soil_rate_fields); }
Status decode_json(const Json& json, ApplicationRate& out) {
    return read_json_fields(json, out, application_rate_fields);
}
Status decode_json(const Json& json, NAmount& out) { return read_json_fields(json, out, n_amount_fields); }
Status decode_json(const Json& json, SoilYield& out) { return read_json_fields(json, out, soil_yield_fields); }
Status decode_json(const Json& json, SeedRate& out) { return read_json_fields(json, out, seed_rate_fields); }
Status decode_json(const Json& json, CoverCrop& out) { return read_json_fields(json, out, cover_crop_fields); }
Status decode_json(const Json& json, ThSpray& out) { return read_json_fields(json, out, th_spray_fields); }
Status decode_json(const Json& json, ThConfig& out) { return read_json_fields(json, out, th_config_fields); }
Status decode_json(const Json& json, Config& out) { return read_json_fields(json, out, config_fields); }

}  // namespace vrn
