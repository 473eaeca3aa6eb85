/*
 * Runs the closing steps of a sync, which turn the cached document edits, queued writes and queued
 * copies into a list of changed files and, given a backup, into files on disk. Most tests share a
 * fixture that opens a state and plans one fill type; a test then changes the cache and calls
 * finish. The checks compare the result, the files on disk and the backup's records, since a
 * failed or unapplied sync must leave the map as it was. The last test goes through
 * sync_pack_to_map instead, from pack to result in one call.
 */
#include "core/content/sync/sync.hpp"

#include <gtest/gtest.h>

#include "core/store/backup.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/content/saved_packs.hpp"
#include "support/content/sync_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// Keeps the order of the manifest, so a test can check the order in which files were recorded.
std::vector<std::string> recorded_paths(const Backup& backup) {
    std::vector<std::string> paths;
    for (const FileRec& rec : backup.manifest.files) paths.push_back(rec.path);
    return paths;
}

// A generated target map, a pack with one new fill type, and the sync's state after its plan, so
// that a test can change documents in the cache before the closing steps run.
class SyncClosingTest : public ::testing::Test {
protected:
    test::TempDir tmp;
    fs::path target = tmp / "mods/FS25_Target";
    fs::path pack_dir = tmp / "library/FS25_Source";
    Pack pack = test::saved_pack("FS25_Source", "Source crops", {test::plain_item("fill", "FLOUR")});
    MapFiles files;
    std::optional<SyncState> state;
    std::optional<SyncPlan> plan;

    // The map has to be on disk before its files are located, and files has to be set before the
    // state is opened from it.
    void SetUp() override {
        test::write_content_map(target, test::sync_target_map());
        files = test::locate_content_map(target).files;
        open_and_plan();
    }

    // Starts over with a new state, so cached edits and queued writes of an earlier round are
    // gone. The old plan is dropped before the state it was made from is replaced. A failed
    // assertion here returns from this helper alone, not from the test that called it.
    void open_and_plan(std::size_t expected_added = 1) {
        plan.reset();
        state.emplace(open_sync_state(files, pack, pack_dir, std::nullopt).value());
        plan.emplace(plan_sync(*state, std::vector<std::string>{"fill:FLOUR"}).value());
        ASSERT_EQ(plan->add.size(), expected_added);
    }

    // The document's text from the cache with `from` replaced by `to`.
    void edit_doc(std::string_view rel, std::string_view from, std::string_view to) {
        // Changes the first match only, and only in the cache: the file on disk keeps its text
        // until finish runs with a backup.
        const fs::path path = target / rel;
        std::string text = doc_text(state->cache, path).value();
        const auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << rel;
        text.replace(at, from.size(), to);
        put_doc(state->cache, path, std::move(text));
    }

    // Moves the plan out, so a test that finishes twice has to call open_and_plan in between. A
    // null backup gives the result without writing to the map.
    Result<SyncResult> finish(Backup* backup) { return finish_sync(*state, std::move(*plan), {}, backup); }

    Result<Backup> open_backup() { return begin_backup(tmp / "backups", target, "Add content from Source crops"); }
};

TEST_F(SyncClosingTest, ChangedFilesAreTheChangedDocumentsInPathOrderThenRewrittenFiles) {
    const std::string fill_types = doc_text(state->cache, target / "maps/config/fillTypes.xml").value();
    put_doc(state->cache, target / "maps/config/fillTypes.xml", fill_types);  // put back as read: unchanged
    put_doc(state->cache, target / "maps-old/extra.xml", "<extra/>");
    edit_doc("maps/map.xml", "</map>", "<extra/></map>");
    put_doc(state->cache, target / "maps/config/new.xml", "<new/>");
    // This file does not exist in the map yet, so it is absent from the expected list, as is the
    // copied picture below. The layer file queued next does exist and is listed as rewritten.
    state->cache.writes.push_back({target / "maps/synced/source/new.xml", "<fresh/>"});
    state->cache.writes.push_back({target / test::kSyncLayerGdm, "bytes"});
    state->cache.copies.push_back({pack_dir / "files/a.png", target / "maps/synced/source/a.png"});

    const SyncResult result = finish(nullptr).value();
    // Component order puts "maps/..." before "maps-old/...", though '-' sorts before '/' byte-wise.
    const std::vector<std::string> expected = {"maps/config/new.xml", "maps/map.xml", "maps-old/extra.xml",
                                               std::string(test::kSyncLayerGdm)};
    EXPECT_EQ(result.changed_files, expected);
    // None of the edits above touched the i3d, so the flag stays false although other documents
    // changed.
    EXPECT_FALSE(result.i3d_changed);
    EXPECT_EQ(result.map, "Target Map");
    EXPECT_EQ(result.pack, "Source crops");
    EXPECT_EQ(result.added, 1u);

    // The first finish used up the plan, and the new state also drops the earlier edits, so the
    // i3d edit is the one change left to set the flag.
    open_and_plan();
    edit_doc("maps/map.i3d", "<Files>", "<Files><File fileId=\"900\" filename=\"x.xml\"/>");
    EXPECT_TRUE(finish(nullptr).value().i3d_changed);
}

TEST_F(SyncClosingTest, APlanOrASyncThatAddsNothingWritesAndRecordsNothing) {
    const std::string map_xml = tmp.read("mods/FS25_Target/maps/map.xml");
    {
        // The edit gives the sync something it could write, so an unchanged file at the end proves
        // that nothing was written. Without a backup the change is still reported but not applied.
        edit_doc("maps/map.xml", "</map>", "<extra/></map>");
        const SyncResult result = finish(nullptr).value();
        EXPECT_FALSE(result.applied);
        EXPECT_EQ(result.changed_files, std::vector<std::string>{"maps/map.xml"});
    }
    {
        // Now a backup is given and a document is changed, yet with no added items the sync must
        // still neither write nor record.
        pack.source = target.string();  // synced back into its own map: nothing is added
        open_and_plan(0);
        edit_doc("maps/map.xml", "</map>", "<extra/></map>");
        auto backup = open_backup().value();
        const SyncResult result = finish(&backup).value();
        EXPECT_FALSE(result.applied);
        EXPECT_EQ(result.added, 0u);
        EXPECT_TRUE(backup.manifest.files.empty());
        // An empty backup must also roll back without an error. The call takes the backup over, so
        // its manifest is checked first.
        EXPECT_TRUE(rollback_backup(std::move(backup)));
    }
    EXPECT_EQ(tmp.read("mods/FS25_Target/maps/map.xml"), map_xml);
}

// The first case leaves elements unclosed; the second has an XML declaration but no root element.
// Both errors have to name the document by its path within the map.
TEST_F(SyncClosingTest, ADocumentThatNoLongerParsesFailsTheSyncBeforeAnythingIsWritten) {
    struct Case {
        const char* rel;
        std::string text;
        std::string error_start;
    };
    const Case cases[] = {
        {"modDesc.xml", "<modDesc><maps>", "XML: modDesc.xml: "},
        {"maps/map.xml", "<?xml version=\"1.0\"?>\n", "XML: maps/map.xml: "},
    };
    const std::string map_xml = tmp.read("mods/FS25_Target/maps/map.xml");
    for (const Case& c : cases) {
        open_and_plan();
        // In the modDesc.xml case this edit stays valid and waiting, so finding map.xml unchanged
        // afterwards shows that the parse check comes before the first write. In the map.xml case
        // the next line replaces it.
        edit_doc("maps/map.xml", "</map>", "<extra/></map>");
        put_doc(state->cache, target / c.rel, c.text);
        auto backup = open_backup().value();
        auto result = finish(&backup);
        ASSERT_FALSE(result) << c.rel;
        EXPECT_TRUE(result.error().message().starts_with(c.error_start)) << result.error().message();
        EXPECT_TRUE(backup.manifest.files.empty()) << c.rel;
        EXPECT_EQ(tmp.read("mods/FS25_Target/maps/map.xml"), map_xml) << c.rel;
        EXPECT_TRUE(rollback_backup(std::move(backup)));
    }
}

TEST_F(SyncClosingTest, AWriteOutsideTheMapFolderIsRefusedBeforeAnythingIsWritten) {
    const std::string map_xml = tmp.read("mods/FS25_Target/maps/map.xml");
    edit_doc("maps/map.xml", "</map>", "<extra/></map>");
    // Starts with the map folder's own path, but the two parent steps lead from
    // mods/FS25_Target/maps up to mods, giving mods/elsewhere.png. Comparing path beginnings as
    // text would let it through; the dots have to be resolved first.
    state->cache.copies.push_back({pack_dir / "files/a.png", target / "maps/../../elsewhere.png"});
    auto backup = open_backup().value();
    auto result = finish(&backup);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("outside the map folder"), std::string::npos) << result.error().message();
    // The valid edit of map.xml must be held back too: one refused target stops the whole sync,
    // not just its own copy.
    EXPECT_EQ(tmp.read("mods/FS25_Target/maps/map.xml"), map_xml);
    EXPECT_FALSE(fs::exists(tmp / "mods/elsewhere.png"));
    EXPECT_TRUE(rollback_backup(std::move(backup)));
}

TEST_F(SyncClosingTest, AnAppliedSyncWritesEachFileThroughTheBackupWhichPutsThemBack) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string map_xml = bom + tmp.read("mods/FS25_Target/maps/map.xml");
    // Gives the file on disk a UTF-8 byte-order mark, which the edit below does not mention, so
    // the mark has to survive the trip through the cache.
    test::write_bytes(target / "maps/map.xml", map_xml);
    const std::string gdm = tmp.read("mods/FS25_Target/" + std::string(test::kSyncLayerGdm));
    test::write_bytes(pack_dir / "files/a.png", "picture");
    // SetUp planned before the mark was added, so the state is opened again to work from the files
    // as they are now.
    open_and_plan();

    edit_doc("maps/map.xml", "</map>", "<extra/></map>");
    state->cache.writes.push_back({target / test::kSyncLayerGdm, "widened"});
    state->cache.copies.push_back({pack_dir / "files/a.png", target / "maps/synced/source/a.png"});
    auto backup = open_backup().value();
    const SyncResult result = finish(&backup).value();

    EXPECT_TRUE(result.applied);
    const std::string written = tmp.read("mods/FS25_Target/maps/map.xml");
    EXPECT_TRUE(written.starts_with(bom)) << "the byte-order mark is kept";
    EXPECT_NE(written.find("<extra/></map>"), std::string::npos);
    EXPECT_EQ(tmp.read("mods/FS25_Target/" + std::string(test::kSyncLayerGdm)), "widened");
    EXPECT_EQ(tmp.read("mods/FS25_Target/maps/synced/source/a.png"), "picture");
    // Files are recorded as they are written: documents first, then queued writes, then copies.
    const std::vector<std::string> recorded = {"maps/map.xml", std::string(test::kSyncLayerGdm),
                                               "maps/synced/source/a.png"};
    EXPECT_EQ(recorded_paths(backup), recorded);
    // The picture was not there before, so there are no old bytes to put back and rollback has to
    // delete it.
    EXPECT_FALSE(backup.manifest.files.back().existed);

    ASSERT_TRUE(rollback_backup(std::move(backup)));
    // Compared with the text that includes the mark, so the rollback has to restore the file byte
    // for byte.
    EXPECT_EQ(tmp.read("mods/FS25_Target/maps/map.xml"), map_xml);
    EXPECT_EQ(tmp.read("mods/FS25_Target/" + std::string(test::kSyncLayerGdm)), gdm);
    EXPECT_FALSE(fs::exists(target / "maps/synced/source/a.png"));
}

TEST(SyncPackToMap, AWideningPlanReportsTheLayerFilesAndTheI3dAsChanged) {
    test::TempDir tmp;
    const fs::path target = tmp / "mods/FS25_Target";
    test::write_content_map(target, test::sync_target_map(4, 14));
    const MapFiles files = test::locate_content_map(target).files;
    const std::string i3d = tmp.read("mods/FS25_Target/maps/map.i3d");
    Pack pack = test::saved_pack("FS25_Source", "Source crops",
                                 {test::crop_item("a"), test::crop_item("b"), test::crop_item("c")});
    for (Item& crop : pack.items) crop.foliage->fruit = false;  // no fruit type lines: only the layer changes
    test::write_pack_files(tmp / "library/FS25_Source", pack);
    const SyncResult result = sync_pack_to_map(files, nullptr, pack, tmp / "library/FS25_Source",
                                               std::vector<std::string>{"crop:a", "crop:b", "crop:c"}, std::nullopt)
                                  .value();
    // All three crops count as added, and making room for them is what sets expand_foliage below.
    EXPECT_EQ(result.added, 3u);
    ASSERT_TRUE(result.expand_foliage);
    EXPECT_TRUE(result.i3d_changed);
    // The i3d is a changed document and comes first; the layer file is rewritten as bytes and
    // follows.
    EXPECT_EQ(result.changed_files, (std::vector<std::string>{"maps/map.i3d", std::string(test::kSyncLayerGdm)}));
    EXPECT_FALSE(result.applied);
    // The i3d is reported as changed but keeps its old text on disk, because this sync was not
    // applied.
    EXPECT_EQ(tmp.read("mods/FS25_Target/maps/map.i3d"), i3d);
}

}  // namespace
}  // namespace vrn
