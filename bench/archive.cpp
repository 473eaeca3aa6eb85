// The commit of one changed file into a large zipped map, against copying the zip once.
//
// The zip (2,000 entries: eight large incompressible ones stored, the rest small deflated
// XML-like files, one 10 MB file that the commit replaces) is generated once per size in a temp
// folder and extracted once into a working copy. Two sizes: about 212 MB, the size of a large
// real map (eight stored entries of 24 MiB), and about 1 GB (120 MiB each). Each iteration copies the zip with
// std::filesystem::copy_file (as `cp` does) over an earlier copy and to a fresh name, then commits
// the changed file; `ratio_to_copy` compares the commit with the copy over an earlier copy, which
// like the commit replaces a file of that size, and `ratio_to_fresh_copy` with the fresh copy.
// `ratio_to_synced_copy` compares it with a fresh copy that is also flushed to the disk, as the
// commit's must be: the floor of any commit that writes the zip anew.
// BM_ExtractWorkingCopy extracts the zip into a fresh working copy, beside `unzip` of the same zip
// into a fresh folder (`ratio_to_unzip`), and then opens it again unchanged (`reopen_s`), which
// must take no extraction. BM_ChangeZippedMap makes one change (the 10 MB file rewritten, backed
// up) to the map as a folder and as a zip, beside a fresh copy of the zip: `overhead_to_copy` is
// what the zip adds to the folder's change, over the copy.
// Before each timed step the disk is left quiet: what the step before left to write is flushed
// and the blocks of the zip a commit replaced are freed, untimed, so that no step pays for
// another's writeback. The copies need not reach the disk; the commit, which must, does.

#include <benchmark/benchmark.h>

#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/archive/archive.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "platform/files.hpp"
#include "support/formats/zips.hpp"
#include "bench/timing.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kEntries = 2000;
constexpr std::size_t kLarge = 8;
constexpr std::int64_t kMapSizedMiB = 24;  // large entries of a zip of about 212 MB
constexpr std::int64_t kLargeMiB = 120;    // of about 1 GB
constexpr std::size_t kChangedBytes = std::size_t{10} << 20;
constexpr const char* kChangedName = "maps/data/infoLayer_changed.grle";

std::string xml_bytes(std::size_t n, std::size_t salt) {
    std::string s;
    s.reserve(n + 80);
    for (std::size_t i = 0; s.size() < n; ++i) {
        s += "<placeable filename=\"objects/item" + std::to_string((i * 7919 + salt) % 100003) + ".xml\" position=\"" +
             std::to_string(i % 4096) + " 0 " + std::to_string((i * 31) % 4096) + "\"/>\n";
    }
    s.resize(n);
    return s;
}

// Changed content: half XML-like text, half incompressible, so deflate does real work on both.
std::string changed_content(unsigned round) {
    std::string s = xml_bytes(kChangedBytes / 2, round);
    s += vrn::test::random_bytes(kChangedBytes - s.size(), 1000 + round);
    return s;
}

struct Fixture {
    fs::path dir;
    fs::path zip;
    fs::path work;
    fs::path copy;
    fs::path fresh_copy;
    std::size_t large_bytes;

    explicit Fixture(std::int64_t large_mib) : large_bytes(static_cast<std::size_t>(large_mib) << 20) {
        dir = fs::temp_directory_path() /
              ("vrn-bench-archive-" + std::to_string(::getpid()) + "-" + std::to_string(large_mib));
        fs::create_directories(dir);
        zip = dir / "BigMap.zip";
        work = dir / "work" / "BigMap";
        copy = dir / "copy.zip";
        fresh_copy = dir / "fresh-copy.zip";
        generate();
        auto ok = vrn::ensure_working_copy(vrn::WorkLock::take(), zip, work);
        if (!ok) throw std::runtime_error(ok.error().message());
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void generate() {
        const std::string large = vrn::test::random_bytes(large_bytes + 4096, 42);
        const std::string changed = changed_content(0);
        std::vector<std::string> small;
        small.reserve(kEntries);
        int code = 0;
        zip_t* archive = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
        if (archive == nullptr) throw std::runtime_error("cannot create the benchmark zip");
        auto add = [&](const std::string& name, const char* data, std::size_t size, zip_int32_t method) {
            zip_source_t* source = zip_source_buffer(archive, data, size, 0);
            const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) throw std::runtime_error(zip_strerror(archive));
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 1);
        };
        for (std::size_t i = 0; i < kEntries; ++i) {
            if (i % (kEntries / kLarge) == 7) {
                // Distinct windows of one random buffer: incompressible, stored.
                add("maps/data/density" + std::to_string(i) + ".gdm", large.data() + (i % 4096), large_bytes,
                    ZIP_CM_STORE);
            } else if (i == kEntries / 2) {
                add(kChangedName, changed.data(), changed.size(), ZIP_CM_DEFLATE);
            } else {
                small.push_back(xml_bytes(8000 + (i * 37) % 16000, i));
                add("placeables/p" + std::to_string(i) + "/item.xml", small.back().data(), small.back().size(),
                    ZIP_CM_DEFLATE);
            }
        }
        if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));
    }
};

// Every benchmark here runs on both zips, three timed iterations each.
void at_both_sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("large_MiB")
        ->Arg(kMapSizedMiB)
        ->Arg(kLargeMiB)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
}

// One fixture per size, made when a benchmark first asks for it.
Fixture& fixture(const benchmark::State& state) {
    static std::map<std::int64_t, std::unique_ptr<Fixture>> made;
    std::unique_ptr<Fixture>& f = made[state.range(0)];
    if (!f) f = std::make_unique<Fixture>(state.range(0));
    return *f;
}

void write_changed(const fs::path& file, unsigned round) {
    const std::string bytes = changed_content(round);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        throw std::runtime_error("cannot write the changed file");
    }
    std::fclose(out);
}

using vrn::bench::seconds_since;
using vrn::bench::timed;

// Writes what the page cache holds for the fixture's drive and waits for the zips that commits
// replaced to be freed.
void settle(const Fixture& f) {
    vrn::platform::wait_for_background_releases();
    vrn::bench::settle_disk(f.dir);
}

// A fresh copy, on the disk when it returns.
bool copy_to_disk(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::copy_file(from, to, ec) || ec) return false;
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Seconds `step` takes, or a negative value when it fails.
void BM_CommitOneChangedFile(benchmark::State& state) {
    Fixture& f = fixture(state);
    state.counters["zip_MB"] = static_cast<double>(fs::file_size(f.zip)) / 1e6;
    std::error_code ec;
    fs::copy_file(f.zip, f.copy, fs::copy_options::overwrite_existing, ec);
    double commit_total = 0;
    double copy_total = 0;
    double fresh_total = 0;
    double synced_total = 0;
    unsigned round = 0;
    std::string failure;
    for (auto _ : state) {
        write_changed(f.work / kChangedName, ++round);
        settle(f);
        const double copied =
            timed([&] { return fs::copy_file(f.zip, f.copy, fs::copy_options::overwrite_existing, ec) && !ec; });
        fs::remove(f.fresh_copy, ec);
        settle(f);
        const double fresh = timed([&] { return fs::copy_file(f.zip, f.fresh_copy, ec) && !ec; });
        fs::remove(f.fresh_copy, ec);
        settle(f);
        const double synced = timed([&] { return copy_to_disk(f.zip, f.fresh_copy); });
        settle(f);
        const double committed = timed([&] {
            auto done = vrn::commit_map_changes(vrn::WorkLock::take(), f.zip, f.work, {kChangedName});
            if (!done) failure = done.error().message();
            return done.has_value();
        });
        settle(f);
        if (copied < 0 || fresh < 0 || synced < 0 || committed < 0) {
            state.SkipWithError(failure.empty() ? "copy failed" : failure.c_str());
            break;
        }
        state.SetIterationTime(committed);
        commit_total += committed;
        copy_total += copied;
        fresh_total += fresh;
        synced_total += synced;
    }
    const auto per_iteration = [&](double total) { return total / static_cast<double>(state.iterations()); };
    state.counters["copy_s"] = per_iteration(copy_total);
    state.counters["fresh_copy_s"] = per_iteration(fresh_total);
    state.counters["synced_copy_s"] = per_iteration(synced_total);
    state.counters["commit_s"] = per_iteration(commit_total);
    state.counters["ratio_to_copy"] = copy_total > 0 ? commit_total / copy_total : 0;
    state.counters["ratio_to_fresh_copy"] = fresh_total > 0 ? commit_total / fresh_total : 0;
    state.counters["ratio_to_synced_copy"] = synced_total > 0 ? commit_total / synced_total : 0;
}
BENCHMARK(BM_CommitOneChangedFile)->Apply(at_both_sizes);

}  // namespace

namespace {

// The working copy is made afresh from the zip, then opened again unchanged.
void BM_ExtractWorkingCopy(benchmark::State& state) {
    Fixture& f = fixture(state);
    const fs::path work = f.dir / "work" / "Extracted";
    const fs::path unzipped = f.dir / "unzipped";
    const std::string unzip = "unzip -q -o '" + f.zip.string() + "' -d '" + unzipped.string() + "' >/dev/null 2>&1";
    double extract_total = 0;
    double unzip_total = 0;
    double reopen_total = 0;
    std::string failure;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::remove(vrn::path_with_suffix(work, vrn::stamp_suffix), ec);
        fs::remove_all(unzipped, ec);
        settle(f);
        const double unzipped_s = timed([&] { return std::system(unzip.c_str()) == 0; });
        settle(f);
        const auto extract = [&] {
            auto done = vrn::ensure_working_copy(vrn::WorkLock::take(), f.zip, work);
            if (!done) failure = done.error().message();
            return done.has_value();
        };
        const double extracted = timed(extract);
        const double reopened = timed(extract);
        if (unzipped_s < 0 || extracted < 0 || reopened < 0) {
            state.SkipWithError(failure.empty() ? "unzip failed (is it installed?)" : failure.c_str());
            break;
        }
        state.SetIterationTime(extracted);
        extract_total += extracted;
        unzip_total += unzipped_s;
        reopen_total += reopened;
    }
    // Left as found, so that the next benchmark's writes meet the drive as this one did.
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::remove(vrn::path_with_suffix(work, vrn::stamp_suffix), ec);
    fs::remove_all(unzipped, ec);
    settle(f);
    const auto n = static_cast<double>(state.iterations());
    state.counters["extract_s"] = extract_total / n;
    state.counters["unzip_s"] = unzip_total / n;
    state.counters["reopen_s"] = reopen_total / n;
    state.counters["ratio_to_unzip"] = unzip_total > 0 ? extract_total / unzip_total : 0;
}
BENCHMARK(BM_ExtractWorkingCopy)->Apply(at_both_sizes);

// The map as a folder (its working copy taken as one) and as the zip, for the change runner.
vrn::MapContext bench_map(const Fixture& f, bool zipped) {
    vrn::MapContext ctx;
    ctx.entry.id = zipped ? "BigMapZip" : "BigMapFolder";
    ctx.entry.kind = zipped ? "zip" : "folder";
    ctx.entry.path = zipped ? f.zip.string() : f.work.string();
    ctx.work_dir = f.work;
    ctx.backups_dir = f.dir / "backups" / ctx.entry.id;
    return ctx;
}

void BM_ChangeZippedMap(benchmark::State& state) {
    Fixture& f = fixture(state);
    const vrn::MapContext folder = bench_map(f, false);
    const vrn::MapContext zipped = bench_map(f, true);
    double folder_total = 0;
    double zip_total = 0;
    double copy_total = 0;
    unsigned round = 100;
    std::string failure;
    const auto change = [&](const vrn::MapContext& ctx) {
        const vrn::PlannedWrite write{f.work / kChangedName, changed_content(++round)};
        auto done = vrn::apply_change(vrn::WorkLock::take(), ctx, "Benchmark change", std::span(&write, 1));
        if (!done) failure = done.error().message();
        return done.has_value();
    };
    for (auto _ : state) {
        std::error_code ec;
        fs::remove(f.fresh_copy, ec);
        settle(f);
        const double copied = timed([&] { return fs::copy_file(f.zip, f.fresh_copy, ec) && !ec; });
        settle(f);
        const double on_folder = timed([&] { return change(folder); });
        settle(f);
        const double on_zip = timed([&] { return change(zipped); });
        settle(f);
        if (copied < 0 || on_folder < 0 || on_zip < 0) {
            state.SkipWithError(failure.empty() ? "copy failed" : failure.c_str());
            break;
        }
        state.SetIterationTime(on_zip);
        folder_total += on_folder;
        zip_total += on_zip;
        copy_total += copied;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["folder_change_s"] = folder_total / n;
    state.counters["zip_change_s"] = zip_total / n;
    state.counters["fresh_copy_s"] = copy_total / n;
    state.counters["overhead_to_copy"] = copy_total > 0 ? (zip_total - folder_total) / copy_total : 0;
}
BENCHMARK(BM_ChangeZippedMap)->Apply(at_both_sizes);

}  // namespace
