// Kill tests: a child process makes a real change to a zipped map and to a map folder, or reverts
// that change, and is killed by force (SIGKILL, or TerminateProcess on Windows) at a random moment of it; then the map is looked up
// under the work lock (which recovers it) and judged by what a user would see: the zip opens with
// every entry whole, every file shows the map before the change or after it (never a mix), the
// change is listed exactly when the map shows it, and every listed backup reverts to the map
// before the change. VRN_KILL_TRIES sets the tries per map kind and operation, VRN_KILL_SEED
// repeats a run.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/formats/zipread.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/changemark.hpp"
#include "core/store/library.hpp"
#include "core/store/mapcontext.hpp"
#include "fakes/changer/plan.hpp"
#include "platform/process.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

using namespace vrn;
using vrn::test::TempDir;
namespace fs = std::filesystem;
namespace kill_plan = vrn::test::kill;

namespace {

using Clock = std::chrono::steady_clock;

unsigned env_number(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

// What the child printed, gathered by the reading thread, which may outlive the child's object.
struct ChildOutput {
    std::mutex mutex;
    std::condition_variable grew;
    std::string seen;
    bool closed = false;
};

// The child, started with its standard output read line by line.
struct Child {
    std::unique_ptr<StartedProcess> process;
    std::shared_ptr<ChildOutput> output = std::make_shared<ChildOutput>();
};

std::string utf8_text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

Child start_changer(const fs::path& data, const std::string& id, bool revert) {
    ProcessSpec spec;
    spec.program = VRN_FAKE_CHANGER;
    spec.args = {utf8_text(data), id};
    if (revert) spec.args.push_back("revert");
    Child child;
    auto output = child.output;
    auto started = StartedProcess::start(spec,
                                         [output](std::string_view line) {
                                             std::lock_guard lock(output->mutex);
                                             output->seen += line;
                                             output->grew.notify_all();
                                         },
                                         {});
    if (started) child.process = std::move(*started);
    return child;
}

// Waits until the child says "ready" (true) or ends without saying it. Lines come whole (with
// "\r\n" from a Windows program).
bool wait_ready(const Child& child) {
    std::unique_lock lock(child.output->mutex);
    while (child.output->seen.find("ready") == std::string::npos) {
        if (child.output->grew.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
            !child.process->running())
            return child.output->seen.find("ready") != std::string::npos;
    }
    return true;
}

// Kills the child after `delay` (none: lets it finish); answers whether it finished by itself.
bool end_child(Child& child, std::optional<std::chrono::microseconds> delay) {
    if (delay) {
        std::this_thread::sleep_for(*delay);
        child.process->kill_group();
    }
    while (!child.process->wait_for(std::chrono::seconds(60))) {
    }
    return child.process->exit_code() == 0;
}

enum class State { Before, After, Mixed };

// Which side of the change a reader of the map's files sees.
template <class Read>
State state_of(Read read) {
    bool before = true;
    bool after = true;
    for (const kill_plan::PlanFile& f : kill_plan::change_plan()) {
        const std::optional<std::string> now = read(f.path);
        before = before && now == f.before;
        after = after && now == f.after;
    }
    static const std::string untouched = kill_plan::map_before().back().second;
    if (read("maps/map.xml") != untouched) return State::Mixed;
    return before ? State::Before : after ? State::After : State::Mixed;
}

// Read in one go: the large file is read after every try.
std::optional<std::string> file_bytes(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) return std::nullopt;
    std::string bytes(size, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    return bytes;
}

// Every entry of the zip read whole (its checksum checked on the way).
bool zip_reads_whole(const fs::path& zip) {
    auto names = zip_entry_names(zip);
    if (!names) return false;
    for (const std::string& name : *names) {
        auto bytes = read_zip_entry(zip, name);
        if (!bytes || !*bytes) return false;
    }
    return true;
}

// Every file under the folder, map-relative: a kill must leave no stray temporary file behind.
std::set<std::string> files_under(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) out.insert(fs::relative(e.path(), dir).generic_string());
    return out;
}

struct Tally {
    unsigned tries = 0;
    unsigned finished = 0;  // the child ended before the kill
    unsigned zips_intact = 0;
    unsigned consistent = 0;
    unsigned kept_after = 0;  // recovered showing the change (its backup kept)
};

struct KillCase {
    const char* kind;  // "zip" or "folder"
    bool revert;       // the child reverts the change rather than making it
};

class KillTest : public ::testing::TestWithParam<KillCase> {
protected:
    TempDir tmp;
    fs::path data = tmp / "data";
    fs::path zip = tmp / "mods" / "KillMap.zip";
    fs::path folder = tmp / "mods" / "KillFolder";
    std::string id;
    bool zipped = false;
    bool revert = false;

    void SetUp() override {
        zipped = std::string_view(GetParam().kind) == "zip";
        revert = GetParam().revert;
        id = zipped ? "KillMap-1" : "KillFolder-2";
        fs::create_directories(zip.parent_path());
        test::make_zip(zip, kill_plan::map_before());
        for (const auto& [rel, bytes] : kill_plan::map_before()) test::write_bytes(folder / rel, bytes);
        Library library;
        library.maps = {test::lib_entry("KillMap-1", zip, "zip"), test::lib_entry("KillFolder-2", folder, "folder")};
        ASSERT_TRUE(save_library(library, data));
        const auto lock = WorkLock::take();
        ASSERT_TRUE(find_map_in(lock, data, id));
    }

    // A revert's try starts from the map with the change made and listed.
    void make_the_change() {
        Child child = start_changer(data, id, false);
        ASSERT_TRUE(child.process);
        ASSERT_TRUE(wait_ready(child));
        ASSERT_TRUE(end_child(child, std::nullopt));
    }

    // Recovers and judges the map after a try, reverts its backups and checks that the map is as
    // before the change again. Failures name the try.
    void judge(Tally& tally, bool finished) {
        const auto lock = WorkLock::take();
        auto ctx = find_map_in(lock, data, id);
        ASSERT_TRUE(ctx) << ctx.error().message();
        EXPECT_FALSE(fs::exists(change_mark_path(ctx->backups_dir)));

        bool intact = true;
        State state = state_of([&](const std::string& rel) { return file_bytes(ctx->work_dir / rel); });
        if (zipped) {
            intact = zip_reads_whole(zip);
            EXPECT_TRUE(intact) << "the zip does not open with every entry";
            const State in_zip = state_of([&](const std::string& rel) -> std::optional<std::string> {
                auto bytes = read_zip_entry(zip, rel);
                return bytes ? *bytes : std::nullopt;
            });
            if (in_zip != state) state = State::Mixed;
        }
        EXPECT_NE(state, State::Mixed) << "the map shows part of the change";
        if (finished) {
            EXPECT_EQ(state, revert ? State::Before : State::After);
        }

        const auto listed = list_backups(ctx->backups_dir);
        EXPECT_EQ(listed.size(), state == State::After ? 1u : 0u) << "a finished change, and only one, is listed";
        for (const Manifest& m : listed) {
            const auto reverted = revert_change(lock, *ctx, m.id);
            EXPECT_TRUE(reverted) << reverted.error().message();
        }
        EXPECT_EQ(state_of([&](const std::string& rel) { return file_bytes(ctx->work_dir / rel); }), State::Before)
            << "the backups revert to the map before the change";
        if (zipped) {
            EXPECT_TRUE(zip_reads_whole(zip));
        } else {
            std::set<std::string> want;
            for (const auto& [rel, bytes] : kill_plan::map_before()) want.insert(rel);
            EXPECT_EQ(files_under(folder), want) << "nothing but the map's own files";
        }

        ++tally.tries;
        tally.finished += finished ? 1 : 0;
        tally.zips_intact += intact ? 1 : 0;
        tally.consistent += state != State::Mixed ? 1 : 0;
        tally.kept_after += state == State::After ? 1 : 0;
    }
};

TEST_P(KillTest, AKilledChangeOrRevertLeavesTheMapBeforeOrAfterIt) {
    const unsigned tries = env_number("VRN_KILL_TRIES", 16);
    const unsigned seed = env_number("VRN_KILL_SEED", std::random_device{}());
    SCOPED_TRACE("VRN_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    Tally tally;

    // One run unkilled: the change works, and its length bounds the kill moments.
    if (revert) {
        ASSERT_NO_FATAL_FAILURE(make_the_change());
    }
    Child child = start_changer(data, id, revert);
    ASSERT_TRUE(child.process);
    ASSERT_TRUE(wait_ready(child));
    const auto started = Clock::now();
    ASSERT_TRUE(end_child(child, std::nullopt));
    const auto length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
    judge(tally, true);

    std::uniform_int_distribution<long> moment(0, length.count() * 5 / 4);
    for (unsigned i = 0; i < tries && !HasFailure(); ++i) {
        SCOPED_TRACE("try " + std::to_string(i + 1));
        if (revert) {
            ASSERT_NO_FATAL_FAILURE(make_the_change());
        }
        child = start_changer(data, id, revert);
        ASSERT_TRUE(child.process);
        ASSERT_TRUE(wait_ready(child));
        const bool finished = end_child(child, std::chrono::microseconds(moment(random)));
        judge(tally, finished);
    }
    std::cout << "[kill " << GetParam().kind << (revert ? " revert" : " change") << "] seed " << seed << ", "
              << length.count() / 1000 << " ms: " << tally.tries << " tries, " << tally.finished
              << " finished before the kill, " << tally.kept_after << " showing the change, " << tally.zips_intact
              << " zips intact, " << tally.consistent << " maps consistent\n";
}

INSTANTIATE_TEST_SUITE_P(MapKinds, KillTest,
                         ::testing::Values(KillCase{"zip", false}, KillCase{"folder", false}, KillCase{"zip", true},
                                           KillCase{"folder", true}),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                             return std::string(info.param.kind) + (info.param.revert ? "Revert" : "Change");
                         });

}  // namespace
