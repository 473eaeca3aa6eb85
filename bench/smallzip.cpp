// A zipped map made of many small files, at 500 to 20,000 entries, so that the cost of each entry
// shows. The entries are XML-like files of 1 to 5 KB in folders of 40, deflated.
//  - BM_FirstOpenOfSmallEntries: the working copy extracted afresh (on the disk when it is done,
//    its stamp written), beside `unzip` of the same zip into a fresh folder followed by a flush of
//    what it wrote, in turns. `ratio_to_unzip` is the extraction's time over that.
//  - BM_OneFileChangeOfSmallEntries: one small file rewritten through the change runner, on the
//    map as a zip (backed up, committed into the zip), beside the same change on the map as a
//    folder plus a copy of the zip that reaches the disk, in turns: `ratio_to_folder_and_copy`.
//  - BM_AuthorChangeOfSmallZip: the author set in modDesc.xml as the command does it (the change,
//    then the map's library entry brought up to date) on the zipped map in a library, beside the
//    same change on the map as a folder plus a synced copy of the zip; with the fsync and rename
//    calls each made (`zip_fsyncs`, `zip_renames`, `yardstick_fsyncs`, `yardstick_renames`).
// Each ratio is the median of its pairs. Before each timed step the disk is left quiet: what the
// step before left to write is flushed, untimed.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/mods/moddesc.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/library.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/mapfiles.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "support/formats/zips.hpp"
#include "support/maps/library_maps.hpp"
#include "bench/timing.hpp"

namespace fs = std::filesystem;

// Every fsync and rename this program makes, its libraries' included, is counted on the way to the
// system: the calls of a change, not only those of the file-operation table.
namespace {
std::atomic<long> g_fsyncs{0};
std::atomic<long> g_renames{0};
}  // namespace

extern "C" int fsync(int fd) {
    ++g_fsyncs;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
    ++g_fsyncs;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
extern "C" int rename(const char* from, const char* to) {
    ++g_renames;
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

std::string small_file(std::size_t n, std::size_t salt) {
    std::string s;
    s.reserve(n + 120);
    for (std::size_t i = 0; s.size() < n; ++i) {
        s += "  <item filename=\"objects/item" + std::to_string((i * 7919 + salt) % 100003) + ".i3d\" position=\"" +
             std::to_string((i + salt) % 4096) + " 0 " + std::to_string((i * 31 + salt) % 4096) + "\"/>\n";
    }
    s.resize(n);
    return s;
}

struct Fixture {
    fs::path dir;
    fs::path zip;

    explicit Fixture(std::size_t entries) {
        dir = fs::temp_directory_path() /
              ("vrn-bench-smallzip-" + std::to_string(::getpid()) + "-" + std::to_string(entries));
        fs::create_directories(dir);
        zip = dir / "SmallFiles.zip";
        std::vector<std::pair<std::string, std::string>> files;
        files.reserve(entries + 2);
        // A map's descriptor and map.xml; its i3d tells no game, so its other files are sampled.
        files.emplace_back("modDesc.xml", vrn::test::lib_moddesc("Small Files"));
        files.emplace_back("maps/map.xml", "<map>\n    <filename>maps/map.i3d</filename>\n</map>\n");
        for (std::size_t i = 0; i < entries; ++i) {
            files.emplace_back("placeables/group" + std::to_string(i / 40) + "/item" + std::to_string(i) + ".xml",
                               small_file(1000 + (i * 37) % 4000, i));
        }
        vrn::test::make_zip(zip, files);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture(std::size_t entries) {
    vrn::platform::read_time_zone_once();  // as the program does at its start
    static std::map<std::size_t, std::unique_ptr<Fixture>> made;
    auto& f = made[entries];
    if (!f) f = std::make_unique<Fixture>(entries);
    return *f;
}

using vrn::bench::timed;
void settle(const fs::path& dir) { vrn::bench::settle_disk(dir); }

void BM_FirstOpenOfSmallEntries(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const fs::path work = f.dir / "work" / "SmallFiles";
    const fs::path unzipped = f.dir / "unzipped";
    const std::string unzip = "unzip -q -o '" + f.zip.string() + "' -d '" + unzipped.string() + "' >/dev/null 2>&1";
    std::vector<double> ratios;
    double extract_total = 0;
    double unzip_total = 0;
    std::string failure;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::remove(vrn::path_with_suffix(work, vrn::stamp_suffix), ec);
        fs::remove_all(unzipped, ec);
        settle(f.dir);
        const double unzipped_s = timed([&] {
            if (std::system(unzip.c_str()) != 0) return false;
            settle(f.dir);
            return true;
        });
        settle(f.dir);
        const double extracted = timed([&] {
            auto done = vrn::ensure_working_copy(vrn::WorkLock::take(), f.zip, work);
            if (!done) failure = done.error().message();
            return done.has_value();
        });
        if (unzipped_s < 0 || extracted < 0) {
            state.SkipWithError(failure.empty() ? "unzip failed (is it installed?)" : failure.c_str());
            break;
        }
        state.SetIterationTime(extracted);
        extract_total += extracted;
        unzip_total += unzipped_s;
        ratios.push_back(extracted / unzipped_s);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::remove(vrn::path_with_suffix(work, vrn::stamp_suffix), ec);
    fs::remove_all(unzipped, ec);
    settle(f.dir);
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const auto n = static_cast<double>(state.iterations());
    state.counters["extract_s"] = extract_total / n;
    state.counters["unzip_s"] = unzip_total / n;
    state.counters["ratio_to_unzip"] = ratios[ratios.size() / 2];  // the median of the pairs
}

// A copy of the zip that reaches the disk.
bool synced_copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove(to, ec);
    if (!fs::copy_file(from, to, ec) || ec) return false;
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

vrn::MapContext small_map(const Fixture& f, const fs::path& work, bool zipped) {
    vrn::MapContext ctx;
    ctx.entry.id = zipped ? "SmallZip" : "SmallFolder";
    ctx.entry.kind = zipped ? "zip" : "folder";
    ctx.entry.path = zipped ? f.zip.string() : work.string();
    ctx.work_dir = work;
    ctx.backups_dir = f.dir / "backups" / ctx.entry.id;
    return ctx;
}

void BM_OneFileChangeOfSmallEntries(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const fs::path work = f.dir / "work" / "SmallFiles";
    if (!vrn::ensure_working_copy(vrn::WorkLock::take(), f.zip, work)) return state.SkipWithError("no working copy");
    const vrn::MapContext folder = small_map(f, work, false);
    const vrn::MapContext zipped = small_map(f, work, true);
    const fs::path changed = work / "placeables/group0/item7.xml";
    const fs::path copy = f.dir / "copy.zip";
    unsigned round = 0;
    std::string failure;
    const auto change = [&](const vrn::MapContext& ctx) {
        const vrn::PlannedWrite write{changed, small_file(2000, ++round)};
        auto done = vrn::apply_change(vrn::WorkLock::take(), ctx, "Benchmark change", std::span(&write, 1));
        if (!done) failure = done.error().message();
        return done.has_value();
    };
    std::vector<double> ratios;
    for (auto _ : state) {
        settle(f.dir);
        const double on_folder = timed([&] { return change(folder); });
        settle(f.dir);
        const double copied = timed([&] { return synced_copy(f.zip, copy); });
        vrn::platform::wait_for_background_releases();
        settle(f.dir);
        const double on_zip = timed([&] { return change(zipped); });
        if (on_folder < 0 || copied < 0 || on_zip < 0) {
            state.SkipWithError(failure.empty() ? "the copy failed" : failure.c_str());
            break;
        }
        state.SetIterationTime(on_zip);
        ratios.push_back(on_zip / (on_folder + copied));
        state.counters["folder_change_ms"] += on_folder * 1e3;
        state.counters["synced_copy_ms"] += copied * 1e3;
    }
    std::error_code ec;
    fs::remove(copy, ec);
    fs::remove_all(f.dir / "backups", ec);
    vrn::platform::wait_for_background_releases();
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const auto n = static_cast<double>(state.iterations());
    state.counters["folder_change_ms"] /= n;
    state.counters["synced_copy_ms"] /= n;
    state.counters["ratio_to_folder_and_copy"] = ratios[ratios.size() / 2];
}

// The fsync and rename calls of a step.
struct SyscallCount {
    long fsyncs = 0;
    long renames = 0;
};

template <class Step>
double counted(Step&& step, SyscallCount& count) {
    const long fsyncs = g_fsyncs.load();
    const long renames = g_renames.load();
    const double took = timed(step);
    count.fsyncs += g_fsyncs.load() - fsyncs;
    count.renames += g_renames.load() - renames;
    return took;
}

void BM_AuthorChangeOfSmallZip(benchmark::State& state) {
    const Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    const fs::path data = f.dir / "data";
    const fs::path folder_map = f.dir / "folder" / "SmallFiles";
    std::error_code ec;
    fs::remove_all(data, ec);
    if (!vrn::ensure_working_copy(vrn::WorkLock::take(), f.zip, folder_map)) return state.SkipWithError("no folder");
    // Entries as the library makes them, read from the maps.
    auto zip_entry = vrn::make_map_entry(f.zip, std::nullopt, std::nullopt);
    auto folder_entry = vrn::make_map_entry(folder_map, std::nullopt, std::nullopt);
    if (!zip_entry || !folder_entry) return state.SkipWithError("the maps cannot be read");
    zip_entry->id = "SmallZip";
    folder_entry->id = "SmallFolder";
    if (!vrn::test::save_lib_maps(data, {*zip_entry, *folder_entry})) return state.SkipWithError("no library");
    auto zipped = vrn::find_map_in(vrn::WorkLock::take(), data, "SmallZip");
    auto folder = vrn::find_map_in(vrn::WorkLock::take(), data, "SmallFolder");
    if (!zipped || !folder) return state.SkipWithError("the maps are not found");
    const fs::path copy = f.dir / "copy.zip";
    unsigned round = 0;
    std::string failure;
    // The author set as the command sets it: the change, then (for the zip) the entry refreshed.
    const auto change = [&](const vrn::MapContext& ctx, bool refresh) {
        vrn::TextChanges changes;
        changes.author = "Author " + std::to_string(++round);
        const auto lock = vrn::WorkLock::take();
        auto done = vrn::run_change<bool>(lock, ctx, "Benchmark change", [&](vrn::Backup& backup) {
            return vrn::save_mod_texts(ctx.work_dir, backup, changes);
        });
        if (!done) {
            failure = done.error().message();
            return false;
        }
        if (!refresh) return true;
        const vrn::Status refreshed = vrn::refresh_library_entry_in(data, ctx.entry.id, ctx.work_dir);
        if (!refreshed) failure = refreshed.error().message();
        return refreshed.has_value();
    };
    std::vector<double> ratios;
    SyscallCount on_zip_calls, yardstick_calls;
    double zip_total = 0, yardstick_total = 0;
    for (auto _ : state) {
        settle(f.dir);
        const double on_folder = counted([&] { return change(*folder, false); }, yardstick_calls);
        settle(f.dir);
        const double copied = counted([&] { return synced_copy(f.zip, copy); }, yardstick_calls);
        vrn::platform::wait_for_background_releases();
        settle(f.dir);
        const double on_zip = counted([&] { return change(*zipped, true); }, on_zip_calls);
        if (on_folder < 0 || copied < 0 || on_zip < 0) {
            state.SkipWithError(failure.empty() ? "the copy failed" : failure.c_str());
            break;
        }
        state.SetIterationTime(on_zip);
        ratios.push_back(on_zip / (on_folder + copied));
        zip_total += on_zip;
        yardstick_total += on_folder + copied;
    }
    fs::remove(copy, ec);
    vrn::platform::wait_for_background_releases();
    if (ratios.empty()) return;
    std::sort(ratios.begin(), ratios.end());
    const auto n = static_cast<double>(state.iterations());
    state.counters["zip_ms"] = zip_total * 1e3 / n;
    state.counters["yardstick_ms"] = yardstick_total * 1e3 / n;
    state.counters["ratio_to_folder_and_copy"] = ratios[ratios.size() / 2];
    state.counters["zip_fsyncs"] = static_cast<double>(on_zip_calls.fsyncs) / n;
    state.counters["zip_renames"] = static_cast<double>(on_zip_calls.renames) / n;
    state.counters["yardstick_fsyncs"] = static_cast<double>(yardstick_calls.fsyncs) / n;
    state.counters["yardstick_renames"] = static_cast<double>(yardstick_calls.renames) / n;
}

void entry_counts(benchmark::internal::Benchmark* b) {
    b->ArgName("entries")->Arg(500)->Arg(2000)->Arg(8000)->Arg(20000);
    b->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FirstOpenOfSmallEntries)->Apply(entry_counts);
BENCHMARK(BM_OneFileChangeOfSmallEntries)->Apply(entry_counts);
BENCHMARK(BM_AuthorChangeOfSmallZip)->Apply(entry_counts);

}  // namespace
