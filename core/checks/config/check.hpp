#pragma once
// The config check of the map check: map.xml and every config file it names, read the way the game
// loads them while it loads the map. The frame runs the sections in a fixed order over one shared
// context; each section appends its findings and may leave facts for the sections after it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/checks/finding.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

using ConfigNameSet = std::set<std::string, std::less<>>;

// One run of the config check. The parsed map.xml behind `root` lives as long as the context.
struct ConfigCheckContext {
    std::string map_xml_file;     // map.xml's map-relative path: the file of findings about map.xml
    std::string dependency_note;  // appended to "does not exist" texts about fill types
    std::vector<MapCheckFinding> findings;
    const MapFiles& files;
    const GameEnv& env;
    XmlNode root;
    std::optional<ConfigNameSet> fill_types;    // upper case; absent: every fill type counts as known
    std::optional<ConfigNameSet> crops;         // upper case; present when the whole crop list was read
    std::optional<ConfigNameSet> animal_types;  // upper case; set once the animals list was read

    // A finding of a config section: no fix id. `where` is the element of `file` it is about, for
    // the editor's line; none for a finding about the file as a whole.
    void add(std::string_view severity, std::string_view area, std::string text, std::string file,
             const XmlNode& where = {});
    // As add, for an element whose tree is gone: where it starts in `file`.
    void add_at(std::string_view severity, std::string_view area, std::string text, std::string file,
                std::optional<std::uint64_t> offset);
};

// The map.xml elements that name config files, with what the user reads when the file is missing.
struct NamedConfigFile {
    std::string_view element_path;  // element names joined by "."
    std::string_view description;
    std::string_view consequence;
};
extern const std::vector<NamedConfigFile> named_config_files;

// Never fails: an unreadable or unparsable map.xml gives the one error that names it. Errors first, then warnings,
// then the rest, each in the order the sections found them.
std::vector<MapCheckFinding> check_map_configs(const MapFiles& files, const GameEnv& env);

// The frame's own sections.
void check_named_config_files(ConfigCheckContext& context);
// Each config file map.xml names and each default list that cannot be read is an error naming it.
void check_config_files_readable(ConfigCheckContext& context);
void check_backslash_file_names(ConfigCheckContext& context);

// A name a config defines is valid when it is not empty and holds only ASCII letters, digits, '_'
// and '.'.
bool is_valid_config_name(std::string_view name);

// The element a dotted path leads to from `start`, taking the first child of each name; none as
// soon as a step is missing.
XmlNode follow_element_path(const XmlNode& start, std::string_view dotted_path);

}  // namespace vrn
