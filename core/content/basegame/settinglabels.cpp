/*
 * Turns a setting key into display text, first by an exact lookup in a fixed table and, when that
 * finds nothing, by rewriting the key's punctuation.
 */
#include "core/content/basegame/settinglabels.hpp"

#include <utility>

namespace vrn {

namespace {

// Keys the comparison meets often, with the words a map maker knows them by. Matched exactly.
constexpr std::pair<std::string_view, std::string_view> kKnownSettings[] = {
    {"harvest#litersPerSqm", "Yield (l/m²)"},
    {"windrow#litersPerSqm", "Straw or windrow (l/m²)"},
    {"seeding#litersPerSqm", "Seed use (l/m²)"},
    {"harvest#cutHeight", "Cut height"},
    {"economy#pricePerLiter", "Price per litre"},
    {"physics#massPerLiter", "Weight per litre"},
    {"pallet#filename", "Pallet"},
    {"image#hud", "Icon"},
    {"#title", "Name"},
    {"#showOnPriceTable", "On the price list"},
    {"#isBulkType", "Bulk (can be tipped)"},
    {"#isPalletType", "Comes on pallets"},
    {"#isBaleType", "Comes in bales"},
    {"#litersPerSecond", "Spray rate (l/s)"},
    {"#sprayGroundType", "Ground it leaves"},
    {"#type", "Kind"},
    {"growth#regrows", "Grows back after harvest"},
    {"seeding#isAvailable", "Can be sown"},
    {"#useForFieldMissions", "Used for field contracts"},
    {"#shownOnMap", "Shown on the map"},
    {"seeding#directionSnapAngle", "Sowing direction snap"},
    {"#unitShort", "Unit"},
    {"windrow#windrowCutFactor", "Windrow cut factor"},
    {"windrow#cutFillType", "Cut windrow fill type"},
};

// The key itself, readable: no leading "#", the attribute after a blank, the path with arrows.
std::string label_from_key(std::string_view key) {
    while (key.starts_with('#')) key.remove_prefix(1);
    std::string label;
    // Each dot grows from one byte to the five of a spaced arrow in UTF-8, so the 8 spare bytes
    // cover two dots; more only cost a reallocation.
    label.reserve(key.size() + 8);
    // Going byte by byte keeps UTF-8 intact, because '#' and '.' never occur inside a multi-byte
    // character. "harvest.extra#cutHeight" becomes "harvest › extra cutHeight".
    for (char c : key) {
        if (c == '#') {
            label += ' ';
        } else if (c == '.') {
            label += " \u203A ";
        } else {
            label += c;
        }
    }
    return label;
}

}  // namespace

std::string setting_label(std::string_view key) {
    // The whole key must match, letter case included: "#type" is found, but "harvest#type" falls
    // through and becomes "harvest type".
    for (const auto& [known, label] : kKnownSettings) {
        if (key == known) return std::string(label);
    }
    return label_from_key(key);
}

}  // namespace vrn
