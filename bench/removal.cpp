// Removing one crop from a map whose i3d is 20 MB: the whole run (content scan, registrations,
// list edits, the crop layer cut from the i3d, the fruit density map renumbered, the files
// decided), once as a preview and once applied through a backup. One parse of the same i3d is
// measured beside it as the yardstick: the run should cost a small number of such parses, not
// one per change.

#include <benchmark/benchmark.h>

#include <string>

#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/removal/removal.hpp"
#include "core/store/backup.hpp"
#include "support/content/content_scan_maps.hpp"
#include "support/formats/generated_scene.hpp"
#include "support/removal/removal_map.hpp"
#include "support/system/tempdir.hpp"

namespace {

constexpr std::size_t kI3dBytes = 20u << 20;

// The generated scene with the removal map's foliage files and crop layer inside its own
// Files and Scene elements.
std::string large_map_i3d() {
    std::string text = vrn::test::make_i3d_like(kI3dBytes);
    const std::string body = vrn::test::removal_map_parts().i3d_body;
    const auto part = [&](std::string_view open, std::string_view close) {
        const std::size_t from = body.find(open) + open.size();
        return body.substr(from, body.find(close) - from);
    };
    text.insert(text.find("<Scene>") + 7, part("<Scene>", "</Scene>"));
    text.insert(text.find("<Files>") + 7, part("<Files>", "</Files>"));
    return text;
}

struct LargeRemovalMap {
    vrn::test::TempDir dir;
    std::string i3d = large_map_i3d();
    vrn::test::LocatedContentMap located;

    LargeRemovalMap() {
        vrn::test::write_removal_map(dir.path());
        vrn::test::write_bytes(dir / "maps/map.i3d", i3d);
        located = vrn::test::locate_content_map(dir.path());
    }
};

const std::vector<std::string> kKeys = {"crop:HEMP"};

void BM_RemoveCropPreview(benchmark::State& state) {
    LargeRemovalMap map;
    for (auto _ : state) {
        auto result = vrn::remove_content(map.located.files, map.located.env, nullptr, kKeys, false);
        if (!result) state.SkipWithError(result.error().message().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * map.i3d.size()));
}
BENCHMARK(BM_RemoveCropPreview)->Unit(benchmark::kMillisecond);

void BM_RemoveCropApply(benchmark::State& state) {
    LargeRemovalMap map;
    for (auto _ : state) {
        auto backup = vrn::begin_backup(map.dir / "backups", map.dir.path(), "Remove HEMP from the map");
        if (!backup) {
            state.SkipWithError(backup.error().message().c_str());
            break;
        }
        auto result = vrn::remove_content(map.located.files, map.located.env, &*backup, kKeys, false);
        if (!result) state.SkipWithError(result.error().message().c_str());
        state.PauseTiming();
        (void)vrn::rollback_backup(std::move(*backup));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * map.i3d.size()));
}
BENCHMARK(BM_RemoveCropApply)->Unit(benchmark::kMillisecond);

void BM_ParseMapI3d(benchmark::State& state) {
    const std::string text = large_map_i3d();
    for (auto _ : state) {
        auto doc = vrn::parse_xml(text, "map.i3d");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMapI3d)->Unit(benchmark::kMillisecond);

}  // namespace
