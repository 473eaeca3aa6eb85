/*
 * Checks how a map's contract vehicle list is split between its crop items and a remaining base
 * list. The fixture writes a small map, then scan_mission_vehicles cuts out the groups of the
 * given crops and adds them to the matching items as mission edits, together with files, bytes,
 * companions and a detail note. What is left of the list is returned as the base, or nothing when
 * there is no readable list. own_vehicle_files, which collects the vehicle paths of one element,
 * is tested by itself.
 */
#include "core/content/scan/missions.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/xml/xml.hpp"
#include "support/content/content_step_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;

// The scan finds the list through this attribute of the map XML, so a map without it has no list
// to split.
constexpr std::string_view kMapBody = R"(<missions vehicleFilename="maps/missionVehicles.xml"/>)";

// The variant is trimmed and compared without regard to case, so " sugarBeet " belongs to
// SUGARBEET. The group is a constant of its own because the edit must carry its text byte for
// byte, line breaks included.
constexpr std::string_view kGroup1 = R"(<group variant=" sugarBeet ">
            <vehicle filename="maps/vehicles/myHarvester.xml"/>
            <vehicle filename="$data/vehicles/x.xml"/>
        </group>)";
// The path with "./" leads to the harvester that the first group already names, so it must not be
// listed as a file twice.
constexpr std::string_view kGroup4 =
    R"(<group variant="SUGARBEET"><vehicle filename="maps/vehicles/other.xml"/><vehicle filename="maps/vehicles/./myHarvester.xml"/></group>)";

// The last three missions look alike but stay in the base: one has no type, one is not directly
// under the root, and one has its group wrapped in another element. The WHEAT path uses
// backslashes and capitals and must still match the trailer's lower-case key.
const std::string kList = std::string(R"(<missionVehicles>
    <mission type="harvestMission">
        )") + std::string(kGroup1) +
                          R"(
        <group variant="WHEAT">
            <vehicle filename="maps\vehicles\MyTrailer.xml"/>
        </group>
        <group variant="BARLEY"><vehicle filename="$data/vehicles/y.xml"/></group>
        )" + std::string(kGroup4) +
                          R"(
    </mission>
    <mission><group variant="SUGARBEET"><vehicle filename="maps/vehicles/myHarvester.xml"/></group></mission>
    <x><mission type="t"><group variant="SUGARBEET"/></mission></x>
    <mission type="weed"><wrap><group variant="SUGARBEET"/></wrap></mission>
</missionVehicles>
)";

// Every group of the map's crop and the WHEAT group with an own trailer are gone, lines and all.
constexpr std::string_view kBase = R"(<missionVehicles>
    <mission type="harvestMission">
        <group variant="BARLEY"><vehicle filename="$data/vehicles/y.xml"/></group>
    </mission>
    <mission><group variant="SUGARBEET"><vehicle filename="maps/vehicles/myHarvester.xml"/></group></mission>
    <x><mission type="t"><group variant="SUGARBEET"/></mission></x>
    <mission type="weed"><wrap><group variant="SUGARBEET"/></wrap></mission>
</missionVehicles>
)";

// The key is built while name still holds its value, since name is moved into the item afterwards.
Item crop(std::string name, std::vector<std::string> files, std::string detail) {
    Item item;
    item.key = "crop:" + name;
    item.kind = "crop";
    item.name = std::move(name);
    item.files = std::move(files);
    item.detail = std::move(detail);
    return item;
}

class MissionVehicles : public ::testing::Test {
protected:
    TempDir dir;
    // Maps normalised, lower-case paths to item keys. other.xml is left out, so it ends up among
    // the crop's files without giving a companion.
    std::unordered_map<std::string, std::string> vehicle_files{{"maps/vehicles/myharvester.xml", "vehicle:myHarvester"},
                                                               {"maps/vehicles/mytrailer.xml", "vehicle:MyTrailer"}};

    // Items are changed in place and the base list is returned. The written files stay in dir
    // after the call, which the test needs when it adds up their sizes.
    std::optional<std::string> scan(std::string_view list, std::vector<Item>& items) {
        test::StepMap map(dir.path(), kMapBody,
                          {{"maps/missionVehicles.xml", list},
                           {"maps/vehicles/myHarvester.xml", "<vehicle><base filename=\"myHarvester.i3d\"/></vehicle>"},
                           {"maps/vehicles/myHarvester.i3d", "<i3D/>"},
                           {"maps/vehicles/MyTrailer.xml", "<vehicle/>"},
                           {"maps/vehicles/other.xml", "<vehicle/>"},
                           {"maps/crops/sugarbeet.xml", "<foliage/>"}});
        ScanContext ctx = map.context();
        // GHOST has neither an item nor a group, so a crop name without any match must do no harm.
        return scan_mission_vehicles(ctx, items, {"SUGARBEET", "GHOST"}, vehicle_files);
    }
};

TEST_F(MissionVehicles, GroupsOfTheMapsCropsGoToTheirItemsTheRestIsTheBase) {
    std::vector<Item> items{crop("CHIA", {}, "2 state channels"), crop("SUGARBEET", {"maps/crops/sugarbeet.xml"}, "")};
    // A starting value other than zero shows that the new files' sizes are added to it.
    items[1].bytes = 10;
    const auto base = scan(kList, items);
    ASSERT_TRUE(base);
    EXPECT_EQ(*base, kBase);

    // CHIA is not among the crop names passed to the scan, so its item must come back unchanged.
    EXPECT_EQ(items[0], crop("CHIA", {}, "2 state channels"));
    const Item& beet = items[1];
    // Files are appended in listing order, each once, behind the item's own.
    EXPECT_EQ(beet.files, (std::vector<std::string>{"maps/crops/sugarbeet.xml", "maps/vehicles/myHarvester.i3d",
                                                    "maps/vehicles/myHarvester.xml", "maps/vehicles/other.xml"}));
    std::uint64_t bytes = 10;
    // Starts at index 1 because the crop's own file is already covered by the 10 bytes set above.
    for (std::size_t i = 1; i < beet.files.size(); ++i) bytes += std::filesystem::file_size(dir / beet.files[i]);
    EXPECT_EQ(beet.bytes, bytes);
    EXPECT_EQ(beet.companions, std::vector<std::string>{"vehicle:myHarvester"});
    // The note is appended with its comma even when the detail was empty.
    EXPECT_EQ(beet.detail, ", contract vehicles");
    ASSERT_EQ(beet.edits.size(), 2u);
    // The edit names the crop in its normalised form, while the group's text keeps the variant as
    // written.
    EXPECT_EQ(std::get<edit::Mission>(beet.edits[0]),
              (edit::Mission{"harvestMission", "SUGARBEET", std::string(kGroup1), {"vehicle:myHarvester"}}));
    EXPECT_EQ(std::get<edit::Mission>(beet.edits[1]),
              (edit::Mission{"harvestMission", "SUGARBEET", std::string(kGroup4), {"vehicle:myHarvester"}}));
}

// The note is not added a second time, but the two mission edits still are.
TEST_F(MissionVehicles, ADetailAlreadyNamingContractVehiclesStaysAsItIs) {
    std::vector<Item> items{crop("SUGARBEET", {}, "x, contract vehicles")};
    ASSERT_TRUE(scan(kList, items));
    EXPECT_EQ(items[0].detail, "x, contract vehicles");
    EXPECT_EQ(items[0].edits.size(), 2u);
}

// Covers a list that is not well-formed and a map that names no list. Both give no base and leave
// the items alone.
TEST_F(MissionVehicles, WithoutAWellFormedListNothingChanges) {
    std::vector<Item> items{crop("SUGARBEET", {}, "")};
    EXPECT_FALSE(scan("<missionVehicles><mission type=\"a\">", items));
    EXPECT_EQ(items[0], crop("SUGARBEET", {}, ""));

    TempDir other;
    test::StepMap map(other.path(), "", {});
    ScanContext ctx = map.context();
    EXPECT_FALSE(scan_mission_vehicles(ctx, items, {"SUGARBEET"}, vehicle_files));
}

TEST(OwnVehicleFiles, TakesTheElementAndEverythingInsideExceptGameFiles) {
    auto doc =
        parse_xml(R"(<group filename=" A\B.xml "><v filename="$data/x.xml"/><v filename=""/>)"
                  R"(<w><v filename="sub/../Ä.XML"/></w><v filename="../../out.xml"/><v filename="a\b.xml"/></group>)",
                  "g");
    ASSERT_TRUE(doc);
    // Paths come in document order, starting with the element's own. They are trimmed, lower-cased
    // beyond ASCII and resolved, so "sub/../Ä.XML" becomes "ä.xml". Empty paths and those leading
    // out of the map are dropped, but repeats stay, as "a/b.xml" shows.
    EXPECT_EQ(own_vehicle_files(doc->root()), (std::vector<std::string>{"a/b.xml", "ä.xml", "a/b.xml"}));
}

}  // namespace
}  // namespace vrn
