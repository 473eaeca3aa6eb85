// The data layer list, layer keys and copying a base-game layer into the map (core and command).

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/backups.hpp"
#include "app/commands/datalayers.hpp"
#include "app/commands/layers.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/zipread.hpp"
#include "core/layers/datalayers.hpp"
#include "core/layers/layercopy.hpp"
#include "core/store/backup.hpp"
#include "core/store/library.hpp"
#include "core/store/settings.hpp"
#include "support/app/appdata.hpp"
#include "support/system/filecase.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/maps/library_maps.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"
#include "unit/layers/failing_writes.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Json = nlohmann::ordered_json;

// An i3d in maps/ naming map layers, base-game layers, a foliage layer and a detail layer.
constexpr const char* kDataLayersI3d = R"(<?xml version="1.0" encoding="utf-8"?>
<i3D name="map">
  <Files>
    <File fileId="1" filename="data/fruits.png"/>
    <File fileId="2" filename="data/Weed.png"/>
    <File fileId="3" filename="$data/maps/base/data/infoLayer_a.png"/>
    <File fileId="4" filename="$DATA/maps/base/data/infoLayer_A.grle"/>
    <File fileId="5" filename="$data/maps/base/data/gone.grle"/>
    <File fileId="6" filename="data/notThere.grle"/>
    <File fileId="7" filename="./data/../data/ground.png"/>
  </Files>
  <Scene>
    <TerrainTransformGroup>
      <Layers>
        <FoliageMultiLayer densityMapId="1" numChannels="+10" numTypeIndexChannels="4">
          <FoliageType name="wheat"/>
          <FoliageType name="barley"/>
          <FoliageType/>
        </FoliageMultiLayer>
        <FoliageMultiLayer densityMapId="2" numChannels="-1">
          <FoliageType name="weed"/>
        </FoliageMultiLayer>
        <DetailLayer name="terrainDetail" densityMapId="7" numDensityMapChannels="99999999999"/>
        <InfoLayer name="first" fileId="3" numChannels="2"/>
        <InfoLayer name="second" fileId="4" numChannels="4"/>
        <InfoLayer fileId="5" numChannels="4.0"/>
        <InfoLayer name="nothing" fileId="6" numChannels="8"/>
        <InfoLayer name="unnamed" fileId="99" numChannels="8"/>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
)";

MapFiles map_files(const fs::path& dir, std::optional<fs::path> game = std::nullopt) {
    MapFiles files;
    files.mod_dir = dir;
    files.map_xml = dir / "maps/map.xml";
    files.map_i3d = dir / "maps/map.i3d";
    files.map_xml_inside = files.map_i3d_inside = true;
    files.game_dir = std::move(game);
    return files;
}

void write_map(const fs::path& dir) {
    test::write_tree(dir, {{"maps/map.i3d", kDataLayersI3d},
                           {"maps/data/fruits.gdm", "12345"},
                           {"Maps/Data/Weed.GDM", "1"},
                           {"maps/data/ground.gdm", "12"},
                           {"a.gdm", ""},
                           {"B.grle", ""},
                           {"c.gdm", ""},
                           {"maps/data/notes.png", "png"},
                           {"maps/data/.gdm", "hidden"},
                           {"maps/data/x.dds", "dds"}});
}

std::vector<std::string> paths_of(const std::vector<DataLayer>& layers) {
    std::vector<std::string> out;
    for (const auto& l : layers) out.push_back(l.path);
    return out;
}

// The listed layer of that path, or null.
const DataLayer* find_layer(const std::vector<DataLayer>& layers, std::string_view path) {
    for (const auto& l : layers)
        if (l.path == path) return &l;
    return nullptr;
}

// The listed layer of that path. One that is not listed fails the test and reads as an empty
// layer, so the checks after it still run rather than reading through a null pointer.
const DataLayer* entry(const std::vector<DataLayer>& layers, std::string_view path) {
    if (const DataLayer* found = find_layer(layers, path)) return found;
    ADD_FAILURE() << path << " is not listed";
    static const DataLayer none{};
    return &none;
}

TEST(LayerKeys, PathsAndReferences) {
    struct Case {
        const char* path;
        const char* key;
    };
    const Case cases[] = {
        {"maps/data/Fruits.PNG", "maps/data/fruits"},
        {"maps\\data\\fruits.gdm", "maps/data/fruits"},
        {"maps/da.ta/fruits", "maps/da.ta/fruits"},
        {"$data/maps/X.grle", "$data/maps/x"},
        {"noext", "noext"},
        {"ÄPFEL.gdm", "äpfel"},
    };
    for (const auto& c : cases) EXPECT_EQ(layer_path_key(c.path), c.key) << c.path;

    TempDir dir;
    const MapFiles files = map_files(dir.path());
    EXPECT_EQ(layer_ref_key(files, " data\\Weed.png "), "maps/data/weed");
    EXPECT_EQ(layer_ref_key(files, "./data/../data/ground.png"), "maps/data/ground");
    EXPECT_EQ(layer_ref_key(files, "../../../x.grle"), "x");
    EXPECT_EQ(layer_ref_key(files, "$DATA/Maps/a.png"), "$data/maps/a");
}

TEST(DataLayerList, RolesChannelsOrderAndGameEntries) {
    TempDir dir;
    write_map(dir / "map");
    test::write_tree(dir / "game", {{"data/maps/base/data/infoLayer_a.grle", "abcd"}});
    const MapFiles files = map_files(dir / "map", dir / "game");

    // Where names ignore letter case, the weed layer went into the "maps/data" folder already there.
    const std::string weed_path = test::file_names_ignore_case() ? "maps/data/Weed.GDM" : "Maps/Data/Weed.GDM";
    auto layers = list_data_layers(files);
    ASSERT_TRUE(layers) << layers.error().message();
    EXPECT_EQ(
        paths_of(*layers),
        (std::vector<std::string>{"a.gdm", "B.grle", "c.gdm", "maps/data/fruits.gdm", "maps/data/ground.gdm", weed_path,
                                  "$data/maps/base/data/infoLayer_a.grle", "$data/maps/base/data/gone.grle"}));

    const DataLayer fruits{"maps/data/fruits.gdm", "gdm", 5, "Foliage layer (2 types)", 10, "map", false};
    EXPECT_EQ(*entry(*layers, "maps/data/fruits.gdm"), fruits);
    const DataLayer weed{weed_path, "gdm", 1, "Foliage \"weed\"", std::nullopt, "map", false};
    EXPECT_EQ(*entry(*layers, weed_path), weed);
    EXPECT_EQ(entry(*layers, "maps/data/ground.gdm")->role, "Detail layer \"terrainDetail\"");
    EXPECT_EQ(entry(*layers, "maps/data/ground.gdm")->channels, std::nullopt);
    EXPECT_EQ(entry(*layers, "a.gdm")->role, "Not referenced by the map i3d");
    for (const DataLayer& l : *layers) {
        EXPECT_EQ(l.referenced, l.path != "a.gdm" && l.path != "B.grle" && l.path != "c.gdm") << l.path;
    }

    // Two references with one key: the first reference's text, the later element's role.
    const DataLayer game{"$data/maps/base/data/infoLayer_a.grle", "grle", 4, "Info layer \"second\"", 4, "game", false};
    EXPECT_EQ(*entry(*layers, "$data/maps/base/data/infoLayer_a.grle"), game);
    const DataLayer gone{"$data/maps/base/data/gone.grle", "grle", 0, "Info layer \"\"", std::nullopt, "game", true};
    EXPECT_EQ(*entry(*layers, "$data/maps/base/data/gone.grle"), gone);

    Json j = *layers;
    EXPECT_EQ(
        j[0].dump(),
        R"({"path":"a.gdm","kind":"gdm","size":0,"role":"Not referenced by the map i3d","channels":null,"source":"map","missing":false,"referenced":false})");
}

TEST(DataLayerList, FindDataLayer) {
    TempDir dir;
    write_map(dir / "map");
    test::write_tree(dir / "game", {{"data/maps/base/data/infoLayer_a.gdm", "g"}});
    const MapFiles with_game = map_files(dir / "map", dir / "game");

    EXPECT_EQ(find_data_layer(with_game, "maps/data/fruits.gdm").value(), dir / "map" / "maps/data/fruits.gdm");
    EXPECT_EQ(find_data_layer(with_game, "$data/maps/base/data/infoLayer_a.gdm").value(),
              dir / "game" / "data/maps/base/data/infoLayer_a.gdm");
    EXPECT_EQ(find_data_layer(with_game, "MAPS/data/fruits.gdm").error().message(),
              "MAPS/data/fruits.gdm is not a data layer of this map.");

    const MapFiles no_game = map_files(dir / "map");
    auto layers = list_data_layers(no_game);
    ASSERT_TRUE(layers);
    EXPECT_TRUE(entry(*layers, "$data/maps/base/data/infoLayer_a.grle")->missing);
    EXPECT_EQ(find_data_layer(no_game, "$data/maps/base/data/infoLayer_a.grle").error().message(),
              "$data/maps/base/data/infoLayer_a.grle is a base game file and was not found. Check the game folder in "
              "Settings.");

    const MapFiles broken = map_files(dir / "nothing");
    EXPECT_EQ(list_data_layers(broken).error().kind, CoreError::Kind::Io);
    test::write_tree(dir / "bad", {{"maps/map.i3d", "<i3D>"}});
    EXPECT_TRUE(list_data_layers(map_files(dir / "bad")).error().message().starts_with("XML: map i3d: "));
}

// ---- copying a base-game layer into the map ----

constexpr const char* kCopyI3d =
    "\xEF\xBB\xBF<i3D name=\"map\">\r\n"
    "  <Files>\r\n"
    "    <File fileId=\"1\" filename=\"data/fruits.png\"/>\r\n"
    "    <File fileId=\"3\" filename=\"$data/maps/base/data/infoLayer_a.png\"/>\r\n"
    "    <!-- <File fileId=\"8\" filename=\"$data/maps/base/data/infoLayer_a.grle\"/> -->\r\n"
    "    <File fileId=\"4\" filename=\"$data/maps/base/data/infoLayer_a.grle\"/>\r\n"
    "  </Files>\r\n"
    "  <Layers>\r\n"
    "    <FoliageMultiLayer densityMapId=\"1\" numChannels=\"10\"/>\r\n"
    "    <InfoLayer name=\"a\" fileId=\"3\" numChannels=\"2\"/>\r\n"
    "  </Layers>\r\n"
    "</i3D>\r\n";

struct CopyMap {
    TempDir dir;
    MapFiles files;
    CopyMap() {
        test::write_tree(dir / "map", {{"maps/map/map.i3d", kCopyI3d}, {"maps/map/data/fruits.gdm", "f"}});
        test::write_tree(dir / "game", {{"data/maps/base/data/infoLayer_a.grle", "GAME"}});
        files = map_files(dir / "map", dir / "game");
        files.map_i3d = dir / "map/maps/map/map.i3d";
    }
};

TEST(LocalizeLayer, CopiesUnderAFreeNameAndPointsEveryFileEntryAtIt) {
    CopyMap m;
    test::write_tree(m.dir / "map", {{"maps/map/data/infoLayer_a.grle", "taken"}});
    fs::create_directories(m.dir / "map/maps/map/data/infoLayer_a_2.grle");  // a folder takes a name too
    auto backup = begin_backup(m.dir / "backups", m.dir / "map", "Copy");
    ASSERT_TRUE(backup);
    auto copy = localize_layer(m.files, *backup, "$data/maps/base/data/infoLayer_a.grle");
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(*copy, "maps/map/data/infoLayer_a_3.grle");
    EXPECT_EQ(test::read_bytes(m.dir / "map" / *copy), "GAME");
    const std::string i3d = test::read_bytes(m.files.map_i3d);
    std::string expected = kCopyI3d;
    for (std::string_view old : {"$data/maps/base/data/infoLayer_a.png\"/>\r\n    <!--",
                                 "$data/maps/base/data/infoLayer_a.grle\"/>\r\n  </Files>"}) {
        const auto at = expected.find(old);
        ASSERT_NE(at, std::string::npos);
        expected.replace(at, old.find('"'), "data/infoLayer_a_3.grle");
    }
    EXPECT_EQ(i3d, expected);  // byte-order mark, line endings and the comment kept
    ASSERT_EQ(backup->manifest.files.size(), 2u);
    EXPECT_FALSE(backup->manifest.files[0].existed);

    auto layers = list_data_layers(m.files);
    ASSERT_TRUE(layers);
    const DataLayer* copied = find_layer(*layers, *copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->source, "map");
    EXPECT_EQ(copied->role, "Info layer \"a\"");
    EXPECT_EQ(find_layer(*layers, "$data/maps/base/data/infoLayer_a.grle"), nullptr);

    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_FALSE(fs::exists(m.dir / "map" / *copy));
    EXPECT_EQ(test::read_bytes(m.files.map_i3d), kCopyI3d);
}

TEST(LocalizeLayer, WithoutReferencedMapLayerTheCopyGoesToDataBesideTheI3d) {
    TempDir dir;
    test::write_tree(dir / "map", {{"maps/map.i3d", R"(<i3D><Files><File fileId="3" filename="$data/x/a.grle"/></Files>
<InfoLayer name="a" fileId="3"/></i3D>)"},
                                   {"maps/other.gdm", "unreferenced"}});
    test::write_tree(dir / "game", {{"data/x/a.grle", "A"}});
    const MapFiles files = map_files(dir / "map", dir / "game");
    auto backup = begin_backup(dir / "backups", dir / "map", "Copy");
    ASSERT_TRUE(backup);
    EXPECT_EQ(localize_layer(files, *backup, "$data/x/a.grle").value(), "maps/data/a.grle");
    EXPECT_NE(test::read_bytes(files.map_i3d).find("filename=\"data/a.grle\""), std::string::npos);
}

TEST(LocalizeLayer, AFailedWriteOfTheI3dRemovesTheCopy) {
    CopyMap m;
    const std::string before = test::read_bytes(m.files.map_i3d);
    auto backup = begin_backup(m.dir / "backups", m.dir / "map", "Copy");
    ASSERT_TRUE(backup);
    Result<std::string> copy;
    {
        test::FailingFileOps second_write_fails(test::failing_map_write(1));
        copy = localize_layer(m.files, *backup, "$data/maps/base/data/infoLayer_a.grle");
    }
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error().text, path_shown(m.files.map_i3d));
    EXPECT_TRUE(fs::exists(m.dir / "map/maps/map/data/infoLayer_a.grle"));  // the copy went first
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    EXPECT_FALSE(fs::exists(m.dir / "map/maps/map/data/infoLayer_a.grle"));
    EXPECT_EQ(test::read_bytes(m.files.map_i3d), before);
}

TEST(LocalizeLayer, RefusalsWriteNothing) {
    CopyMap m;
    const std::string before = test::read_bytes(m.files.map_i3d);
    MapFiles no_game = m.files;
    no_game.game_dir.reset();
    // The first referenced layer at the map's root: not below the i3d.
    CopyMap outside;
    fs::rename(outside.dir / "map/maps/map/data/fruits.gdm", outside.dir / "map/fruits.gdm");
    test::write_tree(outside.dir / "map",
                     {{"maps/map/map.i3d", std::string(kCopyI3d).replace(std::string(kCopyI3d).find("data/fruits.png"),
                                                                         15, "../../fruits.png")}});

    struct Case {
        const MapFiles* files;
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {&m.files, "maps/map/data/fruits.gdm", "maps/map/data/fruits.gdm is not a base game layer of this map."},
        {&m.files, "$data/maps/base/data/nope.grle",
         "$data/maps/base/data/nope.grle is not a base game layer of this map."},
        {&no_game, "$data/maps/base/data/infoLayer_a.grle",
         "$data/maps/base/data/infoLayer_a.grle was not found in the game folder. Check the game folder in Settings."},
        {&outside.files, "$data/maps/base/data/infoLayer_a.grle",
         "The map's data folder is not below its i3d, so the copy cannot be referenced."},
    };
    for (const auto& c : cases) {
        auto backup = begin_backup(m.dir / "backups", c.files->mod_dir, "Copy");
        ASSERT_TRUE(backup);
        auto copy = localize_layer(*c.files, *backup, c.path);
        ASSERT_FALSE(copy) << c.path;
        EXPECT_EQ(copy.error().message(), c.text);
        EXPECT_TRUE(backup->manifest.files.empty()) << c.path;
    }
    EXPECT_EQ(test::read_bytes(m.files.map_i3d), before);
    EXPECT_FALSE(fs::exists(m.dir / "map/maps/map/data/infoLayer_a.grle"));
    EXPECT_FALSE(fs::exists(outside.dir / "map/maps/map/data/infoLayer_a.grle"));
}

// ---- the commands on a zipped map ----

class DataLayerCommands : public ::testing::Test {
protected:
    TempDir tmp;
    std::optional<test::LocalAppData> local;
    fs::path zip = tmp / "mods/Base.zip";

    void SetUp() override {
        local.emplace(tmp / "local");
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, {{"modDesc.xml", test::lib_moddesc("Base")},
                             {"maps/map.xml", "<map><filename>maps/map.i3d</filename></map>"},
                             {"maps/map.i3d", R"(<i3D><Files><File fileId="3" filename="$data/x/a.grle"/></Files>
<InfoLayer name="a" fileId="3" numChannels="2"/></i3D>)"}});
        test::write_tree(tmp / "game", {{"data/x/a.grle", "A"}});
        const fs::path data = app_data_dir().value();
        ASSERT_TRUE(test::save_lib_maps(data, {test::lib_entry("base", zip, "zip", "Base")}));
        Settings settings;
        settings.game_dir = (tmp / "game").string();
        ASSERT_TRUE(save_settings(settings, data));
    }
    void TearDown() override { local.reset(); }
};

TEST_F(DataLayerCommands, LocalizeReachesTheZipWithABackup) {
    auto before = commands::data_layers(WorkLock::take(), "base");
    ASSERT_TRUE(before) << before.error().message();
    ASSERT_EQ(before->size(), 1u);
    EXPECT_EQ((*before)[0].source, "game");

    auto copy = commands::layer_localize(WorkLock::take(), "base", "$data/x/a.grle");
    ASSERT_TRUE(copy) << copy.error().message();
    EXPECT_EQ(*copy, "maps/data/a.grle");
    EXPECT_EQ(read_zip_entry(zip, "maps/data/a.grle").value().value(), "A");
    EXPECT_NE(read_zip_entry(zip, "maps/map.i3d").value().value().find("filename=\"data/a.grle\""), std::string::npos);
    auto after = commands::data_layers(WorkLock::take(), "base");
    ASSERT_TRUE(after);
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ((*after)[0].path, "maps/data/a.grle");
    EXPECT_EQ((*after)[0].channels, 2u);

    auto backups = commands::backups_list(WorkLock::take(), "base");
    ASSERT_TRUE(backups);
    ASSERT_EQ(backups->items.size(), 1u);
    EXPECT_EQ(backups->items[0].action, "Copy $data/x/a.grle into the map");

    // Now a map layer: refused, and the history keeps one entry.
    EXPECT_EQ(commands::layer_localize(WorkLock::take(), "base", "$data/x/a.grle").error().message(),
              "$data/x/a.grle is not a base game layer of this map.");
    EXPECT_EQ(commands::backups_list(WorkLock::take(), "base")->items.size(), 1u);
    EXPECT_EQ(commands::data_layers(WorkLock::take(), "gone").error().message(),
              "That map is no longer in the manager.");
}

// Each line of a savegame conversion says in a field whether its file was skipped.
TEST_F(DataLayerCommands, SavegameConversionMarksEachLineDoneOrSkipped) {
    const fs::path copy = tmp.write("save/fruits.gdm", test::make_fruit_layer(1, 5, 5, 5, 3));
    const fs::path gone = tmp / "save/gone.gdm";
    auto lines = commands::convert_savegame_gdms(WorkLock::take(), "base",
                                                 {copy.string(), gone.string(), copy.string()}, {5, 5}, {6, 5});
    ASSERT_TRUE(lines) << lines.error().message();
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_EQ((*lines)[0], (SavegameLine{"Converted " + path_display(copy), "done"}));
    EXPECT_TRUE((*lines)[1].text.starts_with("SKIPPED " + gone.string() + ": ")) << (*lines)[1].text;
    EXPECT_EQ((*lines)[1].status, "skipped");
    EXPECT_EQ((*lines)[2], (SavegameLine{path_display(copy) + " is already in the new layout - skipped.", "done"}));
    EXPECT_EQ(Json(*lines)[1]["status"], "skipped");
    EXPECT_EQ(Json(*lines)[0].dump(), Json({{"text", (*lines)[0].text}, {"status", "done"}}).dump());
}

}  // namespace
}  // namespace vrn
