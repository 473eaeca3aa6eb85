/*
 * Checks which missing material holders check_material_holders reports for a map. Holders can come
 * from the map i3d, passed in as facts, from an i3d named in <additionalFiles>, or from files
 * listed by an XML named there. The helpers write such i3ds and lists, and run_materials calls the
 * section with chosen facts, so the map i3d need not be read. The last test takes the full config
 * check instead, to show that the facts really travel from the map i3d to this section.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/checks/config/sections.hpp"
#include "support/checks/config_section_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::SectionMap;
using test::TempDir;
using Lines = std::vector<std::string>;

// This row and the two after it are compared as a whole, so a change to the wording in the check
// has to be repeated here.
const std::string kFillPlane =
    "error|Materials|maps/map.xml|map.xml does not load the fill plane material holder: every trailer and silo logs "
    "\"Base Material 'fillPlane' not found\" and shows its load without texture. Add <additionalFile "
    "filename=\"$data/fillPlanes/fillPlane_materialHolder.i3d\"/> to <additionalFiles>.";
// Expected only for maps with a <bales> element; the tests without one leave it out.
const std::string kWrapBale =
    "warning|Materials|maps/map.xml|map.xml does not load the bale wrap material holder: wrapped bales log \"Unable "
    "to find bale material 'wrapBale'\" and show no wrap. Add <additionalFile "
    "filename=\"$data/objects/bales/wrapBale_materialHolder.i3d\"/> to <additionalFiles>.";
const std::string kWater =
    "info|Materials|maps/map.xml|map.xml does not load the water simulation material holder: rice fields and "
    "placeables with shallow water log \"Unable to retrieve material\" and show no water. Add <additionalFile "
    "filename=\"$data/shared/materialHolders/waterSimulationMaterialHolder.i3d\"/> to <additionalFiles>.";

// An i3d holding one material holder node per name.
std::string holder_i3d(std::initializer_list<std::string_view> materials) {
    // The id is raised only in the second statement of the loop, so the scene node and its
    // attributes get the same number. Raising it earlier would leave the attributes without their
    // node.
    std::string scene;
    std::string attributes;
    int id = 1;
    for (const std::string_view material : materials) {
        scene += fmt::format("<TransformGroup name=\"{}Holder\" nodeId=\"{}\"/>", material, id);
        attributes += test::user_attribute_xml(std::to_string(id++), {{"onCreate", "MaterialUtil.onCreateBaseMaterial"},
                                                                      {"materialName", std::string(material)}});
    }
    return test::map_i3d_xml(scene, attributes);
}

std::string additional_files(std::initializer_list<std::string_view> filenames) {
    std::string xml = "<additionalFiles>";
    for (const std::string_view filename : filenames) xml += fmt::format("<additionalFile filename=\"{}\"/>", filename);
    return xml + "</additionalFiles>";
}

// map_i3d_materials takes the place of the holders found in the map i3d. Some tests call this
// again on the same map and expect only the rows of the latest run, so map.context() has to start
// without earlier findings.
Lines run_materials(SectionMap& map, std::vector<std::string> map_i3d_materials = {}) {
    ConfigCheckContext& ctx = map.context();
    MapI3dFacts facts;
    facts.materials = std::move(map_i3d_materials);
    check_material_holders(ctx, facts);
    return test::finding_rows(ctx.findings);
}

TEST(ConfigMaterialsTest, MissingHoldersComeErrorWarningInfo) {
    TempDir dir;
    SectionMap map(dir.path(), "<bales filename=\"$data/maps/maps_bales.xml\"/>");
    EXPECT_EQ(run_materials(map), (Lines{kFillPlane, kWrapBale, kWater}));
    // Names compare exactly.
    EXPECT_EQ(run_materials(map, {"fillplane", "wrapBale"}), (Lines{kFillPlane, kWater}));
    // The bale wrap only matters to a map with bales.
    SectionMap no_bales(dir.path() / "no-bales", "");
    EXPECT_EQ(run_materials(no_bales, {"fillPlane"}), Lines{kWater});
}

TEST(ConfigMaterialsTest, HoldersComeFromAdditionalI3dsAndTheFilesAdditionalXmlsList) {
    TempDir dir;
    const std::string fill_plane = holder_i3d({"fillPlane"});
    const std::string wrap_and_water = holder_i3d({"wrapBale", "waterSimulation"});
    // Between them the listed files supply all three holders: fillPlane directly, the other two
    // through maps/more.xml, whose entry is resolved from the map folder and not from maps/. The
    // missing and broken files, the texture and the entry without a filename are passed over and
    // do not end the search.
    SectionMap map(dir.path(),
                   "<bales/>" + additional_files({"holders/fillPlane.i3d", "maps/more.xml", "maps/gone.xml",
                                                  "maps/broken.xml", "textures/x.dds"}),
                   {{"holders/fillPlane.i3d", fill_plane},
                    {"holders/other.i3d", wrap_and_water},
                    {"maps/more.xml",
                     "<files><additionalFile filename=\"holders/other.i3d\"/><additionalFile filename=\"gone.i3d\"/>"
                     "<additionalFile/></files>"},
                    {"maps/broken.xml", "<files>"}});
    EXPECT_TRUE(run_materials(map).empty());

    // The same holders behind a missing file, or in a file that does not parse, do not count.
    SectionMap missing(dir.path() / "missing",
                       "<bales/>" + additional_files({"holders/fillPlane.i3d", "maps/more.xml"}),
                       {{"holders/fillPlane.i3d", "<i3D>"},
                        {"maps/more.xml", "<files><additionalFile filename=\"holders/other.i3d\"/></files>"}});
    EXPECT_EQ(run_materials(missing), (Lines{kFillPlane, kWrapBale, kWater}));
}

TEST(ConfigMaterialsTest, OnlyTheFirstMaterialNameOfAHolderCounts) {
    TempDir dir;
    // On node 7 the first materialName has no value and still wins, so the later "fillPlane" is
    // ignored. Node 8 names a material but has no onCreate, so it is no holder.
    const std::string holder = test::map_i3d_xml(
        "",
        "<UserAttribute nodeId=\"7\"><Attribute name=\"materialName\"/><Attribute name=\"onCreate\" "
        "value=\"MaterialUtil.onCreateBaseMaterial\"/><Attribute name=\"materialName\" value=\"fillPlane\"/>"
        "</UserAttribute>"
        "<UserAttribute nodeId=\"8\"><Attribute name=\"materialName\" value=\"waterSimulation\"/></UserAttribute>");
    SectionMap map(dir.path(), additional_files({"holder.i3d"}), {{"holder.i3d", holder}});
    EXPECT_EQ(run_materials(map), (Lines{kFillPlane, kWater}));
}

TEST(ConfigMaterialsTest, AHolderThatCannotBeResolvedEndsTheSection) {
    TempDir dir;
    // Without a game folder the game's holders cannot be looked at, so nothing is said.
    const std::string game_holders = additional_files({"$data/fillPlanes/fillPlane_materialHolder.i3d"});
    // The path begins with $data and no game folder is set yet, so the file might hold any of the
    // materials. Reporting one as missing could be wrong, even for the bale wrap and the water.
    SectionMap map(dir.path(), "<bales/>" + game_holders);
    EXPECT_TRUE(run_materials(map).empty());
    // From here the same path can be read. The fill plane is found, and the other two are now
    // known to be missing.
    map.with_game({{"data/fillPlanes/fillPlane_materialHolder.i3d", holder_i3d({"fillPlane"})}});
    EXPECT_EQ(run_materials(map), (Lines{kWrapBale, kWater}));

    // The same for a listing XML, or a file it lists, that cannot be resolved.
    SectionMap listing(dir.path() / "listing", additional_files({"maps/more.xml", "$data/holders.xml"}),
                       {{"maps/more.xml", "<files><additionalFile filename=\"$data/x/water.i3d\"/></files>"}});
    EXPECT_TRUE(run_materials(listing).empty());
    SectionMap listed(dir.path() / "listed", additional_files({"maps/more.xml"}),
                      {{"maps/more.xml", "<files><additionalFile filename=\"$data/x/water.i3d\"/></files>"}});
    EXPECT_TRUE(run_materials(listed).empty());
}

TEST(ConfigMaterialsTest, TheConfigCheckHandsTheMapI3dsHoldersOn) {
    TempDir dir;
    SectionMap map(dir.path(), "<bales filename=\"$data/maps/maps_bales.xml\"/>",
                   {{"maps/map.i3d", holder_i3d({"wrapBale", "fillPlane"})}});
    // The full check runs the other sections as well, so their findings are removed before the
    // comparison. The map has no <additionalFiles>, so wrapBale and fillPlane can only have come
    // from the map i3d, and water alone is left.
    std::vector<MapCheckFinding> findings = check_map_configs(map.files, map.env);
    std::erase_if(findings, [](const MapCheckFinding& f) { return f.area != "Materials"; });
    EXPECT_EQ(test::finding_rows(findings), Lines{kWater});
}

}  // namespace
}  // namespace vrn
