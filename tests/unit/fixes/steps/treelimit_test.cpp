#include "core/fixes/steps/treelimit.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kModDesc = "<modDesc descVersion=\"92\">\n    <title><en>Map</en></title>\n</modDesc>\n";

struct TreeLimitTest : ::testing::Test {
    test::TempDir dir;
    fs::path mod = dir / "mod";
    fs::path map_xml =
        dir.write("mod/maps/map.xml", "<map width=\"2048\">\n    <filename>maps/map.i3d</filename>\n</map>\n");

    TreeLimitTest() { dir.write("mod/modDesc.xml", kModDesc); }

    Result<TreeLimitResult> raise(std::uint32_t value) {
        auto backup = begin_backup(dir / "backups", mod, "Raise the tree limit");
        EXPECT_TRUE(backup);
        auto result = set_tree_limit(mod, map_xml, *backup, value);
        EXPECT_TRUE(finish_backup(std::move(*backup)));
        return result;
    }
    std::string read(std::string_view rel) const { return dir.read("mod/" + std::string(rel)); }
};

TEST_F(TreeLimitTest, TheLimitReadsAsTheGameReadsIt) {
    struct Case {
        const char* attribute;
        std::uint32_t current;
    };
    const Case cases[] = {{" 12000 ", 12000}, {"+500", 500},        {"0", 1},        {"-5", 8000}, {"many", 8000},
                          {"", 8000},         {"4294967296", 8000}, {"50000", 50000}};
    for (const Case& c : cases) {
        test::write_bytes(map_xml,
                          std::string("<map><deep><treeTypes maxNumTrees=\"") + c.attribute + "\"/></deep></map>");
        const auto info = read_tree_limit(mod, map_xml);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->current, c.current) << c.attribute;
        EXPECT_EQ(info->effective, std::min<std::uint32_t>(c.current, 30000)) << c.attribute;
        EXPECT_FALSE(info->script);
    }
    test::write_bytes(map_xml, "<map/>");
    EXPECT_EQ(read_tree_limit(mod, map_xml)->current, 8000u);
    test::write_bytes(map_xml, "<map>");
    EXPECT_FALSE(read_tree_limit(mod, map_xml));
}

TEST_F(TreeLimitTest, UpToTheGamesCapOnlyTheMapXmlChanges) {
    const auto result = raise(30000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, 30000u);
    EXPECT_FALSE(result->script_added);
    EXPECT_EQ(
        read("maps/map.xml"),
        "<map width=\"2048\">\n    <filename>maps/map.i3d</filename>\n    <treeTypes maxNumTrees=\"30000\"/>\n</map>\n");
    EXPECT_FALSE(fs::exists(mod / "scripts"));
    EXPECT_EQ(read("modDesc.xml"), kModDesc);
    EXPECT_EQ(raise(0)->value, 1u);
    EXPECT_NE(read("maps/map.xml").find("<treeTypes maxNumTrees=\"1\"/>"), std::string::npos);
}

TEST_F(TreeLimitTest, AboveTheCapTheScriptAndItsListingComeWithIt) {
    test::write_bytes(map_xml, "\xEF\xBB\xBF<map><treeTypes maxNumTrees=\"9000\" other=\"x\"/></map>");
    const auto result = raise(2000000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value, 1000000u);
    EXPECT_TRUE(result->script_added);
    EXPECT_EQ(read("maps/map.xml"), "\xEF\xBB\xBF<map><treeTypes maxNumTrees=\"1000000\" other=\"x\"/></map>");
    EXPECT_EQ(read("scripts/vrnTreeLimit.lua"), tree_limit_script());
    EXPECT_EQ(tree_limit_script().size(), 899u);
    EXPECT_NE(read("modDesc.xml").find("<extraSourceFiles>"), std::string::npos);
    const auto info = read_tree_limit(mod, map_xml);
    EXPECT_TRUE(info->script);
    EXPECT_EQ(info->effective, 1000000u);

    // In place already: only the map XML changes.
    const std::string desc = read("modDesc.xml");
    EXPECT_FALSE(raise(40000)->script_added);
    EXPECT_EQ(read("modDesc.xml"), desc);
}

TEST_F(TreeLimitTest, AListingCountsOnlyUnderExtraSourceFiles) {
    dir.write("mod/scripts/vrnTreeLimit.lua", tree_limit_script());
    dir.write("mod/modDesc.xml", "<modDesc><sourceFile filename=\"scripts/vrnTreeLimit.lua\"/></modDesc>");
    EXPECT_FALSE(tree_script_registered(mod));
    dir.write(
        "mod/modDesc.xml",
        "<modDesc><extraSourceFiles><sourceFile filename=\" SCRIPTS\\vrnTreeLimit.LUA \"/></extraSourceFiles></modDesc>");
    EXPECT_TRUE(tree_script_registered(mod));
    fs::remove(mod / "scripts/vrnTreeLimit.lua");
    EXPECT_FALSE(tree_script_registered(mod));
    // The listing is there, the file is not: the file comes back and no second listing is added.
    const auto result = raise(30001);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->script_added);
    const std::string desc = read("modDesc.xml");
    EXPECT_EQ(desc.find("<sourceFile"), desc.rfind("<sourceFile"));
    EXPECT_EQ(read("scripts/vrnTreeLimit.lua"), tree_limit_script());
}

}  // namespace
}  // namespace vrn
