/*
 * Checks how the motion path effects of a map are shared out among scanned items, and how the
 * effect XML is cut down on the way. The first fixture writes a full map and lets
 * scan_motion_path_effects add edits, files and bytes to a fixed set of items, matched by kind and
 * name. An entry on the map's own shape becomes an Effect with rewritten XML; one on a $data shape
 * becomes an EffectList that says which list names the item. The second fixture runs the text
 * rewrites one at a time through a shared EffectRewriter.
 */
#include "core/content/scan/effects.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "support/content/content_step_maps.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::TempDir;

// The usable list stands between one that does not parse and one that is absent, so a failure on
// either must not end the walk. File names here are relative to the folder of this list,
// maps/effects.
constexpr std::string_view kEffectsList = R"(<motionPathEffects>
    <motionPathEffect filename="broken.xml"/>
    <motionPathEffect filename="myEffects.xml"/>
    <motionPathEffect filename="missing.xml"/>
    <motionPathEffect filename="$data/effects/motionPathEffects.xml"/>
</motionPathEffects>
)";

// Serves three items at once: the crops MYCROP and OTHERCROP through fruitTypes and the fill
// MYCROP through fillTypes. The texture is asked for as .png while the map holds dust.dds.
constexpr std::string_view kOwnEntry = R"(<motionPathEffect filename="shapes/own.i3d" effectType="A">
        <typeDefinition fruitTypes="myCrop otherCrop" fillTypes="MYCROP"/>
        <texture filename = "textures/dust.png"/>
        <sound filename = "$data/s.ogg"/>
    </motionPathEffect>)";

// Shares its list with the base name wheat, and has one material for the crop, one for wheat alone
// and one without a list.
constexpr std::string_view kSharedOwnEntry = R"(<motionPathEffect filename="shapes/own.i3d" effectType="B">
        <typeDefinition fruitTypes="wheat myCrop"/>
        <effectMaterial materialType="x" fruitTypes="myCrop"/>
        <effectMaterial fruitTypes="wheat"/>
        <effectMaterial materialType="y"/>
    </motionPathEffect>)";

// After the two entries on own shapes come the cases that differ in one point each: a $data shape,
// a script with only own names, a script shared with wheat, a $data shape without an effectType,
// and own shapes that name nobody in a typeDefinition.
const std::string kEffects =
    std::string("<motionPathEffects>\n    ") + std::string(kOwnEntry) + "\n    " + std::string(kSharedOwnEntry) + R"(
    <motionPathEffect filename=" $data/effects/game.i3d" effectType="C">
        <typeDefinition fruitTypes="wheat myCrop" fillTypes="otherCrop"/>
        <effectMaterial materialType="m" fillTypes="barley mypellets"/>
    </motionPathEffect>
    <motionPathEffect filename="shapes/script.i3d">
        <typeDefinition fillTypes="myPellets"/>
        <script filename="logic.lua"/>
    </motionPathEffect>
    <motionPathEffect filename="shapes/script.i3d">
        <typeDefinition fruitTypes="wheat" fillTypes="myPellets"/>
        <script filename="logic.lua"/>
    </motionPathEffect>
    <motionPathEffect filename="$data/effects/game.i3d">
        <typeDefinition fruitTypes="wheat myCrop"/>
    </motionPathEffect>
    <motionPathEffect filename="shapes/own.i3d"><other fruitTypes="myCrop"/></motionPathEffect>
    <motionPathEffect filename="shapes/own.i3d"><typeDefinition fruitTypes=" "/></motionPathEffect>
</motionPathEffects>
)";

// Paths now start at the map root, and a rewritten attribute loses the spaces around "=". The
// $data sound is not touched, so it keeps them.
constexpr std::string_view kOwnForMyCrop = R"(<motionPathEffect filename="maps/effects/shapes/own.i3d" effectType="A">
        <typeDefinition fruitTypes="myCrop" fillTypes="MYCROP"/>
        <texture filename="maps/effects/textures/dust.dds"/>
        <sound filename = "$data/s.ogg"/>
    </motionPathEffect>)";

// fillTypes still says MYCROP here: filtering for OTHERCROP would leave that list empty, and a
// list that would end up empty is kept as it was.
constexpr std::string_view kOwnForOtherCrop =
    R"(<motionPathEffect filename="maps/effects/shapes/own.i3d" effectType="A">
        <typeDefinition fruitTypes="otherCrop" fillTypes="MYCROP"/>
        <texture filename="maps/effects/textures/dust.dds"/>
        <sound filename = "$data/s.ogg"/>
    </motionPathEffect>)";

// wheat is gone from the list and so is its material line, while the material without a list
// serves everyone and stays.
constexpr std::string_view kSharedForMyCrop =
    R"(<motionPathEffect filename="maps/effects/shapes/own.i3d" effectType="B">
        <typeDefinition fruitTypes="myCrop"/>
        <effectMaterial materialType="x" fruitTypes="myCrop"/>
        <effectMaterial materialType="y"/>
    </motionPathEffect>)";

using test::plain_item;

class MotionPathEffects : public ::testing::Test {
protected:
    TempDir dir;
    // MYCROP exists as a crop and as a fill, and WHEAT only as a bale, so a match by name without
    // regard to kind would show up. The tests refer to these items by index.
    std::vector<Item> items{plain_item("crop", "MYCROP"), plain_item("crop", "OTHERCROP"), plain_item("fill", "MYCROP"),
                            plain_item("fill", "MYPELLETS"), plain_item("bale", "WHEAT")};

    // Adds to items without resetting them, so repeated calls in one test build on each other's
    // results.
    void scan(std::string_view map_body) {
        test::StepMap map(dir.path(), map_body,
                          {{"maps/effects/motionPathEffects.xml", kEffectsList},
                           {"maps/effects/broken.xml", "<motionPathEffects>"},
                           {"maps/effects/myEffects.xml", kEffects},
                           {"maps/effects/shapes/own.i3d", "<i3D/>"},
                           {"maps/effects/shapes/own.i3d.shapes", "s"},
                           {"maps/effects/shapes/script.i3d", "<i3D/>"},
                           {"maps/effects/logic.lua", "x = 1"},
                           {"maps/effects/textures/dust.dds", "dds"}});
        ScanContext ctx = map.context();
        auto text = read_text(map.map.map_xml);
        ASSERT_TRUE(text);
        auto doc = parse_xml(*text, "maps/map.xml");
        ASSERT_TRUE(doc);
        scan_motion_path_effects(ctx, *doc, items, {"MYCROP", "OTHERCROP"});
    }
};

TEST_F(MotionPathEffects, EntriesGoToTheItemsTheyServe) {
    scan(R"(<motionPathEffects filename=" maps\effects\motionPathEffects.xml "/>)");
    const std::vector<std::string> own_files{"maps/effects/shapes/own.i3d", "maps/effects/shapes/own.i3d.shapes",
                                             "maps/effects/textures/dust.dds"};

    const Item& crop = items[0];
    EXPECT_EQ(crop.files, own_files);
    // 6 bytes of "<i3D/>", 1 of "s" and 3 of "dds". Two entries use the same shape, yet its files
    // are counted once.
    EXPECT_EQ(crop.bytes, 6u + 1 + 3);
    ASSERT_EQ(crop.edits.size(), 3u);
    EXPECT_EQ(std::get<edit::Effect>(crop.edits[0]).xml, kOwnForMyCrop);
    EXPECT_EQ(std::get<edit::Effect>(crop.edits[1]).xml, kSharedForMyCrop);
    // The last value holds the other names of the same list in upper case, here WHEAT from "wheat
    // myCrop".
    EXPECT_EQ(
        std::get<edit::EffectList>(crop.edits[2]),
        (edit::EffectList{"C", "$data/effects/game.i3d", "typeDefinition", "fruitTypes", std::nullopt, {"WHEAT"}}));

    // The $data entry lists otherCrop under fillTypes, but the item is a crop and not a fill, so
    // it adds no second edit.
    ASSERT_EQ(items[1].edits.size(), 1u);
    EXPECT_EQ(std::get<edit::Effect>(items[1].edits[0]).xml, kOwnForOtherCrop);
    EXPECT_EQ(items[1].files, own_files);

    // A name that is a crop and a fill type goes by the attribute that lists it.
    ASSERT_EQ(items[2].edits.size(), 1u);
    EXPECT_EQ(std::get<edit::Effect>(items[2].edits[0]).xml, kOwnForMyCrop);

    // The scripted entry of its own gives its files but no edit; the shared one gives nothing.
    const Item& pellets = items[3];
    EXPECT_EQ(pellets.files, (std::vector<std::string>{"maps/effects/logic.lua", "maps/effects/shapes/script.i3d"}));
    ASSERT_EQ(pellets.edits.size(), 1u);
    EXPECT_EQ(std::get<edit::EffectList>(pellets.edits[0]),
              (edit::EffectList{"C", "$data/effects/game.i3d", "effectMaterial", "fillTypes", "m", {"BARLEY"}}));
    EXPECT_EQ(items[4], plain_item("bale", "WHEAT"));
}

// The four bodies have no list, a $data list, a list that is absent and one that does not parse.
// Items carry over between the rounds, so a change made by any round would fail from there on.
TEST_F(MotionPathEffects, MapsWithoutAnOwnListChangeNothing) {
    const std::string_view bodies[] = {
        "",
        R"(<motionPathEffects filename="$data/effects/motionPathEffects.xml"/>)",
        R"(<motionPathEffects filename="maps/effects/none.xml"/>)",
        R"(<motionPathEffects filename="maps/effects/broken.xml"/>)",
    };
    for (std::string_view body : bodies) {
        SCOPED_TRACE(body);
        scan(body);
        for (const Item& it : items) EXPECT_TRUE(it.edits.empty() && it.files.empty()) << it.key;
    }
}

// The rewrites, on a map that lists one texture; MYCROP and OTHERCROP are the map's new names.
class EffectTextRewrites : public ::testing::Test {
protected:
    TempDir dir;
    test::StepMap map{dir.path(), "", {{"effects/textures/dust.dds", "d"}}};
    ScanContext ctx = map.context();
    std::unordered_set<std::string> crops{"MYCROP", "OTHERCROP"};
    std::unordered_set<std::string> fills{"MYPELLETS"};
    // Built from ctx, crops and fills, so it has to stay declared after them: members are
    // initialized in the order of declaration.
    EffectRewriter rw = make_effect_rewriter(ctx, crops, fills);
};

// Paths resolve against the folder of effects/myEffects.xml. A reference is rewritten only when it
// leads to a listed file, with .png finding the .dds; otherwise the text stays as it is, spaces
// included. The attribute name must be exactly filename, so a preceding letter, even é, rules it
// out, while Unicode spaces around "=" are accepted.
TEST_F(EffectTextRewrites, FileReferencesPointAtListedFiles) {
    const struct {
        std::string_view text, rewritten;
    } cases[] = {
        {R"(<t filename = "textures/dust.dds"/>)", R"(<t filename="effects/textures/dust.dds"/>)"},
        {R"(<t filename="textures\dust.png"/>)", R"(<t filename="effects/textures/dust.dds"/>)"},
        {R"(<t filename = "$data/dust.dds"/>)", R"(<t filename = "$data/dust.dds"/>)"},
        {R"(<t filename="textures/none.dds"/>)", R"(<t filename="textures/none.dds"/>)"},
        {R"(<t myfilename="textures/dust.dds" éfilename="textures/dust.dds"/>)",
         R"(<t myfilename="textures/dust.dds" éfilename="textures/dust.dds"/>)"},
        {"<t filename\u3000=\u00A0\"textures/dust.dds\"/>", R"(<t filename="effects/textures/dust.dds"/>)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrite_filenames(rw, c.text, "effects/myEffects.xml"), c.rewritten) << c.text;
}

// Names compare without regard to case but keep their spelling. The two rewrites differ when
// nothing is left: for MYCROP, "otherCrop myPellets" stays whole in keep_own_or_base_names, while
// keep_only_name removes the attribute.
TEST_F(EffectTextRewrites, TypeListsKeepTheirNames) {
    const struct {
        std::string_view text, own_or_base, only;
    } cases[] = {
        {R"(<d fruitTypes="wheat  myCrop otherCrop"/>)", R"(<d fruitTypes="wheat myCrop"/>)",
         R"(<d fruitTypes="myCrop"/>)"},
        {R"(<d fillTypes="wheat barley"/>)", R"(<d fillTypes="wheat barley"/>)", R"(<d />)"},
        {R"(<d fillTypes="otherCrop myPellets"/>)", R"(<d fillTypes="otherCrop myPellets"/>)", R"(<d />)"},
        {R"(<d fruitTypes=" MyCrop " fillTypes = "mycrop wheat"/>)",
         R"(<d fruitTypes="MyCrop" fillTypes="mycrop wheat"/>)", R"(<d fruitTypes="MyCrop" fillTypes="mycrop"/>)"},
        {R"(<d xfruitTypes="otherCrop"/>)", R"(<d xfruitTypes="otherCrop"/>)", R"(<d xfruitTypes="otherCrop"/>)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keep_own_or_base_names(rw, c.text, "MYCROP"), c.own_or_base) << c.text;
        EXPECT_EQ(keep_only_name(rw, c.text, "MYCROP"), c.only) << c.text;
    }
}

// A material goes together with its whole line, from the leading tab to the trailing spaces and
// line break, so no blank line remains. effectMaterialX shows that the tag name must match in
// full.
TEST_F(EffectTextRewrites, MaterialLinesThatDoNotServeTheNameGo) {
    constexpr std::string_view three =
        "<e>\r\n"
        "    <effectMaterial fruitTypes=\"myCrop\"/>\r\n"
        "\t<effectMaterial fruitTypes=\"wheat\" />  \r\n"
        "    <effectMaterial materialType=\"m\"/>\r\n"
        "    <effectMaterialX fruitTypes=\"wheat\"/>\r\n"
        "</e>";
    EXPECT_EQ(prune_effect_materials(rw, three, "MYCROP"),
              "<e>\r\n"
              "    <effectMaterial fruitTypes=\"myCrop\"/>\r\n"
              "    <effectMaterial materialType=\"m\"/>\r\n"
              "    <effectMaterialX fruitTypes=\"wheat\"/>\r\n"
              "</e>");
    // No line serves a name that none lists when every line has a list: all stay.
    constexpr std::string_view listed =
        "<e>\n  <effectMaterial fruitTypes=\"myCrop\"/>\n  <effectMaterial fillTypes=\"wheat\"/>\n</e>";
    EXPECT_EQ(prune_effect_materials(rw, listed, "OTHERCROP"), listed);
}

}  // namespace
}  // namespace vrn
