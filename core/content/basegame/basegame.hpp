#pragma once
// Comparing a map with one of the game's three base maps: the map's own copies of crops, fill
// types and prices, spray rates, animals and whole config files against the game's. The result is
// a plan of rows, each with the differences it shows, whether switching it back is safe, and the
// text edits that switch it back. Comparing writes nothing; applying chosen rows is a separate step
// that runs the comparison again and uses the edits it records.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/mapfacts.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct BaseMap {
    std::string_view id;
    std::string_view label;
};

// The game's base maps; the first is the default.
inline constexpr std::array<BaseMap, 3> BASE_MAPS = {{
    {"mapUS", "Riverbend Springs (US)"},
    {"mapEU", "Zielonka (EU)"},
    {"mapAS", "Hutan Pantai (Asia)"},
}};

// One difference a row shows: a readable label of the setting, the map's value, the game's value.
struct BaseGameChange {
    std::string what{};
    std::string map{};
    std::string game{};
    bool operator==(const BaseGameChange&) const = default;
};

// One row of the plan: something the map sets differently that can be switched back.
struct BaseGameChoice {
    std::string key{};    // "fill:WHEAT", "price:WHEAT", "spray:LIME", "crop:...", "calendar:...", "file:..."
    std::string group{};  // crops, calendar, fills, prices, sprays, animals, files
    std::string title{};
    std::string about{};
    std::string action{};
    std::vector<BaseGameChange> changes{};
    std::string status = "safe";  // safe, caution (reason says what goes with it), blocked (never applied)
    std::string reason{};
    std::string file{};                 // map-relative path of the file the row changes
    std::vector<std::string> covers{};  // rows this row's change already includes
    std::vector<std::string> needs{};   // rows applied together with this one
    bool operator==(const BaseGameChoice&) const = default;
};

// Something the comparison never offers to switch, and why.
struct BaseGameNever {
    std::string_view title;
    std::string_view reason;
};

inline constexpr std::array<BaseGameNever, 5> BASE_GAME_NEVER = {{
    {"Field ground",
     "It has to match the map's ground layer and i3d. The Map setup tab's Field work directions card changes it "
     "safely."},
    {"Weeds", "The game's weed file points at the weed layer of the game's own map."},
    {"Ambient sounds", "The game's sound file places its sounds at spots on the game's own map."},
    {"Tip-on-ground types", "Heaps lying on the map are stored by number; taking types out would renumber them."},
    {"Store items, farmlands, fields, AI, collectibles", "They belong to this map's own buildings and land."},
}};

// Text edits recorded by the comparison. Offsets are byte offsets into the file's text as
// read_text gave it during the comparison.
struct SetAttribute {
    std::size_t offset = 0;  // '<' of the element's start tag
    std::string name;
    std::string value;
    bool operator==(const SetAttribute&) const = default;
};
struct RemoveSpan {
    std::size_t start = 0;  // an element's '<'
    std::size_t end = 0;    // just after its end tag
    bool operator==(const RemoveSpan&) const = default;
};
struct ReplaceSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;
    bool operator==(const ReplaceSpan&) const = default;
};
struct InsertChild {
    std::size_t offset = 0;  // '<' of the parent's start tag
    std::string fragment;
    bool operator==(const InsertChild&) const = default;
};

struct FileEdit {
    std::filesystem::path path;  // absolute path of the map file
    std::variant<SetAttribute, RemoveSpan, ReplaceSpan, InsertChild> edit;
    bool operator==(const FileEdit&) const = default;
};

// The comparison's report.
struct BaseGamePlan {
    std::string base_map;
    std::vector<BaseGameChoice> choices;  // in the order they were added
    std::vector<std::string> same;        // "{readable name} ({map-relative path})"
    std::optional<std::string> problem;   // why the comparison did not run; then there are no rows
    // Row key -> the edits that switch the row back. Stays here; never sent to the front end.
    std::map<std::string, std::vector<FileEdit>, std::less<>> edits;
};

// Text of the problem when the game's files cannot be found.
inline constexpr std::string_view kNoGameFolderProblem =
    "The game folder is not set in Settings (or its data folder is not there), so the map cannot be compared "
    "with the game.";

// Compares the map's own lists and files with the game's for the base map `base_map` (one of the
// ids of BASE_MAPS; anything else lets the map XML's references decide). Reads only. A missing game
// folder is a plan with `problem` set, not an error.
Result<BaseGamePlan> compare_with_base_game(const MapFiles& files, const GameEnv& env,
                                            const std::optional<std::string>& base_map);

// The base map id to compare with: the given id when it is exactly one of BASE_MAPS', else the one
// whose "$data/maps/{id}/" folder the map XML names most often (mapUS on a tie or when none is named).
std::string_view choose_base_map(std::string_view map_xml_text, const std::optional<std::string>& base_map);

// Records the row's edits under its key (replacing any earlier record) and appends the row. Every
// comparison adds its rows through this.
void add_choice(BaseGamePlan& plan, BaseGameChoice choice, std::vector<FileEdit> edits);

// ---- the comparisons the frame runs, each in its own file ----

// Crops and their calendars (basegame_crops.cpp). Never fails: what it cannot read it passes over.
void compare_fruit_types(const MapFiles& files, const GameEnv& env, const std::filesystem::path& game_data_dir,
                         const MapDocs& docs, std::string_view base_map, BaseGamePlan& plan);

// Farm animals, their food and names (basegame_animals.cpp). `game_fill_names` are the game's fill
// type names, trimmed and upper-cased (possibly none). Fails only when the map XML does not parse.
Status compare_animals(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                       const std::set<std::string, std::less<>>& game_fill_names, BaseGamePlan& plan);

// Whole config files the map XML names: weather, NPCs, wildlife, bales and the like
// (basegame_config.cpp). Fails only when the map XML does not parse.
Status compare_config_files(const MapFiles& files, const GameEnv& env, const std::filesystem::path& game_data_dir,
                            std::string_view map_xml_text, std::string_view base_map, BaseGamePlan& plan);

// The absolute path of the map's own file that the element's "filename" names: none without an
// element or attribute, for a reference into the game or one that does not resolve, or when no
// file is there.
std::optional<std::filesystem::path> own_map_file(const MapFiles& files, const GameEnv& env, const XmlNode& element);

// {"base_map", "base_maps": [[id, label] x3], "choices", "same", "never": [{title, reason}], "problem"}
void to_json(nlohmann::ordered_json& json, const BaseGamePlan& plan);
void to_json(nlohmann::ordered_json& json, const BaseGameChoice& choice);
void to_json(nlohmann::ordered_json& json, const BaseGameChange& change);

}  // namespace vrn
