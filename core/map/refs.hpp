#pragma once
// Turning the file references written in map files into targets: on disk (resolve_reference)
// or in a map's file index (normalize_reference), plus the '/'-path helpers both use.
//
// References follow the game's rules whatever the host: '\' and '/' both separate, "$mapdir$"
// and "$moddir$<name>/" name the mod's folder, "$data/" the game's data folder.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/files.hpp"
#include "core/base/gameenv.hpp"
#include "core/map/fileindex.hpp"

namespace vrn {

struct RefTarget {
    enum class Kind { Mod, Game, Unresolved };
    Kind kind = Kind::Unresolved;
    std::filesystem::path path;  // Mod: inside the map folder; Game: under the game's data folder

    static RefTarget mod(std::filesystem::path p) { return {Kind::Mod, std::move(p)}; }
    static RefTarget game(std::filesystem::path p) { return {Kind::Game, std::move(p)}; }
    static RefTarget unresolved() { return {}; }
    bool operator==(const RefTarget&) const = default;
};

struct RefLookup {
    enum class Kind { Found, NotFound, GameFile, OtherMod, Ignored };
    Kind kind = Kind::Ignored;
    std::size_t index = 0;  // Found: position in the index's files
    bool exact = false;     // Found: spelled as listed (see find_listed_file)
    std::string name;       // OtherMod: the mod's name as written
    std::string path;       // GameFile: below the game's data folder; OtherMod: inside that mod

    static RefLookup found(std::size_t index, bool exact) { return {Kind::Found, index, exact, {}, {}}; }
    static RefLookup not_found() { return {Kind::NotFound, 0, false, {}, {}}; }
    static RefLookup game_file(std::string path) { return {Kind::GameFile, 0, false, {}, std::move(path)}; }
    static RefLookup other_mod(std::string name, std::string path) {
        return {Kind::OtherMod, 0, false, std::move(name), std::move(path)};
    }
    static RefLookup ignored() { return {}; }
    bool operator==(const RefLookup&) const = default;
};

// The file a reference names on disk: inside the map folder, under the game's data folder
// (only when its first folder exists there), or unresolved. Letter case does not count, as on
// the game's Windows: the path is spelled as the files that are there (path_as_found).
RefTarget resolve_reference(const std::filesystem::path& map_dir, const GameEnv& env, std::string_view reference);

// What a reference written in the map file `from` (map-relative) names in the map's index.
RefLookup normalize_reference(const FileIndex& index, const GameEnv& env, std::string_view reference,
                              std::string_view from);

// Mod(folder joined with the collapsed text), or Unresolved when the text collapses to
// nothing or to the empty text.
RefTarget join_reference_path(const std::filesystem::path& folder, std::string_view text);

// Text before the last '/', empty without one.
std::string_view parent_path_part(std::string_view path);
// Text after the last '/', the whole text without one.
std::string_view last_path_part(std::string_view path);

}  // namespace vrn
