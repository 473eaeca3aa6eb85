/*
 * Checks the repair for a mod icon and map previews that share one picture: the picture is copied
 * under a free name and the previews are pointed at the copy. The decision, the planned step and
 * the application each start from the map folder and the mod's name, so they read the descriptor
 * as it is at that moment. Applying works through an open backup, which can undo both the edit and
 * the new file.
 */
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/fixes/steps/icon_split.hpp"
#include "core/store/backup.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// The mod icon and the previews of maps a and c mean the same picture despite differing in prefix,
// extension and letter case. Map b names another one and must come through untouched.
constexpr std::string_view kSharedDesc =
    "<modDesc>\n"
    "    <iconFilename>$moddir$/Split/icon.dds</iconFilename>\n"
    "    <maps>\n"
    "        <map id=\"a\"><iconFilename>ICON.png</iconFilename></map>\n"
    "        <map id=\"b\"><iconFilename>maps\\other.dds</iconFilename></map>\n"
    "        <map id=\"c\"><title>c</title><iconFilename>$moddir$icon</iconFilename></map>\n"
    "    </maps>\n"
    "</modDesc>\n";

struct FileFix2IconSplitTest : ::testing::Test {
    // Must stay declared before map_dir, which is initialised from it.
    test::TempDir dir;
    fs::path map_dir = dir / "Split";

    FileFix2IconSplitTest() {
        dir.write("Split/modDesc.xml", kSharedDesc);
        dir.write("Split/icon.dds", "dds bytes");
        // Same stem but another extension: this alone makes icon_preview count as taken, so the
        // copy becomes icon_preview_2.
        dir.write("Split/icon_preview.png", "taken");
    }
};

TEST_F(FileFix2IconSplitTest, TheSharedPictureIsCopiedOntoAFreeNameAndOnlyThePreviewsNamingItChange) {
    const auto split = fix_icon_split(map_dir, "Split");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->shared_stem, "icon");
    EXPECT_EQ(split->new_stem, "icon_preview_2");
    const FixPlanStep step = icon_split_step(map_dir, "Split");
    // One item covers the whole split, though two previews change.
    ASSERT_EQ(step.items.size(), 1u);
    EXPECT_EQ(step.items[0].path, "modDesc.xml");
    EXPECT_EQ(step.items[0].note, "the map preview gets its own copy of icon.dds, icon_preview_2.dds");

    auto backup = begin_backup(dir / "backups", map_dir, "fixes");
    ASSERT_TRUE(backup);
    const auto done = apply_icon_split(map_dir, "Split", *backup);
    ASSERT_TRUE(done) << done.error().message();
    // Counts the split as one, not the two references rewritten below.
    EXPECT_EQ(done->done, 1u);
    EXPECT_EQ(done->summary, "the map preview and the mod icon are separate pictures now");
    EXPECT_EQ(dir.read("Split/icon_preview_2.dds"), "dds bytes");
    EXPECT_EQ(dir.read("Split/icon_preview.png"), "taken");
    // Just the stem is swapped. Each reference keeps its own prefix and extension, so ICON.png
    // becomes icon_preview_2.png and $moddir$icon becomes $moddir$icon_preview_2.
    EXPECT_EQ(dir.read("Split/modDesc.xml"),
              "<modDesc>\n"
              "    <iconFilename>$moddir$/Split/icon.dds</iconFilename>\n"
              "    <maps>\n"
              "        <map id=\"a\"><iconFilename>icon_preview_2.png</iconFilename></map>\n"
              "        <map id=\"b\"><iconFilename>maps\\other.dds</iconFilename></map>\n"
              "        <map id=\"c\"><title>c</title><iconFilename>$moddir$icon_preview_2</iconFilename></map>\n"
              "    </maps>\n"
              "</modDesc>\n");
    ASSERT_TRUE(rollback_backup(std::move(*backup)));
    // Rolling back also deletes the copy, a file that didn't exist when the backup began.
    EXPECT_FALSE(fs::exists(map_dir / "icon_preview_2.dds"));
    EXPECT_EQ(dir.read("Split/modDesc.xml"), kSharedDesc);
}

TEST_F(FileFix2IconSplitTest, NothingIsDecidedOrCopiedWhenNoPictureIsSharedOrItIsMissing) {
    const std::string_view separate =
        "<modDesc><iconFilename>icon.dds</iconFilename><maps><map><iconFilename>preview.dds</iconFilename></map></maps></modDesc>";
    const std::string_view missing =
        "<modDesc><iconFilename>gone.dds</iconFilename><maps><map><iconFilename>gone.dds</iconFilename></map></maps></modDesc>";
    // Three ways to have nothing to do: two different pictures, a shared one that isn't on disk,
    // and a descriptor cut off in the middle.
    for (const auto desc : {separate, missing, std::string_view("<modDesc><iconFilename>icon.dds")}) {
        dir.write("Split/modDesc.xml", desc);
        EXPECT_FALSE(fix_icon_split(map_dir, "Split")) << desc;
        EXPECT_TRUE(icon_split_step(map_dir, "Split").items.empty());
        auto backup = begin_backup(dir / "backups", map_dir, "fixes");
        ASSERT_TRUE(backup);
        const auto done = apply_icon_split(map_dir, "Split", *backup);
        // Nothing to split is a success with a count of 0, not an error.
        ASSERT_TRUE(done);
        EXPECT_EQ(done->done, 0u);
        // An empty manifest shows that the descriptor wasn't even saved for a rewrite.
        EXPECT_TRUE(backup->manifest.files.empty());
        EXPECT_FALSE(fs::exists(map_dir / "icon_preview_2.dds"));
        EXPECT_FALSE(fs::exists(map_dir / "gone_preview.dds"));
        // Each round finishes its own backup before the next one begins another on the same map.
        ASSERT_TRUE(rollback_backup(std::move(*backup)));
    }
}

}  // namespace
}  // namespace vrn
