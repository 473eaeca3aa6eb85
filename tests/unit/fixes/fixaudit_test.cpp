/*
 * Checks what an audit of a map records and what later steps decide from it. Each fixture test
 * gets a new map, writes any extra files, audits it, and then speaks of files by their number in
 * that audit, looked up by path. The first tests compare the recorded references, users, scripts
 * and names; later ones ask whether a file may be merged, removed or claimed. A map without its
 * descriptor yields an error instead of an audit.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/fixaudit.hpp"
#include "support/fixes/fix_audit_map.hpp"

namespace vrn {
namespace {

using Kind = ReferenceForm::Kind;

struct FixAuditTest : ::testing::Test {
    test::FixAuditMap map;

    // ASSERT needs a function that returns nothing, so a failed audit is recorded with EXPECT and
    // an empty audit comes back, which lets the test run on.
    FixAudit audited() const {
        auto audit = audit_for_fixes(map.map_dir, map.env);
        EXPECT_TRUE(audit) << audit.error().message();
        return audit ? std::move(*audit) : FixAudit{};
    }
    // The number holds for the audit passed in. An unknown path fails the test but carries on as
    // file 0, so later failures may follow from that first one.
    static std::size_t number(const FixAudit& audit, std::string_view path) {
        const auto file = find_audit_file(audit, path);
        EXPECT_TRUE(file) << path;
        return file.value_or(0);
    }
};

TEST_F(FixAuditTest, RecordsEachReferenceWithItsPlaceFormAndTarget) {
    const FixAudit audit = audited();
    const std::size_t xml = number(audit, "maps/map.xml");
    const std::size_t rock = number(audit, "textures/rock.dds");
    const std::string_view text = test::kFixAuditMapXml;
    const auto at = [&](std::string_view needle, std::size_t from = 0) { return text.find(needle, from); };
    // The list follows the order of the text. rock.png is answered by rock.dds and stands twice,
    // so its second place is searched from one character past the first. map.xml is searched with
    // its opening quote, and the 1 steps over that quote to the value. References that no map file
    // answers, such as textures/missing.dds, are not in the list.
    const std::vector<FileRef> expected = {
        {"map.i3d", {Kind::Relative, {}}, at("map.i3d"), number(audit, "maps/map.i3d")},
        {"$mapdir$/textures/grass.dds",
         {Kind::Prefixed, "$mapdir$/"},
         at("$mapdir$"),
         number(audit, "textures/grass.dds")},
        {"../textures/rock.png", {Kind::Relative, {}}, at("../textures/rock.png"), rock},
        {"../textures/rock.png",
         {Kind::Relative, {}},
         at("../textures/rock.png", at("../textures/rock.png") + 1),
         rock},
        {"map.xml", {Kind::Relative, {}}, at("\"map.xml\"") + 1, xml},
    };
    const auto held = references_held_by(audit, xml);
    EXPECT_EQ(std::vector<FileRef>(held.begin(), held.end()), expected);

    const auto i3d_refs = references_held_by(audit, number(audit, "maps/map.i3d"));
    ASSERT_EQ(i3d_refs.size(), 2u);
    // The i3d lies in maps, but its rock is found from the top of the map; the form records this
    // so that a rewrite can keep it.
    EXPECT_EQ(i3d_refs[1].form.kind, Kind::FromTop);
    EXPECT_EQ(i3d_refs[1].target, rock);

    // Two references from one file count it once; a reference to itself not at all.
    const auto rock_users = referrers_of(audit, rock);
    EXPECT_EQ(std::vector<std::size_t>(rock_users.begin(), rock_users.end()),
              (std::vector<std::size_t>{number(audit, "maps/map.i3d"), xml}));
    const auto xml_users = referrers_of(audit, xml);
    EXPECT_EQ(std::vector<std::size_t>(xml_users.begin(), xml_users.end()),
              std::vector<std::size_t>{number(audit, "modDesc.xml")});
    EXPECT_TRUE(std::ranges::is_sorted(audit.references, {}, [](const auto& entry) { return entry.first; }));
}

TEST_F(FixAuditTest, KeepsScriptsPrefixesUnresolvedNamesAndUnusedFiles) {
    const FixAudit audit = audited();
    ASSERT_EQ(audit.scripts.size(), 1u);
    EXPECT_EQ(audit.scripts[0].path, "scripts/main.lua");
    EXPECT_NE(audit.scripts[0].lower_text.find("textures/decal.dds"), std::string::npos);
    EXPECT_EQ(audit.name_prefixes, std::vector<std::string>{"translations/translation_"});
    // The game's own file is passed over; the missing map file counts by its name alone.
    EXPECT_EQ(audit.unresolved_names, (std::unordered_set<std::string>{"missing.dds"}));
    EXPECT_TRUE(audit.unused.contains("textures/copy.dds"));
    EXPECT_FALSE(audit.unused.contains("textures/grass.dds"));
    // One write time per listed file lets a later step notice a file that was rewritten at the
    // same size.
    EXPECT_EQ(audit.write_times.size(), audit.index.files.size());
}

TEST_F(FixAuditTest, TellsWhyFilesStayAndMayNotBeMerged) {
    map.write("maps/data/infolayer_a.grle", "x");
    map.write("maps/terrain.png", "x");
    map.write("maps/sub.i3d", "<i3D><Files><File fileId=\"1\" filename=\"terrain.png\"/></Files></i3D>");
    map.write("textures/plain.xml", "<a/>");
    const FixAudit audit = audited();
    struct Case {
        std::string_view path;
        std::optional<std::string_view> use;
        std::optional<std::string_view> keep;
    };
    constexpr std::string_view kKind =
        "only textures, sounds, info layers and XML files that name no other file are merged";
    // A script or translation reason fills both answers and goes ahead of the rule on kinds, as
    // translation_en.xml shows. The two can also differ: map.xml has no use reason, yet it names
    // other files and so may not be merged.
    const std::vector<Case> cases = {
        {"textures/decal.dds", "its name appears in the script scripts/main.lua",
         "its name appears in the script scripts/main.lua"},
        {"translations/translation_en.xml", "it is a translation file, found by its name",
         "it is a translation file, found by its name"},
        {"textures/grass.dds", std::nullopt, std::nullopt},
        {"textures/copy.dds", std::nullopt, std::nullopt},
        {"maps/map.xml", std::nullopt, kKind},
        {"maps/map.i3d", std::nullopt, kKind},
        {"modDesc.xml", std::nullopt, kKind},
        {"readme.txt", std::nullopt, kKind},
        {"maps/terrain.png", std::nullopt, "a terrain layer of an i3d: identical now, but painted separately"},
        {"icon.dds", std::nullopt, std::nullopt},
        {"maps/data/infolayer_a.grle", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        const std::size_t file = number(audit, c.path);
        EXPECT_EQ(file_use_reason(audit, file), c.use);
        EXPECT_EQ(duplicate_keep_reason(audit, file), c.keep);
    }
    EXPECT_EQ(find_root_moddesc(audit.index.files), "modDesc.xml");
}

TEST_F(FixAuditTest, FileInUseWithoutAReferenceIsKeptOutOfMerges) {
    // The file audit counts the icon as used; without the descriptor's reference only its name
    // can bring it in.
    FixAudit audit = audited();
    const std::size_t icon = number(audit, "icon.dds");
    // With its reference in place icon.dds may be merged, as the cases above show. Dropping the
    // entry leaves a file that is neither unused nor referenced, and a merge would have no
    // reference to rewrite.
    audit.referrers.erase(icon);
    EXPECT_EQ(duplicate_keep_reason(audit, icon), "in use, but loaded by its name rather than by a reference");
}

TEST_F(FixAuditTest, UnusedFilesAndFoldersAreJudgedByPath) {
    map.write("mods/modDesc.xml", "<modDesc/>");
    const FixAudit audit = audited();
    // The descriptor at the top stays while one in a subfolder can go, and decal.dds stays because
    // a script holds its name.
    EXPECT_FALSE(removable_unused_file(audit, number(audit, "modDesc.xml")));
    EXPECT_FALSE(removable_unused_file(audit, number(audit, "textures/decal.dds")));
    EXPECT_TRUE(removable_unused_file(audit, number(audit, "mods/modDesc.xml")));
    EXPECT_TRUE(path_at_or_under(audit, "deep/a", number(audit, "deep/a/b/c/leaf.dds")));
    // Paths are compared by whole parts: leaf is the start of leaf.dds but not a folder above it.
    // A path counts as being at itself, and case is ignored.
    EXPECT_FALSE(path_at_or_under(audit, "deep/a/b/c/leaf", number(audit, "deep/a/b/c/leaf.dds")));
    EXPECT_TRUE(path_at_or_under(audit, "textures/grass.dds", number(audit, "Textures/Grass.dds")));
}

TEST_F(FixAuditTest, ClaimedFilesAndRemainingUsers) {
    const FixAudit audit = audited();
    const std::size_t rock = number(audit, "textures/rock.dds");
    const std::size_t xml = number(audit, "maps/map.xml");
    const std::size_t i3d = number(audit, "maps/map.i3d");
    FixPlanStep step;
    step.fix_plan_step_files[rock] = {FileFate::Kind::Removed, {}};
    ClaimedFiles claimed;
    claim_files(claimed, step);
    EXPECT_TRUE(is_claimed_path(audit, claimed, "TEXTURES/rock.dds"));
    EXPECT_FALSE(is_claimed_path(audit, claimed, "textures/grass.dds"));
    // rock.dds is used by map.i3d and map.xml. Setting map.xml aside still leaves a user, setting
    // both aside leaves none, and copy.dds has none to begin with.
    EXPECT_EQ(first_remaining_user(audit.referrers, {xml}, {}, rock), rock);
    EXPECT_FALSE(first_remaining_user(audit.referrers, {xml}, {i3d}, rock));
    EXPECT_FALSE(first_remaining_user(audit.referrers, {}, {}, number(audit, "textures/copy.dds")));
}

TEST(FixAuditFailure, AMapWithoutDescriptorIsNotAudited) {
    test::FixAuditMap map;
    std::filesystem::remove(map.map_dir / "modDesc.xml");
    // Called directly, because audited() would count the expected error as a test failure.
    const auto audit = audit_for_fixes(map.map_dir, map.env);
    ASSERT_FALSE(audit);
    EXPECT_EQ(audit.error().message(), "No modDesc.xml in the map folder.");
}

}  // namespace
}  // namespace vrn
