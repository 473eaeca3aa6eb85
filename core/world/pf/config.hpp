#pragma once
// The precision-farming configuration of a map (its <precisionFarming> lists and the thPFConfig
// add-on's settings) or of the Precision Farming mod itself, the readers that take it out of the
// XML, and the entry writers that turn one wanted entry back into XML text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

struct SoilNeed {
    std::uint32_t index = 0;
    double target_level = 0;
    double reduction = 0;
    std::optional<double> reduction_forage;
    double yield_potential = 1;
};

struct FruitRequirement {
    std::string name;
    std::optional<bool> always_allow_fertilization;
    std::optional<bool> ignore_overfertilization;
    std::optional<bool> available_as_default_rate;
    std::vector<SoilNeed> soils;
};

struct SoilRate {
    std::uint32_t index = 0;
    double rate = 0;
};

struct ApplicationRate {
    std::string fill_type;
    std::optional<bool> auto_adjust_to_fruit;
    std::optional<double> regular_rate;
    std::vector<SoilRate> soils;
};

struct NAmount {
    std::string fill_type;
    double amount = 0;
};

struct SoilYield {
    std::uint32_t index = 0;
    std::vector<double> yields;
};

struct SeedRate {
    std::string name;
    std::vector<double> rates;
    std::vector<double> usages;
    std::vector<SoilYield> soils;
};

struct CoverCrop {
    std::string name;
    std::vector<double> bonus_per_ha;
};

struct ThSpray {
    std::string name;
    std::optional<std::string> parent;
    std::optional<std::string> group;
    std::optional<std::string> sub_type;
    std::optional<bool> is_liquid;
    std::optional<std::string> alias_names;

    bool operator==(const ThSpray&) const = default;
};

struct ThConfig {
    std::optional<bool> disable_tramlines;
    std::optional<std::string> soil_map_id;
    std::optional<std::uint32_t> soil_map_size;
    std::vector<ThSpray> spray_types;

    bool operator==(const ThConfig&) const = default;
};

struct Config {
    std::vector<FruitRequirement> fruit_requirements;
    std::vector<ApplicationRate> application_rates;
    std::vector<NAmount> n_amounts;
    std::vector<SeedRate> seed_rates;
    std::vector<CoverCrop> cover_crops;
    std::optional<std::vector<std::string>> crop_sensor;
    std::optional<std::vector<std::string>> npc_tramlines;
    std::optional<ThConfig> th;
};

// ---- value rules of both files ----

// Text split at runs of Unicode white space.
std::vector<std::string> split_white_space(std::string_view text);
// Trimmed; an optional sign, digits with an optional point and exponent, or inf/infinity/nan.
std::optional<double> parse_pf_number(std::string_view text);
// Trimmed; an optional "+", then decimal digits that fit 32 bits.
std::optional<std::uint32_t> parse_pf_index(std::string_view text);

std::optional<bool> attr_flag(const XmlNode& element, std::string_view name);
std::uint32_t attr_index(const XmlNode& element, std::string_view name);
std::vector<double> attr_numbers(const XmlNode& element, std::string_view name);
// The attribute trimmed; the empty text when missing.
std::string attr_trimmed(const XmlNode& element, std::string_view name);
// The attribute trimmed; none when missing or empty after trimming.
std::optional<std::string> attr_text_opt(const XmlNode& element, std::string_view name);

// ---- readers ----

FruitRequirement read_fruit_requirement(const XmlNode& element);
ApplicationRate read_application_rate(const XmlNode& element);
NAmount read_n_amount(const XmlNode& element);
SeedRate read_seed_rate(const XmlNode& element);
CoverCrop read_cover_crop(const XmlNode& element);
ThSpray read_th_spray(const XmlNode& element);
ThConfig read_th_config(const XmlNode& element);

// The lists below the given elements, each of which may be missing; `th` stays none.
Config read_pf_lists(const XmlNode& nitrogen, const XmlNode& seeds, const XmlNode& sensor, const XmlNode& tramlines);
// The map's configuration from its map XML text ("map xml" names its parse error).
Result<Config> read_pf_config(std::string_view map_xml_text);
// The mod's own values from the text of its PrecisionFarming.xml.
Result<Config> read_pf_defaults(std::string_view text);

// ---- writers ----

// Shortest decimal form that reads back as the same value, never with an exponent.
std::string number_text(double value);
std::vector<std::string> number_texts(const std::vector<double>& values);

std::string fruit_requirement_text(const FruitRequirement& entry);
std::string application_rate_text(const ApplicationRate& entry);
std::string n_amount_text(const NAmount& entry);
std::string seed_rate_text(const SeedRate& entry);
std::string cover_crop_text(const CoverCrop& entry);
std::string th_spray_text(const ThSpray& entry);
// ` name="value"` with the value escaped; empty when the value is none.
std::string attr_text(std::string_view name, const std::optional<std::string>& value);

// Whether the text holds any of the characters.
bool contains_any_char(std::string_view text, std::string_view chars);

// ---- same-entry tests (numbers as doubles, NaN equal to nothing) ----

bool same_entry(const FruitRequirement& a, const FruitRequirement& b);
bool same_entry(const ApplicationRate& a, const ApplicationRate& b);
bool same_entry(const NAmount& a, const NAmount& b);
bool same_entry(const SeedRate& a, const SeedRate& b);
bool same_entry(const CoverCrop& a, const CoverCrop& b);
bool same_entry(const ThSpray& a, const ThSpray& b);

// ---- JSON forms: keys in field order, none as null ----

void to_json(nlohmann::ordered_json& json, const SoilNeed& value);
void to_json(nlohmann::ordered_json& json, const FruitRequirement& value);
void to_json(nlohmann::ordered_json& json, const SoilRate& value);
void to_json(nlohmann::ordered_json& json, const ApplicationRate& value);
void to_json(nlohmann::ordered_json& json, const NAmount& value);
void to_json(nlohmann::ordered_json& json, const SoilYield& value);
void to_json(nlohmann::ordered_json& json, const SeedRate& value);
void to_json(nlohmann::ordered_json& json, const CoverCrop& value);
void to_json(nlohmann::ordered_json& json, const ThSpray& value);
void to_json(nlohmann::ordered_json& json, const ThConfig& value);
void to_json(nlohmann::ordered_json& json, const Config& value);

Status decode_json(const nlohmann::ordered_json& json, SoilNeed& out);
Status decode_json(const nlohmann::ordered_json& json, FruitRequirement& out);
Status decode_json(const nlohmann::ordered_json& json, SoilRate& out);
Status decode_json(const nlohmann::ordered_json& json, ApplicationRate& out);
Status decode_json(const nlohmann::ordered_json& json, NAmount& out);
Status decode_json(const nlohmann::ordered_json& json, SoilYield& out);
Status decode_json(const nlohmann::ordered_json& json, SeedRate& out);
Status decode_json(const nlohmann::ordered_json& json, CoverCrop& out);
Status decode_json(const nlohmann::ordered_json& json, ThSpray& out);
Status decode_json(const nlohmann::ordered_json& json, ThConfig& out);
Status decode_json(const nlohmann::ordered_json& json, Config& out);

}  // namespace vrn
