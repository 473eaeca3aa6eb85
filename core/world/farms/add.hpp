#pragma once
// Adding a starting entry: one placeable, vehicle or hand tool appended to the map's default list
// of its kind, written the way the game's own maps write such entries, with a unique id of its
// own. The entry is inserted as text with the file's indentation and line ending; a list the map
// names but that does not exist yet is created for it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/store/backup.hpp"

namespace vrn {

struct MapFiles;

struct NewEntry {
    std::string kind;
    std::string filename;
    std::uint32_t farm_id = 0;
    double x = 0;
    double z = 0;
    double rot_y = 0;
    std::optional<double> y;  // none: on the terrain
    bool starter = false;
    bool with_farmland = false;
    std::optional<std::string> holder;
    std::optional<double> price;
};

struct AddedEntry {
    std::string kind;
    std::uint64_t index = 0;
    std::string unique_id;
    std::optional<double> y;
    std::string file;
    bool created = false;
};

struct InsertedEntry {
    std::string text;
    std::uint64_t index = 0;
    std::string unique_id;
};

// Three decimals at most, trailing zeros and point dropped, "-0" written "0".
std::string format_number(double value);

// The new list text with the entry appended. `now_ns` is the time the unique id is made from.
Result<InsertedEntry> insert_list_entry(std::string_view text, std::string_view kind, const NewEntry& entry,
                                        std::optional<double> height, std::uint64_t now_ns);

// The change's step: checks the request, finds the list (inside the map folder, never a game
// file), places the entry on the terrain when no height is given, and writes through the backup.
Result<AddedEntry> add_starting_entry(const MapFiles& files, Backup& backup, const NewEntry& entry);

Status decode_json(const nlohmann::ordered_json& json, NewEntry& out);
void to_json(nlohmann::ordered_json& json, const AddedEntry& added);

}  // namespace vrn
