// The weed settings' crop replacements and the map hotspots of map.xml: two small sections that
// share only their place in the config check.

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/map/hotspots.hpp"
#include "core/checks/xmlquery.hpp"

namespace vrn {

namespace {

constexpr std::string_view kUnknownWeedCrops =
    "The weed replacements name {} the map does not have: {} (\"FruitType ... not defined\"). Those replacements are "
    "ignored.";
constexpr std::string_view kHotspotWithoutText =
    "A map hotspot in map.xml has no text: the game stops there, so {} on the PDA map (\"Missing placeable hotspot "
    "name\"). Give it text=\"...\".";
constexpr std::string_view kUnknownHotspotType =
    "Map hotspot \"{}\" has type \"{}\", which the game does not know: it shows an unloading icon (\"Unknown "
    "placeable hotspot type\").";
// The placeholders are numbered since the count {3} stands twice in the text while the caller
// passes it once; arguments reordered there must be renumbered here.
constexpr std::string_view kBadVector =
    "Map hotspot \"{0}\": {1}=\"{2}\" is not {3} numbers (\"Invalid vector {3}\"), so the game ignores it.";

constexpr std::string_view weed_tools[] = {"herbicide", "weeder", "weederHoe", "mulcher"};

// A hotspot without a type attribute is judged as this type.
constexpr std::string_view kDefaultHotspotType = "UNLOADING";

// An attribute and the exact number of decimals it must hold: a worldPosition of three numbers is
// reported just as one of a single number is.
struct HotspotVector {
    std::string_view attribute;
    std::size_t count;
};
constexpr HotspotVector kHotspotVectors[] = {{"worldPosition", 2}, {"teleportWorldPosition", 3}};

bool is_decimal_number(std::string_view word) { return read_game_decimal(word).has_value(); }

// Both tests are needed: the count alone would accept words that are no numbers, and all_of is
// true for an empty range.
bool is_vector_of(std::string_view value, std::size_t count) {
    const std::vector<std::string_view> words = split_config_words(value);
    return words.size() == count && std::all_of(words.begin(), words.end(), is_decimal_number);
}

bool is_known_hotspot_type(std::string_view type) { return is_game_hotspot_type(type); }

// Type and position vectors of a hotspot that has its text.
void check_hotspot(ConfigCheckContext& context, const XmlNode& hotspot, std::string_view text) {
    const std::string_view type = hotspot.attribute("type").value_or(kDefaultHotspotType);
    // An unknown type does not end the check; the vectors below are still looked at, so one
    // hotspot can give up to three findings.
    if (!is_known_hotspot_type(type))
        context.add("warning", "Hotspots", fmt::format(kUnknownHotspotType, text, type), context.map_xml_file, hotspot);
    for (const HotspotVector& vector : kHotspotVectors) {
        const auto value = hotspot.attribute(vector.attribute);
        if (value && !is_vector_of(*value, vector.count))
            context.add("warning", "Hotspots", fmt::format(kBadVector, text, vector.attribute, *value, vector.count),
                        context.map_xml_file, hotspot);
    }
}

}  // namespace

void check_weed_replacements(ConfigCheckContext& context) {
    // Without a crop list there is nothing to compare with, and treating it as empty would report
    // each replacement that names a crop.
    if (!context.crops) return;
    const auto file = find_config_file(context.root, context.files, context.env, "weed");
    if (!file || !file->in_mod) return;
    const auto doc = config_xml(*file);
    if (!doc || doc->root().name() != "map") return;
    // The set keeps each spelling once and sorts the names for the message. Names that differ just
    // in case are separate entries, though the lookup below upper-cases them.
    std::set<std::string> unknown;
    XmlNode first;  // one finding for all, at the first
    for (const std::string_view tool : weed_tools) {
        const std::string path = fmt::format("replacements.{}.replacements", tool);
        for (const XmlNode& replacement : select_elements(doc->root(), path)) {
            const auto crop = replacement.attribute("fruitType");
            // A replacement with no fruitType counts as known. A name of invalid form is unknown
            // without a lookup; a valid one is looked up in upper case, so "wheat" matches a
            // stored "WHEAT".
            const bool known =
                !crop || (is_valid_config_name(*crop) && context.crops->contains(to_upper_unicode(*crop)));
            // emplace must run before the test of first: with the two swapped, the names after the
            // first one would no longer be collected.
            if (!known && unknown.emplace(*crop).second && !first) first = replacement;
        }
    }
    if (unknown.empty()) return;
    const std::vector<std::string> names(unknown.begin(), unknown.end());
    context.add("warning", "Weed",
                fmt::format(kUnknownWeedCrops, names.size() == 1 ? "a crop" : "crops", list_names(names)),
                file->display_name, first);
}

void check_map_hotspots(ConfigCheckContext& context) {
    const std::vector<XmlNode> hotspots = select_elements(context.root, "hotspots.placeableHotspot");
    for (std::size_t i = 0; i < hotspots.size(); ++i) {
        const auto text = hotspots[i].attribute("text");
        // With five hotspots and the text lacking at index 1, after is 3 and the message says "it
        // and the 3 after it are missing".
        if (!text) {
            // The game stops at this hotspot: it and every one after it are missing.
            const std::size_t after = hotspots.size() - i - 1;
            const std::string lost =
                after == 0 ? std::string("it is missing") : fmt::format("it and the {} after it are missing", after);
            context.add("warning", "Hotspots", fmt::format(kHotspotWithoutText, lost), context.map_xml_file,
                        hotspots[i]);
            return;
        }
        check_hotspot(context, hotspots[i], *text);
    }
}

}  // namespace vrn
