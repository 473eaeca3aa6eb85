/*
 * Writes fixture trees to disk, from a handful of given files up to a generated mod with hundreds
 * of placeables. The large mod is built from the descriptor inwards: each file it names is written
 * at the path that the reference resolves to, so the text and the writes must be changed together.
 * Some references deliberately differ from the stored file, such as a .png name for a .dds file,
 * and some files are named by nothing. The contents depend only on the requested size, so equal
 * calls give equal trees.
 */
#include "support/maps/map_tree.hpp"

#include <fmt/format.h>

namespace vrn::test {

namespace fs = std::filesystem;

void write_tree(const fs::path& dir, const std::vector<TreeFile>& files) {
    // Files are written in list order, so a path listed twice ends up with the later bytes. The
    // relative path must not be absolute, because operator/ would then discard `dir`.
    for (const auto& [rel, bytes] : files) write_bytes(dir / rel, bytes);
}

namespace {

std::string placeable_i3d(std::size_t k) {
    // The four File entries cover different ways to resolve a name. Files 1 and 2 lie below the
    // placeable's own folder and are stored as .dds. File 3 starts with $data and has no
    // counterpart in the tree. File 4 climbs two folders, from placeables/p3 to the mod's root,
    // and reaches shared/shared_specular.dds.
    std::string s = fmt::format(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
        "<i3D name=\"p{0}\" version=\"1.6\">\n"
        "  <Asset><Export program=\"GIANTS Editor 64bit\" version=\"10.0.0\"/></Asset>\n"
        "  <Files>\n"
        "    <File fileId=\"1\" filename=\"textures/p{0}_diffuse.png\"/>\n"
        "    <File fileId=\"2\" filename=\"textures/p{0}_normal.png\"/>\n"
        "    <File fileId=\"3\" filename=\"$data/shared/detailLibrary/metal/metal_diffuse.png\"/>\n"
        "    <File fileId=\"4\" filename=\"../../shared/shared_specular.dds\"/>\n"
        "  </Files>\n"
        "  <Materials>\n"
        "    <Material name=\"mat{0}\" materialId=\"5\"><Texture fileId=\"1\"/><Normalmap fileId=\"2\"/></Material>\n"
        "  </Materials>\n"
        "  <Shapes externalShapesFile=\"p{0}.i3d.shapes\"/>\n"
        "  <Scene>\n"
        "    <TransformGroup name=\"p{0}\" nodeId=\"10\">\n",
        k);
    // Forty shapes give the file some bulk. Node ids start at 11 because the enclosing group holds
    // 10, so they run from 11 to 50, while shape ids run from 1 to 40. For i = 3 the translation
    // is "3.25 0 -3.5", shapeId 4 and nodeId 14.
    for (int i = 0; i < 40; ++i) {
        s += fmt::format(
            "      <Shape name=\"part{0}\" translation=\"{0}.25 0 -{0}.5\" rotation=\"0 90 0\" shapeId=\"{1}\" "
            "static=\"true\" clipDistance=\"300\" nodeId=\"{2}\" castsShadows=\"true\" materialIds=\"5\"/>\n",
            i, i + 1, 11 + i);
    }
    s += "    </TransformGroup>\n  </Scene>\n  <UserAttributes/>\n</i3D>\n";
    return s;
}

std::string placeable_xml(std::size_t k) {
    // References here use two bases: the image and the sound count from the mod's root, the base
    // filename from the placeable's own folder. The commented-out filename points to an i3d that
    // is never written, so a reader that does not skip XML comments would report a file that is
    // missing. The price is 1000 + k, which makes it differ between placeables.
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<placeable type=\"simplePlaceable\">\n"
        "  <!-- old model: <filename>placeables/p{0}/old.i3d</filename> -->\n"
        "  <storeData>\n"
        "    <name>$l10n_shopItem_p{0}</name>\n"
        "    <image>placeables/p{0}/store_p{0}.png</image>\n"
        "    <price>{1}</price>\n"
        "    <lifetime>1000</lifetime>\n"
        "    <rotation>0</rotation>\n"
        "    <brand>NONE</brand>\n"
        "    <species>placeable</species>\n"
        "    <category>decoration</category>\n"
        "  </storeData>\n"
        "  <base><filename>p{0}.i3d</filename></base>\n"
        "  <placement useRandomYRotation=\"false\" useManualYRotation=\"true\">\n"
        "    <testAreas><testArea startNode=\"testArea1Start\" endNode=\"testArea1End\"/></testAreas>\n"
        "  </placement>\n"
        "  <clearAreas><clearArea startNode=\"clearArea1Start\" widthNode=\"clearArea1Width\" heightNode=\"clearArea1Height\"/></clearAreas>\n"
        "  <leveling requireLeveling=\"true\" maxSmoothDistance=\"10\" maxSlope=\"75\" maxEdgeAngle=\"30\"/>\n"
        "  <ai><updateAreas><updateArea startNode=\"tipOcclusionUpdateArea1Start\" endNode=\"tipOcclusionUpdateArea1End\"/></updateAreas></ai>\n"
        "  <i3dMappings>\n"
        "    <i3dMapping id=\"testArea1Start\" node=\"0>0|0\"/>\n"
        "    <i3dMapping id=\"testArea1End\" node=\"0>0|0|0\"/>\n"
        "    <i3dMapping id=\"clearArea1Start\" node=\"0>0|1\"/>\n"
        "  </i3dMappings>\n"
        "  <sounds><sample file=\"sounds/ambient.ogg\" volume=\"0.5\"/></sounds>\n"
        "</placeable>\n",
        k, 1000 + k);
}

}  // namespace

std::string write_large_mod(const fs::path& dir, std::size_t approx_files) {
    // Each placeable adds seven files and everything else adds 61, of which 40 are density maps.
    // The division rounds down: a request for 800 gives (800 - 100) / 7 = 100 placeables and 761
    // files in total. Requests up to 140 get six placeables, which also keeps the unsigned
    // subtraction from wrapping below 100. Adding a file to the placeable loop changes the
    // divisor.
    const std::size_t placeables = approx_files > 140 ? (approx_files - 100) / 7 : 6;
    constexpr std::size_t density_maps = 40;

    std::string desc =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<modDesc descVersion=\"92\">\n"
        "  <author>Someone</author>\n  <version>1.0.0.0</version>\n"
        "  <title><en>Large Map</en></title>\n"
        "  <iconFilename>icon_map.png</iconFilename>\n"
        "  <l10n filenamePrefix=\"l10n/l10n\"/>\n"
        "  <extraSourceFiles><sourceFile filename=\"scripts/main.lua\"/></extraSourceFiles>\n"
        "  <maps><map id=\"LargeMap\" className=\"Map\" filename=\"$dataS/scripts/missions/mission00.lua\" "
        "configFilename=\"maps/map.xml\" defaultVehiclesXMLFilename=\"maps/vehicles.xml\" "
        "defaultPlaceablesXMLFilename=\"maps/placeables.xml\">\n"
        "    <title><en>Large Map</en></title><iconFilename>maps/overview.png</iconFilename>\n"
        "  </map></maps>\n"
        "  <storeItems>\n";
    // These paths must match the folders and names the placeable loop below writes, since both
    // count k from 0.
    for (std::size_t k = 0; k < placeables; ++k) {
        desc += fmt::format("    <storeItem xmlFilename=\"placeables/p{0}/p{0}.xml\"/>\n", k);
    }
    desc += "  </storeItems>\n</modDesc>\n";
    write_bytes(dir / "modDesc.xml", desc);
    // The descriptor says icon_map.png; only the .dds is stored, so finding the icon takes a
    // lookup under the other extension. The map's overview image works the same way.
    write_bytes(dir / "icon_map.dds", std::string(2048, 'd'));
    // The descriptor gives only the prefix l10n/l10n; the language suffix and .xml have to be
    // added to reach these files.
    for (const char* lang : {"en", "de", "fr", "pl"}) {
        write_bytes(dir / fmt::format("l10n/l10n_{}.xml", lang),
                    "<l10n><texts><text name=\"a\" text=\"b\"/></texts></l10n>\n");
    }
    // Paths appear in the script as a call argument, in single quotes and as the second string on
    // a line, next to "ab", which is no path. The two scripts name each other, so following
    // references without remembering visited files would not end.
    write_bytes(dir / "scripts/main.lua",
                "local modDir = g_currentModDirectory\n"
                "source(Utils.getFilename(\"scripts/helper.lua\", modDir))\n"
                "local icon = 'maps/overview.png'\nlocal n = \"ab\"; local s = \"sounds/ambient.ogg\"\n");
    write_bytes(dir / "scripts/helper.lua", "local x = \"scripts/main.lua\"\n");
    write_bytes(dir / "sounds/ambient.ogg", std::string(4096, 'o'));
    write_bytes(dir / "shared/shared_specular.dds", std::string(1024, 's'));

    std::string map_xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<map>\n"
        "  <filename>maps/map.i3d</filename>\n"
        "  <fruitTypes filename=\"maps/config/fruitTypes.xml\"/>\n"
        "  <farmlands filename=\"maps/config/farmlands.xml\"/>\n"
        "  <fieldGround filename=\"maps/config/fieldGround.xml\"/>\n"
        "  <storeItems filename=\"maps/config/storeItems.xml\"/>\n"
        "  <vehicles filename=\"maps/vehicles.xml\"/>\n"
        "</map>\n";
    write_bytes(dir / "maps/map.xml", map_xml);
    // All four config files name the same info layer, which map.i3d does not list, so it is
    // reachable only through them.
    for (const char* name : {"fruitTypes", "farmlands", "fieldGround", "storeItems"}) {
        write_bytes(dir / fmt::format("maps/config/{}.xml", name),
                    "<config><item filename=\"maps/data/infoLayer_farmland.grle\"/></config>\n");
    }
    write_bytes(dir / "maps/vehicles.xml", "<vehicles/>\n");
    write_bytes(dir / "maps/overview.dds", std::string(4096, 'v'));

    std::string map_i3d = "<?xml version=\"1.0\"?>\n<i3D name=\"map\">\n  <Files>\n";
    for (std::size_t d = 0; d < density_maps; ++d) {
        // The extension cycles with d: layer0 is .grle, layer1 .gdm, layer2 .png, layer3 .grle
        // again. Over 40 layers that makes 14, 13 and 13. Unlike the placeable textures, these are
        // stored under exactly the extension the i3d names.
        const char* ext = d % 3 == 0 ? "grle" : d % 3 == 1 ? "gdm" : "png";
        std::string name = fmt::format("maps/data/layer{}.{}", d, ext);
        write_bytes(dir / name, std::string(512, 'g'));
        // The name drops the maps/ prefix because the i3d itself lies in maps/. File ids start at
        // 1, so layer0 has fileId 1.
        map_i3d += fmt::format("    <File fileId=\"{}\" filename=\"data/layer{}.{}\"/>\n", d + 1, d, ext);
    }
    map_i3d += "  </Files>\n  <Shapes externalShapesFile=\"map.i3d.shapes\"/>\n  <Scene>\n";
    // Two thousand nodes with ids 1000 to 2999 make the scene long without adding any file
    // reference.
    for (std::size_t i = 0; i < 2000; ++i) {
        map_i3d +=
            fmt::format("    <TransformGroup name=\"tg{0}\" translation=\"{0} 0 {0}\" nodeId=\"{1}\"/>\n", i, 1000 + i);
    }
    map_i3d += "  </Scene>\n</i3D>\n";
    write_bytes(dir / "maps/map.i3d", map_i3d);
    write_bytes(dir / "maps/map.i3d.shapes", std::string(8192, 'x'));
    write_bytes(dir / "maps/data/infoLayer_farmland.grle", std::string(512, 'f'));

    std::string placeables_xml = "<?xml version=\"1.0\"?>\n<placeables>\n";
    // One pass writes a placeable's files and appends its placement, so the list and the folders
    // cannot get out of step. The last write picks between two names but always adds exactly one
    // file: k = 0, 20 and 40 get an extra texture, the others a text file. That keeps the count at
    // seven for each placeable.
    for (std::size_t k = 0; k < placeables; ++k) {
        const fs::path pdir = dir / fmt::format("placeables/p{}", k);
        write_bytes(pdir / fmt::format("p{}.xml", k), placeable_xml(k));
        write_bytes(pdir / fmt::format("p{}.i3d", k), placeable_i3d(k));
        write_bytes(pdir / fmt::format("p{}.i3d.shapes", k), std::string(256, 's'));
        write_bytes(pdir / fmt::format("textures/p{}_diffuse.dds", k), std::string(128, 't'));
        write_bytes(pdir / fmt::format("textures/p{}_normal.dds", k), std::string(128, 'n'));
        write_bytes(pdir / fmt::format("store_p{}.dds", k), std::string(64, 'i'));
        // Every twentieth placeable has a leftover nobody names.
        write_bytes(pdir / (k % 20 == 0 ? fmt::format("textures/p{}_unused.dds", k) : fmt::format("p{}.txt", k)), "x");
        placeables_xml += fmt::format(
            "  <placeable filename=\"placeables/p{0}/p{0}.xml\" position=\"{0} 0 {0}\" rotation=\"0 0 0\" "
            "farmId=\"1\"/>\n",
            k);
    }
    placeables_xml += "</placeables>\n";
    write_bytes(dir / "maps/placeables.xml", placeables_xml);
    return desc;
}

}  // namespace vrn::test
