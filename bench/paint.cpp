// The painter's two reads and writes of a whole layer on 2048, 4096 and 8192 px layers of a map
// on disk: a one-byte GRLE, a two-byte GRLE and a 10-channel density map (two bytes a value).
//  - open: layer_values' form of the layer; and the open as the page makes it, the form and the
//    layer's picture asked for at once;
//  - save: the painted form (every 7th pixel changed) parsed as the command parses its body and
//    saved under a backup;
//  - save of one pixel changed.
// Each prints `per_yardstick`, its time over one decode plus one encode of the same layer file
// measured in the same run, and `peak_B_per_px`: the resident memory it reached above what the
// process held before it, less the layer file, in bytes a pixel (the peak is reset before each run).
// BM_PaintSaveZipOnePixel saves one pixel of a zipped map's layer as the command does (backup,
// save, commit into the zip, 48 MiB of other entries beside the layer): its `per_yardstick` is over
// one decode plus one encode plus `commit_ms`, the commit of that one changed layer by itself,
// and `commit_per_copy` is that commit over a copy of the zip that reaches the disk.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/layers/layerview.hpp"
#include "core/layers/paint/paint.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"
#include "platform/env.hpp"
#include "platform/files.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/formats/grle_files.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"
#include "bench/timing.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

using vrn::bench::reset_peak;
using vrn::bench::status_bytes;

enum Kind : int { Grle1, Grle2, Gdm10 };

const char* layer_path(int kind) {
    return kind == Grle1 ? "maps/data/one.grle" : kind == Grle2 ? "maps/data/two.grle" : "maps/data/fruits.gdm";
}

struct PaintMap {
    vrn::test::TempDir dir;
    vrn::MapFiles files;
    fs::path converter;
    std::string bytes;   // the layer file
    std::string opened;  // its values form
};

fs::path converter_path() {
    const auto self = vrn::platform::current_exe_path();
    return self ? self->parent_path().parent_path() / "app" / "grleconvert" / "grleconvert" : fs::path();
}

std::string i3d() {
    return R"(<i3D name="map">
  <Files><File fileId="1" filename="data/one.grle"/><File fileId="2" filename="data/two.grle"/><File fileId="3" filename="data/fruits.gdm"/></Files>
  <Scene><TerrainTransformGroup><Layers>
    <InfoLayer name="one" fileId="1" numChannels="8"/>
    <InfoLayer name="two" fileId="2" numChannels="16"/>
    <DetailLayer name="fruits" densityMapId="3" numDensityMapChannels="10"/>
  </Layers></TerrainTransformGroup></Scene>
</i3D>
)";
}

// One map a side and kind, built when first asked for: generating the pixels is slower than the
// work measured.
PaintMap& paint_map(std::uint32_t side, int kind) {
    static std::map<std::pair<std::uint32_t, int>, PaintMap> maps;
    auto [it, fresh] = maps.try_emplace({side, kind});
    PaintMap& m = it->second;
    if (!fresh) return m;
    vrn::test::write_tree(m.dir / "map",
                          {{"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", "<map/>"}, {"maps/map.i3d", i3d()}});
    if (kind == Gdm10) {
        const auto dim = static_cast<std::uint8_t>(std::countr_zero(side) - 5);
        m.bytes = vrn::test::make_fruit_layer(dim, 5, 5, 5, 20);
    } else {
        const auto bpp = static_cast<std::uint8_t>(kind == Grle1 ? 1 : 2);
        m.bytes =
            vrn::encode_grle(vrn::GrleImage{side, side, bpp, vrn::test::farmland_pixels(side, side, bpp)}).value();
    }
    vrn::test::write_bytes(m.dir / "map" / layer_path(kind), m.bytes);
    m.files.mod_dir = m.dir / "map";
    m.files.map_xml = m.dir / "map/maps/map.xml";
    m.files.map_i3d = m.dir / "map/maps/map.i3d";
    m.files.map_i3d_inside = m.files.map_xml_inside = true;
    m.converter = converter_path();
    m.opened = vrn::read_layer_values_form(m.files, m.converter, layer_path(kind), m.dir / "scratch").value_or("");
    return m;
}

// One decode plus one encode of the layer file, the best of three.
double decode_encode_seconds(const PaintMap& m, int kind) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        if (kind == Gdm10) {
            auto image = vrn::decode_gdm_image(m.bytes).value();
            benchmark::DoNotOptimize(vrn::encode_gdm_image(vrn::parse_gdm_header(m.bytes).value(), image.values()));
        } else {
            auto image = vrn::decode_grle(m.bytes).value();
            benchmark::DoNotOptimize(vrn::encode_grle(image).value());
        }
        best = std::min(best, since(t0));
    }
    return best;
}

void report(benchmark::State& state, const PaintMap& m, double total, double yardstick, double peak_above) {
    const double pixels = static_cast<double>(state.range(0)) * static_cast<double>(state.range(0));
    state.counters["yardstick_ms"] = yardstick * 1e3;
    state.counters["per_yardstick"] = total / static_cast<double>(state.iterations()) / yardstick;
    state.counters["peak_B_per_px"] = std::max(0.0, peak_above - static_cast<double>(m.bytes.size())) / pixels;
}

void BM_PaintOpen(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    PaintMap& m = paint_map(side, kind);
    if (m.opened.empty()) return state.SkipWithError("the layer could not be opened");
    const double yardstick = decode_encode_seconds(m, kind);
    double total = 0;
    double peak = 0;
    for (auto _ : state) {
        const double before = status_bytes("VmRSS");
        reset_peak();
        const auto t0 = Clock::now();
        auto form = vrn::read_layer_values_form(m.files, m.converter, layer_path(kind), m.dir / "scratch");
        total += since(t0);
        peak = std::max(peak, status_bytes("VmHWM") - before);
        if (!form) return state.SkipWithError(form.error().message().c_str());
    }
    report(state, m, total, yardstick, peak);
}

// The open as the page makes it: the values form and the layer's picture asked for at once, each
// on a thread of its own as the server answers them, the picture made into its JSON answer. Its
// peak is both together; `open_ms` is the time until both are there.
void BM_PaintOpenWithPicture(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    PaintMap& m = paint_map(side, kind);
    if (m.opened.empty()) return state.SkipWithError("the layer could not be opened");
    const double yardstick = decode_encode_seconds(m, kind);
    double total = 0;
    double peak = 0;
    for (auto _ : state) {
        const double before = status_bytes("VmRSS");
        reset_peak();
        const auto t0 = Clock::now();
        std::string answer;
        std::thread picture([&] {
            auto made = vrn::render_layer_picture(m.files, m.converter, layer_path(kind), m.dir / "scratch-picture",
                                                  vrn::kLargestPictureSide, std::nullopt);
            if (made) answer = nlohmann::ordered_json(*made).dump();
        });
        auto form = vrn::read_layer_values_form(m.files, m.converter, layer_path(kind), m.dir / "scratch");
        picture.join();
        total += since(t0);
        peak = std::max(peak, status_bytes("VmHWM") - before);
        if (!form) return state.SkipWithError(form.error().message().c_str());
        if (answer.empty()) return state.SkipWithError("the picture could not be made");
    }
    report(state, m, total, yardstick, peak);
    state.counters["open_ms"] = total / static_cast<double>(state.iterations()) * 1e3;
}

// `every`: the painted form has every so many pixels changed (0: one pixel).
void paint_save(benchmark::State& state, std::size_t every) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    PaintMap& m = paint_map(side, kind);
    if (m.opened.empty()) return state.SkipWithError("the layer could not be opened");
    const double yardstick = decode_encode_seconds(m, kind);
    std::string painted = m.opened;
    const std::size_t b = static_cast<unsigned char>(painted[8]);
    const std::size_t n = (painted.size() - 12) / b;
    for (std::size_t i = every == 0 ? n / 2 : 0; i < n; i += every == 0 ? n : every)
        painted[12 + i * b] = static_cast<char>((painted[12 + i * b] + 1) & 0x1F);
    vrn::test::TempDir backups;
    double total = 0;
    double peak = 0;
    for (auto _ : state) {
        std::string body = painted;  // the request's body, as the server hands it over
        auto backup = vrn::begin_backup(backups.path(), m.files.mod_dir, "Paint");
        if (!backup) return state.SkipWithError(backup.error().message().c_str());
        const double before = status_bytes("VmRSS") - static_cast<double>(body.size());
        reset_peak();
        const auto t0 = Clock::now();
        auto values = vrn::parse_layer_values(std::move(body));
        if (!values) return state.SkipWithError(values.error().message().c_str());
        auto saved = vrn::save_painted_layer(m.files, *backup, m.converter, layer_path(kind), values->width,
                                             values->height, values->values(), m.dir / "layeredit");
        total += since(t0);
        peak = std::max(peak, status_bytes("VmHWM") - before);
        (void)vrn::rollback_backup(std::move(*backup));
        if (!saved) return state.SkipWithError(saved.error().message().c_str());
    }
    report(state, m, total, yardstick, peak);
}

// The painted form with the pixel in the middle changed, or the opened form itself.
std::string one_pixel_form(const std::string& opened, bool changed) {
    std::string painted = opened;
    const std::size_t b = static_cast<unsigned char>(painted[8]);
    const std::size_t at = 12 + (painted.size() - 12) / b / 2 * b;
    if (changed) painted[at] = static_cast<char>((painted[at] + 1) & 0x1F);
    return painted;
}

// The same map as a zip with other entries beside the layer, and its working copy.
struct ZipPaintMap {
    vrn::test::TempDir dir;
    fs::path zip;
    vrn::MapContext ctx;
    vrn::MapFiles files;
};

constexpr std::size_t kOtherEntries = 6;
constexpr std::size_t kOtherEntryBytes = std::size_t{8} << 20;

ZipPaintMap& zip_paint_map(std::uint32_t side, int kind) {
    static std::map<std::pair<std::uint32_t, int>, ZipPaintMap> maps;
    auto [it, fresh] = maps.try_emplace({side, kind});
    ZipPaintMap& z = it->second;
    if (!fresh) return z;
    const PaintMap& m = paint_map(side, kind);
    std::vector<std::pair<std::string, std::string>> entries{
        {"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", "<map/>"}, {"maps/map.i3d", i3d()}};
    for (std::size_t i = 0; i < kOtherEntries; ++i)
        entries.emplace_back("maps/other/part" + std::to_string(i) + ".bin",
                             vrn::test::random_bytes(kOtherEntryBytes, static_cast<unsigned>(i + 1)));
    entries.emplace_back(layer_path(kind), m.bytes);
    z.zip = z.dir / "PaintMap.zip";
    vrn::test::make_zip(z.zip, entries);
    z.ctx.entry.id = "PaintMap";
    z.ctx.entry.kind = "zip";
    z.ctx.entry.path = z.zip.string();
    z.ctx.work_dir = z.dir / "work" / "PaintMap";
    z.ctx.backups_dir = z.dir / "backups" / "PaintMap";
    if (!vrn::ensure_working_copy(vrn::WorkLock::take(), z.zip, z.ctx.work_dir)) z.zip.clear();
    z.files = m.files;
    z.files.mod_dir = z.ctx.work_dir;
    z.files.map_xml = z.ctx.work_dir / "maps/map.xml";
    z.files.map_i3d = z.ctx.work_dir / "maps/map.i3d";
    return z;
}

using vrn::bench::timed;

// A copy of the zip that reaches the disk, the best of three: the floor of a commit that writes
// the zip anew.
double synced_copy_seconds(const ZipPaintMap& z) {
    const fs::path copy = z.dir / "copy.zip";
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        std::error_code ec;
        fs::remove(copy, ec);
        const double t = timed([&] {
            if (!fs::copy_file(z.zip, copy, ec) || ec) return false;
            vrn::FilePtr out(vrn::platform::open_file(copy, false));  // a read handle flushes the file too
            return out && !vrn::platform::flush_to_disk(out.get());
        });
        if (t >= 0) best = std::min(best, t);
    }
    std::error_code ec;
    fs::remove(copy, ec);
    return best;
}

void BM_PaintSaveZipOnePixel(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const int kind = static_cast<int>(state.range(1));
    const PaintMap& m = paint_map(side, kind);
    ZipPaintMap& z = zip_paint_map(side, kind);
    if (m.opened.empty() || z.zip.empty()) return state.SkipWithError("the zipped layer could not be opened");
    const double yardstick = decode_encode_seconds(m, kind);
    const double copy = synced_copy_seconds(z);
    const auto lock = vrn::WorkLock::take();
    double total = 0;
    double commit = 0;
    bool changed = true;
    std::string failure;
    for (auto _ : state) {
        // Each save undoes the one before, so that every one changes a pixel.
        std::string body = one_pixel_form(m.opened, changed);
        changed = !changed;
        const double saved = timed([&] {
            auto values = vrn::parse_layer_values(std::move(body));
            if (!values) return failure = values.error().message(), false;
            auto done = vrn::run_change(lock, z.ctx, "Paint", [&](vrn::Backup& backup) {
                return vrn::save_painted_layer(z.files, backup, m.converter, layer_path(kind), values->width,
                                               values->height, values->values(), z.dir / "layeredit");
            });
            if (!done) return failure = done.error().message(), false;
            return done->applied || (failure = "nothing was saved", false);
        });
        const double committed = timed([&] {
            auto done = vrn::commit_map_changes(lock, z.zip, z.ctx.work_dir, {layer_path(kind)});
            return done || (failure = done.error().message(), false);
        });
        if (saved < 0 || committed < 0) return state.SkipWithError(failure.c_str());
        total += saved;
        commit += committed;
        std::error_code ec;
        fs::remove_all(z.ctx.backups_dir, ec);
        vrn::platform::wait_for_background_releases();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["yardstick_ms"] = (yardstick + commit / n) * 1e3;
    state.counters["commit_ms"] = commit / n * 1e3;
    state.counters["per_yardstick"] = total / n / (yardstick + commit / n);
    state.counters["commit_per_copy"] = commit / n / copy;
    state.counters["zip_MB"] = static_cast<double>(fs::file_size(z.zip)) / 1e6;
}

void BM_PaintSave(benchmark::State& state) { paint_save(state, 7); }
void BM_PaintSaveOnePixel(benchmark::State& state) { paint_save(state, 0); }

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"side", "kind"});
    for (const std::int64_t side : {2048, 4096, 8192})
        for (const std::int64_t kind : {Grle1, Grle2, Gdm10}) b->Args({side, kind});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
}

}  // namespace

BENCHMARK(BM_PaintOpen)->Apply(sizes);
BENCHMARK(BM_PaintOpenWithPicture)->Apply(sizes);
BENCHMARK(BM_PaintSave)->Apply(sizes);
BENCHMARK(BM_PaintSaveOnePixel)->Apply(sizes);
BENCHMARK(BM_PaintSaveZipOnePixel)->Apply([](benchmark::internal::Benchmark* b) {
    b->ArgNames({"side", "kind"});
    for (const std::int64_t side : {2048, 4096})
        for (const std::int64_t kind : {Grle1, Grle2, Gdm10}) b->Args({side, kind});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
});
