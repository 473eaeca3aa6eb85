// Listing a large mod folder, scanning all its XML, i3d and Lua files for references, and the
// reachability walk from the mod descriptor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refscan.hpp"
#include "support/maps/map_tree.hpp"

namespace {

// One generated mod on disk, shared by the benchmarks below: its folder, its file listing and its
// XML, i3d and Lua texts held in memory, so that a scan can be timed without disk reads.
struct LargeMod {
    vrn::test::TempDir dir;
    std::string descriptor;
    vrn::FileIndex index;
    std::vector<std::pair<std::string, std::string>> texts;  // path, text of every xml/i3d/lua
    // Sum of the sizes of all held texts, the bytes one full scan goes through.
    std::int64_t text_bytes = 0;

    LargeMod() {
        descriptor = vrn::test::write_large_mod(dir.path(), 5000);
        // The listing has to follow the writing of the mod, since the loop below picks its texts
        // from this index.
        index = *vrn::list_files(dir.path());
        for (const auto& f : index.files) {
            auto ext = vrn::path_extension_lower(f.path);
            // Files without an extension are skipped along with those of other kinds.
            if (!ext || (*ext != "xml" && *ext != "i3d" && *ext != "lua")) continue;
            texts.emplace_back(f.path, *vrn::read_text(dir.path() / f.path));
            text_bytes += static_cast<std::int64_t>(texts.back().second.size());
        }
    }
};

// Built on the first call and kept until the program ends, so the benchmarks must leave it
// unchanged. Each asks for it before its loop, which keeps the set-up out of the measured time.
LargeMod& large_mod() {
    static LargeMod mod;
    return mod;
}

void BM_ListFiles(benchmark::State& state) {
    LargeMod& mod = large_mod();
    for (auto _ : state) {
        auto index = vrn::list_files(mod.dir.path());
        benchmark::DoNotOptimize(index->files.data());
    }
    state.counters["files"] = static_cast<double>(mod.index.files.size());
}
BENCHMARK(BM_ListFiles)->Unit(benchmark::kMillisecond);

void BM_ScanAllFiles(benchmark::State& state) {
    LargeMod& mod = large_mod();
    std::size_t found = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows one scan's finds: 3 passes finding 200 each
        // report 200, not 600.
        found = 0;
        for (const auto& [path, text] : mod.texts) {
            // The flag tells the scan whether the text is Lua or XML and i3d.
            found += vrn::scan_file_references(text, path.ends_with(".lua")).size();
        }
        benchmark::DoNotOptimize(found);
    }
    // Passes times the bytes of one pass: 10 passes over 4 MB count as 40 MB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * mod.text_bytes);
    state.counters["files"] = static_cast<double>(mod.texts.size());
    state.counters["candidates"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanAllFiles)->Unit(benchmark::kMillisecond);

void BM_FilesReachableFrom(benchmark::State& state) {
    LargeMod& mod = large_mod();
    std::size_t reached = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new graph for each pass, made with the clock stopped, because a walk leaves its
        // results cached in the graph and a second would be answered from there.
        vrn::ReferenceGraph graph{mod.dir.path(), mod.index, {{}, "FS25_LargeMap", std::nullopt}, {}};
        state.ResumeTiming();
        auto flags = vrn::files_reachable_from(graph, mod.descriptor);
        reached = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), true));
        benchmark::DoNotOptimize(reached);
    }
    state.counters["reached"] = static_cast<double>(reached);
    state.counters["files"] = static_cast<double>(mod.index.files.size());
}
BENCHMARK(BM_FilesReachableFrom)->Unit(benchmark::kMillisecond);

// A second walk over the same graph answers from the cache.
void BM_FilesReachableFromCached(benchmark::State& state) {
    LargeMod& mod = large_mod();
    vrn::ReferenceGraph graph{mod.dir.path(), mod.index, {{}, "FS25_LargeMap", std::nullopt}, {}};
    // Untimed first walk that fills the cache the timed walks read.
    vrn::files_reachable_from(graph, mod.descriptor);
    for (auto _ : state) {
        auto flags = vrn::files_reachable_from(graph, mod.descriptor);
        benchmark::DoNotOptimize(flags);
    }
}
BENCHMARK(BM_FilesReachableFromCached)->Unit(benchmark::kMillisecond);

}  // namespace
