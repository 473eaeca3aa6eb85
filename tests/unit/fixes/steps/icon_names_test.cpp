/*
 * Checks how shop icons and the mod's own icon get names that follow the naming rules. Two pure
 * functions work out the names; the step builders combine them with an audit of the map into items
 * to rename, skipped files with a reason, and a file plan keyed by file number. An audit shows the
 * map as it was when taken, so files are written before it is made. One test also carries a plan
 * out and looks at the files and references that result.
 */
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/icon_names.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixremove.hpp"
#include "core/store/backup.hpp"
#include "support/fixes/fix_audit_map.hpp"

namespace vrn {
namespace {

using test::Notes;
using test::notes_of;

namespace fs = std::filesystem;
using F = FileFate::Kind;
using IconNames = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kShopXml =
    "<storeItem>\n"
    "    <image a=\"storeShed.dds\" b=\"icons/Store-Barn.dds\" c=\"tractor.PNG\" d=\"store_ok.dds\" e=\"decal.dds\"/>\n"
    "</storeItem>\n";

// Store-Barn.dds gets a neighbour that already has its corrected name, so that its rename is
// blocked. The base map brings further files the tests lean on, among them icon.dds, the
// descriptor and a script that mentions the decal.
struct FileFix2IconsTest : ::testing::Test {
    test::FixAuditMap map;

    FileFix2IconsTest() {
        map.write("shop/shop.xml", kShopXml);
        for (const auto* icon : {"shop/storeShed.dds", "shop/icons/Store-Barn.dds", "shop/icons/store_Barn.dds",
                                 "shop/tractor.PNG", "shop/store_ok.dds", "shop/decal.dds"})
            map.write(icon, "icon");
    }
    // Takes a new audit on each call, so a test that goes on writing files must call it again to
    // see them.
    FixAudit audit() const { return map.audit(); }
};

TEST(FileFix2IconNamesTest, ShopIconAndModNamePartsFollowTheNamingRules) {
    // No value means the name can stay. A leading "store" or "Store", with a hyphen if there is
    // one, is replaced by "store_", while "STORE_" isn't recognised and gets the prefix in front:
    // store_STORE_tractor.dds. A name without an extension gains .dds, and an existing extension
    // keeps its case.
    const std::vector<std::pair<std::string_view, std::optional<std::string>>> shop{
        {"storeTractor.dds", "store_Tractor.dds"},
        {"Store-Tractor.dds", "store_Tractor.dds"},
        {"store_tractor.dds", std::nullopt},
        {"STORE_tractor.dds", "store_STORE_tractor.dds"},
        {"store.dds", std::nullopt},
        {"store__.dds", std::nullopt},
        {"tractor", "store_tractor.dds"},
        {"tractor.PNG", "store_tractor.PNG"}};
    for (const auto& [name, expected] : shop) EXPECT_EQ(store_icon_name(name), expected) << name;
    // The FS25_ prefix goes in either case and .zip endings go even when doubled. A name that is
    // nothing but the prefix stays whole, since an empty part would be left otherwise.
    const std::vector<std::pair<std::string_view, std::string_view>> mods{{"FS25_HillValley", "HillValley"},
                                                                          {"fs25_Lake.zip", "Lake"},
                                                                          {"FS25_", "FS25_"},
                                                                          {"Kartäusergut", "Kartäusergut"},
                                                                          {"a.zip.zip", "a"}};
    for (const auto& [name, expected] : mods) EXPECT_EQ(mod_icon_name_part(name), expected) << name;
}

TEST_F(FileFix2IconsTest, ShopIconsGetTheirNewNamesOnceAndBlockedOnesAreNoted) {
    const FixAudit a = audit();
    // References match files regardless of case and slash direction: icons\store-barn.dds finds
    // Store-Barn.dds, and StoreShed.dds is the same file as storeShed.dds, so it is planned once.
    // store_ok.dds is right already and gives no note; neither does the entry for unlisted.xml.
    const IconNames findings{{"shop/shop.xml", "storeShed.dds"}, {"shop/shop.xml", "icons\\store-barn.dds"},
                             {"shop/shop.xml", "tractor.PNG"},   {"shop/shop.xml", "store_ok.dds"},
                             {"shop/shop.xml", "StoreShed.dds"}, {"shop/shop.xml", "gone.dds"},
                             {"shop/shop.xml", "decal.dds"},     {"unlisted.xml", "storeShed.dds"}};
    const FixPlanStep step = fix_store_icons(a, findings, {});
    EXPECT_EQ(step.id, "store_icons");
    EXPECT_EQ(notes_of(step.items),
              (Notes{{"shop/storeShed.dds", "shop/store_Shed.dds"}, {"shop/tractor.PNG", "shop/store_tractor.PNG"}}));
    // A file named in a script stays put, because the rename would leave the script pointing at
    // the old name. A finding whose reference has gone is noted against the XML file, not against
    // the icon.
    EXPECT_EQ(notes_of(step.skipped),
              (Notes{{"shop/icons/Store-Barn.dds", "there is a shop/icons/store_Barn.dds already"},
                     {"shop/shop.xml", "gone.dds is not referenced from it any more"},
                     {"shop/decal.dds", "its name appears in the script scripts/main.lua"}}));
    // The plan holds just the two renames; skipped icons must not get an entry, or they would be
    // moved after all.
    EXPECT_EQ(step.fix_plan_step_files,
              (FilePlan{{test::file_number(a, "shop/storeShed.dds"), {F::Moved, "shop/store_Shed.dds"}},
                        {test::file_number(a, "shop/tractor.PNG"), {F::Moved, "shop/store_tractor.PNG"}}}));
    // Files whose numbers are in the third argument are left alone: the first finding alone, which
    // gave an item above, gives none now.
    EXPECT_TRUE(fix_store_icons(a, IconNames{findings[0]}, {test::file_number(a, "shop/storeShed.dds")}).items.empty());
}

TEST_F(FileFix2IconsTest, TheModIconIsRenamedAfterTheModAndTheRenameCarriedOut) {
    map.write("textures/icon_FixMap.dds", "other");  // a taken name elsewhere does not matter
    const FixAudit a = audit();
    const FixPlanStep step = fix_icon_name(a, {});
    EXPECT_EQ(step.id, "icon_name");
    // The new name is built from the mod's name, here FixMap, and the note counts the references
    // that have to change with it.
    EXPECT_EQ(notes_of(step.items), (Notes{{"icon.dds", "icon_FixMap.dds · 1 reference"}}));
    EXPECT_TRUE(fix_icon_name(a, {test::file_number(a, "icon.dds")}).items.empty());

    const auto done = map.carry_out(a, step);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(map.read("icon_FixMap.dds"), "icon");
    // The descriptor has to follow the file, or the mod would point at an icon that no longer
    // exists.
    EXPECT_NE(map.read("modDesc.xml").find("<iconFilename>icon_FixMap.dds</iconFilename>"), std::string::npos);
    EXPECT_FALSE(fs::exists(map.map_dir / "icon.dds"));
}

TEST_F(FileFix2IconsTest, TheModIconStaysWhenItsNewNameIsTakenOrItIsNamedRightOrTheDescriptorIsBroken) {
    map.write("icon_FixMap.dds", "taken");
    // Here the wanted name is taken in the icon's own folder, which does block the rename.
    EXPECT_EQ(notes_of(fix_icon_name(audit(), {}).skipped),
              (Notes{{"icon.dds", "there is a icon_FixMap.dds already"}}));
    map.write("modDesc.xml", "<modDesc><iconFilename>icon.dds</iconFilename>");
    if (const auto broken_audit = audit_for_fixes(map.map_dir, map.env)) {  // the file audit may refuse it first
        // If the audit does accept the map, a descriptor that can't be parsed has to give a wholly
        // empty step, without even a skipped note.
        const FixPlanStep broken = fix_icon_name(*broken_audit, {});
        EXPECT_TRUE(broken.items.empty() && broken.skipped.empty() && broken.fix_plan_step_files.empty());
    }
    map.write("Icon_Lake.dds", "icon");
    // The icon_ prefix is enough, in other letter case too: "Lake" isn't the mod's name, and still
    // no rename is planned.
    map.write("modDesc.xml", "<modDesc><iconFilename>Icon_Lake.dds</iconFilename></modDesc>");
    EXPECT_TRUE(fix_icon_name(audit(), {}).items.empty());
}

TEST_F(FileFix2IconsTest, TheModIconKeepsItsFolderAndItsExtensionInLowerCase) {
    map.write("textures/logo.PNG", "logo");
    map.write("modDesc.xml", "<modDesc><iconFilename>textures/logo.PNG</iconFilename></modDesc>");
    // Shop icons keep PNG as written, but the mod icon's extension is lowered. The folder part
    // stays in front of the new name.
    EXPECT_EQ(notes_of(fix_icon_name(audit(), {}).items),
              (Notes{{"textures/logo.PNG", "textures/icon_FixMap.png · 1 reference"}}));
}

}  // namespace
}  // namespace vrn
