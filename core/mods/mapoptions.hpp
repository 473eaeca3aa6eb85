#pragma once
// The maps a mod offers: the <map configFilename=...> entries of its descriptor, read as map
// options, and the changes that copy one into a new option or remove one with the files that
// only it uses.
//
// An option's index counts the <map> elements that carry configFilename, in document order over
// the whole descriptor.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/change.hpp"

namespace vrn {

struct MapOption {
    std::uint64_t index = 0;
    std::string map_id;  // the entry's id; empty without one
    std::string title;
    std::string config;              // mod-relative, "/" separators
    std::optional<std::string> i3d;  // the scene its configuration names; none when unknown
    bool shares_i3d = false;         // another option names exactly the same scene
    bool operator==(const MapOption&) const = default;
};

// The options of the mod in `mod_dir` (a map folder or a zipped map's working copy); fails when
// modDesc.xml cannot be read or parsed. No entry gives an empty list.
Result<std::vector<MapOption>> read_map_options(const std::filesystem::path& mod_dir);

// The <map> elements with a configFilename attribute, in document order, at any depth.
std::vector<XmlNode> map_nodes(const XmlDocument& doc);
// The English title (else the first language's), else the id, else empty.
std::string map_entry_title(const XmlNode& map);
// configFilename with "/" separators and dot segments collapsed (uncollapsed when ".." climbs).
std::string map_entry_config_file(const XmlNode& map);
// The scene (<filename>) that the configuration names, mod-relative; none when it cannot be read.
std::optional<std::string> map_scene_file(const std::filesystem::path& mod_dir, std::string_view config);
// First child element with that local name, or an empty node.
XmlNode find_child(const XmlNode& element, std::string_view name);

// ---- adding a map option ----

struct AddRequest {
    std::uint64_t from = 0;  // index of the option to copy
    std::string map_id;
    std::string title;
    std::string folder;      // folder for the new map's own files
    bool own_scene = false;  // copy the scene (and its companion files) too
};

struct AddResult {
    std::string map_id;
    std::string config;
    std::string i3d;
    bool own_scene = false;
    std::vector<std::string> created;  // mod-relative, in the order written
    std::uint64_t bytes = 0;
    bool operator==(const AddResult&) const = default;
};

// A file copied as it stands rather than held in memory: a scene's companion files (shapes,
// animations) can run to gigabytes.
struct AddPlan {
    AddResult result;
    std::vector<PlannedWrite> files;       // the configuration, then (own scene) the scene
    std::vector<PlannedWrite> companions;  // (own scene) copies of the scene's companion files
    PlannedWrite descriptor;               // written last, once every file the entry names is there
};

// Plans copying option `from` into a new entry, configuration and (optionally) scene; every
// check is made here. Writes nothing.
Result<AddPlan> plan_add_map_option(const std::filesystem::path& mod_dir, const AddRequest& request);
// Writes the new files, copies the companions and writes the descriptor, each file recorded in
// the backup before it is written. Stops at the first failure; the backup puts back what was done.
Status apply_add_plan(Backup& backup, const AddPlan& plan);
// Plans, then applies.
Result<AddResult> add_map_option(const std::filesystem::path& mod_dir, Backup& backup, const AddRequest& request);

// The source <map> element's text with the new id, configuration and English-only title.
Result<std::string> write_map_entry(std::string_view entry_text, std::string_view map_id, std::string_view config,
                                    std::string_view title);

// 1 to 40 bytes: an ASCII letter, then ASCII letters, digits or "_".
bool is_plain_name(std::string_view text);
// "{folder}/{name}", or the name alone when the folder is empty.
std::string join_dir(std::string_view folder, std::string_view name);
// Replaces the first occurrence of the pattern in place; no occurrence leaves the buffer as is.
void replace_first(std::string& buffer, std::string_view pattern, std::string_view replacement);

// ---- removing a map option ----

struct RemovalPlan {
    std::uint64_t index = 0;
    std::string map_id;
    std::string title;
    std::vector<std::pair<std::string, std::uint64_t>> files;  // deleted with it: (path, size)
    std::uint64_t bytes = 0;
    std::uint64_t shared = 0;  // files it uses that the rest of the mod uses too
    PlannedWrite descriptor;   // the descriptor without the entry (not sent)
};

// What removing option `index` would do: the descriptor's write and the files to delete. Reads only.
Result<RemovalPlan> removal_plan(const std::filesystem::path& mod_dir, const GameEnv& env, std::size_t index);

// Works the plan out again and checks it still concerns `map_id` and every file lies inside the
// mod; then writes the descriptor and deletes the files (each recorded in the backup first).
Result<RemovalPlan> remove_map_option(const std::filesystem::path& mod_dir, const GameEnv& env, Backup& backup,
                                      std::size_t index, std::string_view map_id);

void to_json(nlohmann::ordered_json& json, const MapOption& option);
void to_json(nlohmann::ordered_json& json, const AddResult& result);
void to_json(nlohmann::ordered_json& json, const RemovalPlan& plan);

}  // namespace vrn
