// Cuts every command that takes the work lock off at each file operation in turn, on a small
// folder map and a small zipped map: each run either completes, or fails with a text and, once the
// next command has looked the map up, leaves it as it was with no backup listed. A change that
// stands answers that it was made, and its listed backup puts the map back. The same runs again
// with each copy, then each whole-file write, in turn coming out short while it reports success, as
// a system copy can on a disk that fills part way. A zipped map's working copy, once looked up,
// holds what its zip holds.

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

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/backup.hpp"
#include "support/app/appdata.hpp"
#include "support/world/collectible_maps.hpp"
#include "support/system/fileopfault.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/smalldisk.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

const std::vector<std::pair<std::string, std::string>>& sweep_map_files() {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"modDesc.xml",
         "<modDesc descVersion=\"92\"><author>A</author><maps><map id=\"MapA\" "
         "configFilename=\"maps/map.xml\"/></maps></modDesc>\n"},
        {"maps/map.xml",
         "<map width=\"40\" height=\"40\">\n    <filename>maps/map.i3d</filename>\n"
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
    Json (*args)(std::string_view id);
};

const SampleArgs kSampleArgs[] = {
    {"collectibles_place",
     [](std::string_view id) {
         return Json{
             {"id", id},
             {"req",
              {{"template", "ball07"}, {"name", "ball08"}, {"group", "g1"}, {"reward", 10}, {"x", 0}, {"z", 5}}}};
     }},
    {"collectibles_remove_all",
     [](std::string_view id) {
         return Json{{"id", id}, {"apply", true}};
     }},
    {"delete_files",
     [](std::string_view id) {
         return Json{{"id", id}, {"paths", {"maps/unused/old.dds"}}};
     }},
    {"map_files_remove",
     [](std::string_view id) {
         return Json{{"id", id}, {"paths", {"maps/unused/old.dds"}}};
     }},
    {"moddesc_save",
     [](std::string_view id) {
         return Json{{"id", id}, {"changes", {{"author", "Sweep"}}}};
     }},
    {"mods_declare",
     [](std::string_view id) {
         return Json{{"id", id}, {"names", {"FS25_sweepMod"}}};
     }},
    {"map_text_save",
     [](std::string_view id) {
         const Answer read = call_sweep("map_text_read", Json{{"id", id}, {"path", "maps/map.xml"}});
         const std::string version = read.kind == Answer::Kind::Ok ? Json::parse(read.text).value("version", "") : "";
         return Json{{"id", id},
                     {"path", "maps/map.xml"},
                     {"text", "<map width=\"40\" height=\"40\"/>\n"},
                     {"bom", false},
                     {"version", version}};
     }},
};

// Commands the sweep leaves out: they start other programs, wait on purpose or fail on purpose.
constexpr std::string_view kNotSwept[] = {"debug_fail", "debug_hold_lock", "debug_check_first",
                                          "run_tests",  "refresh_caches",  "layer_paint_save"};

// The commands a sweep runs: those under a lock, with a body, and not left out above.
bool is_swept(const CommandRow& row) {
    return row.lock != Lock::None && row.run && std::ranges::find(kNotSwept, row.name) == std::end(kNotSwept);
}

Json sample_args(std::string_view command, std::string_view id) {
    const auto found = std::ranges::find(kSampleArgs, command, &SampleArgs::command);
    return found == std::end(kSampleArgs) ? Json{{"id", id}} : found->args(id);
}

using Tree = std::map<std::string, std::string>;

Tree folder_tree(const fs::path& root) {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(entry.path(), root).generic_string();
        tree[rel] = entry.is_directory() ? std::string("<folder>") : test::read_bytes(entry.path());
    }
    return tree;
}

// Every file of a zipped map's working copy, beside every file entry of its zip.
std::pair<Tree, Tree> working_copy_and_zip(const fs::path& work_dir, const fs::path& zip) {
    Tree copy;
    for (const auto& [rel, bytes] : folder_tree(work_dir))
        if (bytes != "<folder>") copy[rel] = bytes;
    Tree zipped;
    const std::vector<std::string> names = zip_entry_names(zip).value();
    for (const std::string& name : names)
        if (!name.ends_with('/')) zipped[name] = read_zip_entry(zip, name).value().value_or("<absent>");
    return {copy, zipped};
}

Tree zip_tree(const fs::path& zip) {
    Tree tree;
    for (const auto& [name, bytes] : sweep_map_files()) {
        auto entry = read_zip_entry(zip, name);
        tree[name] = entry && *entry ? **entry : std::string("<absent>");
    }
    return tree;
}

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
    struct Run {
        test::TempDir tmp;
        fs::path root;  // where the data folder and both maps are
        test::LocalAppData env{root / "local"};
        fs::path map_dir = root / "maps/FS25_Sweep";
        fs::path zip = root / "mods/FS25_Sweep.zip";

        explicit Run(const fs::path& on = {}) : root(on.empty() ? tmp.path() : on) {
            for (const auto& [rel, text] : sweep_map_files()) test::write_bytes(map_dir / rel, text);
            fs::create_directories(zip.parent_path());
            test::make_zip(zip, sweep_map_files());
            (void)test::save_lib_maps(app_data_dir().value(), {test::lib_entry("folder", map_dir, "folder"),
                                                               test::lib_entry("zipped", zip, "zip")});
        }
        Tree bytes(std::string_view id) const { return id == "folder" ? folder_tree(map_dir) : zip_tree(zip); }
        std::string raw(std::string_view id) const { return id == "folder" ? std::string() : test::read_bytes(zip); }
        std::vector<Manifest> history(std::string_view id) const {
            return list_backups(app_data_dir().value() / "backups" / std::string(id));
        }
        fs::path work_dir() const { return app_data_dir().value() / "work" / "zipped"; }
    };

    // One run with a failure at `step`; false when the command never reached that step.
    static bool cut_at(std::string_view command, std::string_view id, std::size_t step, SweepFigures& figures) {
        return cut_at(command, id, {.step = step}, figures);
    }

    static bool cut_at(std::string_view command, std::string_view id, test::FileOpFault fault, SweepFigures& figures) {
        const std::size_t step = fault.step;
        Run run;
        const Tree before = run.bytes(id);
        const std::string raw_before = run.raw(id);
        const Json args = sample_args(command, id);
        Answer answer;
        std::size_t failures = 0;
        {
            test::FailingFileOps failing(std::move(fault));
            answer = call_sweep(command, args);
            failures = failing.failures();
        }
        if (failures == 0) return false;
        ++figures.steps;
        figures.failures += failures;
        check_outcome(run, id, answer, before, nullptr, raw_before, fmt_where(command, id, step, answer), figures);
        return true;
    }

    // What a run must leave: the map as `before` or as `after` (a change that stands answering
    // that it was made, with its listed backup putting the map back as before), a zipped map's
    // working copy as its zip once looked up, and a failure that says why.
    static void check_outcome(const Run& run, std::string_view id, const Answer& answer, const Tree& before,
                              const Tree* after, const std::string& raw_before, const std::string& where,
                              SweepFigures& figures) {
        if (answer.kind != Answer::Kind::Ok) {
            EXPECT_FALSE(answer.text.empty()) << where;
            // The next command's look-up finishes a change cut off on the way, as after a crash.
            (void)call_sweep("open_map", Json{{"id", id}});
        }
        if (id == "zipped" && fs::exists(run.work_dir())) {
            (void)call_sweep("open_map", Json{{"id", id}});
            // An open that fails on a copy it has just extracted (a change saved a map XML the open
            // cannot read) takes that copy away again.
            if (fs::exists(run.work_dir())) {
                const auto [copy, zipped] = working_copy_and_zip(run.work_dir(), run.zip);
                EXPECT_EQ(copy, zipped) << where << "the working copy passes for its zip but differs from it";
            }
        }
        const std::vector<Manifest> listed = run.history(id);
        if (listed.empty()) {
            EXPECT_EQ(run.bytes(id), before) << where << "the map changed without a backup listed";
            if (answer.kind != Answer::Kind::Ok && !raw_before.empty()) {
                EXPECT_EQ(run.raw(id), raw_before) << where;
            }
            if (answer.kind != Answer::Kind::Ok && run.bytes(id) == before) ++figures.intact;
            return;
        }
        EXPECT_EQ(listed.size(), 1u) << where;
        EXPECT_EQ(answer.kind, Answer::Kind::Ok) << where << "a change that stands failed";
        if (after) {
            EXPECT_EQ(run.bytes(id), *after) << where << "a change that stands left the map half changed";
        }
        const Answer reverted = call_sweep("backup_revert", Json{{"id", id}, {"backupId", listed.front().id}});
        EXPECT_EQ(reverted.kind, Answer::Kind::Ok) << where << reverted.text;
        EXPECT_EQ(run.bytes(id), before) << where << "the listed backup does not put the map back";
        if (answer.kind == Answer::Kind::Ok) ++figures.standing;
    }

    // Each copy, or each whole-file write, of every command under the work lock in turn comes out short.
    static void sweep_short(test::FileOpKind kind, SweepFigures& figures) {
        for (const CommandRow& row : command_table()) {
            if (!is_swept(row)) continue;
            ++figures.commands;
            for (std::string_view id : {"folder", "zipped"}) {
                for (std::size_t step = 1;; ++step) {
                    const test::FileOpFault fault{
                        .step = step, .where = test::calls_of(kind), .effect = test::FaultEffect::Short};
                    if (!cut_at(row.name, id, fault, figures)) break;
                }
            }
        }
        EXPECT_GT(figures.steps, 5u);
    }

    static std::string fmt_where(std::string_view command, std::string_view id, std::size_t step,
                                 const Answer& answer) {
        return std::string(command) + " on " + std::string(id) + ", cut at step " + std::to_string(step) + " (" +
               answer.text.substr(0, 200) + "): ";
    }
};

TEST_F(FaultSweep, EveryCommandUnderTheWorkLockCompletesOrLeavesTheMapAsItWas) {
    SweepFigures figures;
    for (const CommandRow& row : command_table()) {
        if (!is_swept(row)) continue;
        ++figures.commands;
        bool reached = false;
        for (std::string_view id : {"folder", "zipped"}) {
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
    std::printf(
        "swept %zu commands (%zu reached a file operation): %zu steps, %zu failures injected, %zu maps left "
        "intact, %zu changes made with a listed backup\n",
        figures.commands, figures.changing, figures.steps, figures.failures, figures.intact, figures.standing);
    EXPECT_GT(figures.changing, 5u);
}

TEST_F(FaultSweep, ACopyThatComesOutShortIsCaughtByEveryCommand) {
    SweepFigures figures;
    sweep_short(test::FileOpKind::Copy, figures);
    std::printf("cut %zu copies short: %zu maps left intact, %zu changes made with a listed backup\n", figures.steps,
                figures.intact, figures.standing);
}

TEST_F(FaultSweep, AWriteThatComesOutShortIsCaughtByEveryCommand) {
    SweepFigures figures;
    sweep_short(test::FileOpKind::WriteFile, figures);
    std::printf("cut %zu writes short: %zu maps left intact, %zu changes made with a listed backup\n", figures.steps,
                figures.intact, figures.standing);
}

// One question failed in turn on one kind of map.
struct QuestionOn {
    test::FileOpKind question;
    std::string_view id;
};

// A suite of its own for each question on each kind of map, so that they run beside each other and
// the other sweeps rather than after them (under Wine all of them in turn come near the time a
// suite may take).
class FaultQuestionSweep : public FaultSweep, public ::testing::WithParamInterface<QuestionOn> {};

// The questions whose answers decide what a change writes (what stands at a path, a size, a time,
// a folder's names) fail in turn, each kind on its own: a change may stop, never act on a guess.
TEST_P(FaultQuestionSweep, EachFailedFileQuestionEndsTheChangeWholeOrLeavesTheMapAsItWas) {
    const auto [question, id] = GetParam();
    SweepFigures figures;
    for (const CommandRow& row : command_table()) {
        if (!is_swept(row)) continue;
        for (std::size_t step = 1;; ++step) {
            if (!cut_at(row.name, id, {.step = step, .where = test::calls_of(question)}, figures)) break;
        }
    }
    std::printf("failed %zu file questions: %zu maps left intact, %zu changes made with a listed backup\n",
                figures.steps, figures.intact, figures.standing);
    // A question that no command asks on this small map (so far a file's size) is told as skipped;
    // the sweep fails it as soon as a command asks it.
    if (figures.steps == 0) GTEST_SKIP() << "no command asks this question on the sweep's map";
}

#define VRN_SWEEP_QUESTION(kind)                                                               \
    INSTANTIATE_TEST_SUITE_P(kind##OnAFolder, FaultQuestionSweep,                              \
                             ::testing::Values(QuestionOn{test::FileOpKind::kind, "folder"})); \
    INSTANTIATE_TEST_SUITE_P(kind##OnAZip, FaultQuestionSweep,                                 \
                             ::testing::Values(QuestionOn{test::FileOpKind::kind, "zipped"}))

VRN_SWEEP_QUESTION(EntryType);
VRN_SWEEP_QUESTION(TargetType);
VRN_SWEEP_QUESTION(FileSize);
VRN_SWEEP_QUESTION(WriteTime);
VRN_SWEEP_QUESTION(ListFolder);
VRN_SWEEP_QUESTION(ListEntries);

#undef VRN_SWEEP_QUESTION

// Removing a file asks what stands at its path; where that question fails, the removal is refused
// before its backup opens and the map keeps every byte.
TEST_F(FaultSweep, AFailedLookAtAFileToRemoveRefusesTheRemovalWithNothingWritten) {
    for (std::string_view id : {"folder", "zipped"}) {
        SCOPED_TRACE(std::string(id));
        Run run;
        (void)call_sweep("open_map", Json{{"id", id}});
        const Tree before = run.bytes(id);
        Answer answer;
        {
            test::FailingFileOps failing({.where = test::calls_of(test::FileOpKind::EntryType, "old.dds")});
            answer = call_sweep("map_files_remove", sample_args("map_files_remove", id));
            EXPECT_GT(failing.failures(), 0u);
        }
        EXPECT_EQ(answer.kind, Answer::Kind::Rejected) << answer.text;
        EXPECT_NE(answer.text.find("old.dds"), std::string::npos) << answer.text;
        EXPECT_EQ(run.bytes(id), before);
        EXPECT_TRUE(run.history(id).empty());
        EXPECT_TRUE(
            fs::exists(id == "folder" ? run.map_dir / "maps/unused/old.dds" : run.work_dir() / "maps/unused/old.dds"));
    }
}

// The same commands on a small disk of their own that really fills: each change command that
// changes the map with room to spare runs again with less and less room left, from none up to
// more than it needs. The zip's extraction margin is a policy of its own, so the drive is reported
// roomy to it; the disk itself is not.
TEST_F(FaultSweep, OnADiskThatFillsEveryChangeEndsAsBeforeOrAsAfter) {
    test::SmallDisk disk(std::uint64_t{8} << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    FileOps roomy = real_file_ops();
    roomy.free_space = [](const fs::path&, std::uintmax_t& available) {
        available = std::uintmax_t{1} << 40;
        return std::error_code();
    };
    const ScopedFileOps reported(std::move(roomy));
    const fs::path on = disk.path() / "run";
    constexpr std::uint64_t kRoomLeft[] = {0, 4096, 8192, 12288, 16384, 24576, 32768, 49152, 65536, 131072};
    SweepFigures figures;
    for (const CommandRow& row : command_table()) {
        if (!is_swept(row)) continue;
        for (std::string_view id : {"folder", "zipped"}) {
            const Json args = sample_args(row.name, id);
            Tree before;
            Tree after;
            {
                Run run(on);
                before = run.bytes(id);
                (void)call_sweep(row.name, args);
                after = run.bytes(id);
            }
            fs::remove_all(on);
            if (after == before) continue;
            ++figures.changing;
            for (const std::uint64_t left : kRoomLeft) {
                {
                    Run run(on);
                    (void)call_sweep("open_map", Json{{"id", id}});
                    const std::string raw_before = run.raw(id);
                    disk.fill_leaving(left);
                    const Answer answer = call_sweep(row.name, args);
                    disk.release();
                    ++figures.steps;
                    const std::string where = std::string(row.name) + " on " + std::string(id) + " with " +
                                              std::to_string(left) + " bytes free (" + answer.text.substr(0, 200) +
                                              "): ";
                    if (answer.kind == Answer::Kind::Ok && run.history(id).empty()) {
                        EXPECT_EQ(run.bytes(id), after) << where;
                    } else {
                        check_outcome(run, id, answer, before, &after, raw_before, where, figures);
                    }
                }
                fs::remove_all(on);
            }
        }
    }
    std::printf("filled the disk under %zu changes at %zu levels of room: %zu maps left intact, %zu changes made\n",
                figures.changing, std::size(kRoomLeft), figures.intact, figures.standing);
    EXPECT_GT(figures.changing, 5u);
}

}  // namespace
