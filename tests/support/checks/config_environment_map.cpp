/*
 * Writes a small map mod to disk and hands back the MapFiles that describe it, filled in by hand
 * and not looked up from the mod. SectionRun then parses the mod's map.xml and builds the context
 * a config check section works on. The sections add their findings to that context, and texts()
 * flattens them into strings for comparison.
 */
#include "support/checks/config_environment_map.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "core/base/files.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

// A failed read and a failed parse end in the same Result, so one check covers both, and the
// exception leaves SectionRun's constructor.
XmlDocument parse_map_xml(const MapFiles& files) {
    const auto text = read_text(files.map_xml);
    auto doc = text ? parse_xml(*text, "map.xml") : Result<XmlDocument>(std::unexpected(text.error()));
    if (!doc) throw std::runtime_error("the test's map.xml does not parse");
    return std::move(*doc);
}

}  // namespace

MapFiles write_section_map(const fs::path& mod_dir, std::string_view map_xml_children,
                           const std::vector<ConfigFile>& files, std::string_view moddesc_children) {
    write_bytes(mod_dir / "modDesc.xml",
                fmt::format("<modDesc descVersion=\"92\"><maps><map id=\"MyMap\" configFilename=\"maps/map.xml\" "
                            "defaultPlaceablesXMLFilename=\"maps/placeables.xml\"/></maps>{}</modDesc>",
                            moddesc_children));
    write_bytes(mod_dir / "maps" / "map.xml",
                fmt::format("<map width=\"2048\" height=\"2048\">{}</map>", map_xml_children));
    write_bytes(mod_dir / "maps" / "map.i3d", "<i3D name=\"map\"><Scene/></i3D>");
    for (const auto& [path, text] : files) write_bytes(mod_dir / path, text);

    // These paths repeat the ones written above and must change with them. The placeables list is
    // entered even when files holds no such file.
    MapFiles map;
    map.mod_dir = mod_dir;
    map.map_xml = mod_dir / "maps" / "map.xml";
    map.map_i3d = mod_dir / "maps" / "map.i3d";
    map.map_id = "MyMap";
    map.default_lists = {{"placeables", mod_dir / "maps" / "placeables.xml"}};
    map.map_xml_inside = true;
    map.map_i3d_inside = true;
    return map;
}

GameEnv section_env(std::optional<fs::path> game_dir) { return GameEnv{{}, "MyMap", std::move(game_dir)}; }

std::string environment_xml(std::string_view weather_children, std::string_view environment_children) {
    return fmt::format("<environment><weather>{}</weather>{}</environment>", weather_children, environment_children);
}

// Members are initialised in the order the class declares them, not the order written here: doc_
// needs files_, and context_ needs files_, env_ and doc_. Keep the declarations in that order.
SectionRun::SectionRun(MapFiles files, GameEnv env)
    : files_(std::move(files)),
      env_(std::move(env)),
      doc_(parse_map_xml(files_)),
      context_{rel_path(files_.mod_dir, files_.map_xml),
               {},
               {},
               files_,
               env_,
               doc_.root(),
               std::nullopt,
               std::nullopt,
               std::nullopt} {}

// Findings gather in the context, so after several sections have run the result covers them
// together.
std::vector<std::string> SectionRun::texts() const { return finding_texts(context_.findings); }

std::vector<std::string> finding_texts(const std::vector<MapCheckFinding>& findings) {
    std::vector<std::string> out;
    for (const MapCheckFinding& f : findings) out.push_back(f.severity + "|" + f.area + "|" + f.file + "|" + f.text);
    return out;
}

}  // namespace vrn::test
