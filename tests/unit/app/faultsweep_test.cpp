// Cuts every command that takes the work lock off at each file operation in turn, on a small
// folder map and a small zipped map: each run either completes, or fails with a text and, once the
// next command has looked the map up, leaves it as it was with no backup listed. A change that
// stands answers that it was made, and its listed backup puts the map back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/backup.hpp"
#include "support/appdata.hpp"
#include "support/collectfix.hpp"
#include "support/fileopfault.hpp"
#include "support/libfix.hpp"
#include "support/tempdir.hpp"
#include "support/zipfix.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// One list serves the folder map, the zipped map and zip_tree, which looks up just these names.
// The unused old.dds is there for the commands that delete files.
const std::vector<std::pair<std::string, std::string>>& sweep_map_files() {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"modDesc.xml", "<modDesc descVersion=\"92\"><author>A</author><maps><map id=\"MapA\" "
                        "configFilename=\"maps/map.xml\"/></maps></modDesc>\n"},
        {"maps/map.xml", "<map width=\"40\" height=\"40\">\n    <filename>maps/map.i3d</filename>\n"
                         "    <collectibles filename=\"maps/config/collectibles.xml\" />\n</map>\n"},
        {"maps/map.i3d", test::ball07_i3d()},
        {"maps/config/collectibles.xml", test::ball07_list()},
        {"maps/unused/old.dds", "DDS old"},
    };
    return files;
}

Answer call_sweep(std::string_view name, const Json& body) {
    const std::string text = body.dump();
    Call c;
    c.name = name;
    c.body = text;
    return dispatch_command(c);
}

// The arguments of the commands that do more with a map than look it up; every other command is
// called with {"id": map} alone.
struct SampleArgs {
    std::string_view command;
    // A function rather than ready-made JSON, because some arguments depend on the map as it is at
    // that moment, such as the version map_text_save needs.
    Json (*args)(std::string_view id);
};

const SampleArgs kSampleArgs[] = {
    {"collectibles_place",
     [](std::string_view id) {
         return Json{{"id", id},
                     {"req", {{"template", "ball07"}, {"name", "ball08"}, {"group", "g1"}, {"reward", 10}, {"x", 0}, {"z", 5}}}};
     }},
    {"collectibles_remove_all", [](std::string_view id) { return Json{{"id", id}, {"apply", true}}; }},
    {"delete_files", [](std::string_view id) { return Json{{"id", id}, {"paths", {"maps/unused/old.dds"}}}; }},
    {"map_files_remove", [](std::string_view id) { return Json{{"id", id}, {"paths", {"maps/unused/old.dds"}}}; }},
    {"moddesc_save", [](std::string_view id) { return Json{{"id", id}, {"changes", {{"author", "Sweep"}}}}; }},
    {"mods_declare", [](std::string_view id) { return Json{{"id", id}, {"names", {"FS25_sweepMod"}}}; }},
    {"map_text_save",
     [](std::string_view id) {
         // The save has to name the version of the text it replaces, so the file is read first. If
         // the read fails, the version stays empty.
         const Answer read = call_sweep("map_text_read", Json{{"id", id}, {"path", "maps/map.xml"}});
         const std::string version = read.kind == Answer::Kind::Ok ? Json::parse(read.text).value("version", "") : "";
         return Json{{"id", id}, {"path", "maps/map.xml"}, {"text", "<map width=\"40\" height=\"40\"/>\n"},
                     {"bom", false}, {"version", version}};
     }},
};

// Commands the sweep leaves out: they start other programs, wait on purpose or fail on purpose.
constexpr std::string_view kNotSwept[] = {"debug_fail", "debug_hold_lock", "debug_check_first", "run_tests",
                                          "refresh_caches", "layer_paint_save"};

// A command without a row of its own gets the id alone, so a new command is swept without a change
// here unless it needs more arguments to do its work.
Json sample_args(std::string_view command, std::string_view id) {
    const auto found = std::ranges::find(kSampleArgs, command, &SampleArgs::command);
    return found == std::end(kSampleArgs) ? Json{{"id", id}} : found->args(id);
}

using Tree = std::map<std::string, std::string>;

// Folders are listed as well as files, so an empty folder or a temporary file left behind makes
// the tree differ.
Tree folder_tree(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).generic_string();
        tree[rel] = entry.is_directory() ? std::string("<folder>") : test::read_bytes(entry.path());
    }
    return tree;
}

// Compares what the entries hold, not how they are packed. Entries outside the sample list are not
// seen here, which is why a failed run is also compared by the archive's raw bytes.
Tree zip_tree(const fs::path& zip) {
    Tree tree;
    for (const auto& [name, bytes] : sweep_map_files()) {
        auto entry = read_zip_entry(zip, name);
        // A read that failed and an entry that is not there both give the same mark, which differs
        // from every sample text.
        tree[name] = entry && *entry ? **entry : std::string("<absent>");
    }
    return tree;
}

// Totals over the whole sweep. A step counts once for each map, so a command with 4 file
// operations on the folder and 6 on the zip adds 10.
struct SweepFigures {
    std::size_t commands = 0;
    std::size_t changing = 0;  // commands that reached a file operation
    std::size_t steps = 0;
    std::size_t failures = 0;
    std::size_t intact = 0;    // runs that failed and left the map as it was
    std::size_t standing = 0;  // runs that answered the change made with a listed backup
};

class FaultSweep : public ::testing::Test {
protected:
    // A fresh pair of maps with its own data folder. Each step gets a new one, so nothing that an
    // earlier cut left behind can affect the next.
    struct Run {
        test::TempDir tmp;
        test::LocalAppData env{tmp / "local"};
        fs::path map_dir = tmp / "maps/FS25_Sweep";
        fs::path zip = tmp / "mods/FS25_Sweep.zip";

        // The same files are written as a folder and as a zip, and both maps are entered in the
        // library under the ids folder and zipped.
        Run() {
            for (const auto& [rel, text] : sweep_map_files()) test::write_bytes(map_dir / rel, text);
            fs::create_directories(zip.parent_path());
            test::make_zip(zip, sweep_map_files());
            (void)test::save_lib_maps(app_data_dir().value(), {test::lib_entry("folder", map_dir, "folder"),
                                                               test::lib_entry("zipped", zip, "zip")});
        }
        Tree bytes(std::string_view id) const { return id == "folder" ? folder_tree(map_dir) : zip_tree(zip); }
        // Empty for the folder map, and cut_at takes that as the sign to skip the raw comparison.
        std::string raw(std::string_view id) const {
            return id == "folder" ? std::string() : test::read_bytes(zip);
        }
        std::vector<Manifest> history(std::string_view id) const {
            return list_backups(app_data_dir().value() / "backups" / std::string(id));
        }
    };

    // One run with a failure at `step`; false when the command never reached that step.
    static bool cut_at(std::string_view command, std::string_view id, std::size_t step, SweepFigures& figures) {
        Run run;
        const Tree before = run.bytes(id);
        const std::string raw_before = run.raw(id);
        // Built before the failures are switched on: map_text_save reads the map for its
        // arguments, and that read must neither be cut nor counted as a step.
        const Json args = sample_args(command, id);
        Answer answer;
        std::size_t failures = 0;
        {
            // Lives for the one command only. The look-up, the comparisons and the revert below
            // need file operations that work.
            test::FailingFileOps failing({.step = step});
            answer = call_sweep(command, args);
            failures = failing.failures();
        }
        // No failure was injected, so the command finished in fewer operations than step. This
        // ends the caller's loop.
        if (failures == 0) return false;
        ++figures.steps;
        figures.failures += failures;
        const std::string where = fmt_where(command, id, step, answer);
        if (answer.kind != Answer::Kind::Ok) {
            EXPECT_FALSE(answer.text.empty()) << where;
            // The next command's look-up finishes a change cut off on the way, as after a crash.
            (void)call_sweep("open_map", Json{{"id", id}});
        }
        const std::vector<Manifest> listed = run.history(id);
        if (listed.empty()) {
            // Holds for an Ok answer too: without a listed backup, a command may not have changed
            // the map, whatever it answered.
            EXPECT_EQ(run.bytes(id), before) << where << "the map changed without a backup listed";
            // After a failure a zip must be the same byte for byte; the same entries packed anew
            // would not do.
            if (answer.kind != Answer::Kind::Ok && !raw_before.empty()) {
                EXPECT_EQ(run.raw(id), raw_before) << where;
            }
            if (answer.kind != Answer::Kind::Ok && run.bytes(id) == before) ++figures.intact;
            return true;
        }
        // One command may list one backup only, and then it must have answered Ok. A failure
        // together with a change that stands is not allowed.
        EXPECT_EQ(listed.size(), 1u) << where;
        EXPECT_EQ(answer.kind, Answer::Kind::Ok) << where << "a change that stands failed";
        const Answer reverted = call_sweep("backup_revert", Json{{"id", id}, {"backupId", listed.front().id}});
        EXPECT_EQ(reverted.kind, Answer::Kind::Ok) << where << reverted.text;
        // Compared by content, so the zip put back by the revert may differ in its raw bytes.
        EXPECT_EQ(run.bytes(id), before) << where << "the listed backup does not put the map back";
        if (answer.kind == Answer::Kind::Ok) ++figures.standing;
        return true;
    }

    static std::string fmt_where(std::string_view command, std::string_view id, std::size_t step, const Answer& answer) {
        // At most 200 bytes of the answer are shown, since an Ok answer can be a long JSON text.
        return std::string(command) + " on " + std::string(id) + ", cut at step " + std::to_string(step) + " (" +
               answer.text.substr(0, 200) + "): ";
    }
};

TEST_F(FaultSweep, EveryCommandUnderTheWorkLockCompletesOrLeavesTheMapAsItWas) {
    SweepFigures figures;
    for (const CommandRow& row : command_table()) {
        // Commands without a lock, rows with no function to run and the names in kNotSwept are
        // passed over before anything is counted.
        if (row.lock == Lock::None || !row.run || std::ranges::find(kNotSwept, row.name) != std::end(kNotSwept)) continue;
        ++figures.commands;
        bool reached = false;
        for (std::string_view id : {"folder", "zipped"}) {
            // The step grows until cut_at answers false. A command with 12 file operations is cut
            // at steps 1 to 12, runs through whole at 13 and ends the loop; one with none ends at
            // step 1 and leaves reached false.
            for (std::size_t step = 1; cut_at(row.name, id, step, figures); ++step) reached = true;
        }
        if (reached) ++figures.changing;
    }
    RecordProperty("commands", static_cast<int>(figures.commands));
    RecordProperty("changing", static_cast<int>(figures.changing));
    RecordProperty("steps", static_cast<int>(figures.steps));
    RecordProperty("failures", static_cast<int>(figures.failures));
    RecordProperty("intact", static_cast<int>(figures.intact));
    RecordProperty("standing", static_cast<int>(figures.standing));
    std::printf("swept %zu commands (%zu reached a file operation): %zu steps, %zu failures injected, %zu maps left "
                "intact, %zu changes made with a listed backup\n",
                figures.commands, figures.changing, figures.steps, figures.failures, figures.intact, figures.standing);
    // Without this the sweep would pass even if no failure was ever injected, for instance because
    // commands refused their arguments before touching a file.
    EXPECT_GT(figures.changing, 5u);
}

}  // namespace
