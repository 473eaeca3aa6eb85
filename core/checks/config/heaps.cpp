// Heap types (density map height types) let a fill type be tipped on the ground. The map's own heap
// types are checked against the known fill types, and the game's and the map's together against
// the number of type channels of the heap layer, which bounds how many the game can register.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr std::string_view kHeapsArea = "Heaps";
constexpr std::string_view kGameHeapList = "data/maps/maps_densityMapHeightTypes.xml";
constexpr std::string_view kGameHeapListName = "maps_densityMapHeightTypes.xml";
constexpr std::uint32_t kDefaultChannels = 6;
// From this many channels on the game's count of heap types is never the limit.
constexpr std::uint32_t kUnboundedChannels = 16;

constexpr std::string_view kUnknownFillTypesText =
    "{} for fill {} that {} not exist{}: {}. The game logs \"has invalid fill type\" and that fill type cannot be "
    "tipped on the ground. Correct the fillTypeName or add the fill type.";
constexpr std::string_view kTooManyHeapTypesText =
    "The game and the map have {} heap types together, more than the {} that numChannels=\"{}\" allows: the rest "
    "cannot be tipped (\"maximum number ... of height types already registered\"). Widen the heap layer on the "
    "Foliage layers tab (it sets numChannels and the terrain's heap type channels together) or remove heap types.";

// Heap type names exactly as written: the game's and the map's together.
using HeapNames = std::set<std::string, std::less<>>;

struct GameHeaps {
    HeapNames names;
    std::uint32_t channels = kDefaultChannels;
};

std::optional<GameHeaps> read_game_heaps(const std::filesystem::path& game_dir) {
    const auto text = read_text(game_dir / utf8_path(kGameHeapList));
    if (!text) return std::nullopt;
    const auto doc = parse_xml(*text, kGameHeapListName);
    if (!doc) return std::nullopt;
    GameHeaps game;
    for (const XmlNode& heap : select_elements(doc->root(), "densityMapHeightTypes.densityMapHeightType"))
        if (const auto name = heap.attribute("fillTypeName")) game.names.emplace(*name);
    game.channels = attribute_u32(doc->root().child("densityMapHeightTypes"), "numChannels").value_or(kDefaultChannels);
    return game;
}

// The map's heap types whose fill type is known join the names; the others are answered, in
// document order, "(none)" standing for a missing name.
struct BadHeapTypes {
    std::vector<std::string> names;
    XmlNode first;  // the element of the first, where the one finding about them points
};

BadHeapTypes add_map_heaps(const ConfigCheckContext& context, const XmlNode& root, HeapNames& names) {
    BadHeapTypes bad;
    for (const XmlNode& heap : select_elements(root, "densityMapHeightTypes.densityMapHeightType")) {
        const std::string_view name = heap.attribute("fillTypeName").value_or("");
        if (!context.fill_types || context.fill_types->contains(to_upper_unicode(name))) {
            names.emplace(name);
            continue;
        }
        bad.names.push_back(name.empty() ? std::string("(none)") : std::string(name));
        if (!bad.first) bad.first = heap;
    }
    return bad;
}

void report_unknown_fill_types(ConfigCheckContext& context, const BadHeapTypes& bad_heaps, const std::string& file) {
    const std::vector<std::string>& bad = bad_heaps.names;
    const bool one = bad.size() == 1;
    context.add("error", kHeapsArea,
                fmt::format(kUnknownFillTypesText, one ? "A heap type is" : "Heap types are", one ? "type" : "types",
                            one ? "does" : "do", context.dependency_note, list_names(bad)),
                file, bad_heaps.first);
}

}  // namespace

void check_heap_types(ConfigCheckContext& context) {
    if (!context.env.game_dir) return;
    auto game = read_game_heaps(*context.env.game_dir);
    if (!game) return;
    const auto list =
        find_config_or_map_xml(context.root, context.files, context.env, context.map_xml_file, "densityMapHeightTypes");
    if (!list || !list->in_mod) return;
    const auto doc = config_xml(*list);
    if (!doc) return;

    // The heap layer may be widened by the map, never narrowed.
    const XmlNode root = doc->root();
    std::uint32_t channels = game->channels;
    if (const auto own = attribute_u32(root.child("densityMapHeightTypes"), "numChannels"))
        channels = std::max(channels, *own);
    const auto bad = add_map_heaps(context, root, game->names);
    if (!bad.names.empty()) report_unknown_fill_types(context, bad, list->display_name);
    if (channels >= kUnboundedChannels) return;
    const std::size_t bound = (std::size_t{1} << channels) - 1;
    if (game->names.size() > bound)
        context.add("error", kHeapsArea, fmt::format(kTooManyHeapTypesText, game->names.size(), bound, channels),
                    list->display_name, root.child("densityMapHeightTypes"));
}

}  // namespace vrn
