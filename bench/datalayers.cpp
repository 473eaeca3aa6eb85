// Layer PNG export and import of a 4096 x 4096 fruit density map (4 type + 6 state channels, so
// an RGB picture) through the core functions: export runs the converter program, import encodes
// the picture with the layer's own header, counts changed pixels and checks foliage indices.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "core/base/files.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/layers/layerio.hpp"
#include "core/store/mapfiles.hpp"
#include "platform/env.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kI3d = R"(<i3D name="map">
  <Files><File fileId="1" filename="data/fruits.png"/></Files>
  <Layers>
    <FoliageMultiLayer densityMapId="1" numChannels="10" numTypeIndexChannels="4">
      <FoliageType name="wheat"/><FoliageType name="barley"/><FoliageType name="oat"/><FoliageType name="canola"/>
    </FoliageMultiLayer>
  </Layers>
</i3D>
)";

struct Map {
    vrn::test::TempDir dir;
    vrn::MapFiles files;
    fs::path converter;
    fs::path exported;  // the layer's picture as exported
    fs::path edited;    // the same with every 5th pixel's state changed
};

// <build>/app/grleconvert/grleconvert, beside <build>/bench.
fs::path converter_path() {
    const auto self = vrn::platform::current_exe_path();
    return self ? self->parent_path().parent_path() / "app" / "grleconvert" / "grleconvert" : fs::path();
}

// Built once: generating 16 M pixels is slower than some of the work measured.
Map& map() {
    static Map m;
    static const bool built = [] {
        vrn::test::write_tree(m.dir / "map", {{"maps/map.i3d", kI3d}});
        vrn::test::write_bytes(m.dir / "map/maps/data/fruits.gdm", vrn::test::make_fruit_layer(6, 6, 4, 6, 4));
        m.files.mod_dir = m.dir / "map";
        m.files.map_xml = m.dir / "map/maps/map.xml";
        m.files.map_i3d = m.dir / "map/maps/map.i3d";
        m.files.map_i3d_inside = m.files.map_xml_inside = true;
        m.converter = converter_path();
        if (auto png = vrn::export_layer_png(m.files, m.converter, "maps/data/fruits.gdm", m.dir / "exports")) {
            m.exported = *png;
            auto picture = vrn::decode_layer_png(vrn::test::read_bytes(*png)).value();
            for (std::size_t i = 0; i < picture.values.size(); i += 5) picture.values[i] ^= 1u << 5;
            m.edited = m.dir / "edited.png";
            vrn::test::write_bytes(m.edited,
                                   vrn::encode_layer_png(picture.width, picture.height, picture.values, false).value());
        }
        return true;
    }();
    (void)built;
    return m;
}

void BM_LayerExport4096(benchmark::State& state) {
    Map& m = map();
    if (m.exported.empty()) {
        state.SkipWithError("grleconvert is not built or failed");
        return;
    }
    for (auto _ : state) {
        auto png = vrn::export_layer_png(m.files, m.converter, "maps/data/fruits.gdm", m.dir / "exports");
        if (!png) state.SkipWithError(png.error().message().c_str());
    }
    state.SetItemsProcessed(state.iterations() * 4096 * 4096);
}
BENCHMARK(BM_LayerExport4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// Preview imports (nothing written): an identical picture, and one with every 5th pixel changed.
void BM_LayerImport4096(benchmark::State& state) {
    Map& m = map();
    if (m.exported.empty()) {
        state.SkipWithError("grleconvert is not built or failed");
        return;
    }
    const fs::path& png = state.range(0) ? m.edited : m.exported;
    for (auto _ : state) {
        auto result =
            vrn::import_layer_png(m.files, nullptr, m.converter, "maps/data/fruits.gdm", png, m.dir / "scratch");
        if (!result) state.SkipWithError(result.error().message().c_str());
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * 4096 * 4096);
}
BENCHMARK(BM_LayerImport4096)->Arg(0)->Arg(1)->ArgName("changed")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
