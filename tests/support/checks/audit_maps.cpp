/*
 * Writes two kinds of mod tree for the audit: a small one from fixed texts, where files and
 * references are paired to give particular findings, and a large one whose contents are computed
 * from group numbers. AuditMap assembles the small one with its mods and game folders and points
 * env at them. The large one is a fixed top, then numbered placeable groups, then filler files up
 * to the requested total. The texts, the file names and the count constants depend on each other,
 * so a change to one usually needs the others adjusted.
 */
#include "support/checks/audit_maps.hpp"

#include <fmt/format.h>

#include <stdexcept>
#include <string>

#include "support/maps/map_tree.hpp"
#include "support/formats/zips.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

namespace {

// The filenamePrefix is only the start of a name: translations/translation stands for the
// translation_en.xml and translation_de.xml that write_audit_map puts there.
constexpr std::string_view kModDesc =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
    "<modDesc descVersion=\"92\">\n"
    "  <iconFilename>icon.png</iconFilename>\n"
    "  <l10n filenamePrefix=\"translations/translation\"/>\n"
    "  <extraSourceFiles><sourceFile filename=\"scripts/main.lua\"/></extraSourceFiles>\n"
    "  <maps><map id=\"MyMap\" configFilename=\"maps/map.xml\"/></maps>\n"
    "</modDesc>\n";

// Lines matter: the tests expect the references on the lines written here.
constexpr std::string_view kMapXml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"                      // 1
    "<map>\n"                                                           // 2
    "  <filename>maps/map.i3d</filename>\n"                             // 3
    "  <fruitTypes filename=\"$data/maps/maps_fruitTypes.xml\"/>\n"     // 4
    "  <fillTypes filename=\"$data/maps/maps_fillTypes_gone.xml\"/>\n"  // 5
    "  <sounds filename=\"$data/sounds/ambience.xml\"/>\n"              // 6
    "  <ground file=\"Textures/Grass.dds\"/>\n"                         // 7
    "  <decal file=\"textures/missing.dds\"/>\n"                        // 8
    "  <decal file=\"Textures/Missing.dds\"/>\n"                        // 9
    "  <tree file=\"$moddir$InstalledMod/objects/tree.i3d\"/>\n"        // 10
    "  <tree file=\"$moddir$installedmod/objects/gone.i3d\"/>\n"        // 11
    "  <shed file=\"$moddir$NotInstalled/x.i3d\"/>\n"                   // 12
    "  <bale file=\"$moddir$ZippedMod/a.xml\"/>\n"                      // 13
    "</map>\n";

// This reference is relative to the scene's own folder, unlike those in map.xml: maps/ and
// ../textures/ground.png give textures/ground.png, of which the map holds the .dds form.
constexpr std::string_view kMapI3d =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
    "<i3D name=\"map\">\n"
    "  <Files><File fileId=\"1\" filename=\"../textures/ground.png\"/></Files>\n"
    "</i3D>\n";

// The decal is named in a comment and without its folder, while the other two are string literals
// with a map-relative path. That difference is what sets the unused decal.dds apart from the used
// fromscript.dds; nothere.dds is not written at all.
constexpr std::string_view kMainLua =
    "-- the decal is loaded by name: decal.dds\n"
    "local tex = \"textures/fromscript.dds\"\n"
    "local gone = \"textures/nothere.dds\"\n";

constexpr std::string_view kTranslation = "<l10n><texts><text name=\"a\" text=\"b\"/></texts></l10n>\n";

// Fills the file with one repeated letter: it has a known size, but is no real texture, shape or
// grid file.
void write_dummy(const fs::path& path, std::size_t size, char fill) { write_bytes(path, std::string(size, fill)); }

}  // namespace

void write_audit_map(const fs::path& map_dir) {
    write_bytes(map_dir / "modDesc.xml", kModDesc);
    write_dummy(map_dir / "icon.dds", 100, 'i');
    write_bytes(map_dir / "maps/map.xml", kMapXml);
    write_bytes(map_dir / "maps/map.i3d", kMapI3d);
    write_dummy(map_dir / "maps/map.i3d.shapes", 300, 's');
    write_dummy(map_dir / "maps/data/infolayer_fields.grle", 40, 'f');
    write_dummy(map_dir / "textures/grass.dds", 64, 'g');
    write_dummy(map_dir / "textures/ground.dds", 64, 'h');
    write_dummy(map_dir / "textures/fromscript.dds", 32, 'x');
    write_dummy(map_dir / "textures/decal.dds", 16, 'd');
    write_bytes(map_dir / "scripts/main.lua", kMainLua);
    write_bytes(map_dir / "translations/translation_en.xml", kTranslation);
    write_bytes(map_dir / "translations/translation_de.xml", kTranslation);
    // This file names the old.dds beside it, but nothing names this file, so the pair tests that a
    // reference from an unused file does not make its target used.
    write_bytes(map_dir / "unused/old.xml", "<old><texture file=\"old.dds\"/></old>\n");
    write_dummy(map_dir / "unused/old.dds", 8, 'o');
    write_bytes(map_dir / "readme.txt", "notes\n");
}

// Of the two references into InstalledMod, tree.i3d is written here and gone.i3d is not; the
// second also spells the mod's folder in lower case.
void write_audit_mods(const fs::path& mods_dir) {
    write_bytes(mods_dir / "InstalledMod/modDesc.xml", "<modDesc descVersion=\"92\"/>\n");
    write_bytes(mods_dir / "InstalledMod/objects/tree.i3d", "<i3D/>\n");
    make_zip(mods_dir / "ZippedMod.zip", {{"modDesc.xml", "<modDesc/>"}, {"a.xml", "<a/>"}});
}

// With this one file the $data references of map.xml come out three ways: the fruit types exist,
// the fill types have their folder but no file, and the sounds lack even the folder.
void write_audit_game(const fs::path& game_dir) { write_bytes(game_dir / "data/maps/maps_fruitTypes.xml", "<map/>\n"); }

// dir is declared before map_dir, so the temporary folder exists when map_dir is built from it;
// keep that order in the struct.
AuditMap::AuditMap() : map_dir(dir / kAuditMapName) {
    write_audit_map(map_dir);
    write_audit_mods(dir / "mods");
    write_audit_game(dir / "game");
    env.mods_dirs = {dir / "mods"};
    env.mod_name = std::string(kAuditMapName);
    env.game_dir = dir / "game";
}

namespace {

// These counts must match what write_scale_top and write_scale_group write, because the number of
// filler files is worked out from them. A file added there without a change here makes the total
// wrong.
constexpr std::size_t kTopXmlI3d = 4;    // modDesc.xml, maps/map.xml, maps/map.i3d, maps/placeables.xml
constexpr std::size_t kTopOthers = 2;    // maps/map.i3d.shapes, scripts/main.lua
constexpr std::size_t kGroupOthers = 4;  // shapes, two textures, store picture

// The remainders make groups share some targets: k = 10 gives the price 1010, place3.xml,
// fill10.xml and OtherMod0.
std::string scale_placeable_xml(std::size_t k) {
    std::string xml = fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<placeable type=\"simplePlaceable\">\n"
        "  <storeData>\n    <name>Placeable {0}</name>\n    <image>placeables/p{0}/store_p{0}.png</image>\n"
        "    <price>{1}</price>\n  </storeData>\n"
        "  <base><filename>placeables/p{0}/p{0}.i3d</filename></base>\n"
        "  <sounds template=\"$data/sounds/templates/place{2}.xml\"/>\n"
        "  <fill filename=\"$data/shared/fill{3}.xml\"/>\n"
        "  <decoration filename=\"$moddir$OtherMod{4}/objects/o{0}.i3d\"/>\n",
        k, 1000 + k, k % 7, k % 50, k % 5);
    // Nothing writes these textures, so groups 0, 10, 20 and so on each add one missing reference.
    if (k % 10 == 0) xml += fmt::format("  <decal filename=\"textures/missing{}.dds\"/>\n", k);
    for (std::size_t i = 0; i < 20; ++i)
        xml += fmt::format("  <node index=\"{}\" translation=\"{} 0 {}\" rotation=\"0 90 0\"/>\n", i, i * 2, k);
    xml += "</placeable>\n";
    return xml;
}

// For k = 3 the normal map is named textures/P3_Normal.dds while the file is p3_normal.dds; for k
// = 4 the name is p4_normal.dds and matches. The diffuse map is named as .png but written as .dds.
std::string scale_placeable_i3d(std::size_t k) {
    // Every third scene names its normal map in another letter case than the file's.
    std::string i3d = fmt::format(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"p{0}\" version=\"1.6\">\n  <Files>\n"
        "    <File fileId=\"1\" filename=\"textures/p{0}_diffuse.png\"/>\n"
        "    <File fileId=\"2\" filename=\"textures/{1}{0}_{3}.dds\"/>\n"
        "    <File fileId=\"3\" filename=\"$data/shared/detailLibrary/decal{2}.dds\"/>\n  </Files>\n"
        "  <Scene>\n",
        k, k % 3 == 0 ? "P" : "p", k % 30, k % 3 == 0 ? "Normal" : "normal");
    // Node ids start at k * 100 and i stays below 40, so groups cannot collide: group 2 has 200 to
    // 239.
    for (std::size_t i = 0; i < 40; ++i)
        i3d += fmt::format("    <TransformGroup name=\"tg{0}\" translation=\"{0} 0 {1}\" nodeId=\"{2}\"/>\n", i, k,
                           k * 100 + i);
    i3d += "  </Scene>\n</i3D>\n";
    return i3d;
}

// Each group is six files: one XML and one i3d, which count towards xml_i3d_files, and the four of
// kGroupOthers.
void write_scale_group(const fs::path& map_dir, std::size_t k) {
    const fs::path folder = map_dir / fmt::format("placeables/p{}", k);
    write_bytes(folder / fmt::format("p{}.xml", k), scale_placeable_xml(k));
    write_bytes(folder / fmt::format("p{}.i3d", k), scale_placeable_i3d(k));
    write_dummy(folder / fmt::format("p{}.i3d.shapes", k), 256, 's');
    write_dummy(folder / fmt::format("textures/p{}_diffuse.dds", k), 128, 't');
    write_dummy(folder / fmt::format("textures/p{}_normal.dds", k), 128, 'n');
    write_dummy(folder / fmt::format("store_p{}.dds", k), 64, 'i');
}

void write_scale_top(const fs::path& map_dir, std::size_t groups) {
    write_bytes(map_dir / "modDesc.xml",
                "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<modDesc descVersion=\"92\">\n"
                "  <extraSourceFiles><sourceFile filename=\"scripts/main.lua\"/></extraSourceFiles>\n"
                "  <maps><map id=\"ScaleMap\" configFilename=\"maps/map.xml\" "
                "defaultPlaceablesXMLFilename=\"maps/placeables.xml\"/></maps>\n</modDesc>\n");
    write_bytes(map_dir / "maps/map.xml",
                "<map>\n  <filename>maps/map.i3d</filename>\n"
                "  <fruitTypes filename=\"$data/maps/maps_fruitTypes.xml\"/>\n</map>\n");
    write_bytes(map_dir / "maps/map.i3d", "<i3D name=\"map\"><Scene/></i3D>\n");
    write_dummy(map_dir / "maps/map.i3d.shapes", 4096, 'm');
    write_bytes(map_dir / "scripts/main.lua", "local icon = \"placeables/p0/store_p0.dds\"\n-- extra0.txt\n");
    std::string list = "<?xml version=\"1.0\"?>\n<placeables>\n";
    for (std::size_t k = 0; k < groups; ++k)
        list += fmt::format("  <placeable filename=\"placeables/p{0}/p{0}.xml\" position=\"{0} 0 0\"/>\n", k);
    list += "</placeables>\n";
    write_bytes(map_dir / "maps/placeables.xml", list);
}

}  // namespace

GameEnv write_audit_scale_map(const fs::path& map_dir, std::size_t total_files, std::size_t xml_i3d_files) {
    // Six is the four top files plus one group, and an even number keeps groups whole. The factor
    // of three keeps the unsigned subtraction below from wrapping: at exactly three times as many
    // files, six are still left over.
    if (xml_i3d_files < kTopXmlI3d + 2 || xml_i3d_files % 2 != 0 || total_files < xml_i3d_files * 3)
        throw std::invalid_argument("write_audit_scale_map: unsupported file counts");
    const std::size_t groups = (xml_i3d_files - kTopXmlI3d) / 2;
    // For 100 files with 20 XML or i3d there are 8 groups and 100 - 20 - 2 - 32 = 46 leftovers: 8
    // unused textures, one a group, and 38 text files, extra8.txt to extra45.txt.
    const std::size_t leftovers = total_files - xml_i3d_files - kTopOthers - kGroupOthers * groups;
    write_scale_top(map_dir, groups);
    for (std::size_t k = 0; k < groups; ++k) write_scale_group(map_dir, k);
    // Files nothing names: a leftover texture in the first placeables, then loose text files.
    for (std::size_t i = 0; i < leftovers; ++i) {
        const fs::path path = i < groups ? map_dir / fmt::format("placeables/p{0}/textures/p{0}_unused.dds", i)
                                         : map_dir / fmt::format("extra/extra{}.txt", i);
        write_dummy(path, 32, 'u');
    }
    GameEnv env;
    env.mod_name = "ScaleMap";
    return env;
}

}  // namespace vrn::test
