/*
 * Runs row crop changes against small maps generated in a temporary folder and checks the report,
 * the error text and the bytes left on disk. A test describes a map in a spec, `Farm` writes it
 * out, and its `apply` wraps the change in a backup that is finished on success and rolled back on
 * failure. Many tests take a snapshot of the mod tree first and compare it afterwards, so a
 * refusal or a removal has to give back the same content. The later tests call the resolution
 * planning and the i3d repointing directly, without a map on disk.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "app/commands/tools.hpp"
#include "core/base/plural.hpp"
#include "core/base/progress.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/store/backup.hpp"
#include "core/world/rowcrop/apply.hpp"
#include "core/world/rowcrop/foliage.hpp"
#include "support/system/fileopfault.hpp"
#include "support/formats/grle_files.hpp"
#include "support/world/row_crop_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/app/converter.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::rowcrop_foliage_xml;
using test::rowcrop_tree;
using test::RowcropMapSpec;

using test::built_converter;

// The four crops cover the different places a foliage xml can be: maize has its own file in the
// mod, cotton and sunflower point into the game's `$data`, and grass names a file that is given no
// text, so looking it up fails. Tests index into this order, for example `crops[0]` for maize and
// `crops[1]` for cotton, so a new crop belongs at the end.
RowcropMapSpec farm_spec() {
    RowcropMapSpec spec;
    spec.crops = {
        {"maize", "foliage/maize/maize.xml", rowcrop_foliage_xml("maize")},
        {"cotton", "$data/foliage/cotton/cotton.xml", std::nullopt},
        {"sunflower", "$data/foliage/sunflower/sunflower.xml", std::nullopt},
        {"grass", "foliage/grass/grass.xml", std::nullopt},
    };
    // Only cotton is in the map's fruit type list at the start. Copying cotton therefore has to
    // change an existing entry, while copying sunflower has to add one.
    spec.fruit_types = {"$data/foliage/cotton/cotton.xml"};
    return spec;
}

// A generated map in `dir`/mod with a game folder in `dir`/game, and the folder backups go to.
struct Farm {
    // The mod, the game, the backups and the scratch folder are siblings below this one folder.
    // References that climb out of the mod with `..` therefore land in a place the test controls.
    test::TempDir dir;
    MapFiles files;
    // With `game` false no game folder is written and `files.game_dir` stays as the map writer
    // left it, which is how tests get a map without the base game at hand.
    explicit Farm(RowcropMapSpec spec = farm_spec(), bool game = true) {
        files = test::write_rowcrop_map(dir / "mod", spec);
        if (game) files.game_dir = test::write_rowcrop_game(dir / "game", {"cotton", "sunflower"});
    }
    // An empty `grle` path stands for a converter that is not set up. That is enough as long as no
    // grle layer has to be resized.
    Result<ApplyResult> apply(const RowcropRequest& request, const fs::path& grle = {}) {
        // Each call opens its own backup, so a test can add rows and then remove them with two
        // independent calls on the same farm.
        Backup backup = begin_backup(dir / "backups", files.mod_dir, "t").value();
        auto result = apply_rowcrop(files, backup, grle, dir / "scratch", request);
        // The backup is settled before the result is returned. After a failed apply the caller
        // thus sees the tree as the rollback left it, and the comparisons with `before` cover the
        // apply and the rollback together. The checks here are the non-fatal kind, so the result
        // still reaches the caller.
        if (result)
            EXPECT_TRUE(finish_backup(std::move(backup)));
        else
            EXPECT_TRUE(rollback_backup(std::move(backup)));
        return result;
    }
};

// Builds a request that turns rows on. Removal is written out in the tests as `{false, {},
// std::nullopt}`; a missing dimension leaves the density maps at their present size.
RowcropRequest adding(std::vector<CropChoice> crops, std::optional<std::uint64_t> dimension = std::nullopt) {
    return {true, std::move(crops), dimension};
}

// A full round trip: rows go in for one crop of the map and two base game crops, then come out
// again, and the mod tree must match the snapshot from before.
TEST(RowcropApply, RowsGoInWithBaseGameCopiesAndComeOutLeavingTheMapAsItWas) {
    Farm farm;
    const auto before = rowcrop_tree(farm.files.mod_dir);

    // Names are matched without regard to case or surrounding blanks, so " COTTON " finds cotton.
    // Maize is given twice, and the first width counts: the report has a single maize line with
    // 0.75 m, not 0.5 m.
    auto added = farm.apply(adding({{"maize", 0.75}, {" COTTON ", 1}, {"sunflower", 0.75}, {"maize", 0.5}}));
    ASSERT_TRUE(added) << added.error().message();
    // The reported size is that of the files in the game folder, xml plus 1500 bytes of texture.
    // The copy in the map grows once the rows are written into it, so measuring that one here
    // would give another number.
    const std::uint64_t cotton_bytes = fs::file_size(farm.dir / "game/data/foliage/cotton/cotton.xml") + 1500;
    EXPECT_EQ(added->done, (std::vector<std::string>{
                               "maize: rows 0.75 m apart (maps/foliage/maize/maize.xml)",
                               "cotton: copied from the base game into maps/foliage/cotton (2 files, " +
                                   bytes_text(cotton_bytes) + "), rows 1 m apart",
                               "sunflower: copied from the base game into maps/foliage/sunflower (2 files, 2 KB), rows "
                               "0.75 m apart",
                           }));
    // The generated fruit density map has 1024 px over 2048 m, which gives 2 m per pixel. Rows of
    // 0.75 m and 1 m are both below the two pixels (4 m) they need, so the note appears.
    EXPECT_EQ(added->notes.front(),
              "A pixel of the fruit density map is 2 m wide. Rows less than two pixels apart run into each other; use "
              "the row crop resolution for them.");
    EXPECT_TRUE(added->notes.back().starts_with("Players need the TH Row Crop System mod"));

    const fs::path mod = farm.files.mod_dir;
    EXPECT_EQ(test::read_bytes(mod / "maps/foliage/cotton/textures/cotton_diffuse.dds"), std::string(1500, 'd'));
    const std::string i3d = test::read_bytes(farm.files.map_i3d);
    // The i3d names the copy relative to its own folder, `foliage/...`, while the fruit type list
    // below names the same file from the mod root, `maps/foliage/...`. Mixing the two up would
    // leave one of the references pointing nowhere.
    EXPECT_NE(i3d.find("filename=\"foliage/cotton/cotton.xml\""), std::string::npos);
    EXPECT_NE(i3d.find("filename=\"foliage/sunflower/sunflower.xml\""), std::string::npos);
    const std::string list = test::read_bytes(mod / "maps/fruitTypes.xml");
    EXPECT_NE(list.find("<fruitType filename=\"maps/foliage/cotton/cotton.xml\"/>"), std::string::npos) << list;
    EXPECT_NE(list.find("<fruitType filename=\"maps/foliage/sunflower/sunflower.xml\"/>"), std::string::npos) << list;

    // The status is built afresh from the files on disk, so this shows that the origin and the
    // width of a copied crop can be read back from what the apply wrote.
    const RowcropStatus status = build_rowcrop_status(farm.files).value();
    EXPECT_TRUE(status.enabled);
    EXPECT_EQ(status.crops[1].copied_from, "$data/foliage/cotton/cotton.xml");
    EXPECT_EQ(status.crops[1].spacing_width, "1");

    // Has to be measured before the removal, which deletes the copy. The xml now holds the row
    // setup as well, so the total differs from `cotton_bytes`.
    const std::uint64_t copy_bytes = fs::file_size(mod / "maps/foliage/cotton/cotton.xml") + 1500;
    auto removed = farm.apply({false, {}, std::nullopt});
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_EQ(removed->done[0], "maize: rows removed, plants as they were before (maps/foliage/maize/maize.xml)");
    EXPECT_EQ(removed->done[1],
              "cotton: rows removed; the map uses the base game's $data/foliage/cotton/cotton.xml "
              "again and its copy in maps/foliage/cotton is gone (2 files, " +
                  bytes_text(copy_bytes) + ")");
    // Covers the i3d, the fruit type list and the maize xml in one go: references point to the
    // base game again and the entry added for sunflower is gone. The folder checks after it tell
    // the two kinds of crop apart: a folder made by copying disappears, the map's own maize folder
    // stays.
    EXPECT_EQ(rowcrop_tree(mod), before);
    EXPECT_FALSE(fs::exists(mod / "maps/foliage/cotton"));
    EXPECT_TRUE(fs::exists(mod / "maps/foliage/maize"));
}

TEST(RowcropApply, AFailedWriteIsPutBackByTheBackup) {
    Farm farm;
    const auto before = rowcrop_tree(farm.files.mod_dir);
    // Created after the farm and the snapshot, so generating the map is not hit by the fault. It
    // is still in scope while `apply` rolls back, so putting the files back has to work with the
    // fault object in place.
    test::FailingFileOps failing(
        {.step = 2, .where = test::calls_of(test::FileOpKind::Copy), .error = std::errc::no_space_on_device});
    auto added = farm.apply(adding({{"maize", 0.75}, {"cotton", 1}, {"sunflower", 1}}));
    ASSERT_FALSE(added);
    EXPECT_EQ(rowcrop_tree(farm.files.mod_dir), before);
}

TEST(RowcropApply, RefusalsWriteNothing) {
    // Every ordered comparison with NaN is false, so a check of the form "below the minimum or
    // above the maximum" would let it pass. The case makes sure it is refused like any other width
    // out of range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The widths 0.049 and 10.01 sit just outside the allowed 0.05 to 10 m. An unknown crop is
    // reported as it was typed ("Wheat"), a known one by the map's own spelling (" MAIZE " becomes
    // maize). The first case asks for a valid new resolution as well, yet an empty crop list is
    // still refused. The last one removes rows with 1024 px, the size the map already has, and
    // that counts as no change.
    const struct {
        RowcropRequest request;
        bool game;
        std::string message;
    } cases[] = {
        {adding({}, 2048), true, "Tick at least one crop to plant in rows."},
        {adding({{"Wheat", 1}}), true, "The map has no crop named Wheat."},
        {adding({{" MAIZE ", 0.049}}), true, "maize: the row width must be between 0.05 and 10 m."},
        {adding({{"maize", 10.01}}), true, "maize: the row width must be between 0.05 and 10 m."},
        {adding({{"maize", nan}}), true, "maize: the row width must be between 0.05 and 10 m."},
        {adding({{"cotton", 1}}), false,
         "cotton uses the base game's $data/foliage/cotton/cotton.xml. Set the game folder in Settings, so its files "
         "can be copied into the map."},
        {adding({{"grass", 1}}), true, "grass: foliage/grass/grass.xml was not found."},
        {adding({{"maize", 1}}, 3000), true, "3000 px is not a resolution the density maps can be given."},
        {adding({{"maize", 1}}, 16384), true, "16384 px is not a resolution the density maps can be given."},
        {{false, {}, std::nullopt},
         true,
         "No crop of this map is set up for rows, and the resolution stays the same: there is nothing to change."},
        {{false, {}, 1024},
         true,
         "No crop of this map is set up for rows, and the resolution stays the same: there is nothing to change."},
    };
    for (const auto& c : cases) {
        // A new farm for each case keeps files left by one from hiding or causing a difference in
        // the next.
        Farm farm(farm_spec(), c.game);
        const auto before = rowcrop_tree(farm.files.mod_dir);
        auto result = farm.apply(c.request);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
        EXPECT_EQ(rowcrop_tree(farm.files.mod_dir), before) << c.message;
    }
}

// A copied crop is of use only if the map's fruit type list can name it. Here the list belongs to
// the base game or lies outside the mod, so the apply stops with an error.
TEST(RowcropApply, FruitTypeListsTheMapCannotChangeStopACopy) {
    const std::pair<std::string, std::string> cases[] = {
        {"  <fruitTypes filename=\"$data/maps/maps_fruitTypes.xml\"/>\n",
         "The map takes its whole fruit type list from the base game ($data/maps/maps_fruitTypes.xml), so it cannot be "
         "told to load a crop of its own. Give the map its own fruit type list first."},
        {"  <fruitTypes filename=\"../outside/fruitTypes.xml\"/>\n",
         "lies outside the mod folder, so the crop cannot be changed."},
    };
    for (const auto& [body, message] : cases) {
        RowcropMapSpec spec = farm_spec();
        spec.map_body = body;
        Farm farm(spec);
        // The file really exists where `../outside` leads from the mod folder, so the refusal must
        // come from its location and not from a failed read.
        test::write_bytes(farm.dir / "outside/fruitTypes.xml", "<map><fruitTypes/></map>");
        auto result = farm.apply(adding({{"cotton", 1}}));
        ASSERT_FALSE(result) << body;
        // Compares only the end because the message for the outside list begins with text that is
        // not part of the table.
        EXPECT_TRUE(result.error().message().ends_with(message)) << result.error().message();
        EXPECT_EQ(test::read_bytes(farm.dir / "outside/fruitTypes.xml"), "<map><fruitTypes/></map>");
    }
}

TEST(RowcropApply, AFoliageFileOutsideTheModIsNotChangeable) {
    RowcropMapSpec spec = farm_spec();
    // Foliage references are resolved from the folder of the i3d, `mod/maps`, so two steps up are
    // needed to reach `outside` beside the mod. The fruit type list in the test above is resolved
    // from the mod root and needs one.
    spec.crops[0].reference = "../../outside/maize.xml";
    Farm farm(spec);
    test::write_bytes(farm.dir / "outside/maize.xml", rowcrop_foliage_xml("maize"));
    auto result = farm.apply(adding({{"maize", 0.75}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "maize: ../../outside/maize.xml lies outside the mod folder, so the crop cannot be changed.");
    // The outside file must keep its exact text, without any row setup in it.
    EXPECT_EQ(test::read_bytes(farm.dir / "outside/maize.xml"), rowcrop_foliage_xml("maize"));
}

TEST(RowcropApply, AGameReferenceClimbingOutOfTheDataFolderCopiesNothing) {
    RowcropMapSpec spec = farm_spec();
    // From `game/data` the path goes into `foliage`, back to `data`, up to `game` and up to the
    // temporary folder, then into `outside/rc`. The xml exists there, yet it is reported as not
    // found in the game folder because the resolved path has left the data folder.
    spec.crops.push_back({"wheat", "$data/foliage/../../../outside/rc/wheat.xml", std::nullopt});
    Farm farm(spec);
    test::write_bytes(farm.dir / "outside/rc/wheat.xml", rowcrop_foliage_xml("wheat"));
    // A copy takes the files beside the foliage xml along, as the texture of cotton shows. This
    // neighbour would turn up in the mod tree if the folder were copied.
    test::write_bytes(farm.dir / "outside/rc/secret.txt", "not the map's");
    const auto before = rowcrop_tree(farm.files.mod_dir);
    auto result = farm.apply(adding({{"wheat", 1}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              "wheat: $data/foliage/../../../outside/rc/wheat.xml was not found in the game folder.");
    EXPECT_EQ(rowcrop_tree(farm.files.mod_dir), before);
}

TEST(RowcropApply, WithoutAListFileTheEntryGoesIntoTheMapXml) {
    RowcropMapSpec spec = farm_spec();
    spec.map_body = "";
    Farm farm(spec);
    ASSERT_TRUE(farm.apply(adding({{"cotton", 1}})));
    const std::string map_xml = test::read_bytes(farm.files.map_xml);
    // The opening tag carries no filename, so the list is held inline in the map xml. The entry
    // has the same path from the mod root that a separate list file would get.
    EXPECT_NE(map_xml.find("<fruitTypes>"), std::string::npos) << map_xml;
    EXPECT_NE(map_xml.find("<fruitType filename=\"maps/foliage/cotton/cotton.xml\"/>"), std::string::npos) << map_xml;
}

TEST(RowcropApply, AMarkAloneNeverMakesAFolderDeletable) {
    // A crop of the map whose mark claims it is a copy of a base-game crop, but which does not lie
    // where copies are made: its rows come out, and no file is deleted.
    RowcropMapSpec spec = farm_spec();
    // Real row setup with a mark that names a `$data` origin, made by the same function the apply
    // uses. The mark is therefore readable and only the location speaks against the file being a
    // copy.
    const std::string rowed = apply_rows_to_foliage_xml(rowcrop_foliage_xml("maize"), 0.75, 2,
                                                        CopyOrigin{"$data/foliage/maize/maize.xml", false})
                                  .value();
    spec.crops[0].reference = "crops/maize.xml";
    spec.crops[0].text = rowed;
    // Lies in the same folder as the crop's xml, so it would be lost if removal took the folder
    // for a copy and deleted it.
    spec.files = {{"maps/crops/keep.dds", "texture"}};
    Farm farm(spec);
    auto removed = farm.apply({false, {}, std::nullopt});
    ASSERT_TRUE(removed) << removed.error().message();
    // Comparing the whole list proves there is no second line and no wording about a copy being
    // gone.
    EXPECT_EQ(removed->done,
              std::vector<std::string>{"maize: rows removed, plants as they were before (maps/crops/maize.xml)"});
    EXPECT_EQ(test::read_bytes(farm.files.mod_dir / "maps/crops/maize.xml"), rowcrop_foliage_xml("maize"));
    EXPECT_EQ(test::read_bytes(farm.files.mod_dir / "maps/crops/keep.dds"), "texture");
}

// Without a mark the old plant spacing is unknown. The base game's file for the crop is used if
// there is one, and otherwise the pixel width of the fruit density map.
TEST(RowcropApply, WithoutAMarkTheBaseGameOrThePitchGivesTheSpacing) {
    RowcropMapSpec spec = farm_spec();
    std::string authored = rowcrop_foliage_xml("sunflower");
    // Replacing zero characters inserts the element in front of the layers. The file then has rows
    // but no mark, as if they had been written by hand.
    authored.replace(authored.find("<foliageLayers>"), 0, "<thRowCropSystem spacingWidth=\"0.75\"/>");
    // Both crops get the same text, so the differing results come from the lookup alone: the
    // generated game folder has a sunflower and no sorghum.
    spec.crops = {{"sunflower", "foliage/sunflower/sunflower.xml", authored},
                  {"sorghum", "foliage/sorghum/sorghum.xml", authored}};
    for (const bool game : {true, false}) {
        Farm farm(spec, game);
        auto removed = farm.apply({false, {}, std::nullopt});
        ASSERT_TRUE(removed) << removed.error().message();
        EXPECT_EQ(removed->done[0],
                  game ? "sunflower: rows removed, plants spaced like the base game's "
                         "(maps/foliage/sunflower/sunflower.xml)"
                       : "sunflower: rows removed, plants one per pixel (maps/foliage/sunflower/sunflower.xml)");
        EXPECT_EQ(removed->done[1], "sorghum: rows removed, plants one per pixel (maps/foliage/sorghum/sorghum.xml)");
        // One note names all crops that fell back to the pixel width. With the game folder that is
        // sorghum alone; without it both are named, along with the hint that setting the folder
        // would help.
        const std::string note =
            "Nothing says how " + std::string(game ? "sorghum" : "sunflower, sorghum") + " looked without rows" +
            (game ? "" : " (with the game folder set in Settings, the base game's spacing is used)") +
            ", so each pixel now holds one plant. If a crop looks too thin or too dense, change "
            "plantSeparation in its foliage xml.";
        EXPECT_EQ(removed->notes, std::vector<std::string>{note});
        const std::string sorghum = test::read_bytes(farm.files.mod_dir / "maps/foliage/sorghum/sorghum.xml");
        EXPECT_EQ(sorghum.find("thRowCrop"), std::string::npos);
        // One plant per pixel at a pixel width of 2 m: the separation is the full width, 2, and
        // the offset half of it, 1, which puts the plant in the middle of the pixel.
        EXPECT_NE(sorghum.find("plantSeparation=\"2 2\" plantOffset=\"1 1\""), std::string::npos) << sorghum;
    }
}

TEST(RowcropApply, TheResolutionChangesWithEveryLayerCheckedByItsPixels) {
    RowcropMapSpec spec = farm_spec();
    // Appended to the default body, so the fruit type list stays linked. The file it names brings
    // in a grle and a png layer, which makes the resize handle three formats.
    spec.map_body += "  <fieldGround filename=\"maps/fieldGround.xml\"/>\n";
    // One run fills the whole layer: 512 x 512 = 262,144 pixels of the same value.
    const test::GrleRun run{3, 512 * 512};
    const std::vector<std::uint8_t> grey(256 * 256, 9);
    spec.files = {{"maps/fieldGround.xml",
                   "<g><limeLevel filename=\"maps/data/lime.grle\"/>"
                   "<plowLevel filename=\"maps/data/plow.png\"/></g>"},
                  {"maps/data/lime.grle", test::grle_file_from_runs(512, 512, 1, std::span(&run, 1))},
                  {"maps/data/plow.png", test::make_sample_png(256, 256, 1, grey)}};
    Farm farm(spec);
    const fs::path fruits = farm.files.mod_dir / "maps/data/densityMap_fruits.gdm";
    const GdmStats old_stats = gdm_stats(test::read_bytes(fruits), 5).value();
    const auto before = rowcrop_tree(farm.files.mod_dir);

    // A grle layer cannot be resized without the converter. The whole request fails, so the maize
    // rows must not stay behind either.
    auto refused = farm.apply(adding({{"maize", 0.75}}, 2048));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "maps/data/lime.grle: grleconvert is not set up.");
    EXPECT_EQ(rowcrop_tree(farm.files.mod_dir), before);

    // The resize tells the running job how far it is, each layer counting by its new pixels.
    job_start("Add row crop system");
    auto resized = farm.apply(adding({{"maize", 0.75}}, 2048), built_converter());
    // Read while the job is still open. The job is then closed before the first assertion, which
    // leaves the test on failure and would otherwise keep the job open for later tests.
    const std::optional<JobStep> step = job_step_now();
    job_close();
    ASSERT_TRUE(resized) << resized.error().message();
    // The maize line comes first, followed by five resized layers. Each side is doubled, not set
    // to 2048: the fruits go from 1024 to 2048, lime from 512 to 1024 and plow from 256 to 512.
    ASSERT_EQ(resized->done.size(), 6u);
    EXPECT_TRUE(resized->done[1].starts_with("maps/data/densityMap_fruits.gdm: 1,024 px to 2,048 px ("))
        << resized->done[1];
    EXPECT_TRUE(resized->done[4].starts_with("maps/data/lime.grle: 512 px to 1,024 px (")) << resized->done[4];
    EXPECT_TRUE(resized->done[5].starts_with("maps/data/plow.png: 256 px to 512 px (")) << resized->done[5];
    // The note uses the new size: 2048 m over 2048 px is 1 m per pixel, and rows of 0.75 m are
    // still closer than two pixels.
    EXPECT_EQ(resized->notes.front(),
              "A pixel of the fruit density map is 1 m wide. Rows less than two pixels apart run into each other; use "
              "the row crop resolution for them.");
    EXPECT_NE(std::find(resized->notes.begin(), resized->notes.end(),
                        "Savegames started before this change hold density maps of the old size. Start a new savegame "
                        "with this map."),
              resized->notes.end());

    const GdmStats new_stats = gdm_stats(test::read_bytes(fruits), 5).value();
    EXPECT_EQ(new_stats.dimension, 2048u);
    ASSERT_EQ(new_stats.types.size(), old_stats.types.size());
    // Doubling both sides turns each pixel into a block of 2 x 2, so the pixel count of each type
    // must be exactly four times the old one. Any blending between types would upset these counts.
    for (std::size_t i = 0; i < old_stats.types.size(); ++i)
        EXPECT_EQ(new_stats.types[i].pixels, old_stats.types[i].pixels * 4);
    const RowcropStatus status = build_rowcrop_status(farm.files).value();
    for (const GridInfo& grid : status.grids)
        EXPECT_EQ(grid.dimension, grid.kind == "gdm" ? 2048u : grid.kind == "grle" ? 1024u : 512u) << grid.path;
    // Adds up the squared new sides; the fruits at 2048 px contribute 4,194,304 and plow at 512 px
    // only 262,144. The last step must report this sum as both the amount done and the total, with
    // the layer handled last as its label.
    std::uint64_t pixels = 0;
    for (const GridInfo& grid : status.grids) pixels += *grid.dimension * *grid.dimension;
    ASSERT_TRUE(step);
    EXPECT_EQ(*step, (JobStep{pixels, pixels, "maps/data/plow.png"}));
}

TEST(RowcropResolution, PlansTheSideAndPitch) {
    // Fills in just the fruit density map and leaves the rest of the state at its defaults. The
    // pitches checked below, such as 0.25 m at 8192 px, come from a map 2048 m wide.
    auto state_with = [](std::optional<std::uint64_t> side, RowcropSource source = RowcropSource::Map) {
        RowcropState state;
        GridEntry fruits;
        fruits.role = "fruits";
        fruits.source = source;
        fruits.dimension = side;
        state.grids.push_back(fruits);
        return state;
    };
    // From 2048 px, 16384 is eight times the side and accepted; from 1024 px the same number is
    // sixteen times and refused, as is 32768 from 2048. Going down to 512 is refused too. With an
    // unreadable side, adding rows fails because they need the pixel width, while a plain removal
    // goes on without a pitch.
    const struct {
        std::optional<std::uint64_t> current;
        RowcropRequest request;
        std::string outcome;  // "resize", "keep", "no pitch" or the message
    } cases[] = {
        {2048, {true, {}, 16384}, "resize"},
        {1024, {true, {}, 16384}, "16384 px is not a resolution the density maps can be given."},
        {2048, {true, {}, 512}, "512 px is not a resolution the density maps can be given."},
        {2048, {true, {}, 32768}, "32768 px is not a resolution the density maps can be given."},
        {4096, {true, {}, 4096}, "keep"},
        {4096, {true, {}, std::nullopt}, "keep"},
        {std::nullopt, {true, {}, std::nullopt}, "The map's fruit density map could not be read."},
        {std::nullopt,
         {true, {}, 4096},
         "The map's fruit density map could not be read, so its resolution cannot be changed."},
        {std::nullopt, {false, {}, std::nullopt}, "no pitch"},
    };
    for (const auto& c : cases) {
        auto plan = resolution_plan(state_with(c.current), c.request);
        // The order matters: a plan that resizes can carry a pitch too, so `resize` is asked first
        // and "keep" means a known pitch with no new size.
        const std::string outcome = !plan          ? plan.error().message()
                                    : plan->resize ? "resize"
                                    : plan->pitch  ? "keep"
                                                   : "no pitch";
        EXPECT_EQ(outcome, c.outcome) << c.current.value_or(0) << " to " << c.request.dimension.value_or(0);
    }
    // The pitch belongs to the requested size, 2048 m / 8192 px = 0.25 m, and not to the present
    // 4096 px, which would give 0.5 m.
    EXPECT_EQ(resolution_plan(state_with(4096), {true, {}, 8192}).value().pitch, 0.25);
    // The side is unknown here as well, but the message about the base game wins, so the source is
    // looked at before the side. It also applies to a request that removes rows.
    EXPECT_EQ(resolution_plan(state_with(std::nullopt, RowcropSource::Game), {false, {}, 4096}).error().message(),
              "The fruit density map is the base game's, so its resolution cannot be changed. Copy it into the map "
              "first (Data layers).");
}

TEST(RowcropApply, RepointingNeedsTheReferenceAndChangesEveryFileElementNamingIt) {
    // Files 1 and 2 share one reference and both must change, with the blank before the second
    // closing slash kept. File 3 merely begins with the same text, so a plain search and replace
    // would damage it.
    const std::string i3d =
        "<i3D><Files><File fileId=\"1\" filename=\"$data/a.xml\"/><File fileId=\"2\" "
        "filename=\"$data/a.xml\" /><File fileId=\"3\" filename=\"$data/a.xmlx\"/></Files></i3D>";
    EXPECT_EQ(repoint_file_refs(i3d, "$data/a.xml", "foliage/a/a.xml").value(),
              "<i3D><Files><File fileId=\"1\" filename=\"foliage/a/a.xml\"/><File fileId=\"2\" "
              "filename=\"foliage/a/a.xml\" /><File fileId=\"3\" filename=\"$data/a.xmlx\"/></Files></i3D>");
    // The comparison is case-sensitive. A reference that matches nothing is an error and not a
    // silent success, since the map would otherwise go on using the old file.
    EXPECT_EQ(repoint_file_refs(i3d, "$data/A.xml", "x").error().message(), "The map i3d no longer names $data/A.xml.");
}

}  // namespace
}  // namespace vrn
