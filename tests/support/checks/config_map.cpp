/*
 * Writes XML text to disk for a game folder and a map mod, then reads the mod's map.xml back to
 * build a check context. Control runs one way: the two write functions first, then ConfigRun on
 * the MapFiles and GameEnv they lead to, then finding_lines on what a check reported. No state is
 * shared between the steps except the files on disk, so a test changes its input before writing.
 * Names and attribute values go into the XML unescaped, so callers pass text that is already valid
 * there.
 */
#include "support/checks/config_map.hpp"

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

// Shifts the 26 ASCII capitals by 32 and leaves other bytes alone, so the result does not depend
// on the locale: "WHEAT" gives "wheat".
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// <map><{list}> with one <{item} {attribute}="..."/> per name.
std::string name_list_xml(std::string_view list, std::string_view item, std::string_view attribute,
                          const std::vector<std::string>& names, std::string_view list_attributes = "") {
    std::string items;
    for (const std::string& name : names) items += fmt::format("<{} {}=\"{}\"/>", item, attribute, name);
    // The list attributes follow the element name directly, so a non-empty value must start with
    // its own space. The closing tag reuses argument 0 and leaves them out.
    return fmt::format("<map><{0}{1}>{2}</{0}></map>", list, list_attributes, items);
}

// Writes the files, removing the ones whose text is empty.
void write_files(const fs::path& base, const std::vector<ConfigFile>& files) {
    // Entries are applied in order, so for a path given twice the last one decides. Removing a
    // file that does not exist is no error.
    for (const auto& [path, text] : files) {
        if (text.empty()) {
            fs::remove(base / path);
        } else {
            write_bytes(base / path, text);
        }
    }
}

// Both results are unwrapped without a check, so map.xml must already be written and be
// well-formed.
XmlDocument parse_map_xml(const fs::path& path) {
    return std::move(parse_xml(read_text(path).value(), "map.xml").value());
}

}  // namespace

ConfigGame sample_config_game() {
    ConfigGame game;
    game.fill_types = {"WHEAT",      "BARLEY",           "OAT",       "GRASS_WINDROW", "STRAW",
                       "FERTILIZER", "LIQUIDFERTILIZER", "HERBICIDE", "LIME"};
    game.crops = {"WHEAT", "BARLEY"};
    game.heap_types = {"WHEAT", "BARLEY", "STRAW"};
    game.spray_types = {"FERTILIZER", "LIQUIDFERTILIZER", "HERBICIDE", "LIME"};
    return game;
}

void write_config_game(const fs::path& game_dir, const ConfigGame& game) {
    const fs::path maps = game_dir / "data" / "maps";
    write_bytes(maps / "maps_fillTypes.xml", name_list_xml("fillTypes", "fillType", "name", game.fill_types));
    std::vector<std::string> crop_files;
    for (const std::string& crop : game.crops) {
        // The file name is lower case while the fruit type inside keeps its spelling: WHEAT is
        // written to data/foliage/wheat.xml and listed as $data/foliage/wheat.xml. Two crops that
        // differ in case alone would share one file.
        const std::string path = fmt::format("foliage/{}.xml", lower_ascii(crop));
        write_bytes(game_dir / "data" / path, crop_xml(crop, "fillType=\"STRAW\""));
        crop_files.push_back("$data/" + path);
    }
    write_bytes(maps / "maps_fruitTypes.xml", name_list_xml("fruitTypes", "fruitType", "filename", crop_files));
    // Carries its own leading space, as name_list_xml needs.
    const std::string channels =
        game.heap_channels.empty() ? std::string() : fmt::format(" numChannels=\"{}\"", game.heap_channels);
    write_bytes(maps / "maps_densityMapHeightTypes.xml", name_list_xml("densityMapHeightTypes", "densityMapHeightType",
                                                                       "fillTypeName", game.heap_types, channels));
    write_bytes(maps / "maps_sprayTypes.xml", name_list_xml("sprayTypes", "sprayType", "name", game.spray_types));
    // Must stay last, otherwise the generated lists would overwrite a test's replacements or bring
    // back files it removed.
    write_files(game_dir, game.files);
}

MapFiles write_config_map(const fs::path& mod_dir, const ConfigMap& map) {
    write_bytes(mod_dir / "modDesc.xml",
                fmt::format("<modDesc><maps><map id=\"MyMap\" configFilename=\"maps/map.xml\"/></maps>{}</modDesc>",
                            map.moddesc));
    write_bytes(mod_dir / "maps" / "map.xml", fmt::format("<map>{}</map>", map.map_xml));
    write_files(mod_dir, map.files);
    // The paths are filled in without looking at the disk. No map.i3d is generated here, so a test
    // that needs one supplies it in map.files.
    MapFiles files;
    files.mod_dir = mod_dir;
    files.map_xml = mod_dir / "maps" / "map.xml";
    files.map_i3d = mod_dir / "maps" / "map.i3d";
    files.map_id = "MyMap";
    return files;
}

GameEnv config_env(std::optional<fs::path> game_dir, std::vector<fs::path> mods_dirs) {
    GameEnv env;
    env.mods_dirs = std::move(mods_dirs);
    env.mod_name = "MyMap";
    env.game_dir = std::move(game_dir);
    return env;
}

std::string fill_types_xml(const std::vector<std::string>& names, std::string_view more) {
    std::string items;
    for (const std::string& name : names) items += fmt::format("<fillType name=\"{}\"/>", name);
    return fmt::format("<map><fillTypes>{}</fillTypes>{}</map>", items, more);
}

std::string crop_xml(std::optional<std::string_view> name, std::string_view windrow_attributes) {
    // No name and an empty name differ: the first leaves the attribute out, the second writes
    // name="".
    const std::string name_attribute = name ? fmt::format(" name=\"{}\"", *name) : std::string();
    const std::string windrow =
        windrow_attributes.empty() ? std::string() : fmt::format("<windrow {}/>", windrow_attributes);
    return fmt::format("<foliageType><fruitType{}>{}</fruitType></foliageType>", name_attribute, windrow);
}

// Members are initialised in declaration order, which this depends on: doc reads the path from the
// member files, because map_files has been moved from by then, and context needs files, env and
// doc all in place.
ConfigRun::ConfigRun(MapFiles map_files, GameEnv game_env)
    : files(std::move(map_files)),
      env(std::move(game_env)),
      doc(parse_map_xml(files.map_xml)),
      context{rel_path(files.mod_dir, files.map_xml),
              {},
              {},
              files,
              env,
              doc.root(),
              std::nullopt,
              std::nullopt,
              std::nullopt} {}

std::vector<std::string> finding_lines(const std::vector<MapCheckFinding>& findings) {
    std::vector<std::string> lines;
    for (const MapCheckFinding& f : findings) lines.push_back(f.severity + "|" + f.file + "|" + f.text);
    return lines;
}

std::vector<std::string> finding_lines(const std::vector<MapCheckFinding>& findings, std::string_view area) {
    std::vector<MapCheckFinding> kept;
    for (const MapCheckFinding& f : findings)
        if (f.area == area) kept.push_back(f);
    // Delegates to the other overload so that both give the same line format; the findings keep
    // their order.
    return finding_lines(kept);
}

}  // namespace vrn::test
