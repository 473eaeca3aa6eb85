// Finding, describing and showing single files of a map named by page paths: everything outside
// the map's work folder is refused (absolute paths, "..", links leading out), folders and links
// are not files, and the gone check never looks outside the work folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/fixes/fileactions.hpp"
#include "core/base/fileops.hpp"
#include "core/store/backup.hpp"
#include "support/system/links.hpp"
#include "support/maps/map_tree.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
namespace fs = std::filesystem;

namespace {

// A map folder "map" with a few files, a file beside it ("outside.txt") and links leading out
// of the map and within it.
class MapFileActions : public ::testing::Test {
protected:
    test::TempDir tmp;
    fs::path work = tmp / "map";

    void SetUp() override {
        test::write_tree(work, {{"modDesc.xml", "<modDesc/>"},
                                {"maps/map.xml", "<map/>"},
                                {"maps/textures/grass.dds", "not a picture"},
                                {"sub/modDesc.xml", "<modDesc/>"}});
        test::write_tree(tmp.path(), {{"outside.txt", "secret"}, {"outdir/x.dds", "x"}});
        VRN_LINK_OR_SKIP(tmp / "outside.txt", work / "maps/out.txt");
        VRN_LINK_OR_SKIP(tmp / "outdir", work / "maps/outdir");
        VRN_LINK_OR_SKIP(work / "maps/map.xml", work / "maps/inside.xml");
    }

    std::string error_of(std::string_view path) {
        auto found = map_file_path(work, path);
        return found ? std::string("found ") + found->string() : found.error().message();
    }
};

TEST_F(MapFileActions, MapFilePathFindsFilesOfTheMapOnly) {
    const std::string only = "Only files of the map can be opened from here.";
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::string outside_abs = (tmp / "outside.txt").string();
    const std::vector<Case> cases = {
        {outside_abs, only},                       // absolute, though it exists
        {(work / "maps/map.xml").string(), only},  // absolute, even inside the map
        {"../outside.txt", only},                  // climbs out
        {"maps/../../outside.txt", only},          // climbs out half way
        {"maps\\..\\..\\outside.txt", only},       // with Windows separators
        {"C:/Windows/win.ini", only},              // a drive letter
        {"maps/out.txt", only},                    // a link to a file outside
        {"maps/outdir/x.dds", only},               // through a link to a folder outside
        {"maps", only},                            // a folder of the map
        {"", only},                                // the work folder itself
        {"maps/nothing.dds", "maps/nothing.dds is not there any more."},
        {"Maps/Map.XML", "Maps/Map.XML is not there any more."},  // this disk tells letter case apart
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.path), c.expected) << c.path;

    const fs::path real_map = fs::canonical(work / "maps/map.xml");
    EXPECT_EQ(map_file_path(work, "maps/map.xml").value(), real_map);
    EXPECT_EQ(map_file_path(work, "./maps/textures/../map.xml").value(), real_map);
    // A link that stays inside the map names the file it leads to.
    EXPECT_EQ(map_file_path(work, "maps/inside.xml").value(), real_map);
}

TEST_F(MapFileActions, TheMapsOwnDescriptorIsNeverRemovable) {
    for (std::string path :
         {"modDesc.xml", "/MODDESC.XML", "modDesc.xml/", "\\modDesc.xml", "./modDesc.xml", "maps/../modDesc.xml"}) {
        auto rels = removable_map_files(work, {"maps/map.xml", path});
        ASSERT_FALSE(rels) << path;
        EXPECT_EQ(rels.error().message(), "The map's own modDesc.xml cannot be removed.") << path;
    }
    auto rels = removable_map_files(work, {"sub/modDesc.xml", "./maps//map.xml", "maps/inside.xml"});
    ASSERT_TRUE(rels) << rels.error().message();
    EXPECT_EQ(*rels, (std::vector<std::string>{"sub/modDesc.xml", "maps/map.xml", "maps/map.xml"}));

    // One bad path refuses the whole list.
    auto bad = removable_map_files(work, {"maps/map.xml", "../outside.txt"});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "Only files of the map can be opened from here.");
}

TEST_F(MapFileActions, GonePathsAreListedAsGivenWithoutLookingOutsideTheMap) {
    const std::string outside_abs = (tmp / "outside.txt").string();
    const std::vector<std::string> asked = {
        "maps/map.xml",              // there
        "maps",                      // a folder
        "maps/nothing.dds",          // missing
        outside_abs,                 // a file, but not one of the map
        "../outside.txt",            // the same, by climbing
        "maps/out.txt",              // a link out of the map
        "maps/outdir/x.dds",         // through a linked folder
        "./maps/textures/grass.dds"  // there, spelled another way
    };
    EXPECT_EQ(map_files_gone_in(work, asked),
              (std::vector<std::string>{"maps", "maps/nothing.dds", outside_abs, "../outside.txt", "maps/out.txt",
                                        "maps/outdir/x.dds"}));
    EXPECT_TRUE(map_files_gone_in(work, {}).empty());
}

TEST_F(MapFileActions, ViewRendersPicturesAndNamesWhatItCannotShow) {
    const std::string png = test::make_png(2048, 1024, {10, 20, 30, 255});
    test::write_tree(work, {{"maps/big.PNG", png}, {"maps/pic.tga", "tga bytes"}});

    auto picture = view_map_file(work, "maps/big.PNG");
    ASSERT_TRUE(picture) << picture.error().message();
    EXPECT_EQ(picture->size, png.size());
    ASSERT_TRUE(picture->picture);
    EXPECT_EQ(picture->picture->width, 2048u);
    EXPECT_EQ(picture->picture->height, 1024u);
    EXPECT_FALSE(picture->problem);

    auto broken = view_map_file(work, "maps/textures/grass.dds");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->size, 13u);
    EXPECT_FALSE(broken->picture);
    ASSERT_TRUE(broken->problem);
    EXPECT_NE(broken->problem->find("grass.dds"), std::string::npos) << *broken->problem;

    auto other = view_map_file(work, "maps/pic.tga");
    ASSERT_TRUE(other);
    nlohmann::ordered_json json;
    to_json(json, *other);
    EXPECT_EQ(json.dump(), R"({"size":9,"picture":null,"problem":null})");

    EXPECT_EQ(view_map_file(work, "../outside.txt").error().message(),
              "Only files of the map can be opened from here.");
    EXPECT_EQ(view_map_file(work, "maps/gone.png").error().message(), "maps/gone.png is not there any more.");
}

TEST_F(MapFileActions, RevealShowsFilesAndFoldersOfTheMapOrTheMapItself) {
    const fs::path zip = tmp.write("mods/Map.zip", "PK");
    const fs::path real_work = fs::canonical(work);
    EXPECT_EQ(reveal_target(work, zip, "maps").value(), real_work / "maps");
    EXPECT_EQ(reveal_target(work, zip, (work / "maps/map.xml").string()).value(), real_work / "maps/map.xml");
    EXPECT_EQ(reveal_target(work, zip, zip.string()).value(), fs::canonical(zip));

    const std::string only = "Only files of the map can be shown from here.";
    EXPECT_EQ(reveal_target(work, zip, "../outside.txt").error().message(), only);
    EXPECT_EQ(reveal_target(work, zip, "maps/out.txt").error().message(), only);
    EXPECT_EQ(reveal_target(work, zip, (tmp / "mods").string()).error().message(), only);
    EXPECT_EQ(reveal_target(work, zip, "maps/gone.xml").error().message(), "maps/gone.xml is not there any more.");
    // A map path that is gone allows nothing of its own.
    EXPECT_EQ(reveal_target(work, tmp / "mods/Gone.zip", zip.string()).error().message(), only);
}

TEST_F(MapFileActions, DeletionsWaitUntilEveryFileIsInTheBackup) {
    auto backup = begin_backup(tmp / "backups", work, "Remove 2 files");
    ASSERT_TRUE(backup) << backup.error().message();
    std::vector<fs::path> removed;
    FileOps ops = real_file_ops();
    ops.copy_file = [](const fs::path& from, const fs::path& to) -> std::error_code {
        if (from.filename() == "grass.dds") return std::make_error_code(std::errc::io_error);
        return real_file_ops().copy_file(from, to);
    };
    ops.remove = [&removed](const fs::path& path) -> std::error_code {
        removed.push_back(path);
        return real_file_ops().remove(path);
    };
    {
        ScopedFileOps scoped(std::move(ops));
        auto deleted = delete_map_files(*backup, work, {"maps/map.xml", "maps/textures/grass.dds"});
        ASSERT_FALSE(deleted);
        EXPECT_NE(deleted.error().message().find("grass.dds: "), std::string::npos) << deleted.error().message();
    }
    for (const fs::path& path : removed)
        EXPECT_NE(path, work / "maps/map.xml") << "deleted before the backup was whole";
    EXPECT_TRUE(fs::exists(work / "maps/map.xml"));
    EXPECT_TRUE(rollback_backup(std::move(*backup)));
}

}  // namespace
