/*
 * Runs lists of editor jobs with a callback in place of the editor process, and checks how scenes
 * are split into batches, what stays in the backup and what is reported per scene. The fixture
 * builds a map, an editor and a settings folder on disk; its maps and strings tell the callback
 * what to write, fail or leave undone, looked up by scene file name. The callback records the
 * batches it was given, which the tests then compare. The last test covers the rewriting of the
 * recent files list without a run.
 */
#include "core/editor/automation/jobs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/store/backup.hpp"
#include "support/app/appdata.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;
using test::TempDir;
using test::write_bytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The two old entries must be gone from a batch's copy of this text, while the file in the
// settings folder keeps these exact bytes.
constexpr std::string_view editor_xml =
    "<?xml version=\"1.0\"?>\n<editor>\n  <file_recent files=\"C:/old/one.i3d;C:/old/two.i3d\" />\n</editor>\n";

// What the stand-in editor process saw of one batch.
struct Batch {
    std::vector<std::string> scenes;  // file names
    // Position of the batch's first scene in the whole run, for example 9 for the second batch of
    // 20 scenes.
    std::size_t first = 0;
    // True when the driver was handed a configuration file, which is how a batch of several scenes
    // gets its recent files list.
    bool config = false;
    bool link_installed = false;  // the user script and the job marker were there
};

// A map folder, an editor whose settings folder lies in LOCALAPPDATA, an open backup, and an
// editor process that does what the test tells it per scene.
class EditorJobsTest : public ::testing::Test {
protected:
    // The paths are built from dir_, and appdata_ from local_, so the members must stay declared
    // in this order. The settings folder has to exist before a run, because a run without it ends
    // in an error. The job is started here so that the tests can read its live text.
    EditorJobsTest()
        : local_(dir_ / "local"),
          map_(dir_ / "map"),
          exe_(dir_ / "GIANTS Editor 10.0.3" / "editor.exe"),
          settings_(dir_ / "local" / "GIANTS Editor 64bit 10.0.3"),
          scratch_(dir_ / "data" / "editor"),
          appdata_(local_) {
        write_bytes(exe_, "MZ");
        write_bytes(settings_ / "editor.xml", editor_xml);
        fs::create_directories(map_);
        job_start("Saving in GIANTS Editor");
    }
    ~EditorJobsTest() override { job_close(); }

    // The default text names no shapes file, so such a scene never causes another one to be saved
    // first.
    fs::path scene(std::string_view name, std::string_view text = "<i3D/>") {
        const fs::path path = map_ / name;
        write_bytes(path, text);
        return path;
    }

    Backup open_backup() {
        auto backup = begin_backup(dir_ / "backups", map_, "Save in GIANTS Editor");
        // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(backup.has_value());
        return std::move(*backup);
    }

    // Saves each scene of the batch: writes what `writes` holds for its file name (path -> bytes),
    // and reports done, unless `outcome_of` says otherwise for the scene.
    EditorDriver process() {
        // The returned number counts the scenes that got an outcome, counted from the start of the
        // batch. The scenes after it keep their pending state, and the next editor starts at the
        // first of them. A failed scene counts as handled too.
        return {[this](const EditorProcessContext& context, std::span<const EditorJob> jobs, std::size_t first,
                       const std::optional<fs::path>& config, std::span<EditorJobOutcome> outcomes) {
                    Batch batch{{},
                                first,
                                config.has_value(),
                                fs::exists(settings_ / "scripts" / "zzVrnMapManagerCacheRefresh.lua") &&
                                    read_bytes(context.markers.job) == "1"};
                    for (const EditorJob& job : jobs) batch.scenes.push_back(job.i3d.filename().string());
                    batches_.push_back(batch);
                    // The text is copied now because the scratch folder is empty again after the
                    // run.
                    if (config) configs_.push_back(read_bytes(*config));
                    std::size_t handled = 0;
                    for (std::size_t k = 0; k < jobs.size(); ++k) {
                        const std::string name = jobs[k].i3d.filename().string();
                        // The flag is raised as if the user pressed stop during this scene. The
                        // loop then ends before the scene is written, so it has no outcome of its
                        // own.
                        if (stop_at_ == name) job_cancel_flag = true;
                        if (stop_at_ == name || leave_pending_ == name) break;
                        // Looking up a scene without an entry creates an empty list, so nothing is
                        // written for it. The writes come before the failure check: a scene can
                        // change files and still fail.
                        for (const auto& [path, bytes] : writes_[name]) rewrite(path, bytes);
                        if (auto failure = failures_.find(name); failure != failures_.end())
                            outcomes[k].state = CoreError::msg(failure->second);
                        else
                            outcomes[k].state = EditorRunReport{{}, 3, {"Save confirmed by the editor script."}};
                        ++handled;
                    }
                    return handled;
                },
                {}};
    }

    // Writes the file as the editor does, a moment later than anything before: file times can be
    // coarser than the time a test takes.
    static void rewrite(const fs::path& path, std::string_view bytes) {
        write_bytes(path, bytes);
        fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(2));
    }

    // Names are shown relative to the map folder, which is why the reports below say "map.i3d" and
    // not a full path. The 60 second limit plays no part, since the callback does not wait.
    Result<EditorJobResults> run(const std::vector<EditorJob>& jobs, Backup& backup) {
        const DisplayName name = [this](const fs::path& p) { return rel_path(map_, p); };
        return run_editor_jobs(jobs, name, backup, exe_, scratch_, std::chrono::seconds(60), process());
    }

    // Declared first, so it exists before the paths built from it and is removed after the other
    // members are gone.
    TempDir dir_;
    fs::path local_, map_, exe_, settings_, scratch_;
    test::LocalAppData appdata_;
    // Grows over several runs in one test, so a test that runs twice clears it in between.
    std::vector<Batch> batches_;
    std::vector<std::string> configs_;
    // Keyed by bare file name: two scenes of the same name in different folders would share one
    // entry.
    std::map<std::string, std::vector<std::pair<fs::path, std::string>>> writes_;
    std::map<std::string, std::string> failures_;
    std::string leave_pending_, stop_at_;
};

std::vector<std::size_t> sizes_of(const std::vector<Batch>& batches) {
    std::vector<std::size_t> sizes;
    for (const Batch& b : batches) sizes.push_back(b.scenes.size());
    return sizes;
}

// Twenty scenes make batches of 9, 9 and 2. The third batch therefore starts at index 18, which is
// why its configuration must list s18.i3d and s19.i3d.
TEST_F(EditorJobsTest, SavesUpToNineScenesPerEditorWithTheLinkInstalledMeanwhile) {
    std::vector<EditorJob> jobs;
    for (int i = 0; i < 20; ++i) {
        const fs::path path = scene(fmt::format("s{:02}.i3d", i));
        jobs.push_back({path, {path}});
    }
    // A script under the former name, left from an earlier run; the run has to remove it along
    // with its own.
    write_bytes(settings_ / "scripts" / "zzOxdMapManagerCacheRefresh.lua", "old");
    Backup backup = open_backup();
    auto results = run(jobs, backup);
    ASSERT_TRUE(results.has_value()) << results.error().message();

    EXPECT_EQ(sizes_of(batches_), (std::vector<std::size_t>{9, 9, 2}));
    EXPECT_EQ(batches_[1].first, 9u);
    // Both must hold while the editor runs; the checks further down show that the link is gone
    // afterwards.
    for (const Batch& b : batches_) EXPECT_TRUE(b.config && b.link_installed);
    ASSERT_EQ(results->size(), 20u);
    for (const auto& r : *results) ASSERT_TRUE(r.has_value());
    // Each batch's configuration lists its scenes; the settings folder's own file is untouched.
    EXPECT_THAT(configs_[2], HasSubstr("<file_recent files=\"" + (map_ / "s18.i3d").generic_string() + ";" +
                                       (map_ / "s19.i3d").generic_string() + "\"/>"));
    EXPECT_EQ(read_bytes(settings_ / "editor.xml"), editor_xml);
    // Nothing of the link stays behind, the former script name neither.
    EXPECT_FALSE(fs::exists(settings_ / "scripts" / "zzVrnMapManagerCacheRefresh.lua"));
    EXPECT_FALSE(fs::exists(settings_ / "scripts" / "zzOxdMapManagerCacheRefresh.lua"));
    // Throws if the folder does not exist, so this also shows that the scratch folder itself
    // stays.
    EXPECT_TRUE(fs::is_empty(scratch_));
    EXPECT_THAT(job_live_text().value_or(""), HasSubstr("Comparing the files with their backup\u2026"));
    // Untouched scenes need no copy in the change.
    EXPECT_TRUE(backup.manifest.files.empty());
}

// Four scenes give batches of 2, 1 and 1. The first two share a list, "c;d.i3d" would be read as
// two entries because ";" separates them, and e.i3d starts a new batch with a list again.
TEST_F(EditorJobsTest, BatchesBreakBeforeASemicolonAndWithoutARecentFilesList) {
    const fs::path a = scene("a.i3d"), b = scene("b.i3d"), c = scene("c;d.i3d"), d = scene("e.i3d");
    const std::vector<EditorJob> jobs{{a, {a}}, {b, {b}}, {c, {c}}, {d, {d}}};
    {
        Backup backup = open_backup();
        ASSERT_TRUE(run(jobs, backup).has_value());
    }
    // The scene with ";" cannot be in the list: it starts an editor of its own, without one.
    EXPECT_EQ(sizes_of(batches_), (std::vector<std::size_t>{2, 1, 1}));
    EXPECT_FALSE(batches_[1].config);
    EXPECT_TRUE(batches_[2].config);

    // The first text has no recent files element and the second has two, so there is no single
    // place to put the list. Both cases fall back to one scene per editor without a configuration.
    for (std::string_view text : {"<editor/>", "<file_recent files=\"a\"/><file_recent files=\"b\" />"}) {
        write_bytes(settings_ / "editor.xml", text);
        batches_.clear();
        Backup backup = open_backup();
        ASSERT_TRUE(run({{a, {a}}, {b, {b}}}, backup).has_value());
        EXPECT_EQ(sizes_of(batches_), (std::vector<std::size_t>{1, 1})) << text;
        EXPECT_FALSE(batches_[0].config);
    }
}

// Four listed files take four different paths: the scene gets new bytes, the shapes file is
// written with the same bytes, fruits.gdm is not written, and earlier.grle was already in the
// backup. Only the first and the last may keep their copies.
TEST_F(EditorJobsTest, ReportsOnlyRealChangesAndKeepsOnlyTheCopiesItNeeds) {
    const fs::path i3d = scene("map.i3d", "<i3D>old</i3D>");
    const fs::path shapes = map_ / "map.i3d.shapes";
    const fs::path untouched = map_ / "data" / "fruits.gdm";
    const fs::path earlier = map_ / "data" / "earlier.grle";
    write_bytes(shapes, "SHAPES");
    write_bytes(untouched, "GDM");
    write_bytes(earlier, "GRLE");
    // The .cache file does not exist yet and is not in the job's file list, but it must still be
    // found and reported.
    writes_["map.i3d"] = {{i3d, "<i3D>new</i3D>"}, {shapes, "SHAPES"}, {map_ / "map.i3d.cache", "new"}};

    Backup backup = open_backup();
    ASSERT_TRUE(backup_file(backup, earlier).has_value());  // an earlier step of the same change
    auto results = run({{i3d, {i3d, shapes, untouched, earlier}}}, backup);
    ASSERT_TRUE(results.has_value());
    ASSERT_TRUE((*results)[0].has_value()) << (*results)[0].error().message();
    const EditorRunReport& report = *(*results)[0];
    EXPECT_THAT(report.changed, ElementsAre("map.i3d", "map.i3d.cache"));
    // The note from the driver comes first; the run adds its count of files rewritten with the
    // same bytes, here the shapes file alone.
    EXPECT_THAT(report.notes,
                ElementsAre("Save confirmed by the editor script.", "1 more file was written again unchanged."));
    EXPECT_TRUE(is_backed_up(backup, i3d));
    // This copy belongs to the earlier step. Dropping it as unneeded would leave that step without
    // a way back.
    EXPECT_TRUE(is_backed_up(backup, earlier));
    EXPECT_FALSE(is_backed_up(backup, shapes));
    EXPECT_FALSE(is_backed_up(backup, untouched));

    // Rolled back, the change takes the created file away again and restores the scene.
    ASSERT_TRUE(rollback_backup(std::move(backup)).has_value());
    EXPECT_EQ(read_bytes(i3d), "<i3D>old</i3D>");
    EXPECT_FALSE(fs::exists(map_ / "map.i3d.cache"));
}

// The first batch holds a, b and c and ends after a. The second starts at b and handles nothing,
// so b is given up with a message instead of being tried forever. The third holds c alone, which
// gives the sizes 3, 2 and 1.
TEST_F(EditorJobsTest, ScenesNotReachedArePendingOrStopped) {
    const fs::path a = scene("a.i3d"), b = scene("b.i3d"), c = scene("c.i3d");
    const std::vector<EditorJob> jobs{{a, {a}}, {b, {b}}, {c, {c}}};
    leave_pending_ = "b.i3d";  // an editor process that reports nothing for it
    failures_["c.i3d"] = "GIANTS Editor closed before the save was confirmed. The files were restored.";
    {
        Backup backup = open_backup();
        auto results = run(jobs, backup);
        ASSERT_TRUE(results.has_value());
        // The editor that did not get to b.i3d is followed by one that starts on it.
        EXPECT_EQ(sizes_of(batches_), (std::vector<std::size_t>{3, 2, 1}));
        EXPECT_EQ(batches_[1].scenes, (std::vector<std::string>{"b.i3d", "c.i3d"}));
        EXPECT_EQ((*results)[1].error().message(), "GIANTS Editor did not get to it.");
        EXPECT_EQ((*results)[2].error().message(), failures_["c.i3d"]);
        EXPECT_TRUE(is_backed_up(backup, c));  // a failed scene keeps its copy for the rollback
    }
    batches_.clear();
    // Without this, b.i3d would still count as left pending; the second half is to end by the stop
    // flag instead.
    leave_pending_.clear();
    stop_at_ = "b.i3d";
    write_bytes(settings_ / "editor.xml", "<editor/>");  // one scene per editor
    Backup backup = open_backup();
    auto results = run(jobs, backup);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(batches_.size(), 2u);  // the third editor never starts
    // The scene saved before the stop keeps its result; the one that was running and the one never
    // begun both say "Stopped."
    EXPECT_TRUE((*results)[0].has_value());
    EXPECT_EQ((*results)[1].error().message(), "Stopped.");
    EXPECT_EQ((*results)[2].error().message(), "Stopped.");
}

// Saving a.i3d rewrites a.i3d.shapes, which b.i3d reads as well. So b.i3d is saved in an editor
// before it, although the caller did not ask for it.
TEST_F(EditorJobsTest, SavesScenesReadingTheShapesFileFirst) {
    const fs::path a = scene("a.i3d");
    const fs::path b = scene("b.i3d", "<i3D><Shapes externalShapesFile=\"a.i3d.shapes\"/><Scene/></i3D>");
    write_bytes(map_ / "a.i3d.shapes", "A");
    // b.i3d itself is not rewritten and goes on naming a.i3d.shapes, so the second run below needs
    // the same first save again.
    writes_["b.i3d"] = {{map_ / "b.i3d.shapes", "B"}};
    {
        Backup backup = open_backup();
        auto results = run({{a, {a}}}, backup);
        ASSERT_TRUE(results.has_value());
        EXPECT_EQ(batches_.size(), 2u);
        EXPECT_EQ(batches_[0].scenes, (std::vector<std::string>{"b.i3d"}));
        // The results match the caller's list; the additional save of b.i3d gets no entry.
        EXPECT_EQ(results->size(), 1u);
        EXPECT_TRUE((*results)[0].has_value());
        EXPECT_TRUE(is_backed_up(backup, map_ / "b.i3d.shapes"));  // made by the pre-run: a rollback removes it
        EXPECT_THAT(job_live_text().value_or(""),
                    HasSubstr("b.i3d reads the shapes file of a.i3d: saving it first, so it gets a shapes file of "
                              "its own."));
    }
    batches_.clear();
    // Now the first save fails. The failure text must turn up, in brackets, in the message for
    // a.i3d, the scene that was asked for.
    failures_["b.i3d"] = "Stopped. The editor was closed and the files were restored.";
    Backup backup = open_backup();
    auto results = run({{a, {a}}}, backup);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(batches_.size(), 1u);  // a.i3d is not saved
    EXPECT_EQ((*results)[0].error().message(),
              "b.i3d reads the same shapes file and could not be saved first (Stopped. The editor was closed and the "
              "files were restored.), so this i3d was not saved: saving it would leave the other one with the wrong "
              "shapes.");
}

// Each scene names the other's shapes file. Asked for a.i3d, the run saves b.i3d first and then
// a.i3d, two batches in total; following b.i3d's own reference back to a.i3d would never end.
TEST_F(EditorJobsTest, ScenesReadingEachOthersShapesDoNotLoop) {
    const fs::path a = scene("a.i3d", "<i3D><Shapes externalShapesFile=\"b.i3d.shapes\"/><Scene/></i3D>");
    scene("b.i3d", "<i3D><Shapes externalShapesFile=\"a.i3d.shapes\"/><Scene/></i3D>");
    Backup backup = open_backup();
    auto results = run({{a, {a}}}, backup);
    ASSERT_TRUE(results.has_value());
    EXPECT_EQ(batches_.size(), 2u);
    EXPECT_EQ(batches_[0].scenes, (std::vector<std::string>{"b.i3d"}));
}

TEST_F(EditorJobsTest, RunErrorsComeBeforeAnyEditor) {
    const fs::path a = scene("a.i3d");
    Backup backup = open_backup();
    const DisplayName name = [](const fs::path& p) { return p.filename().string(); };
    // Called directly because run() always passes the fixture's existing editor.
    auto missing = run_editor_jobs({{a, {a}}}, name, backup, dir_ / "nowhere" / "editor.exe", scratch_,
                                   std::chrono::seconds(60), process());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "GIANTS Editor not found at " + (dir_ / "nowhere" / "editor.exe").string() + ". Check Settings.");

    // The program is still there, so this reaches the next check, the one for the settings folder.
    fs::remove_all(settings_);
    auto unset = run({{a, {a}}}, backup);
    ASSERT_FALSE(unset.has_value());
    EXPECT_EQ(unset.error().message(),
              "GIANTS Editor's settings folder was not found. Start GIANTS Editor once by hand, close it, and try "
              "again.");
    EXPECT_TRUE(batches_.empty());
}

// The fixture creates no scripts folder, so the run must make it for the link. The folder stays
// behind empty, and no editor is started for an empty list.
TEST_F(EditorJobsTest, AnEmptyListStillInstallsAndRemovesTheLink) {
    Backup backup = open_backup();
    auto results = run({}, backup);
    ASSERT_TRUE(results.has_value());
    EXPECT_TRUE(results->empty());
    EXPECT_TRUE(batches_.empty());
    EXPECT_TRUE(fs::exists(settings_ / "scripts"));
    EXPECT_TRUE(fs::is_empty(settings_ / "scripts"));
    EXPECT_TRUE(fs::is_empty(scratch_));
}

// Backslashes become slashes, the characters &, ", < and > become entities, and the paths are
// joined with ";". The line break and tab inside the old element vanish with it, while the text
// around it stays as it was.
TEST(SetEditorRecentFiles, ReplacesTheListInACopy) {
    TempDir dir;
    const std::string original = "<editor>\n <file_recent\n   files=\"x.i3d\"\t/>\n <other/>\n</editor>";
    write_bytes(dir / "editor.xml", original);
    const std::vector<fs::path> scenes{"C:\\Maps\\A&B\\map.i3d", "/maps/\"q\"/<x>.i3d"};
    const auto written = set_editor_recent_files(dir.path(), scenes, dir / "ge_editor.xml");
    ASSERT_EQ(written, dir / "ge_editor.xml");
    EXPECT_EQ(read_bytes(dir / "ge_editor.xml"),
              "<editor>\n <file_recent files=\"C:/Maps/A&amp;B/map.i3d;/maps/&quot;q&quot;/&lt;x&gt;.i3d\"/>\n "
              "<other/>\n</editor>");
    EXPECT_EQ(read_bytes(dir / "editor.xml"), original);

    // Three refusals: a path containing the separator, a settings folder that does not exist, and
    // a target in a folder that does not exist. Callers see an empty result, and no target file is
    // left.
    const std::vector<fs::path> with_separator{"C:/a;b/map.i3d"};
    EXPECT_FALSE(set_editor_recent_files(dir.path(), with_separator, dir / "other.xml"));
    EXPECT_FALSE(set_editor_recent_files(dir / "missing", scenes, dir / "other.xml"));
    EXPECT_FALSE(set_editor_recent_files(dir.path(), scenes, dir / "no" / "folder.xml"));
    EXPECT_FALSE(fs::exists(dir / "other.xml"));
}

}  // namespace
}  // namespace vrn
