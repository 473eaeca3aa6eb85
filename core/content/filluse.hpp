#pragma once
// One fill type that a saved store item names, with where a map receiving the item would get it
// from. Shown in the item's list entry as "Takes in", "Puts out" and "Stores or handles".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/content/namesets.hpp"
#include "core/content/records.hpp"

namespace vrn {

struct FillUse {
    std::string name;                                       // ASCII upper case
    std::string status;                                     // "pack", "base", "library", "missing" or "unknown"
    std::vector<std::pair<std::string, std::string>> from;  // (pack id, pack title)
    bool takes = false;
    bool gives = false;
    bool operator==(const FillUse&) const = default;
};

// {"name", "status", "from": [[id, title], ...], "takes", "gives"}
void to_json(nlohmann::ordered_json& json, const FillUse& use);

// A fill type as a store XML names it, before anyone asks where it comes from. Neither flag set:
// only named (a capacity, a list of handled fill types).
struct RawFillUse {
    std::string name;  // ASCII upper case
    bool takes = false;
    bool gives = false;
    bool operator==(const RawFillUse&) const = default;
};

// Both lists in the order of first appearance, each name once.
struct StoreXmlFills {
    std::vector<RawFillUse> uses;
    std::vector<std::string> categories;  // fill-type category names, ASCII upper case
    bool operator==(const StoreXmlFills&) const = default;
};

struct ItemFillTypes {
    std::vector<FillUse> fills;
    std::vector<std::string> fill_cats;
    bool operator==(const ItemFillTypes&) const = default;
};

// The entry of the item's `files` that its store declaration names by "xmlFilename", as the item
// spells it; none when no store declaration names one of its files.
std::optional<std::string> item_store_xml(const Item& item);

// Every fill type and fill-type category a store XML names, with whether the item takes each fill
// type in or puts it out. Text that is not XML gives two empty lists.
StoreXmlFills store_xml_fill_uses(std::string_view xml_text);

// Where a map receiving an item of `pack` would get the fill type from: the pack itself, the base
// game, other packs of the library, nowhere ("missing"), or cannot tell without the game's list
// ("unknown").
FillUse fill_use_status(const LibraryFillTypes& library, const Pack& pack, const RawFillUse& use);

// The fill uses and categories of a saved item, read from its store XML in the pack's "files"
// folder. An item without one, or one that cannot be read, gives two empty lists.
ItemFillTypes store_item_fill_types(const LibraryFillTypes& library, const std::filesystem::path& pack_dir,
                                    const Pack& pack, const Item& item);

}  // namespace vrn
