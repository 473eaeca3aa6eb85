#pragma once
// A small map mod for the config check's environment and placeable sections, and one run of the
// config check's shared context over it, so a test can call a single section and read what it found.
//
//   TempDir dir;
//   const MapFiles files = write_section_map(dir / "MyMap", "<environment filename=\"maps/env.xml\"/>",
//                                           {{"maps/env.xml", environment_xml("<clouds>...</clouds>")}});
//   SectionRun run(files, section_env(std::nullopt));
//   check_environment(run.context());
//   EXPECT_EQ(run.texts(), ...);

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/checks/config/check.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn::test {

using ConfigFile = std::pair<std::string, std::string>;  // path in the mod, text

// The mod below `mod_dir`: modDesc.xml (<modDesc> with a map entry "MyMap" and `moddesc_children`),
// maps/map.xml (<map> holding `map_xml_children`), maps/map.i3d, and the files. Its default
// placeables list is maps/placeables.xml, written only when the files hold it.
MapFiles write_section_map(const std::filesystem::path& mod_dir, std::string_view map_xml_children,
                           const std::vector<ConfigFile>& files, std::string_view moddesc_children = "");

// The mod "MyMap" without mods folders, with or without a game folder.
GameEnv section_env(std::optional<std::filesystem::path> game_dir);

// <environment> with <weather> holding the children, then the further children of <environment>.
std::string environment_xml(std::string_view weather_children, std::string_view environment_children = "");

// One run of the config check's context over map.xml, which must parse.
class SectionRun {
public:
    SectionRun(MapFiles files, GameEnv env);
    SectionRun(const SectionRun&) = delete;
    SectionRun& operator=(const SectionRun&) = delete;

    ConfigCheckContext& context() { return context_; }
    // Each finding as "severity|area|file|text", in the order found.
    std::vector<std::string> texts() const;

private:
    MapFiles files_;
    GameEnv env_;
    XmlDocument doc_;
    ConfigCheckContext context_;
};

std::vector<std::string> finding_texts(const std::vector<MapCheckFinding>& findings);

}  // namespace vrn::test
