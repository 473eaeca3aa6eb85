#pragma once
// The config files map.xml names, loaded the way the game finds them, and the list form in which
// the config checks show names.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct LoadedConfigFile {
    std::string display_name;  // map-relative path in the mod; the reference as written (trimmed) in the game
    std::filesystem::path path;
    bool in_mod = false;
};

// The file's document, parsed once in the command however many checks ask for it; none when it
// does not parse. `name` names it in a parse error (the display name when empty).
SharedXml config_xml(const LoadedConfigFile& file, std::string_view name = {});

// The file a resolved reference names; none when unresolved or unreadable.
std::optional<LoadedConfigFile> load_config_file(const MapFiles& files, const RefTarget& target,
                                                 std::string_view reference);

// The file named by the `filename` attribute of the element the dotted path leads to from map.xml's
// root; none when the element, the attribute or the file is missing.
std::optional<LoadedConfigFile> find_config_file(const XmlNode& root, const MapFiles& files, const GameEnv& env,
                                                 std::string_view element_path);

// As find_config_file, but a missing element or attribute means the config is written in map.xml
// itself, which is then the file (under `map_xml_name`). A named file that cannot be had gives none.
std::optional<LoadedConfigFile> find_config_or_map_xml(const XmlNode& root, const MapFiles& files, const GameEnv& env,
                                                       std::string_view map_xml_name, std::string_view element_path);

// "a, b, c"; past six names the first six and " and {n} more".
std::string list_names(const std::vector<std::string>& names);

}  // namespace vrn
