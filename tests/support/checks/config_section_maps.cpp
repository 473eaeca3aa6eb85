/*
 * Generates a mod folder whose files are found through locate_map_files, and builds check contexts
 * over its map.xml on request. The constructor writes and locates the map, with_game adds a game
 * folder to env, and context() then reads map.xml from disk, so edits made to the file in between
 * are picked up. A setup step that fails ends in abort_fixture with the reason. The free functions
 * produce XML snippets for such maps and flatten findings for comparison; they insert text
 * unescaped.
 */
#include "support/checks/config_section_maps.hpp"

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "support/maps/fixturetools.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

SectionMap::SectionMap(const std::filesystem::path& dir, std::string_view map_children,
                       const std::vector<TreeFile>& map_files)
    : dir_(dir) {
    const std::filesystem::path mod_dir = dir / "MyMap";
    write_bytes(mod_dir / "modDesc.xml", lib_moddesc("My Map"));
    write_bytes(mod_dir / "maps/map.i3d", map_i3d_xml("", ""));
    write_bytes(mod_dir / "maps/map.xml",
                fmt::format("<map>\n    <filename>maps/map.i3d</filename>\n{}\n</map>\n", map_children));
    write_tree(mod_dir, map_files);
    auto located = locate_map_files(mod_dir, std::nullopt, std::nullopt);
    if (!located) abort_fixture("the config map cannot be located", located.error().message());
    files = std::move(*located);
    env.mod_name = "MyMap";
}

SectionMap& SectionMap::with_game(const std::vector<TreeFile>& game_files) {
    // Created explicitly so that the game folder exists even when no files are given.
    std::filesystem::create_directories(dir_ / "game/data");
    write_tree(dir_ / "game", game_files);
    // Call this before context(), which passes env on when it builds the context.
    env.game_dir = dir_ / "game";
    return *this;
}

ConfigCheckContext& SectionMap::context() {
    // The old context was built over the root of the old document, so it goes before map_xml_ is
    // replaced. A reference returned by an earlier call is invalid from here on, and values a test
    // set on that context are lost.
    context_.reset();
    auto text = read_text(files.map_xml);
    if (!text) abort_fixture("the config map's map.xml cannot be read", text.error().message());
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) abort_fixture("the config map's map.xml does not parse", doc.error().message());
    map_xml_ = std::move(*doc);
    context_.reset(new ConfigCheckContext{rel_path(files.mod_dir, files.map_xml),
                                          {},
                                          {},
                                          files,
                                          env,
                                          map_xml_->root(),
                                          std::nullopt,
                                          std::nullopt,
                                          std::nullopt});
    return *context_;
}

// Unlike finding_lines, each row also holds the area, so one comparison covers findings from
// several areas.
std::vector<std::string> finding_rows(const std::vector<MapCheckFinding>& findings) {
    std::vector<std::string> lines;
    for (const MapCheckFinding& f : findings)
        lines.push_back(fmt::format("{}|{}|{}|{}", f.severity, f.area, f.file, f.text));
    return lines;
}

std::string user_attribute_xml(std::string_view node_id, const UserAttributePairs& attributes) {
    std::string xml = fmt::format("<UserAttribute nodeId=\"{}\">", node_id);
    // Pairs are written as given, so a repeated name yields two Attribute elements.
    for (const auto& [name, value] : attributes)
        xml += fmt::format("<Attribute name=\"{}\" type=\"string\" value=\"{}\"/>", name, value);
    return xml + "</UserAttribute>";
}

// Empty arguments still leave the Scene and UserAttributes elements in place, which is how
// SectionMap gets its default i3d. Files is always empty, so the scene has no file ids to refer
// to.
std::string map_i3d_xml(std::string_view scene_children, std::string_view user_attributes) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"map\" version=\"1.6\">\n"
        "  <Files/>\n  <Scene>{}</Scene>\n  <UserAttributes>{}</UserAttributes>\n</i3D>\n",
        scene_children, user_attributes);
}

std::string bale_xml(std::string_view i3d, std::optional<std::string_view> size_attributes,
                     std::initializer_list<std::string_view> fill_types) {
    std::string xml = fmt::format("<bale>\n  <filename>{}</filename>\n", i3d);
    // An empty string still writes a size element, one without attributes; nullopt is what leaves
    // it out.
    if (size_attributes) xml += fmt::format("  <size {}/>\n", *size_attributes);
    // The fillTypes element is written even for an empty list.
    xml += "  <fillTypes>";
    for (const std::string_view name : fill_types) xml += fmt::format("<fillType name=\"{}\"/>", name);
    return xml + "</fillTypes>\n</bale>\n";
}

}  // namespace vrn::test
