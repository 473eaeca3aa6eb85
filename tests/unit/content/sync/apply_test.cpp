/*
 * Syncs packs into a generated target map and reads the result back from disk. pack_of() builds a
 * pack in memory, write_saved_pack puts its files on disk, and run() hands both to
 * sync_pack_to_map, which plans when the backup pointer is null and writes when it is set. plan()
 * and apply() wrap the two modes. Copied files land below maps/synced/source, while edits change
 * the map's own lists. The map is generated from `parts`, so a test that alters `parts` has to
 * call write_map() before it syncs.
 */
#include "core/content/sync/apply.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/content/sync/sync.hpp"
#include "core/store/backup.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/system/links.hpp"
#include "support/content/saved_packs.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/content/sync_reads.hpp"
#include "support/system/hostpaths.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSyncApplyBom = "\xEF\xBB\xBF";

using test::keys_of;

// A fill type item that makes these edits.
Item fill_with(std::string_view name, std::vector<Edit> edits) {
    Item item = test::plain_item("fill", name);
    item.edits = std::move(edits);
    return item;
}

// Counts without overlap, as the search resumes after the end of the last hit: "aa" is found twice
// in "aaaa". `part` must not be empty, or the position would not advance.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Every item of a pack synced into a generated target map, planned or applied (the changes kept).
class SyncApplyTest : public ::testing::Test {
protected:
    // Has to stand before the two paths, which are built from it: members are initialised in the
    // order of declaration.
    test::TempDir tmp;
    fs::path target = tmp / "mods/FS25_Target";
    fs::path pack_dir = tmp / "library/FS25_Source";
    // What the target map is made of. A change here reaches the disk with the next write_map().
    test::ContentMap parts = test::sync_target_map();

    void SetUp() override { write_map(); }

    // (Re)writes the target map from `parts`.
    void write_map() {
        // Removes what an earlier sync left behind, the synced folder included; a folder that is
        // not there yet is no error.
        fs::remove_all(target);
        test::write_content_map(target, parts);
    }

    // Builds the pack without touching pack_dir, so items with files also need write_saved_pack;
    // items made of edits alone do not.
    Pack pack_of(std::vector<Item> items) const { return test::saved_pack("FS25_Source", "Source", std::move(items)); }

    // The map is located anew on each call, so a second run sees the files and lists the first one
    // changed. All items of the pack are chosen.
    Result<SyncResult> run(const Pack& pack, Backup* backup) {
        const MapFiles files = test::locate_content_map(target).files;
        return sync_pack_to_map(files, backup, pack, pack_dir, keys_of(pack), std::nullopt);
    }

    SyncResult plan(const Pack& pack) {
        auto result = run(pack, nullptr);
        EXPECT_TRUE(result) << result.error().message();
        // EXPECT does not end the function, so a failed run yields an empty result instead of
        // reading a missing value.
        return result ? std::move(*result) : SyncResult{};
    }

    SyncResult apply(const Pack& pack) {
        // The backup has to be open before the run that records into it, and it is finished even
        // when the run failed. A test that wants the changes undone uses rollback_backup itself.
        auto backup = begin_backup(tmp / "backups", target, "Add content from Source").value();
        auto result = run(pack, &backup);
        EXPECT_TRUE(result) << result.error().message();
        EXPECT_TRUE(finish_backup(std::move(backup)));
        return result ? std::move(*result) : SyncResult{};
    }

    std::string read(std::string_view rel) const { return tmp.read("mods/FS25_Target/" + std::string(rel)); }
};

TEST_F(SyncApplyTest, FilesAreCopiedOnceAndXmlIsRewrittenOnlyWhenAReferenceMoves) {
    Item mill = test::plain_item("store", "mill");
    mill.files = {"items/mill/mill.xml", "items/mill/mill.i3d"};
    Item sign = test::plain_item("store", "sign");
    sign.files = {"items/sign/sign.xml", "Items/Mill/MILL.i3d"};  // the mill's model in other letter case
    const Pack pack = pack_of({mill, sign});
    // Written from the map's root, this path stops being right once the files move below
    // maps/synced/source, so mill.xml has to be rewritten; sign.xml names nothing that moves.
    const std::string mill_xml =
        std::string(kSyncApplyBom) + "<placeable><filename>items/mill/mill.i3d</filename></placeable>\n";
    const std::string sign_xml = std::string(kSyncApplyBom) + "<placeable><filename>sign.i3d</filename></placeable>\n";
    test::write_saved_pack(
        pack_dir, pack,
        {{"items/mill/mill.xml", mill_xml}, {"items/mill/mill.i3d", "<i3D/>"}, {"items/sign/sign.xml", sign_xml}});
    // 6 is the length of <i3D/>, counted once although both items list the model. The total uses
    // the sizes in the pack: the applied run reports the same number although mill.xml gains a
    // longer path and loses its byte-order mark.
    const std::uint64_t bytes = mill_xml.size() + 6 + sign_xml.size();

    const SyncResult planned = plan(pack);
    EXPECT_EQ(planned.new_files, 3u);
    EXPECT_EQ(planned.new_bytes, bytes);
    EXPECT_FALSE(fs::exists(target / "maps/synced"));

    const SyncResult applied = apply(pack);
    EXPECT_TRUE(applied.applied);
    EXPECT_EQ(applied.new_files, 3u);
    EXPECT_EQ(applied.new_bytes, bytes);
    EXPECT_TRUE(applied.changed_files.empty()) << "new files in the synced folder are not listed";
    EXPECT_EQ(read("maps/synced/source/items/mill/mill.xml"),
              "<placeable><filename>maps/synced/source/items/mill/mill.i3d</filename></placeable>\n")
        << "rewritten as UTF-8 without a byte-order mark";
    EXPECT_EQ(read("maps/synced/source/items/mill/mill.i3d"), "<i3D/>");
    EXPECT_EQ(read("maps/synced/source/items/sign/sign.xml"), sign_xml) << "copied byte for byte";
    // One folder for both spellings (asked by listing: Windows finds "Items" as "items").
    std::vector<std::string> source_entries;
    for (const auto& entry : fs::directory_iterator(target / "maps/synced/source"))
        source_entries.push_back(path_utf8(entry.path().filename()));
    EXPECT_EQ(source_entries, std::vector<std::string>{"items"});
}

TEST_F(SyncApplyTest, APlanListsWhatTheChosenItemPullsInWithEachSharedFileCountedOnce) {
    Item flour = test::plain_item("fill", "FLOUR");
    flour.title = "Flour";
    flour.files = {"fills/flour.dds", "shared/hud.dds"};
    Item wheat = test::plain_item("fill", "WHEAT");  // the target map has it already
    wheat.files = {"fills/wheat.dds"};
    Item bakery = test::plain_item("production", "blueBakeryEU", {"fill:FLOUR", "fill:WHEAT"});
    bakery.title = "Bilberrys Bakery";
    bakery.files = {"bakery/bakery.i3d", "Shared/HUD.dds"};  // the flour's picture in other letter case
    Item silo = test::plain_item("store", "silo");           // not needed, not chosen
    silo.files = {"silo/silo.i3d"};
    const Pack pack = pack_of({flour, wheat, bakery, silo});
    // The bakery's spelling Shared/HUD.dds is not written here; it is taken as the same file as
    // shared/hud.dds.
    test::write_saved_pack(pack_dir, pack,
                           {{"fills/flour.dds", "12345"},
                            {"shared/hud.dds", "1234567"},
                            {"fills/wheat.dds", "123"},
                            {"bakery/bakery.i3d", "<i3D/>"},
                            {"silo/silo.i3d", "<i3D/>"}});

    // The sync is called directly because run() chooses the whole pack, and here the silo must
    // stay out of the plan.
    const std::vector<std::string> chosen = {"production:blueBakeryEU"};
    auto planned =
        sync_pack_to_map(test::locate_content_map(target).files, nullptr, pack, pack_dir, chosen, std::nullopt);
    ASSERT_TRUE(planned) << planned.error().message();

    struct Row {
        std::string key, title, action;
        bool dependency;
        std::uint64_t files, bytes;
    };
    std::vector<Row> rows;
    for (const SyncPlanItem& e : planned->items) {
        rows.push_back({e.key, e.title, e.action, e.dependency, e.new_files, e.new_bytes});
    }
    // Needed items come before the item that needs them. The bakery's own share is its 6-byte
    // model, since the 7-byte picture is counted with the flour that comes first; the skipped
    // wheat brings neither files nor bytes.
    const std::vector<Row> expected = {
        {"fill:FLOUR", "Flour", "add", true, 2, 5 + 7},
        {"fill:WHEAT", "", "skip", true, 0, 0},
        {"production:blueBakeryEU", "Bilberrys Bakery", "add", false, 1, 6},  // the shared picture came with the flour
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].key, expected[i].key);
        EXPECT_EQ(rows[i].title, expected[i].title) << rows[i].key;
        EXPECT_EQ(rows[i].action, expected[i].action) << rows[i].key;
        EXPECT_EQ(rows[i].dependency, expected[i].dependency) << rows[i].key;
        EXPECT_EQ(rows[i].files, expected[i].files) << rows[i].key;
        EXPECT_EQ(rows[i].bytes, expected[i].bytes) << rows[i].key;
    }
    EXPECT_EQ(planned->added, 2u);
    EXPECT_EQ(planned->new_files, 3u) << "the entries add up to the totals";
    EXPECT_EQ(planned->new_bytes, 5u + 7u + 6u);

    // Converted to JSON, the items keep the plan's order: index 0 is the flour with 5 + 7 = 12
    // bytes, index 2 the bakery.
    nlohmann::ordered_json json = *planned;
    EXPECT_EQ(json["items"][2]["title"], "Bilberrys Bakery");
    EXPECT_EQ(json["items"][2]["new_files"], 1);
    EXPECT_EQ(json["items"][0]["new_bytes"], 12);

    // apply() chooses the whole pack, so this one is built without the silo; pack_dir still holds
    // the files written above.
    const SyncResult applied = apply(pack_of({flour, wheat, bakery}));
    EXPECT_EQ(applied.new_files, 3u) << "what the plan listed is what is copied";
}

TEST_F(SyncApplyTest, ARewrittenLatin1FileKeepsItsEncoding) {
    Item mill = test::plain_item("store", "mill");
    mill.files = {"items/mill.xml", "items/mill.i3d"};
    const Pack pack = pack_of({mill});
    // \xFC is one Latin-1 letter and not valid UTF-8 by itself. The hex escape ends before the h
    // because that is no hex digit.
    test::write_saved_pack(pack_dir, pack,
                           {{"items/mill.xml", "<placeable name=\"M\xFChle\"><i3d>items/mill.i3d</i3d></placeable>"},
                            {"items/mill.i3d", "<i3D/>"}});
    apply(pack);
    // The letter is still a single byte after the rewrite, so the text was not turned into UTF-8.
    EXPECT_EQ(read("maps/synced/source/items/mill.xml"),
              "<placeable name=\"M\xFChle\"><i3d>maps/synced/source/items/mill.i3d</i3d></placeable>");
}

TEST_F(SyncApplyTest, AMissingOrClimbingPackFileEndsTheSyncBeforeAnythingIsWritten) {
    struct Case {
        const char* file;
        std::string error_part;
        const char* link = nullptr;  // below the pack's files folder, a link to the library's outside.xml or folder
    };
    // The first path is plain but absent, and its full path has to be in the message. The next two
    // leave the files folder by .. and by an absolute path. The last two do not climb as text and
    // leave it through a linked file or a linked folder, so comparing the text alone would not
    // find them.
    const Case cases[] = {
        {"items/gone.png", test::slashed(pack_dir / "files/items/gone.png")},
        {"items/../../../outside.xml", "outside its files folder"},
        {"/etc/passwd", "outside its files folder"},
        {"items/linked.xml", "outside its files folder", "items/linked.xml"},
        {"linked/outside.xml", "outside its files folder", "linked"},
    };
    const std::string fill_types = read("maps/config/fillTypes.xml");
    for (const Case& c : cases) {
        // A valid item with a file and an edit comes before the broken one. If items were written
        // one after another, its picture and FLOUR would already be in the map when the broken
        // file is met.
        Item fine = fill_with(
            "FLOUR",
            {edit::Child{DocKind::Fill, {Step("fillTypes")}, "<fillType name=\"FLOUR\"/>", {"name"}, std::nullopt}});
        fine.files = {"fine.png"};
        Item broken = test::plain_item("store", "broken");
        broken.files = {c.file};
        const Pack pack = pack_of({fine, broken});
        test::write_saved_pack(pack_dir, pack, {{"fine.png", "png"}});
        test::write_bytes(tmp / "library/outside.xml", "<x/>");  // there, but out of the pack
        if (c.link) {
            const fs::path link = pack_dir / "files" / c.link;
            fs::create_directories(link.parent_path());
            // A link path with a folder part, items/linked.xml, gets a link to the file; the bare
            // name linked gets one to the library folder, which holds outside.xml.
            if (fs::path(c.link).has_parent_path())
                VRN_LINK_OR_SKIP(tmp / "library/outside.xml", link);
            else
                VRN_LINK_OR_SKIP(tmp / "library", link);
        }

        auto backup = begin_backup(tmp / "backups", target, "Add content from Source").value();
        auto result = run(pack, &backup);
        ASSERT_FALSE(result) << c.file;
        EXPECT_NE(test::slashed_text(result.error().message()).find(c.error_part), std::string::npos)
            << result.error().message();
        // No file in the manifest means that the run had recorded no change to the map when it
        // ended.
        EXPECT_TRUE(backup.manifest.files.empty()) << c.file;
        EXPECT_TRUE(rollback_backup(std::move(backup)));
        EXPECT_EQ(read("maps/config/fillTypes.xml"), fill_types) << c.file;
        EXPECT_FALSE(fs::exists(target / "maps/synced")) << c.file;
        EXPECT_FALSE(run(pack, nullptr)) << "a plan ends the same way";
    }
}

TEST_F(SyncApplyTest, AFruitCropIsListedOnceInTheMapsFruitTypes) {
    // The map lists barley itself and so has its own maps/config/fruitTypes.xml, to which rye is
    // added. Clover is marked as no fruit and must stay out of that list.
    parts.fruit_types = "        <fruitType filename=\"maps/crops/barley.xml\"/>";
    write_map();
    Item rye = test::crop_item("rye");
    Item clover = test::crop_item("clover");
    clover.foliage->fruit = false;
    const Pack pack = pack_of({rye, clover});
    test::write_saved_pack(pack_dir, pack,
                           {{"crops/rye/rye.xml", "<fruitType/>"}, {"crops/clover/clover.xml", "<x/>"}});

    const SyncResult first = apply(pack);
    ASSERT_EQ(first.added, 2u);
    EXPECT_TRUE(first.warnings.empty()) << first.warnings.front();
    // Syncing the same pack again must not add a second line for rye.
    apply(pack);
    const std::string fruit_types = read("maps/config/fruitTypes.xml");
    EXPECT_EQ(count_of(fruit_types, "<fruitType filename=\"maps/synced/source/crops/rye/rye.xml\"/>"), 1u)
        << fruit_types;
    EXPECT_EQ(fruit_types.find("clover"), std::string::npos);
}

TEST_F(SyncApplyTest, ListEditsAddTheNameWhereTheListIsAndStaySilentOtherwise) {
    // GRAIN keeps its names in the element's text, FEED in an attribute, so the cases cover both
    // places.
    parts.fill_categories =
        "        <fillTypeCategory name=\"GRAIN\">WHEAT barley</fillTypeCategory>\n"
        "        <fillTypeCategory name=\"FEED\" members=\"GRASS\"/>";
    const Step categories("fillTypeCategories");
    struct Case {
        const char* what;
        const char* name;
        edit::List list;
        const char* file;
        std::string expected;  // in the file afterwards; empty: the file is as it was (or absent)
    };
    // The last three values of each list edit are the attribute that holds the names, with none
    // meaning the element's text; whether a missing element may be made; and an element that must
    // be present first. With fillTypeConverters required and absent, BAKERY is not made although
    // making is allowed. The step value grain finds GRAIN, and Barley counts as listed by barley,
    // so letter case does not matter in either.
    const Case cases[] = {
        {"element text",
         "FLOUR",
         {DocKind::Fill, {categories, Step("fillTypeCategory", "name", "grain")}, std::nullopt, false, std::nullopt},
         "maps/config/fillTypes.xml",
         ">WHEAT barley FLOUR</fillTypeCategory>"},
        {"attribute",
         "FLOUR",
         {DocKind::Fill, {categories, Step("fillTypeCategory", "name", "FEED")}, "members", false, std::nullopt},
         "maps/config/fillTypes.xml",
         "members=\"GRASS FLOUR\""},
        {"attribute, name escaped",
         "R&D",
         {DocKind::Fill, {categories, Step("fillTypeCategory", "name", "FEED")}, "members", false, std::nullopt},
         "maps/config/fillTypes.xml",
         "members=\"GRASS R&amp;D\""},
        {"element made, name escaped",
         "R&D",
         {DocKind::Fill, {categories, Step("fillTypeCategory", "name", "BAKERY")}, std::nullopt, true, std::nullopt},
         "maps/config/fillTypes.xml",
         "<fillTypeCategory name=\"BAKERY\">R&amp;D</fillTypeCategory>"},
        {"listed already, case ignored",
         "Barley",
         {DocKind::Fill, {categories, Step("fillTypeCategory", "name", "GRAIN")}, std::nullopt, true, std::nullopt},
         "maps/config/fillTypes.xml",
         ""},
        {"element made",
         "FLOUR",
         {DocKind::Fill, {categories, Step("fillTypeCategory", "name", "BAKERY")}, std::nullopt, true, std::nullopt},
         "maps/config/fillTypes.xml",
         "<fillTypeCategory name=\"BAKERY\">FLOUR</fillTypeCategory>"},
        {"element missing, not to be made",
         "FLOUR",
         {DocKind::Fill, {categories, Step("fillTypeCategory", "name", "BAKERY")}, std::nullopt, false, std::nullopt},
         "maps/config/fillTypes.xml",
         ""},
        {"required element missing",
         "FLOUR",
         {DocKind::Fill,
          {categories, Step("fillTypeCategory", "name", "BAKERY")},
          std::nullopt,
          true,
          "fillTypeConverters"},
         "maps/config/fillTypes.xml",
         ""},
        {"the game's list, not to be made",
         "FLOUR",
         {DocKind::Fruit,
          {Step("fruitTypeCategories"), Step("fruitTypeCategory", "name", "GRAINHARVEST")},
          std::nullopt,
          false,
          std::nullopt},
         "maps/fruitTypes.xml",
         ""},
        {"the game's list, made the map's own",
         "FLOUR",
         {DocKind::Fruit,
          {Step("fruitTypeCategories"), Step("fruitTypeCategory", "name", "GRAINHARVEST")},
          std::nullopt,
          true,
          std::nullopt},
         "maps/fruitTypes.xml",
         "<fruitTypeCategory name=\"GRAINHARVEST\">FLOUR</fruitTypeCategory>"},
    };
    for (const Case& c : cases) {
        // Starts each case from the generated map. Otherwise the BAKERY made by one case would be
        // found by the next, which expects it to be missing.
        write_map();
        const std::string before = read(c.file);
        const SyncResult result = apply(pack_of({fill_with(c.name, {c.list})}));
        // An edit that finds nothing to do leaves the item added and gives no warning.
        EXPECT_EQ(result.added, 1u) << c.what;
        EXPECT_TRUE(result.warnings.empty()) << c.what;
        const std::string after = read(c.file);
        if (c.expected.empty())
            EXPECT_EQ(after, before) << c.what;
        else
            EXPECT_NE(after.find(c.expected), std::string::npos) << c.what << "\n" << after;
    }
}

TEST_F(SyncApplyTest, SoundEditsJoinTheEntryOfTheirTemplateOrMakeOne) {
    // Two entries share the grainSound template, but the first has no fillTypes list, so FLOUR has
    // to join the second.
    parts.files.push_back(
        {"maps/config/fillTypes.xml",
         "<map>\n"
         "    <fillTypes>\n        <fillType name=\"WHEAT\"/>\n    </fillTypes>\n"
         "    <fillTypeSounds>\n"
         "        <fillTypeSound><sound template=\"grainSound\"/></fillTypeSound>\n"
         "        <fillTypeSound fillTypes=\"WHEAT\"><sound template=\"grainSound\"/></fillTypeSound>\n"
         "    </fillTypeSounds>\n"
         "</map>\n"});
    write_map();
    const Pack pack =
        pack_of({fill_with("FLOUR", {edit::Sound{"grainSound"}}), fill_with("SUGAR", {edit::Sound{"sugarSound"}}),
                 fill_with("BRAN", {edit::Sound{"sugarSound"}})});
    // SUGAR finds no sugarSound entry and makes one, which BRAN then joins; a later item's edit
    // has to see what an earlier one added.
    apply(pack);
    const std::string fill_types = read("maps/config/fillTypes.xml");
    EXPECT_NE(fill_types.find("<fillTypeSound fillTypes=\"WHEAT FLOUR\">"), std::string::npos) << fill_types;
    EXPECT_NE(fill_types.find("<fillTypeSound fillTypes=\"SUGAR BRAN\">"), std::string::npos) << fill_types;
    EXPECT_EQ(count_of(fill_types, "<sound template=\"sugarSound\" />"), 1u) << fill_types;

    parts.files.pop_back();  // a list without fillTypeSounds gets them
    write_map();
    apply(pack_of({fill_with("FLOUR", {edit::Sound{"grainSound"}})}));
    const std::string fresh = read("maps/config/fillTypes.xml");
    EXPECT_NE(fresh.find("<fillTypeSounds>"), std::string::npos) << fresh;
    EXPECT_NE(fresh.find("<fillTypeSound fillTypes=\"FLOUR\">"), std::string::npos) << fresh;
}

TEST_F(SyncApplyTest, MissionEditsAddOnlyNewVariantsWhoseNeedsAreNotBlocked) {
    parts.map_xml_extra = "    <missions vehicleFilename=\"maps/config/missionVehicles.xml\"/>\n";
    parts.files.push_back({"maps/config/missionVehicles.xml",
                           "<missionVehicles>\n"
                           "    <mission type=\"harvest\">\n"
                           "        <group variant=\"wheat \"><vehicle filename=\"a.xml\"/></group>\n"
                           "    </mission>\n"
                           "</missionVehicles>\n"});
    write_map();
    Item tractor = test::plain_item("vehicle", "tractor");
    tractor.blocked = "it needs a mod";
    // HARVEST with WHEAT matches the harvest entry "wheat " once spaces and letter case are
    // ignored, so nothing is added. RYE joins that mission. OATS is dropped as its tractor is
    // blocked. SPELT needs RYE, which is being added, and as there is no sow mission one is made.
    const Pack pack = pack_of({
        tractor,
        fill_with("FLOUR", {edit::Mission{"HARVEST", "WHEAT", "<group variant=\"WHEAT\"/>", {}}}),
        fill_with("RYE", {edit::Mission{"harvest", "RYE", "<group variant=\"RYE\"/>", {}}}),
        fill_with("OATS", {edit::Mission{"harvest", "OATS", "<group variant=\"OATS\"/>", {"vehicle:tractor"}}}),
        fill_with("SPELT", {edit::Mission{"sow", "SPELT", "<group variant=\"SPELT\"/>", {"fill:RYE"}}}),
    });
    const SyncResult result = apply(pack);
    EXPECT_TRUE(result.warnings.empty());
    const std::string missions = read("maps/config/missionVehicles.xml");
    EXPECT_EQ(missions.find("variant=\"WHEAT\""), std::string::npos) << "listed already: " << missions;
    EXPECT_EQ(missions.find("OATS"), std::string::npos) << "needs a blocked vehicle: " << missions;
    // The harvest mission comes first, so the first closing tag is its end. A missing RYE gives
    // npos, the largest position, and fails the comparison too.
    const auto harvest_end = missions.find("</mission>");
    EXPECT_LT(missions.find("<group variant=\"RYE\"/>"), harvest_end) << missions;
    EXPECT_NE(missions.find("<mission type=\"sow\">"), std::string::npos) << missions;
    EXPECT_GT(missions.find("<group variant=\"SPELT\"/>"), missions.find("<mission type=\"sow\">")) << missions;
}

TEST_F(SyncApplyTest, FeedEditsJoinTheMatchingFeedGroupOrAreSummedUpInOneNote) {
    // The two pairs name the animal and the group title; they match PIG and Grain in the map's
    // file in spite of the letter case.
    const edit::Feed pig_grain{
        "foodGroup", "animal", AttrPair{"animalType", "pig"}, AttrPair{"title", "grain"}, {"WHEAT"}};
    const edit::Feed cow_hay{
        "foodGroup", "animal", AttrPair{"animalType", "cow"}, AttrPair{"title", "hay"}, {"BARLEY"}};
    const Pack pack = pack_of({fill_with("FLOUR", {pig_grain}), fill_with("BRAN", {cow_hay})});
    const std::vector<std::string> base_food = {
        "The map uses the base game's animal food file, so the new types were not added as animal feed."};
    // The map has no food file of its own at this point, and two items with feed edits still give
    // one note.
    EXPECT_EQ(plan(pack).notes, base_food);

    parts.map_xml_extra = "    <animals><food filename=\"maps/config/animalFood.xml\"/></animals>\n";
    parts.files.push_back({"maps/config/animalFood.xml",
                           "<animalFood>\n"
                           "    <animal animalType=\"COW\">\n"
                           "        <foodGroup title=\"Grain\" fillTypes=\"WHEAT BARLEY\"/>\n"
                           "        <foodGroup title=\"Hay\" fillTypes=\"DRYGRASS\"/>\n"
                           "    </animal>\n"
                           "    <animal animalType=\"PIG\">\n"
                           "        <foodGroup title=\"Grain\" fillTypes=\"WHEAT\"/>\n"
                           "    </animal>\n"
                           "</animalFood>\n"});
    write_map();
    // The pig's Grain group has the title and the WHEAT named by the edit, so FLOUR joins it. The
    // cow's Hay group has the title but DRYGRASS in place of BARLEY, and the Grain group with
    // BARLEY has another title, so BRAN is left out.
    const SyncResult result = apply(pack);
    EXPECT_EQ(result.notes, std::vector<std::string>{"Some animal feed entries had no matching feed group in this "
                                                     "map's animal food file and were left out."});
    const std::string food = read("maps/config/animalFood.xml");
    // The cow's group has the same title as the pig's and must stay unchanged.
    EXPECT_NE(food.find("<foodGroup title=\"Grain\" fillTypes=\"WHEAT BARLEY\"/>"), std::string::npos) << food;
    EXPECT_NE(food.find("<foodGroup title=\"Grain\" fillTypes=\"WHEAT FLOUR\"/>"), std::string::npos) << food;
    EXPECT_EQ(count_of(food, "BRAN"), 0u) << food;
}

TEST_F(SyncApplyTest, FailedEditsAreWarnedOncePerTextAndTheItemsStayAdded) {
    const edit::Child broken{DocKind::Fill, {Step("fillTypes")}, "<fillType name=", {"name"}, std::nullopt};
    const edit::Mission mission{"harvest", "FLOUR", "<group variant=\"FLOUR\"/>", {}};
    const edit::EffectList mowing{"MOWER", "$data/effects/mowing.xml", "effect", "fillTypes", std::nullopt, {"GRASS"}};
    Item flour = fill_with("FLOUR", {broken, mission, mowing});
    flour.needs_mods = {"FS25_Extra"};
    // SUGAR repeats two of FLOUR's edits: the warning about the snippet must appear once, while
    // the mowing note counts both, hence 2.
    const Pack pack = pack_of({flour, fill_with("SUGAR", {broken, mowing})});

    // A braced list is evaluated from left to right, so the plan sees the map before the apply
    // changes it. Both must report the same.
    for (const SyncResult& result : {plan(pack), apply(pack)}) {
        EXPECT_EQ(result.added, 2u);
        ASSERT_EQ(result.warnings.size(), 3u);
        EXPECT_EQ(result.warnings[0], "FLOUR references the mod FS25_Extra, which players will need installed.");
        EXPECT_TRUE(result.warnings[1].starts_with("Some settings were left out: XML: snippet: "))
            << result.warnings[1];
        EXPECT_EQ(result.warnings[2],
                  "Some settings were left out: contract vehicles for the new crops were not added - the map uses the "
                  "game's built-in list and the library copy has no list to start from.");
        EXPECT_EQ(result.notes,
                  std::vector<std::string>{
                      "2 mowing, pickup or chopping effect entries had no matching effect in this map and "
                      "were left out; the new types work without them."});
    }
}

TEST_F(SyncApplyTest, TheTextsOfAddedItemsGoIntoTheModDescriptor) {
    // l10n on an item lists the keys of the texts it uses; the texts themselves are in the pack,
    // by language and key.
    Item flour = test::plain_item("fill", "FLOUR");
    flour.l10n = {"fillType_flour"};
    Item wheat = test::plain_item("fill", "WHEAT");  // in the map already
    wheat.l10n = {"fillType_wheat"};
    Pack pack = pack_of({flour, wheat});
    pack.l10n = {{"en", {{"fillType_flour", "Flour"}, {"fillType_wheat", "Wheat"}}}};

    const SyncResult result = apply(pack);
    EXPECT_EQ(result.changed_files, std::vector<std::string>{"modDesc.xml"});
    const std::string desc = read("modDesc.xml");
    EXPECT_NE(desc.find("fillType_flour"), std::string::npos) << desc;
    // The pack has a text for WHEAT too, but the map has that item already, so its text is not
    // carried over.
    EXPECT_EQ(desc.find("fillType_wheat"), std::string::npos) << desc;
}

}  // namespace
}  // namespace vrn
