/*
 * Reads the precision-farming settings of an XML text into plain structs, writes single entries
 * back as XML text, and compares entries. read_pf_config and read_pf_defaults find the containers,
 * which lie in different places in the two layouts, and hand them to read_pf_lists, so both go
 * through the same entry readers. Those readers do not fail on a missing or unreadable attribute
 * but give a default, an empty list or no value, which leaves XML that cannot be parsed as the
 * error. The writers leave out optional attributes that are not set, and the comparisons take
 * numbers exactly and lists in order.
 */
#include "core/world/pf/config.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

namespace {

// Exact, with no tolerance: 0.1 + 0.2 and 0.3 count as different. An entry that holds a NaN is not
// even the same as its own copy.
bool same_number(double a, double b) { return a == b; }  // NaN equals nothing

bool same_numbers(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_number(a[i], b[i])) return false;
    return true;
}

// Not given differs from any given value, 0 included, because the writer leaves out the one and
// writes the other.
bool same_optional(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || same_number(*a, *b);
}

// Reads the direct children with the given name, in document order, and passes over other
// elements. A null container gives an empty list, so callers need not test for a missing one.
template <class F>
auto items_of(const XmlNode& container, std::string_view item, F read) {
    std::vector<decltype(read(container))> out;
    if (!container) return out;
    for (XmlNode child : container.child_elements())
        if (child.name() == item) out.push_back(read(child));
    return out;
}

// A null node gives a null node, so nested calls can go down a path with any step missing.
XmlNode child_of(const XmlNode& element, std::string_view name) { return element ? element.child(name) : XmlNode(); }

// Three outcomes: no element gives no value, an element without the attribute gives an empty list,
// otherwise the names. The first two must not be merged, since an empty list is still a given one.
std::optional<std::vector<std::string>> name_list(const XmlNode& element) {
    if (!element) return std::nullopt;
    const auto value = element.attribute("fruitTypes");
    if (!value) return std::vector<std::string>{};
    return split_white_space(*value);
}

// The text starts with its own space and is empty when there is no value, so the writers can put
// such slots side by side without leaving gaps.
std::string flag_attr(std::string_view name, const std::optional<bool>& flag) {
    if (!flag) return {};
    return fmt::format(" {}=\"{}\"", name, *flag ? "true" : "false");
}

std::string number_attr(std::string_view name, const std::optional<double>& value) {
    if (!value) return {};
    return fmt::format(" {}=\"{}\"", name, number_text(*value));
}

std::string joined_numbers(const std::vector<double>& values) {
    return fmt::format("{}", fmt::join(number_texts(values), " "));
}

}  // namespace

// ---- value rules ----

std::vector<std::string> split_white_space(std::string_view text) {
    // Splits at any run of Unicode white space and gives no empty pieces: " wheat  barley "
    // becomes "wheat" and "barley".
    std::vector<std::string> out;
    std::string current;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t len = 1;
        const char32_t cp = decode_utf8(text, pos, len);
        // Guards against standing still on a length of 0.
        if (len == 0) len = 1;
        if (is_white_space(cp)) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has no promised content, so it is cleared before the next piece
            // is collected.
            current.clear();
        } else {
            current.append(text.substr(pos, len));
        }
        pos += len;
    }
    // The last piece has no white space after it to push it out.
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::optional<double> parse_pf_number(std::string_view text) { return read_game_decimal(text); }

std::optional<std::uint32_t> parse_pf_index(std::string_view text) { return read_game_u32(text); }

// Knows true, false, 1 and 0, in any ASCII case. Other text, such as "yes", reads like a missing
// attribute and is then not written either.
std::optional<bool> attr_flag(const XmlNode& element, std::string_view name) {
    const auto value = element.attribute(name);
    if (!value) return std::nullopt;
    const std::string lower = ascii_lower(trim_white_space(*value));
    if (lower == "true" || lower == "1") return true;
    if (lower == "false" || lower == "0") return false;
    return std::nullopt;
}

// Missing and unreadable both give 0, which check_soil_indexes later refuses, as its range starts
// at 1.
std::uint32_t attr_index(const XmlNode& element, std::string_view name) {
    const auto value = element.attribute(name);
    return value ? parse_pf_index(*value).value_or(0) : 0;
}

// Pieces that are no number are dropped and the later ones move up, so the list can be shorter
// than the text. For lists that need three values the size tests in the checks catch this.
std::vector<double> attr_numbers(const XmlNode& element, std::string_view name) {
    std::vector<double> out;
    const auto value = element.attribute(name);
    if (!value) return out;
    for (const std::string& piece : split_white_space(*value))
        if (auto number = parse_pf_number(piece)) out.push_back(*number);
    return out;
}

std::string attr_trimmed(const XmlNode& element, std::string_view name) {
    const auto value = element.attribute(name);
    return value ? std::string(trim_white_space(*value)) : std::string();
}

// A blank attribute counts as not given, the same rule as trim_optional has for values to be
// written.
std::optional<std::string> attr_text_opt(const XmlNode& element, std::string_view name) {
    std::string value = attr_trimmed(element, name);
    if (value.empty()) return std::nullopt;
    return value;
}

namespace {

std::optional<double> attr_number(const XmlNode& element, std::string_view name) {
    const auto value = element.attribute(name);
    return value ? parse_pf_number(*value) : std::nullopt;
}

}  // namespace

// ---- readers ----

FruitRequirement read_fruit_requirement(const XmlNode& element) {
    FruitRequirement out;
    out.name = attr_trimmed(element, "fruitTypeName");
    out.always_allow_fertilization = attr_flag(element, "alwaysAllowFertilization");
    out.ignore_overfertilization = attr_flag(element, "ignoreOverfertilization");
    out.available_as_default_rate = attr_flag(element, "availableAsDefaultRate");
    // Missing numbers read as 0, but the yield potential as 1. The forage reduction stays
    // optional, so that writing the entry back does not add an attribute it never had.
    out.soils = items_of(element, "soil", [](const XmlNode& soil) {
        return SoilNeed{attr_index(soil, "soilTypeIndex"), attr_number(soil, "targetLevel").value_or(0),
                        attr_number(soil, "reduction").value_or(0), attr_number(soil, "reductionForage"),
                        attr_number(soil, "yieldPotential").value_or(1)};
    });
    return out;
}

ApplicationRate read_application_rate(const XmlNode& element) {
    ApplicationRate out;
    out.fill_type = attr_trimmed(element, "fillType");
    out.auto_adjust_to_fruit = attr_flag(element, "autoAdjustToFruit");
    out.regular_rate = attr_number(element, "regularRate");
    out.soils = items_of(element, "soil", [](const XmlNode& soil) {
        return SoilRate{attr_index(soil, "soilTypeIndex"), attr_number(soil, "rate").value_or(0)};
    });
    return out;
}

NAmount read_n_amount(const XmlNode& element) {
    return NAmount{attr_trimmed(element, "fillType"), attr_number(element, "amount").value_or(0)};
}

SeedRate read_seed_rate(const XmlNode& element) {
    SeedRate out;
    out.name = attr_trimmed(element, "name");
    // Without this element both lists stay empty; it is no error here, but check_seed_rate would
    // refuse the entry.
    if (const XmlNode rates = element.child("seedRates")) {
        out.rates = attr_numbers(rates, "rates");
        out.usages = attr_numbers(rates, "usages");
    }
    out.soils = items_of(element.child("soilTypes"), "soilType", [](const XmlNode& soil) {
        return SoilYield{attr_index(soil, "index"), attr_numbers(soil, "yields")};
    });
    return out;
}

CoverCrop read_cover_crop(const XmlNode& element) {
    return CoverCrop{attr_trimmed(element, "name"), attr_numbers(element, "bonusPerHa")};
}

// Filled by position: the order must be that of the fields in ThSpray. Most of them are optional
// strings, so a swap would still compile.
ThSpray read_th_spray(const XmlNode& element) {
    return ThSpray{attr_trimmed(element, "name"),   attr_text_opt(element, "parent"),
                   attr_text_opt(element, "group"), attr_text_opt(element, "subType"),
                   attr_flag(element, "isLiquid"),  attr_text_opt(element, "aliasNames")};
}

ThConfig read_th_config(const XmlNode& element) {
    ThConfig out;
    out.disable_tramlines = attr_flag(element, "disableTramlines");
    if (const XmlNode soil = element.child("soilMap")) {
        out.soil_map_id = attr_text_opt(soil, "id");
        // A size that cannot be read leaves soil_map_size unset, as if it were not there.
        if (const auto size = soil.attribute("size")) out.soil_map_size = parse_pf_index(*size);
    }
    out.spray_types = items_of(element.child("sprayTypeMapping"), "sprayType", read_th_spray);
    return out;
}

// Takes the four containers apart because the two layouts keep them in different places; what lies
// below them has the same shape in both. Any of them may be null and then gives empty lists, or no
// list for the sensor and the tramlines.
Config read_pf_lists(const XmlNode& nitrogen, const XmlNode& seeds, const XmlNode& sensor, const XmlNode& tramlines) {
    Config out;
    out.fruit_requirements =
        items_of(child_of(nitrogen, "fruitRequirements"), "fruitRequirement", read_fruit_requirement);
    out.application_rates = items_of(child_of(nitrogen, "applicationRates"), "applicationRate", read_application_rate);
    out.n_amounts = items_of(child_of(nitrogen, "fertilizerUsage"), "nAmount", read_n_amount);
    out.seed_rates = items_of(child_of(child_of(seeds, "seedRateMap"), "fruitTypes"), "fruitType", read_seed_rate);
    out.cover_crops = items_of(child_of(child_of(seeds, "subsidies"), "coverCropBonus"), "fruitType", read_cover_crop);
    out.crop_sensor = name_list(sensor);
    out.npc_tramlines = name_list(tramlines);
    return out;
}

Result<Config> read_pf_config(std::string_view map_xml_text) {
    auto doc = parse_xml(map_xml_text, "map xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    const XmlNode block = child_of(root, "precisionFarming");
    // In a map all lists lie under one block, so it is passed both for nitrogen and for seeds. A
    // map without the block gives an empty configuration, not an error.
    Config config = read_pf_lists(block, block, child_of(block, "cropSensor"), child_of(block, "npcTramlines"));
    // Sits beside the block, directly under the root, so it is read even when the block is
    // missing.
    if (const XmlNode th = child_of(root, "thPFConfig")) config.th = read_th_config(th);
    return config;
}

Result<Config> read_pf_defaults(std::string_view text) {
    auto doc = parse_xml(text, "PrecisionFarming.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    const XmlNode nitrogen = child_of(root, "nitrogenMap");
    // Here the nitrogen lists and the crop sensor lie one level down, the seed lists start at the
    // root, and the tramlines have a container of their own. The th part is left unset.
    return read_pf_lists(nitrogen, root, child_of(nitrogen, "cropSensor"),
                         child_of(child_of(root, "tramlineMap"), "npcFields"));
}

// ---- writers ----

std::string number_text(double value) {
    // Handled first so that the spelling of these values is fixed here.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Fixed notation can be long: the largest double has 309 digits, and the smallest ones need
    // well over 300 zeros after the point.
    char buffer[400];
    // Without a precision this gives the fewest digits that read back as the same double, and
    // never an exponent: 0.27 stays "0.27", 1e6 becomes "1000000".
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return fmt::format("{}", value);
    return std::string(buffer, end);
}

std::vector<std::string> number_texts(const std::vector<double>& values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (double value : values) out.push_back(number_text(value));
    return out;
}

// Indents the inner lines relative to the entry and ends without a line break, so the caller
// decides where the text goes. Without soils the two tags stand alone.
std::string fruit_requirement_text(const FruitRequirement& entry) {
    std::string out = fmt::format("<fruitRequirement fruitTypeName=\"{}\"{}{}{}>\n", escape_attr(entry.name),
                                  flag_attr("alwaysAllowFertilization", entry.always_allow_fertilization),
                                  flag_attr("ignoreOverfertilization", entry.ignore_overfertilization),
                                  flag_attr("availableAsDefaultRate", entry.available_as_default_rate));
    for (const SoilNeed& soil : entry.soils)
        out += fmt::format(
            "    <soil soilTypeIndex=\"{}\" targetLevel=\"{}\" reduction=\"{}\"{} yieldPotential=\"{}\"/>\n",
            soil.index, number_text(soil.target_level), number_text(soil.reduction),
            number_attr("reductionForage", soil.reduction_forage), number_text(soil.yield_potential));
    return out + "</fruitRequirement>";
}

std::string application_rate_text(const ApplicationRate& entry) {
    std::string out = fmt::format("<applicationRate fillType=\"{}\"{}{}>\n", escape_attr(entry.fill_type),
                                  flag_attr("autoAdjustToFruit", entry.auto_adjust_to_fruit),
                                  number_attr("regularRate", entry.regular_rate));
    for (const SoilRate& soil : entry.soils)
        out += fmt::format("    <soil soilTypeIndex=\"{}\" rate=\"{}\"/>\n", soil.index, number_text(soil.rate));
    return out + "</applicationRate>";
}

std::string n_amount_text(const NAmount& entry) {
    return fmt::format("<nAmount fillType=\"{}\" amount=\"{}\"/>", escape_attr(entry.fill_type),
                       number_text(entry.amount));
}

// Builds the nesting read_seed_rate looks for: one seedRates element, then the soils inside
// soilTypes. The number lists are joined by single spaces, which attr_numbers splits again.
std::string seed_rate_text(const SeedRate& entry) {
    std::string out =
        fmt::format("<fruitType name=\"{}\">\n    <seedRates rates=\"{}\" usages=\"{}\"/>\n    <soilTypes>\n",
                    escape_attr(entry.name), joined_numbers(entry.rates), joined_numbers(entry.usages));
    for (const SoilYield& soil : entry.soils)
        out += fmt::format("        <soilType index=\"{}\" yields=\"{}\"/>\n", soil.index, joined_numbers(soil.yields));
    return out + "    </soilTypes>\n</fruitType>";
}

std::string cover_crop_text(const CoverCrop& entry) {
    return fmt::format("<fruitType name=\"{}\" bonusPerHa=\"{}\"/>", escape_attr(entry.name),
                       joined_numbers(entry.bonus_per_ha));
}

// Leaves out only a value that is not set; a set but empty one is written as an empty attribute.
std::string attr_text(std::string_view name, const std::optional<std::string>& value) {
    if (!value) return {};
    return fmt::format(" {}=\"{}\"", name, escape_attr(*value));
}

std::string th_spray_text(const ThSpray& entry) {
    return fmt::format("<sprayType name=\"{}\"{}{}{}{}{}/>", escape_attr(entry.name), attr_text("parent", entry.parent),
                       attr_text("group", entry.group), attr_text("subType", entry.sub_type),
                       flag_attr("isLiquid", entry.is_liquid), attr_text("aliasNames", entry.alias_names));
}

// Compares single bytes, so chars should hold ASCII only: the bytes of a longer character would
// each match on their own.
bool contains_any_char(std::string_view text, std::string_view chars) {
    return text.find_first_of(chars) != std::string_view::npos;
}

// ---- same-entry tests ----

bool same_entry(const FruitRequirement& a, const FruitRequirement& b) {
    // Names are compared with their case, so a changed spelling makes a changed entry, although
    // check_unique_names would call the two the same. The equal soil counts tested here keep the
    // indexing below in range.
    if (a.name != b.name || a.always_allow_fertilization != b.always_allow_fertilization ||
        a.ignore_overfertilization != b.ignore_overfertilization ||
        a.available_as_default_rate != b.available_as_default_rate || a.soils.size() != b.soils.size())
        return false;
    // Soils are compared place by place: the same soils in another order make a different entry.
    for (std::size_t i = 0; i < a.soils.size(); ++i) {
        const SoilNeed& x = a.soils[i];
        const SoilNeed& y = b.soils[i];
        if (x.index != y.index || !same_number(x.target_level, y.target_level) ||
            !same_number(x.reduction, y.reduction) || !same_number(x.yield_potential, y.yield_potential) ||
            !same_optional(x.reduction_forage, y.reduction_forage))
            return false;
    }
    return true;
}

bool same_entry(const ApplicationRate& a, const ApplicationRate& b) {
    if (a.fill_type != b.fill_type || a.auto_adjust_to_fruit != b.auto_adjust_to_fruit ||
        !same_optional(a.regular_rate, b.regular_rate) || a.soils.size() != b.soils.size())
        return false;
    for (std::size_t i = 0; i < a.soils.size(); ++i)
        if (a.soils[i].index != b.soils[i].index || !same_number(a.soils[i].rate, b.soils[i].rate)) return false;
    return true;
}

bool same_entry(const NAmount& a, const NAmount& b) {
    return a.fill_type == b.fill_type && same_number(a.amount, b.amount);
}

// The soil counts are compared last, yet still before the loop, which relies on them to index b.
bool same_entry(const SeedRate& a, const SeedRate& b) {
    if (a.name != b.name || !same_numbers(a.rates, b.rates) || !same_numbers(a.usages, b.usages) ||
        a.soils.size() != b.soils.size())
        return false;
    for (std::size_t i = 0; i < a.soils.size(); ++i)
        if (a.soils[i].index != b.soils[i].index || !same_numbers(a.soils[i].yields, b.soils[i].yields)) return false;
    return true;
}

bool same_entry(const CoverCrop& a, const CoverCrop& b) {
    return a.name == b.name && same_numbers(a.bonus_per_ha, b.bonus_per_ha);
}

bool same_entry(const ThSpray& a, const ThSpray& b) { return a == b; }

}  // namespace vrn
