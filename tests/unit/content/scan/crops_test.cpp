/*
 * Builds small maps on disk and checks what the scan makes of their foliage: which plant types
 * become crop or foliage items, which edits and files a crop item collects, and how fill items are
 * then grouped and ordered. The step tests go through run_crop_step, which does the loading that
 * scan_crop_items needs and hands back the items together with the fill names gathered on the way.
 * Those names are what group_crop_fills starts from, and order_scan_items then sorts by the groups
 * it sets, so both are also tested alone on hand-made items. The last test runs scan_map_content
 * over a whole map, where the same rules act together.
 */
#include "core/content/scan/crops.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/files.hpp"
#include "core/content/scan/fillitems.hpp"
#include "core/content/packs/json.hpp"
#include "core/content/scan/scan.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/removal/crop_layers.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using test::ContentMap;
using test::FoliageLayerSpec;
using test::fruit_foliage_xml;
using test::plain_foliage_xml;

// What the crop step gets from the scan, built the way the scan builds it.
struct CropStepResult {
    // In the order of the layer's types, not sorted; order_scan_items does the sorting later.
    std::vector<Item> items;
    // Upper-case fill type names that belong to the crops found, without the "fill:" prefix that
    // the item keys carry.
    NameSet crop_fills;
};

// Repeats the loading steps in the order their results are needed: files on disk, located paths,
// scan context, then the parsed documents. The caller owns dir and has to keep it alive for as
// long as it compares file sizes against the result.
CropStepResult run_crop_step(const std::filesystem::path& dir, const ContentMap& parts) {
    test::write_content_map(dir, parts);
    const test::LocatedContentMap located = test::locate_content_map(dir);
    auto ctx = open_scan_context(located.files, located.env);
    EXPECT_TRUE(ctx);
    auto text = read_text(located.files.map_xml);
    auto tree = parse_xml(*text, "maps/map.xml");
    EXPECT_TRUE(tree);
    // The text is parsed before this line because the braces move it away; text and tree must not
    // be used afterwards.
    const MapXml map_xml{"maps/map.xml", std::move(*text), std::move(*tree)};
    auto layers = read_foliage_layers(located.files);
    EXPECT_TRUE(layers);
    // "maps" is the folder against which the layer's relative paths are resolved:
    // foliage/corn/corn.xml is found as maps/foliage/corn/corn.xml.
    const FoliageSetup foliage{std::move(*layers), "maps"};
    auto fill_docs = load_fill_docs(*ctx);
    EXPECT_TRUE(fill_docs);
    CropSetup crops;
    // The fruit list is optional. When there is none to read, crops.fruit keeps its default and
    // the crops are still scanned from the foliage layer alone.
    if (auto doc = read_list_doc(*ctx, DocKind::Fruit)) {
        auto fruit = parse_xml(doc->text, doc->name);
        EXPECT_TRUE(fruit);
        crops.fruit = LoadedList{std::move(*doc), std::move(*fruit)};
    }
    CropStepResult out;
    scan_crop_items(*ctx, map_xml, foliage, *fill_docs, map_fill_names(*fill_docs), crops, out.items);
    // Can be read only after the scan, since scan_crop_items fills this set inside crops while it
    // builds the items.
    out.crop_fills = crops.crop_fills;
    return out;
}

std::vector<std::string> keys_of(const std::vector<Item>& items) {
    std::vector<std::string> keys;
    for (const Item& item : items) keys.push_back(item.key);
    return keys;
}

// A crop layer with every way a type is taken or passed over, behind a larger layer that has
// no type-index channel.
ContentMap crop_layer_map() {
    // Of the eleven types in the second layer four become items. The others drop out for one
    // reason each: a name of the base game (wheat, decoBushUS), a $data path, a file that is
    // absent, XML that does not parse, a crop name already taken (cornAgain is CORN again) and a
    // blank path.
    ContentMap parts;
    parts.fill_types = "<fillType name=\"CORN\"/>";
    parts.i3d_body = test::foliage_i3d_body({
        {0,
         {{"a", ""},
          {"b", ""},
          {"c", ""},
          {"d", ""},
          {"e", ""},
          {"f", ""},
          {"g", ""},
          {"h", ""},
          {"i", ""},
          {"j", ""}}},
        {5,
         {{"corn", "foliage/corn/corn.xml"},
          {"wheat", "foliage/wheat/wheat.xml"},
          {"decoBushUS", "foliage/decoBush/decoBushUS.xml"},
          {"myBush", "foliage/myBush/myBush.xml"},
          {"gameCrop", "$data/foliage/barley/barley.xml"},
          {"missing", "foliage/missing/missing.xml"},
          {"broken", "foliage/broken/broken.xml"},
          {"cornAgain", "foliage/corn2/corn.xml"},
          {"nameless", "foliage/nameless/nameless.xml"},
          {"sun", " Foliage\\tmp\\..\\Sun\\SUN.xml "},
          {"blank", "   "}}},
    });
    // Files are stored under lower-case sun/sun.xml while the layer asks for "
    // Foliage\tmp\..\Sun\SUN.xml ", so that type is found only if spaces, backslashes, ".." and
    // letter case are all dealt with. The fruit name " corn " likewise has to be trimmed and
    // upper-cased to give crop:CORN.
    parts.files = {
        {"maps/foliage/corn/corn.xml",
         fruit_foliage_xml(" corn ", 10, "<windrow fillType=\" straw \"/><windrow fillType=\"HAY\"/>",
                           test::sample_seasonal)},
        {"maps/foliage/wheat/wheat.xml", fruit_foliage_xml("wheat")},
        {"maps/foliage/decoBush/decoBushUS.xml", plain_foliage_xml()},
        {"maps/foliage/myBush/myBush.xml", plain_foliage_xml(std::nullopt)},
        {"maps/foliage/broken/broken.xml", "<foliageType><fruitType name=\"BROKEN\">"},
        {"maps/foliage/corn2/corn.xml", fruit_foliage_xml("CORN")},
        {"maps/foliage/nameless/nameless.xml", fruit_foliage_xml(std::nullopt, 4, "", test::sample_seasonal)},
        {"maps/foliage/sun/sun.xml", fruit_foliage_xml("sunflower2", 8, "<windrow/>")},
    };
    return parts;
}

// Pins every field of the items made from crop_layer_map. A fruit type with a name is keyed by
// that name in upper case; one without a name falls back to a foliage item keyed by its layer
// name, as "nameless" does.
TEST(CropItems, OwnTypesOfTheCropLayerBecomeCropOrFoliageItems) {
    test::TempDir dir;
    const CropStepResult result = run_crop_step(dir.path(), crop_layer_map());

    // One row per item, in scan order. The last value of the FoliageReg is true in the crop rows
    // and false in the foliage rows, and its channel count is empty where the detail text shows
    // "?".
    struct Expected {
        std::string key, kind, group, detail;
        std::vector<std::string> files, deps;
        FoliageReg foliage;
    };
    // Only the first windrow counts, so corn depends on STRAW and not on HAY. STRAW becomes a
    // dependency although the map's fill types do not list it, whereas a crop's own name needs
    // that listing: CORN is listed and gives fill:CORN, SUNFLOWER2 is not and has no dependency.
    const Expected expected[] = {
        {"crop:CORN",
         "crop",
         "crop",
         "10 state channels, windrow STRAW, growth calendar",
         {"maps/foliage/corn/corn.xml"},
         {"fill:CORN", "fill:STRAW"},
         {"corn", "maps/foliage/corn/corn.xml", 10, true}},
        {"foliage:myBush",
         "foliage",
         "foliage",
         "? state channels",
         {"maps/foliage/myBush/myBush.xml"},
         {},
         {"myBush", "maps/foliage/myBush/myBush.xml", std::nullopt, false}},
        {"foliage:nameless",
         "foliage",
         "foliage",
         "4 state channels, growth calendar",
         {"maps/foliage/nameless/nameless.xml"},
         {},
         {"nameless", "maps/foliage/nameless/nameless.xml", 4, false}},
        {"crop:SUNFLOWER2",
         "crop",
         "crop",
         "? state channels",
         {"maps/foliage/sun/sun.xml"},
         {},
         {"sun", "maps/foliage/sun/sun.xml", std::nullopt, true}},
    };
    // Stops the test on a mismatch, which also keeps the loop below inside the four rows of
    // expected.
    ASSERT_EQ(keys_of(result.items),
              (std::vector<std::string>{"crop:CORN", "foliage:myBush", "foliage:nameless", "crop:SUNFLOWER2"}));
    for (std::size_t i = 0; i < result.items.size(); ++i) {
        const Item& item = result.items[i];
        const Expected& want = expected[i];
        SCOPED_TRACE(item.key);
        EXPECT_EQ(item.kind, want.kind);
        EXPECT_EQ(item.group, want.group);
        EXPECT_EQ(item.detail, want.detail);
        EXPECT_EQ(item.files, want.files);
        EXPECT_EQ(item.deps, want.deps);
        EXPECT_EQ(item.foliage, want.foliage);
        EXPECT_TRUE(item.edits.empty());
        // Each of these items owns a single file, its foliage XML, so the item's size is the size
        // of that file on disk.
        EXPECT_EQ(item.bytes, std::filesystem::file_size(dir / want.files.front()));
    }
    // Foliage items add nothing here, and SUNFLOWER2 is left out for the same reason that it has
    // no dependency.
    EXPECT_EQ(result.crop_fills, (NameSet{"CORN", "STRAW"}));
}

// The foliage XML of corn is still written to disk, so the empty result can come only from the
// layer: with 0 type bits it is never taken as the crop layer, even when it is the only one.
TEST(CropItems, AMapWithoutATypeIndexChannelHasNoCropItems) {
    test::TempDir dir;
    ContentMap parts = crop_layer_map();
    parts.i3d_body = test::foliage_i3d_body({{0, {{"corn", "foliage/corn/corn.xml"}}}});
    const CropStepResult result = run_crop_step(dir.path(), parts);
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(result.crop_fills.empty());
}

// Two categories name CORN as a whole word and carry a name of their own, GRAINHARVEST and
// DIRECTCUT. The rest must give no edit: one is empty, one has no name to address it by, and
// CORNFLOUR merely starts with the crop's name. A converter counts when either end is the crop,
// but the unnamed converter group is passed over, so its CHAFF never becomes a dependency.
constexpr std::string_view kFruitTypesList = R"(<map>
    <fruitTypeCategories>
        <fruitTypeCategory name="GRAINHARVEST">WHEAT corn</fruitTypeCategory>
        <fruitTypeCategory name="NOTEXT"/>
        <fruitTypeCategory>CORN</fruitTypeCategory>
        <fruitTypeCategory name="OTHER">CORNFLOUR</fruitTypeCategory>
        <fruitTypeCategory name="DIRECTCUT">CORN</fruitTypeCategory>
    </fruitTypeCategories>
    <fruitTypes><fruitType name="CORN"/></fruitTypes>
    <fruitTypeConverters>
        <fruitTypeConverter name="TOSILAGE">
            <converter from="corn" to=" silage " factor="1"/>
            <converter from="WHEAT" to="corn"/>
            <converter from="GRASS" to="HAY"/>
        </fruitTypeConverter>
        <fruitTypeConverter><converter from="CORN" to="CHAFF"/></fruitTypeConverter>
        <fruitTypeConverter name="SAME"><converter from="CORN" to="CORN"/></fruitTypeConverter>
    </fruitTypeConverters>
</map>
)";

// Matching elements sit at two depths, directly under the root and inside a group, so the search
// has to go down the tree and record the parent path of each hit.
constexpr std::string_view kDamageList = R"(<foliageDamage>
    <fruitType name="corn" damage="1"/>
    <group><fruitType name=" CORN "/></group>
    <fruitType name="WHEAT"/>
</foliageDamage>
)";

// Mixes entries that name the crop with near misses. In precisionFarming the fruitType directly
// under seedRateMap and the applicationRate with a fillType give no edit, and npcTramlines has no
// list at all. Among the additional files, corn2 is another folder, $data is not the map's own,
// and the last two hold no path.
constexpr std::string_view kMapXmlExtra = R"(    <foliageDamage filename="maps/config/foliageDamage.xml"/>
    <precisionFarming>
        <cropSensor fruitTypes="wheat Corn barley"/>
        <npcTramlines/>
        <fruitRequirements><fruitRequirement fruitTypeName="corn" a="1"/><fruitRequirement fruitTypeName="WHEAT"/><fruitRequirement fruitTypeName=" CORN " a="2"/></fruitRequirements>
        <seedRateMap><fruitType name="CORN" rate="1"/><fruitTypes><fruitType name="corn" rate="2"/></fruitTypes></seedRateMap>
        <subsidies><coverCropBonus><fruitType name="CORN"/></coverCropBonus></subsidies>
        <applicationRates><applicationRate fillType="CORN"/></applicationRates>
    </precisionFarming>
    <decoFoliages><decoFoliage layerName="CORN"/><decoFoliage layerName="corn "/></decoFoliages>
    <paintableFoliages><paintableFoliage layerName="Corn" x="1"/></paintableFoliages>
    <additionalFiles>
        <additionalFile filename="maps/foliage/corn/corn_diffuse.dds"/>
        <additionalFile filename=" maps\foliage\corn\corn.xml "/>
        <additionalFile filename="maps/foliage/corn2/x.dds"/>
        <additionalFile filename="$data/foliage/corn/corn.dds"/>
        <additionalFile filename="  "/>
        <additionalFile/>
    </additionalFiles>
)";

// Shortens the expected values below. ids are the attributes that identify the child among its
// siblings, and requires_tag stays empty for edits that do not depend on an optional block of the
// map.
edit::Child child_edit(DocKind doc, std::vector<Step> parent, std::string xml, std::vector<std::string> ids,
                       std::optional<std::string> requires_tag = std::nullopt) {
    return edit::Child{doc, std::move(parent), std::move(xml), std::move(ids), std::move(requires_tag)};
}

// Follows one crop through the fruit list, the map XML and the damage list. Edits are compared by
// index, so the order in which the lists are visited is part of what is checked: fruit list,
// precisionFarming, damage, then the foliage and file lists of the map.
TEST(CropItems, ACropCarriesTheEditsOfEveryListThatNamesIt) {
    test::TempDir dir;
    ContentMap parts;
    parts.fill_types = "<fillType name=\"CORN\"/>";
    parts.fruit_types = "<fruitType name=\"CORN\"/>";
    parts.map_xml_extra = kMapXmlExtra;
    parts.i3d_body = test::foliage_i3d_body({{5, {{"corn", "foliage/corn/corn.xml"}}}});
    parts.files = {
        {"maps/config/fruitTypes.xml", std::string(kFruitTypesList)},
        {"maps/config/foliageDamage.xml", std::string(kDamageList)},
        {"maps/foliage/corn/corn.xml", fruit_foliage_xml("CORN", 10)},
        {"maps/foliage/corn/corn_diffuse.dds", "diffuse-bytes"},
        {"maps/foliage/corn2/x.dds", "other"},
    };
    const CropStepResult result = run_crop_step(dir.path(), parts);
    ASSERT_EQ(result.items.size(), 1u);
    const Item& corn = result.items.front();

    const Step pf("precisionFarming");
    const std::string req = "precisionFarming";
    // Child edits hold the XML exactly as the map wrote it, with its odd case, spaces and
    // backslashes; only the matching ignores those. A List edit has no attribute when the names
    // are the element's text, as in the categories, and names it otherwise, as with fruitTypes on
    // cropSensor. Both converter directions appear, and CORN to CORN gives one edit, not two.
    const std::vector<Edit> expected = {
        edit::List{DocKind::Fruit,
                   {Step("fruitTypeCategories"), Step("fruitTypeCategory", "name", "GRAINHARVEST")},
                   std::nullopt,
                   true,
                   std::nullopt},
        edit::List{DocKind::Fruit,
                   {Step("fruitTypeCategories"), Step("fruitTypeCategory", "name", "DIRECTCUT")},
                   std::nullopt,
                   true,
                   std::nullopt},
        child_edit(DocKind::Fruit, {Step("fruitTypeConverters"), Step("fruitTypeConverter", "name", "TOSILAGE")},
                   R"(<converter from="corn" to=" silage " factor="1"/>)", {"from", "to"}),
        child_edit(DocKind::Fruit, {Step("fruitTypeConverters"), Step("fruitTypeConverter", "name", "TOSILAGE")},
                   R"(<converter from="WHEAT" to="corn"/>)", {"from", "to"}),
        child_edit(DocKind::Fruit, {Step("fruitTypeConverters"), Step("fruitTypeConverter", "name", "SAME")},
                   R"(<converter from="CORN" to="CORN"/>)", {"from", "to"}),
        edit::List{DocKind::Map, {pf, Step("cropSensor")}, "fruitTypes", false, req},
        child_edit(DocKind::Map, {pf, Step("fruitRequirements")}, R"(<fruitRequirement fruitTypeName="corn" a="1"/>)",
                   {"fruitTypeName"}, req),
        child_edit(DocKind::Map, {pf, Step("fruitRequirements")}, R"(<fruitRequirement fruitTypeName=" CORN " a="2"/>)",
                   {"fruitTypeName"}, req),
        child_edit(DocKind::Map, {pf, Step("seedRateMap"), Step("fruitTypes")}, R"(<fruitType name="corn" rate="2"/>)",
                   {"name"}, req),
        child_edit(DocKind::Map, {pf, Step("subsidies"), Step("coverCropBonus")}, R"(<fruitType name="CORN"/>)",
                   {"name"}, req),
        child_edit(DocKind::Damage, {Step("foliageDamage")}, R"(<fruitType name="corn" damage="1"/>)", {"name"},
                   "foliageDamage"),
        child_edit(DocKind::Damage, {Step("foliageDamage"), Step("group")}, R"(<fruitType name=" CORN "/>)", {"name"},
                   "foliageDamage"),
        child_edit(DocKind::Map, {Step("decoFoliages")}, R"(<decoFoliage layerName="CORN"/>)", {"layerName"}),
        child_edit(DocKind::Map, {Step("paintableFoliages")}, R"(<paintableFoliage layerName="Corn" x="1"/>)",
                   {"layerName"}),
        child_edit(DocKind::Map, {Step("additionalFiles")},
                   R"(<additionalFile filename="maps/foliage/corn/corn_diffuse.dds"/>)", {"filename"}),
        child_edit(DocKind::Map, {Step("additionalFiles")},
                   R"(<additionalFile filename=" maps\foliage\corn\corn.xml "/>)", {"filename"}),
    };
    // The sizes have to agree before the loop indexes both lists with the same i.
    ASSERT_EQ(corn.edits.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(corn.edits[i], expected[i]) << "edit " << i;
    // SILAGE comes from the converter's target " silage ", trimmed and upper-cased. WHEAT, the
    // source of the converter that makes corn, is not needed by the crop and adds no dependency.
    EXPECT_EQ(corn.deps, (std::vector<std::string>{"fill:CORN", "fill:SILAGE"}));

    // The additional file joins the item's files once; the foliage XML reached again does not.
    EXPECT_EQ(corn.files,
              (std::vector<std::string>{"maps/foliage/corn/corn.xml", "maps/foliage/corn/corn_diffuse.dds"}));
    // 13 is the length of "diffuse-bytes", the content written for corn_diffuse.dds. A second
    // count of corn.xml, which is also listed as an additional file, would make the sum too large.
    EXPECT_EQ(corn.bytes, std::filesystem::file_size(dir / "maps/foliage/corn/corn.xml") + 13);
}

// Uses real scan output instead of a hand-made pack, so the round trip covers list and child
// edits, with and without a required tag, and a registration with a channel count (corn, 10) as
// well as one without (myBush).
TEST(CropItems, AnItemsEditsAndRegistrationSurviveThePackJsonRoundTrip) {
    test::TempDir dir;
    ContentMap parts;
    parts.fruit_types = "<fruitType name=\"CORN\"/>";
    parts.map_xml_extra = kMapXmlExtra;
    parts.i3d_body = test::foliage_i3d_body({{5, {{"corn", "foliage/corn/corn.xml"}, {"myBush", "foliage/b.xml"}}}});
    parts.files = {
        {"maps/config/fruitTypes.xml", std::string(kFruitTypesList)},
        {"maps/config/foliageDamage.xml", std::string(kDamageList)},
        {"maps/foliage/corn/corn.xml", fruit_foliage_xml("CORN", 10)},
        {"maps/foliage/b.xml", plain_foliage_xml(std::nullopt)},
    };
    Pack pack;
    pack.id = "p";
    pack.items = run_crop_step(dir.path(), parts).items;
    ASSERT_EQ(pack.items.size(), 2u);
    // Without edits on the crop the comparison below would pass while proving little.
    ASSERT_FALSE(pack.items[0].edits.empty());
    const std::string bytes = serialize_pack(pack);
    auto back = deserialize_pack(bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, pack);
    // Writing the pack read back must give the same bytes, so the text form is stable and not
    // merely equal in meaning.
    EXPECT_EQ(serialize_pack(*back), bytes);
}

// Type bits decide first and the number of types second: 20 types with 0 bits lose to 12 types
// with 4 bits. At 12 against 12 the later layer wins, but a still later one with only 3 types does
// not take its place.
TEST(CropLayer, IsTheMultiTypeLayerWithTheMostTypesTheLaterOnATie) {
    // Only the fields that the choice can be checked by are set; the types themselves stay empty
    // because their number is enough.
    auto layer = [](std::uint8_t type_bits, std::size_t types, std::string id) {
        FoliageLayer out;
        out.density_map_id = std::move(id);
        out.type_bits = type_bits;
        out.types.resize(types);
        return out;
    };
    const struct {
        const char* what;
        std::vector<FoliageLayer> layers;
        std::optional<std::string> chosen;
    } cases[] = {
        {"no layer", {}, std::nullopt},
        {"no type-index channel", {layer(0, 5, "a")}, std::nullopt},
        {"most types", {layer(0, 20, "a"), layer(4, 12, "b"), layer(3, 2, "c")}, "b"},
        {"tie: the later", {layer(4, 12, "a"), layer(5, 12, "b"), layer(5, 3, "c")}, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MapInfo info;
        info.layers = c.layers;
        const FoliageLayer* chosen = crop_layer(info);
        // crop_layer reports "none" with a null pointer, so both sides being empty is a pass and
        // the id is looked at only when there is a layer.
        ASSERT_EQ(chosen != nullptr, c.chosen.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->density_map_id, *c.chosen);
        }
    }
}

// Letter case is ignored, and an underscore does not separate. The first path therefore matches
// through its folder mybush and not through mybush_diffuse, while corn_a/b has no piece equal to
// corn.
TEST(NameInPathSegments, MatchesAWholePieceBetweenSlashesAndDots) {
    const struct {
        std::string_view path, name;
        bool matches;
    } cases[] = {
        {"foliage/mybush/mybush_diffuse.dds", "myBush", true},
        {"foliage/mybush2/x.dds", "myBush", false},
        {"foliage/x/mybush.dds", "MYBUSH", true},
        {"textures/corn", "corn", true},
        {"corn_a/b", "corn", false},
    };
    for (const auto& c : cases) EXPECT_EQ(name_in_path_segments(c.path, c.name), c.matches) << c.path;
}

// Makes a bare fill item for the grouping and ordering tests. The key is built before name is
// moved into the item; the other way round it would be built from a moved-from string.
Item fill_item(std::string name, std::string group, std::vector<std::string> deps = {}) {
    Item item;
    item.kind = "fill";
    item.key = "fill:" + name;
    item.name = std::move(name);
    item.group = std::move(group);
    item.deps = std::move(deps);
    return item;
}

// A material or feed joins the crops when one piece of its name between underscores is a crop
// fill, or when it is the DRY form; CORNFLAKES has no such piece. A product needs the whole name,
// so CORN_FLOUR stays a product while a product called CORN moves. In the third case CORN brings
// in CHAFF and CHAFF brings in STRAW, although STRAW stands first in the list; bale:x matches no
// fill item and has no effect.
TEST(CropGroups, FillTypesOfTheCropsAndWhatTheyBringGetTheCropGroup) {
    const struct {
        const char* what;
        NameSet crop_fills;
        std::vector<Item> fills;
        std::vector<std::string> groups;  // after grouping, in the given order
    } cases[] = {
        {"pieces, dried form and products by whole name",
         {"CORN"},
         {fill_item("CORN", "material"), fill_item("CORN_SILAGE", "material"), fill_item("SILAGE_CORN_MIX", "material"),
          fill_item("DRYCORN", "material"), fill_item("CORNFLAKES", "material"), fill_item("CORN_FLOUR", "product"),
          fill_item("SILAGE_CORN", "feed")},
         {"crop", "crop", "crop", "crop", "material", "product", "crop"}},
        {"a product named like the crop", {"CORN"}, {fill_item("CORN", "product")}, {"crop"}},
        {"dependencies of set members join the set, whatever their position",
         {"CORN"},
         {fill_item("STRAW", "material"), fill_item("CHAFF", "material", {"fill:STRAW", "bale:x"}),
          fill_item("CORN", "material", {"fill:CHAFF"})},
         {"crop", "crop", "crop"}},
        {"no crop fill types: nothing changes",
         {},
         {fill_item("CORN", "material", {"fill:STRAW"}), fill_item("STRAW", "product")},
         {"material", "product"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CropSetup crops;
        crops.crop_fills = c.crop_fills;
        // Grouping changes the items in place, so it works on a copy of the constant case.
        std::vector<Item> fills = c.fills;
        group_crop_fills(crops, fills);
        std::vector<std::string> groups;
        for (const Item& item : fills) groups.push_back(item.group);
        EXPECT_EQ(groups, c.groups);
    }
}

// After the call items also holds the fills, behind the crops and foliage. Products come ahead of
// the remaining groups, which puts APPLE before Acid, and a name that is the start of another
// comes first: COR, CORN, CORNX.
TEST(ItemOrder, CropsThenFoliageThenFillItemsByGroupAndName) {
    auto scanned = [](std::string kind, std::string name) {
        Item item;
        item.kind = kind;
        item.name = name;
        item.key = kind + ":" + name;
        return item;
    };
    std::vector<Item> items = {scanned("foliage", "myBush"), scanned("crop", "CORN"),  scanned("foliage", "aBush"),
                               scanned("crop", "BARLEY2"),   scanned("crop", "CORNX"), scanned("crop", "COR")};
    std::vector<Item> fills = {fill_item("ZED", "material"), fill_item("APPLE", "product"),
                               fill_item("CORN", "crop"),    fill_item("BEAN", "material"),
                               fill_item("CHAFF", "crop"),   fill_item("Acid", "other")};
    order_scan_items(items, fills);
    EXPECT_EQ(keys_of(items), (std::vector<std::string>{"crop:BARLEY2", "crop:COR", "crop:CORN", "crop:CORNX",
                                                        "foliage:aBush", "foliage:myBush", "fill:CHAFF", "fill:CORN",
                                                        "fill:APPLE", "fill:Acid", "fill:BEAN", "fill:ZED"}));
}

// Each result needs an earlier step: the windrow "hayx" makes HAYX a crop fill, grouping then
// moves it out of the materials, and only after that can the sort place it among the crop fills.
// The input lists are deliberately out of order, with myCorn before elder and APPLE first.
TEST(ScanMapContent, ListsCropsFirstAndGroupsTheirFillTypes) {
    test::TempDir dir;
    ContentMap parts;
    parts.fill_types =
        "<fillType name=\"APPLE\"/><fillType name=\"MYCORN_SILAGE\"/><fillType name=\"HAYX\"/>"
        "<fillType name=\"ZPRODUCT\" isPalletType=\"true\"/><fillType name=\"ELDERBERRY\"/>"
        "<fillType name=\"MYCORN\"/>";
    parts.i3d_body = test::foliage_i3d_body({{5,
                                              {{"wheat", "$data/foliage/wheat/wheat.xml"},
                                               {"myCorn", "foliage/myCorn/myCorn.xml"},
                                               {"myBush", "foliage/myBush/myBush.xml"},
                                               {"elder", "foliage/elder/elder.xml"}}}});
    parts.files = {
        {"maps/foliage/myCorn/myCorn.xml",
         fruit_foliage_xml("myCorn", 8, "<windrow fillType=\"hayx\"/>", test::sample_seasonal)},
        {"maps/foliage/elder/elder.xml", fruit_foliage_xml("ELDERBERRY", 6)},
        {"maps/foliage/myBush/myBush.xml", plain_foliage_xml()},
    };
    test::write_content_map(dir.path(), parts);
    const test::LocatedContentMap located = test::locate_content_map(dir.path());
    auto pack = scan_map_content(located.files, located.env);
    ASSERT_TRUE(pack) << pack.error().message();

    std::vector<std::pair<std::string, std::string>> keys_and_groups;
    for (const Item& item : pack->items) keys_and_groups.emplace_back(item.key, item.group);
    // MYCORN_SILAGE is in the crop group through its piece MYCORN alone, as no crop depends on it.
    // ZPRODUCT is a product because of isPalletType and so precedes APPLE despite its name. The
    // $data wheat gives no item.
    EXPECT_EQ(keys_and_groups, (std::vector<std::pair<std::string, std::string>>{
                                   {"crop:ELDERBERRY", "crop"},
                                   {"crop:MYCORN", "crop"},
                                   {"foliage:myBush", "foliage"},
                                   {"fill:ELDERBERRY", "crop"},
                                   {"fill:HAYX", "crop"},
                                   {"fill:MYCORN", "crop"},
                                   {"fill:MYCORN_SILAGE", "crop"},
                                   {"fill:ZPRODUCT", "product"},
                                   {"fill:APPLE", "material"},
                               }));
    // Position 1 is MYCORN because the crops are sorted by name, which the list above has just
    // checked.
    const Item& my_corn = pack->items[1];
    EXPECT_EQ(my_corn.deps, (std::vector<std::string>{"fill:HAYX", "fill:MYCORN"}));
    EXPECT_EQ(my_corn.detail, "8 state channels, windrow HAYX, growth calendar");
    ASSERT_TRUE(my_corn.foliage);
    // The registration keeps the layer's own spelling, while the item key uses the upper-case
    // fruit name.
    EXPECT_EQ(my_corn.foliage->layer_name, "myCorn");
}

}  // namespace
}  // namespace vrn
