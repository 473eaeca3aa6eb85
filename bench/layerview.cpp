// Layer values and pictures. Two parts:
//  - a 4096 x 4096 layer already in memory (what layer_picture does after the layer is read): the
//    field choice, counting, legend, the 2048 px picture with its PNG and the grid; and the binary
//    values form of the same layer;
//  - whole commands' core work on 8192 x 8192 layers of a map on disk (a two-byte GRLE and a
//    16-channel GDM): layer_values, layer_picture, the painter's save and the preview of a PNG
//    import. Each prints `per_yardstick`, its time divided by the yardstick measured in the same
//    run: for layer_values and layer_picture reading the layer file plus one copy of the answer
//    into a fresh buffer; for the save one decode plus one encode of the layer file; for the
//    import preview one decode of the imported PNG plus one encode of the layer file.

#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/toolrun.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/layers/layerio.hpp"
#include "core/layers/layerview.hpp"
#include "core/layers/paint/paint.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "platform/env.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/formats/grle_files.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// ---- in memory, 4096 px ----

constexpr std::uint32_t kSide = 4096;

// A farmland-like layer: fields of ids with empty ground between them.
const vrn::LayerValues& layer() {
    static const vrn::LayerValues values = [] {
        vrn::LayerValues v;
        v.width = v.height = kSide;
        const auto pixels = vrn::test::farmland_pixels(kSide, kSide, 2);
        v.values.assign(pixels.begin(), pixels.end());
        return v;
    }();
    return values;
}

void BM_LayerPictureWholeValue(benchmark::State& state) {
    const vrn::LayerValues& v = layer();
    for (auto _ : state) {
        auto pic = vrn::picture_from_values(v, {vrn::LayerField{"Value", {}, 0, 32, true, false}}, std::nullopt,
                                            vrn::kLargestPictureSide);
        benchmark::DoNotOptimize(pic);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_LayerPictureWholeValue)->Unit(benchmark::kMillisecond);

// Coloured by the upper channels of the value: the automatic choice scans the first field first.
void BM_LayerPicturePart(benchmark::State& state) {
    const vrn::LayerValues& v = layer();
    const std::vector<vrn::LayerField> fields{
        {"Low", {}, 0, 4, false, false}, {"High", {}, 4, 12, false, false}, {"All channels", {}, 0, 16, true, false}};
    for (auto _ : state) {
        auto pic = vrn::picture_from_values(v, fields, std::nullopt, vrn::kLargestPictureSide);
        benchmark::DoNotOptimize(pic);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_LayerPicturePart)->Unit(benchmark::kMillisecond);

void BM_LayerValuesForm(benchmark::State& state) {
    const vrn::LayerValues& v = layer();
    for (auto _ : state) {
        auto bytes = vrn::encode_layer_values(v);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSide) * kSide);
}
BENCHMARK(BM_LayerValuesForm)->Unit(benchmark::kMillisecond);

// ---- commands on 8192 px layers of a map ----

constexpr std::uint32_t kBig = 8192;

constexpr const char* kI3d = R"(<i3D name="map">
  <Files><File fileId="1" filename="data/farmland.grle"/><File fileId="2" filename="data/ground.gdm"/></Files>
  <Scene><TerrainTransformGroup><Layers>
    <InfoLayer name="farmland" fileId="1" numChannels="16"/>
    <DetailLayer name="ground" densityMapId="2" numDensityMapChannels="16"/>
  </Layers></TerrainTransformGroup></Scene>
</i3D>
)";

constexpr const char* kGrle = "maps/data/farmland.grle";
constexpr const char* kGdm = "maps/data/ground.gdm";

struct BigMap {
    vrn::test::TempDir dir;
    vrn::MapFiles files;
    fs::path converter;
    std::string grle;  // the files' bytes as first written
    std::string gdm;
    std::string grle_png;  // each layer's picture with every 7th pixel changed
    std::string gdm_png;
};

// <build>/app/grleconvert/grleconvert, beside <build>/bench.
fs::path converter_path() {
    const auto self = vrn::platform::current_exe_path();
    return self ? self->parent_path().parent_path() / "app" / "grleconvert" / "grleconvert" : fs::path();
}

std::string edited_png(const vrn::LayerValues& values, std::uint32_t max) {
    std::vector<std::uint32_t> v = values.values;
    for (std::size_t i = 0; i < v.size(); i += 7) v[i] = (v[i] + 1) & max;
    return vrn::encode_layer_png(values.width, values.height, v, values.one_byte).value();
}

// Built once: generating 67 M pixels is slower than some of the work measured.
BigMap& big_map() {
    static BigMap m;
    static const bool built = [] {
        vrn::test::write_tree(m.dir / "map",
                              {{"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", "<map/>"}, {"maps/map.i3d", kI3d}});
        const auto pixels = vrn::test::farmland_pixels(kBig, kBig, 2);
        m.grle = vrn::encode_grle(vrn::GrleImage{kBig, kBig, 2, pixels}).value();
        m.gdm = vrn::test::make_fruit_layer(8, 5, 8, 8, 200);
        vrn::test::write_bytes(m.dir / "map" / kGrle, m.grle);
        vrn::test::write_bytes(m.dir / "map" / kGdm, m.gdm);
        m.files.mod_dir = m.dir / "map";
        m.files.map_xml = m.dir / "map/maps/map.xml";
        m.files.map_i3d = m.dir / "map/maps/map.i3d";
        m.files.map_i3d_inside = m.files.map_xml_inside = true;
        m.converter = converter_path();
        auto grle_values = vrn::read_layer_values(m.files, m.converter, kGrle, m.dir / "scratch");
        auto gdm_values = vrn::read_layer_values(m.files, m.converter, kGdm, m.dir / "scratch");
        if (grle_values && gdm_values) {
            m.grle_png = edited_png(*grle_values, 0xFFFF);
            m.gdm_png = edited_png(*gdm_values, 0xFFFF);
        }
        return true;
    }();
    (void)built;
    return m;
}

const char* layer_path(const benchmark::State& state) { return state.range(0) ? kGdm : kGrle; }

// Reading the file plus one copy of `answer_bytes` into a freshly allocated buffer.
double read_and_copy_seconds(const fs::path& file, std::size_t answer_bytes) {
    static const std::vector<char> source(std::size_t{kBig} * kBig * 4, 1);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        auto bytes = vrn::read_file(file);
        std::unique_ptr<char[]> copy(new char[answer_bytes]);
        std::memcpy(copy.get(), source.data(), answer_bytes);
        benchmark::DoNotOptimize(copy.get());
        benchmark::DoNotOptimize(bytes);
        best = std::min(best, since(t0));
    }
    return best;
}

// One decode plus one encode of the layer file.
double decode_encode_seconds(std::string_view bytes, bool gdm) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        if (gdm) {
            auto image = vrn::decode_gdm_image(bytes).value();
            auto again = vrn::encode_gdm_image(vrn::parse_gdm_header(bytes).value(), image);
            benchmark::DoNotOptimize(again);
        } else {
            auto image = vrn::decode_grle(bytes).value();
            auto again = vrn::encode_grle(image).value();
            benchmark::DoNotOptimize(again);
        }
        best = std::min(best, since(t0));
    }
    return best;
}

// One decode of the layer's PNG plus one encode of the layer file from its values: what an import
// of a picture cannot do without.
double png_decode_encode_seconds(std::string_view png, std::string_view layer_bytes, bool gdm) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        auto picture = vrn::decode_layer_png(png).value();
        if (gdm) {
            auto again = vrn::encode_gdm_image(vrn::parse_gdm_header(layer_bytes).value(), picture.values);
            benchmark::DoNotOptimize(again);
        } else {
            vrn::GrleImage image{picture.width, picture.height, 2, {}};
            image.pixels.assign(picture.values.begin(), picture.values.end());
            auto again = vrn::encode_grle(image).value();
            benchmark::DoNotOptimize(again);
        }
        best = std::min(best, since(t0));
    }
    return best;
}

// Runs `work` timed and sets the figure against the yardstick.
template <class Work>
void timed(benchmark::State& state, double yardstick, Work&& work) {
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!work()) return;
        total += since(t0);
    }
    state.counters["yardstick_ms"] = yardstick * 1e3;
    state.counters["per_yardstick"] = total / static_cast<double>(state.iterations()) / yardstick;
}

bool ready(benchmark::State& state, const BigMap& m) {
    if (m.grle_png.empty()) state.SkipWithError("grleconvert is not built or failed");
    return !m.grle_png.empty();
}

// layer_values: the layer read in the binary form.
void BM_LayerValues8192(benchmark::State& state) {
    BigMap& m = big_map();
    if (!ready(state, m)) return;
    const std::size_t answer = 12 + std::size_t{kBig} * kBig * 2;
    const double yardstick = read_and_copy_seconds(m.files.mod_dir / layer_path(state), answer);
    timed(state, yardstick, [&] {
        auto form = vrn::read_layer_values_form(m.files, m.converter, layer_path(state), m.dir / "scratch");
        if (!form) {
            state.SkipWithError(form.error().message().c_str());
            return false;
        }
        benchmark::DoNotOptimize(form);
        return true;
    });
}
BENCHMARK(BM_LayerValues8192)->Arg(0)->Arg(1)->ArgName("gdm")->Unit(benchmark::kMillisecond)->UseRealTime();

// The way layer_values read a layer before it was decoded in this process, kept as the baseline:
// the converter writes the layer's PNG, which is read, decoded and put in the binary form.
void BM_LayerValues8192ThroughConverter(benchmark::State& state) {
    BigMap& m = big_map();
    if (!ready(state, m)) return;
    const std::size_t answer = 12 + std::size_t{kBig} * kBig * 2;
    const double yardstick = read_and_copy_seconds(m.files.mod_dir / layer_path(state), answer);
    const fs::path png = m.dir / "old.png";
    timed(state, yardstick, [&] {
        auto run = vrn::run_tool(
            vrn::ToolCommand{m.converter, {(m.files.mod_dir / layer_path(state)).string(), png.string()}, std::nullopt},
            "grleconvert");
        if (!run || !run->ok) {
            state.SkipWithError("grleconvert failed");
            return false;
        }
        auto picture = vrn::decode_layer_png(vrn::read_file(png).value()).value();
        vrn::LayerValues values{std::move(picture.values), picture.width, picture.height, picture.grey8};
        auto form = vrn::encode_layer_values(values);
        benchmark::DoNotOptimize(form);
        return true;
    });
}
BENCHMARK(BM_LayerValues8192ThroughConverter)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("gdm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_LayerPicture8192(benchmark::State& state) {
    BigMap& m = big_map();
    if (!ready(state, m)) return;
    const std::size_t answer = 12 + std::size_t{kBig} * kBig * 2;
    const double yardstick = read_and_copy_seconds(m.files.mod_dir / layer_path(state), answer);
    timed(state, yardstick, [&] {
        auto picture = vrn::render_layer_picture(m.files, m.converter, layer_path(state), m.dir / "farmmap",
                                                 vrn::kLargestPictureSide, std::nullopt);
        if (!picture) {
            state.SkipWithError(picture.error().message().c_str());
            return false;
        }
        benchmark::DoNotOptimize(picture);
        return true;
    });
}
BENCHMARK(BM_LayerPicture8192)->Arg(0)->Arg(1)->ArgName("gdm")->Unit(benchmark::kMillisecond)->UseRealTime();

// The painter's save of values with every 7th pixel changed, under a backup rolled back after
// each run (the rollback is outside the timing).
void BM_LayerPaintSave8192(benchmark::State& state) {
    BigMap& m = big_map();
    if (!ready(state, m)) return;
    const bool gdm = state.range(0) != 0;
    const double yardstick = decode_encode_seconds(gdm ? m.gdm : m.grle, gdm);
    const std::vector<std::uint32_t> painted = vrn::decode_layer_png(gdm ? m.gdm_png : m.grle_png).value().values;
    vrn::test::TempDir backups;
    double total = 0;
    for (auto _ : state) {
        auto backup = vrn::begin_backup(backups.path(), m.files.mod_dir, "Paint");
        if (!backup) {
            state.SkipWithError(backup.error().message().c_str());
            return;
        }
        const auto t0 = Clock::now();
        auto saved = vrn::save_painted_layer(m.files, *backup, m.converter, layer_path(state), kBig, kBig, painted,
                                             m.dir / "layeredit");
        total += since(t0);
        (void)vrn::rollback_backup(std::move(*backup));
        if (!saved) {
            state.SkipWithError(saved.error().message().c_str());
            return;
        }
    }
    state.counters["yardstick_ms"] = yardstick * 1e3;
    state.counters["per_yardstick"] = total / static_cast<double>(state.iterations()) / yardstick;
}
BENCHMARK(BM_LayerPaintSave8192)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("gdm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// layer_import's preview (apply false) of a picture with every 7th pixel changed.
void BM_LayerImportPreview8192(benchmark::State& state) {
    BigMap& m = big_map();
    if (!ready(state, m)) return;
    const bool gdm = state.range(0) != 0;
    const double yardstick = png_decode_encode_seconds(gdm ? m.gdm_png : m.grle_png, gdm ? m.gdm : m.grle, gdm);
    const fs::path png = m.dir / (gdm ? "ground.png" : "farmland.png");
    vrn::test::write_bytes(png, gdm ? m.gdm_png : m.grle_png);
    timed(state, yardstick, [&] {
        auto plan = vrn::import_layer_png(m.files, nullptr, m.converter, layer_path(state), png, m.dir / "import");
        if (!plan) {
            state.SkipWithError(plan.error().message().c_str());
            return false;
        }
        benchmark::DoNotOptimize(plan);
        return true;
    });
}
BENCHMARK(BM_LayerImportPreview8192)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("gdm")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// "Show all" on the map view of a 2048 m map: 21 pictures of layers sized as such a map's are
// (density maps of 8192 and 4096 px, info layers of 1024 to 4096 px), read four at a time as the
// page asks for them (the goal is under 2 s), against the same pictures one after another as the
// page asked for them before (`per_one_by_one`).
struct ShowAllMap {
    vrn::test::TempDir dir;
    vrn::MapFiles files;
    std::vector<std::string> layers;
};

struct ShowAllLayer {
    bool gdm = false;
    std::uint32_t side = 0;  // 2^(dim_log2 + 5) for a density map
    int count = 0;
};

constexpr ShowAllLayer kShowAllLayers[] = {
    {true, 8192, 2}, {true, 4096, 5}, {false, 4096, 4}, {false, 2048, 6}, {false, 1024, 4},
};

ShowAllMap& show_all_map() {
    static ShowAllMap m;
    static const bool built = [] {
        std::string files;
        std::string layers;
        std::vector<std::pair<std::string, std::string>> contents;  // path, bytes
        int id = 1;
        for (const ShowAllLayer& kind : kShowAllLayers) {
            // One file's bytes for every layer of a kind: generating them is slower than reading them.
            const std::string bytes =
                kind.gdm ? vrn::test::make_fruit_layer(static_cast<std::uint8_t>(std::countr_zero(kind.side) - 5), 5, 4,
                                                       6, 10)
                         : vrn::encode_grle(vrn::GrleImage{kind.side, kind.side, 1,
                                                           vrn::test::farmland_pixels(kind.side, kind.side, 1,
                                                                                      static_cast<std::uint32_t>(id))})
                               .value();
            for (int i = 0; i < kind.count; ++i, ++id) {
                const std::string name = "data/layer" + std::to_string(id) + (kind.gdm ? ".gdm" : ".grle");
                files += "<File fileId=\"" + std::to_string(id) + "\" filename=\"" + name + "\"/>";
                layers +=
                    kind.gdm ? "<DetailLayer densityMapId=\"" + std::to_string(id) + "\" numDensityMapChannels=\"10\"/>"
                             : "<InfoLayer name=\"info" + std::to_string(id) + "\" fileId=\"" + std::to_string(id) +
                                   "\" numChannels=\"8\"/>";
                m.layers.push_back("maps/" + name);
                contents.emplace_back("map/maps/" + name, bytes);
            }
        }
        const std::string i3d = "<i3D><Files>" + files + "</Files><Scene>" + layers + "</Scene></i3D>";
        vrn::test::write_tree(m.dir / "map",
                              {{"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", "<map/>"}, {"maps/map.i3d", i3d}});
        for (const auto& [path, bytes] : contents) vrn::test::write_bytes(m.dir / path, bytes);
        m.files.mod_dir = m.dir / "map";
        m.files.map_xml = m.dir / "map/maps/map.xml";
        m.files.map_i3d = m.dir / "map/maps/map.i3d";
        m.files.map_i3d_inside = m.files.map_xml_inside = true;
        return true;
    }();
    (void)built;
    return m;
}

double show_all_seconds(ShowAllMap& m, const fs::path& converter, unsigned at_once) {
    const auto t0 = Clock::now();
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> readers;
    for (unsigned r = 0; r < at_once; ++r) {
        readers.emplace_back([&, r] {
            for (std::size_t i = next++; i < m.layers.size(); i = next++) {
                auto picture =
                    vrn::render_layer_picture(m.files, converter, m.layers[i], m.dir / ("scratch" + std::to_string(r)),
                                              vrn::kLargestPictureSide, std::nullopt);
                benchmark::DoNotOptimize(picture);
            }
        });
    }
    for (std::thread& t : readers) t.join();
    return since(t0);
}

void BM_ShowAll21Layers(benchmark::State& state) {
    ShowAllMap& m = show_all_map();
    const fs::path converter = converter_path();
    const double one_by_one = show_all_seconds(m, converter, 1);
    double total = 0;
    for (auto _ : state) total += show_all_seconds(m, converter, 4);
    state.counters["one_by_one_ms"] = one_by_one * 1e3;
    state.counters["per_one_by_one"] = total / static_cast<double>(state.iterations()) / one_by_one;
}
BENCHMARK(BM_ShowAll21Layers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
