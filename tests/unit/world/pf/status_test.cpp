// The precision-farming status of a map, the mod found beside it, taking precision farming out,
// and the commands around them (their change, its rollback, and a backup that cannot be closed).

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/pf.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/store/backup.hpp"
#include "core/world/pf/files.hpp"
#include "core/world/pf/status.hpp"
#include "support/app/appdata.hpp"
#include "support/removal/crop_layers.hpp"
#include "support/system/fileopfault.hpp"
#include "support/maps/library_maps.hpp"
#include "support/world/pf_maps.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLinkedI3d = R"(<i3D name="map">
  <Files>
    <File fileId="4" filename="data/infoLayer_farmlands.png"/>
    <File fileId="9" filename="data/infoLayer_soilMap.png"/>
  </Files>
  <Scene>
    <InfoLayer name="farmlands" fileId="4" numChannels="8"/>
    <InfoLayer name="SoilMap" fileId="9" numChannels="2"/>
  </Scene>
</i3D>
)";

TEST(PfFiles, PathsInNormalFormAndContained) {
    EXPECT_EQ(normalize_map_path(" maps\\data\\.\\infoLayer_soilMap.grle "), "maps/data/infoLayer_soilMap.grle");
    EXPECT_EQ(normalize_map_path("a/../../b"), "b");
    EXPECT_EQ(normalize_map_path("/x//y/"), "x/y");
    EXPECT_EQ(normalize_map_path("./"), "");
    const std::pair<std::string_view, std::optional<std::string>> contained[] = {
        {"maps\\data\\..\\soil.grle", "maps/soil.grle"},
        {"a/../../b", std::nullopt},
        {"/x/y", std::nullopt},
        {"C:\\x.grle", std::nullopt},
        {"c:x.grle", std::nullopt},
        {"http://x/y", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [text, expected] : contained) EXPECT_EQ(contained_map_path(text), expected) << text;
    EXPECT_TRUE(same_layer_key("maps/data/infoLayer_soilMap.png", "maps\\data\\infolayer_soilmap.grle"));
    EXPECT_FALSE(same_layer_key("data/soil.grle", "data/soil2.grle"));
    EXPECT_EQ(relative_path("/m/maps", "/m/maps/data/x.png"), "data/x.png");
    EXPECT_EQ(relative_path("/m/maps", "/m/info/x.png"), "../info/x.png");
}

TEST(PfFiles, TheModIsFoundAsZipOrFolderAndReadEitherWay) {
    test::TempDir dir;
    test::write_bytes(dir / "one/sub/FS25_precisionFarming/PrecisionFarming.xml", "<pf/>");
    test::write_bytes(dir / "one/FS25_precisionFarming/modDesc.xml", "<modDesc/>");  // no PrecisionFarming.xml: no mod
    fs::create_directories(dir / "two");
    test::make_zip(dir / "two/FS25_precisionFarming.zip", {{"precisionfarming.XML", "\xEF\xBB\xBF<pf/>"}});
    EXPECT_EQ(find_pf_mod({dir / "one", dir / "two"}), dir / "two/FS25_precisionFarming.zip");
    EXPECT_EQ(find_pf_mod({dir / "one"}), dir / "one/sub/FS25_precisionFarming");
    EXPECT_EQ(read_mod_text(dir / "two/FS25_precisionFarming.zip", "PrecisionFarming.xml"), "<pf/>");
    EXPECT_FALSE(find_pf_mod({dir / "none"}));
}

TEST(PfStatus, TheMapItsLayerItsFilesAndTheMod) {
    test::PfMap map(R"(<map width=" +4096 ">
  <precisionFarming>
    <soilMap filename=" maps\data\infoLayer_soilMap.grle "/>
    <fruitRequirement fruitTypeName="A"/>
    <fruitRequirement fruitTypeName="B"/>
    <nAmount fillType="C"/>
    <fruitRequirement fruitTypeName="D"/>
    <fruitRequirements><fruitRequirement fruitTypeName="WHEAT"/></fruitRequirements>
  </precisionFarming>
  <precisionFarming/>
  <sprayTypes filename="maps/sprayTypes.xml">
    <sprayType name=" LIQUIDX " type="Fertilizer"/><sprayType type="FERTILIZER"/><sprayType name="HERB" type="herbicide"/>
  </sprayTypes>
</map>)",
                    kLinkedI3d);
    map.write("maps/sprayTypes.xml",
              "<sprayTypes><group><sprayType name=\"FILEX\" type=\"fertilizer\"/></group></sprayTypes>");
    map.write("maps/data/infoLayer_soilMap.grle", test::pf_grle(2048, {0}));
    map.write("maps/B_soilmap.grle", test::pf_grle(256, {0}));
    map.write("maps/a_soilMap.grle", test::pf_grle(512, {0}));
    map.write("maps/soilMap_old.GRLE", "not a grle at all, just long enough");
    test::TempDir mods;
    test::make_zip(mods / "FS25_precisionFarming.zip",
                   {{"modDesc.xml", "<modDesc><version> 1.2.0.0 </version></modDesc>"},
                    {"PrecisionFarming.xml",
                     "<pf><nitrogenMap><fertilizerUsage><nAmount fillType=\"U\" amount=\"0.4\"/>"
                     "</fertilizerUsage></nitrogenMap></pf>"},
                    {"soilMaps/generic.grle", "x"},
                    {"soilMaps/noise.grle", "x"},
                    {"soilMaps/sub/x.grle", "x"},
                    {"soilmaps/y.grle", "x"}});
    auto status = read_pf_status(map.files, {mods.path()});
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_TRUE(status->enabled);
    ASSERT_TRUE(status->soil);
    EXPECT_EQ(status->soil->path, "maps/data/infoLayer_soilMap.grle");
    EXPECT_TRUE(status->soil->exists);
    EXPECT_EQ(status->soil->width, 2048u);
    ASSERT_TRUE(status->layer);
    EXPECT_TRUE(status->layer->matches);
    std::vector<std::string> paths;
    for (const SoilFile& f : status->soil_files) paths.push_back(f.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"maps/a_soilMap.grle", "maps/B_soilmap.grle",
                                               "maps/data/infoLayer_soilMap.grle"}));
    EXPECT_EQ(status->soil_dest, "maps/data/infoLayer_soilMap.grle");
    ASSERT_TRUE(status->pf);
    EXPECT_EQ(status->pf->version, "1.2.0.0");
    EXPECT_EQ(status->pf->soil_maps, std::vector<std::string>{"generic"});
    EXPECT_EQ(status->defaults.n_amounts.size(), 1u);
    EXPECT_EQ(status->fertilizers, (std::vector<std::string>{"LIQUIDX", "FILEX"}));
    EXPECT_EQ(status->map_size, 4096u);
    EXPECT_EQ(
        status->notes,
        (std::vector<std::string>{
            "The map xml has more than one <precisionFarming> element. The mod reads one of them; the app shows and edits the first.",
            "The soilMap info layer of the map i3d has 2 channels; the mod's soil map has 3.",
            "<fruitRequirement>, <nAmount>, <fruitRequirement> directly below <precisionFarming> is not where the mod's "
            "guide puts it (entries belong inside their list element), so it is most likely not read. It is left as it is.",
            "Nitrogen requirement of WHEAT: it should have one line for each of the 4 soil types."}));
    const nlohmann::ordered_json json = *status;
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"map_xml", "enabled", "soil", "layer", "soil_files", "soil_dest", "config",
                                        "pf", "defaults", "crops", "fertilizers", "soil_types", "map_size", "notes"}));
}

// Without the game folder the game's foliage files cannot be read: the game's decoration foliage
// is still no crop, while a type whose file is missing and whose name is no decoration stays one.
TEST(PfStatus, OnlyFruitTypesCountAsCropsNeedingNitrogen) {
    const std::string i3d = "<i3D name=\"map\">" +
                            test::foliage_i3d_body({{5,
                                                     {{"wheat", "foliage/wheat/wheat.xml"},
                                                      {"decoBush", "$data/foliage/decoBush/decoBush.xml"},
                                                      {"stone", "$data/foliage/stone/stone.xml"},
                                                      {"grass", "$data/foliage/grass/grass.xml"},
                                                      {"myCrop", "foliage/myCrop/myCrop.xml"},
                                                      {"forestPlants", "foliage/forest/forest.xml"}}}}) +
                            "</i3D>";
    test::PfMap map("<map width=\"2048\"/>", i3d);
    map.write("maps/foliage/wheat/wheat.xml", test::fruit_foliage_xml("WHEAT"));
    map.write("maps/foliage/forest/forest.xml", test::plain_foliage_xml());
    const auto status = read_pf_status(map.files, {});
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(status->crops, (std::vector<std::string>{"wheat", "grass", "myCrop"}));
}

TEST(PfStatus, NotesOfASoilMapThatIsMissingOrNoGrle) {
    struct Case {
        std::string filename;
        std::string file;  // written at the filename's path when not empty
        std::string note;
    };
    const Case cases[] = {
        {"maps/none.grle", "",
         "The soil map maps/none.grle is named in the map xml but is not in the map. The mod then falls back to its own generic soil map."},
        {"maps\\soil.png", "png",
         "The soil map maps\\soil.png is not a .grle file. The mod expects the GRLE that GIANTS Editor writes beside the PNG."},
        {"maps/bad.grle", "short", "maps/bad.grle could not be read as a GRLE."},
        {"", "", "No soil map of its own: the mod gives the map its generic soil map."},
    };
    for (const Case& c : cases) {
        test::PfMap map(
            fmt::format("<map><precisionFarming><soilMap filename=\"{}\"/></precisionFarming></map>", c.filename));
        if (!c.file.empty()) map.write(normalize_map_path(c.filename), c.file);
        auto status = read_pf_status(map.files, {});
        ASSERT_TRUE(status) << status.error().message();
        ASSERT_FALSE(status->notes.empty());
        EXPECT_EQ(status->notes.front(), c.note);
        EXPECT_EQ(status->map_size, 2048u);
    }
}

// ---- removal ----

TEST(PfRemove, TakesOutWhatIsAskedAndNothingElse) {
    const std::string xml =
        "<map>\n  <precisionFarming>\n    <soilMap filename=\"maps/data/infoLayer_soilMap.grle\"/>\n"
        "    <thPFConfig/>\n  </precisionFarming>\n  <precisionFarming/>\n  <thPFConfig/>\n"
        "  <x><precisionFarming/></x>\n</map>\n";
    struct Case {
        RemoveRequest request;
        std::string xml_after;
        std::vector<std::string> done;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {{true, false, false},
         "<map>\n  <thPFConfig/>\n  <x><precisionFarming/></x>\n</map>\n",
         {"maps/map.xml: <precisionFarming> removed", "maps/map.xml: <precisionFarming> removed",
          "maps/data/infoLayer_soilMap.grle: deleted", "maps/data/infoLayer_soilMap.png: deleted"},
         {"The map i3d still has its soilMap info layer; GIANTS Editor makes an empty file for it when the map is saved there."}},
        {{false, true, true},
         "<map>\n  <x><precisionFarming/></x>\n</map>\n",
         {"maps/map.xml: <precisionFarming> removed", "maps/map.xml: <precisionFarming> removed",
          "maps/map.xml: <thPFConfig> removed", "maps/map.i3d: soilMap info layer removed"},
         {}},
    };
    for (const Case& c : cases) {
        test::PfMap map(xml, kLinkedI3d);
        map.write("maps/data/infoLayer_soilMap.grle", "g");
        map.write("maps/data/infoLayer_soilMap.png", "p");
        Backup backup = map.backup();
        auto report = remove_pf(map.files, backup, c.request);
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_EQ(report->done, c.done);
        EXPECT_EQ(report->notes, c.notes);
        EXPECT_EQ(map.read("maps/map.xml"), c.xml_after);
        EXPECT_EQ(fs::exists(map.mod() / "maps/data/infoLayer_soilMap.grle"), !c.request.soil_files);
        if (c.request.i3d_layer) {
            const std::string i3d = map.read("maps/map.i3d");
            EXPECT_EQ(i3d.find("SoilMap"), std::string::npos);
            EXPECT_EQ(i3d.find("fileId=\"9\""), std::string::npos);  // its File, used by nothing else, went with it
            EXPECT_NE(i3d.find("farmlands"), std::string::npos);
        }
        ASSERT_TRUE(rollback_backup(std::move(backup)));
        EXPECT_EQ(map.read("maps/map.xml"), xml);
        EXPECT_EQ(map.read("maps/data/infoLayer_soilMap.png"), "p");
    }
}

TEST(PfRemove, NothingOutsideTheModFolderIsDeleted) {
    test::PfMap map("<map><precisionFarming><soilMap filename=\"../outside.grle\"/></precisionFarming></map>");
    map.tmp.write("outside.grle", "keep");
    map.tmp.write("outside.png", "keep");
    Backup backup = map.backup();
    auto report = remove_pf(map.files, backup, RemoveRequest{true, true, true});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->done, std::vector<std::string>{"maps/map.xml: <precisionFarming> removed"});
    EXPECT_EQ(map.tmp.read("outside.grle"), "keep");
    EXPECT_EQ(map.tmp.read("outside.png"), "keep");

    test::PfMap plain("<map/>");
    Backup other = plain.backup();
    EXPECT_EQ(remove_pf(plain.files, other, RemoveRequest{})->notes,
              std::vector<std::string>{"The map had nothing of Precision Farming to take out."});
}

// ---- the commands ----

class PfCommandsTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    test::LocalAppData env{tmp / "local"};
    fs::path folder = tmp / "maps/FolderMap";

    void SetUp() override {
        test::make_lib_folder(folder, "Folder Map");
        ASSERT_TRUE(test::save_lib_maps(app_data_dir().value(), {test::lib_entry("folder", folder, "folder")}));
    }
    std::string map_xml() { return test::read_bytes(folder / "maps/map.xml"); }
};

TEST_F(PfCommandsTest, ABackupWhoseManifestCannotBeWrittenUndoesTheChange) {
    // The map XML may change only once the manifest naming its copy is on the disk: a change whose
    // manifest cannot be written leaves the map as it was, with no backup.
    const std::string before = map_xml();
    Config config;
    config.npc_tramlines = std::vector<std::string>{"WHEAT"};
    Result<PfReport> report = fail_msg("not run");
    {
        test::FailingFileOps failing({.where = [](const test::FileOpCall& call) {
            return call.kind == test::FileOpKind::WriteFile && call.path.filename() == "manifest.json";
        }});
        report = commands::pf_save(WorkLock::take(), "folder", config);
        EXPECT_EQ(failing.failures(), 1u);
    }
    ASSERT_FALSE(report);
    EXPECT_NE(report.error().message().find("manifest.json"), std::string::npos) << report.error().message();
    EXPECT_EQ(map_xml(), before);
    EXPECT_TRUE(list_backups(app_data_dir().value() / "backups" / "folder").empty());
}

TEST_F(PfCommandsTest, AFailureLeavesTheMapAsItWasAndNoBackup) {
    const std::string before = map_xml();
    Config config;
    config.n_amounts = {{"UREA", 2}};
    EXPECT_EQ(commands::pf_save(WorkLock::take(), "folder", config).error().message(),
              "Nitrogen content of UREA: it is a share between 0 and 1 (0.27 = 27 %).");
    // The i3d of the test map has no info layers: linking fails after the soil map was planned.
    auto soil = commands::pf_set_soil(WorkLock::take(), "folder", SoilRequest{SoilUniform{1, 256}, true});
    ASSERT_FALSE(soil);
    EXPECT_EQ(soil.error().message(), "The map i3d has no info layers to put the soil map beside.");
    EXPECT_EQ(map_xml(), before);
    EXPECT_FALSE(fs::exists(folder / "maps/data"));
    const fs::path backups = app_data_dir().value() / "backups" / "folder";
    EXPECT_TRUE(!fs::exists(backups) || fs::is_empty(backups));
    EXPECT_EQ(commands::pf_status(WorkLock::take(), "nope").error().message(), "That map is no longer in the manager.");
}

}  // namespace
