#pragma once
// The mod's settings that are not texts: in modDesc.xml the version, author, descVersion,
// multiplayer flag, mod icon and each map entry's attributes and preview; in each entry's map
// XML its size and overview picture. Values are checked the way the game needs them, every
// check before the first write; the files are edited as text and written in the form they were
// read in.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// The refusal of a map entry's configuration that is no file inside the mod.
inline constexpr std::string_view not_a_map_file_text = "{} is not a file of the map.";

// The descVersion the current game takes.
inline constexpr std::uint32_t kCurrentDescVersion = 116;

struct EntryAttr {
    std::string name;
    std::string value;  // as written; empty when missing
};

struct MapXmlSettings {
    std::string file;  // relative to the mod folder, "/" separators
    std::string width;
    std::string height;
    std::string overview;
    std::optional<double> terrain;  // metres; none when it cannot be measured
};

struct MapEntrySettings {
    std::string key;  // "map:<n>"
    std::string id;
    std::string title;
    std::vector<EntryAttr> attrs;  // always the seven attributes, in fixed order
    std::string icon;
    std::optional<MapXmlSettings> map_xml;
    std::optional<std::string> problem;  // why map_xml is missing when it could not be read
};

struct ModSettings {
    std::string version;
    std::string author;
    std::string desc_version;
    std::uint32_t current_desc_version = kCurrentDescVersion;
    bool multiplayer = false;
    std::string icon;
    std::vector<MapEntrySettings> maps;
    // The earlier game the map's own files are still written for, which a current descVersion
    // does not convert: the page asks before it sets one.
    std::optional<OlderGameFiles> older_files;
};

// One value to set; `value` is trimmed before it is checked and written.
struct Setting {
    std::string key;
    std::string field;
    std::string value;
};

void to_json(nlohmann::ordered_json& json, const EntryAttr& attr);
void to_json(nlohmann::ordered_json& json, const MapXmlSettings& settings);
void to_json(nlohmann::ordered_json& json, const MapEntrySettings& settings);
void to_json(nlohmann::ordered_json& json, const ModSettings& settings);

// `active_map`: the map of the mod worked on, whose files tell `older_files` (else the first).
Result<ModSettings> read_mod_settings(const std::filesystem::path& mod_dir,
                                      const std::optional<std::filesystem::path>& game_dir,
                                      const std::optional<std::string>& active_map = std::nullopt);
// None when the entry names no map XML; an error text when it cannot be shown.
std::expected<std::optional<MapXmlSettings>, std::string> read_map_xml_settings(
    const std::filesystem::path& mod_dir, const std::optional<std::filesystem::path>& game_dir, const XmlNode& map);

// Plans the settings all or nothing, every check before anything is written: the writes of the
// files that change, modDesc.xml first. Writes nothing.
Result<std::vector<PlannedWrite>> plan_mod_settings(const std::filesystem::path& mod_dir,
                                                    const std::vector<Setting>& settings);
// Plans, then writes the files through the backup; answers the written files relative to the mod
// folder, modDesc.xml first.
Result<std::vector<std::string>> save_mod_settings(const std::filesystem::path& mod_dir, Backup& backup,
                                                   const std::vector<Setting>& settings);

// A reference of the mod's own files as a path inside the mod folder: "$mapdir$/" and "$moddir$/"
// cut; other "$" references, ".." segments and absolute paths give none. Spelled as found on disk
// ignoring letter case (path_as_found); whether the file exists is not checked.
std::optional<std::filesystem::path> resolve_mod_file(const std::filesystem::path& mod_dir, std::string_view reference);
// The file beside `file` named with the extension `ext` (".dds") instead, spelled as found on disk;
// `file` itself when its extension is `ext` in any letter case already.
std::filesystem::path with_extension_as_found(const std::filesystem::path& file, std::string_view ext);
// The child "en", else the first child element, else the element itself.
XmlNode language_target(const XmlNode& element);
// Sets the parent's iconFilename text (through its language target), adding it when missing.
std::string set_mod_icon(std::string_view text, const XmlNode& parent, std::string_view file_name);
std::size_t count_map_entries(const XmlDocument& doc);

}  // namespace vrn
