// A content scan of a map with 200 store items whose XML files all use one 20 MB scene, in a map
// of about 2,000 files. Each file's references are read once per scan, so the scene is scanned
// once, not once per item. Listing the same map is measured beside it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/content/scan/scan.hpp"
#include "core/content/scancontext.hpp"
#include "core/map/fileindex.hpp"
#include "support/formats/generated_scene.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"

namespace {

constexpr int kItems = 200;
constexpr int kTextures = 1800;

// The test library's descriptor with every item declared in its store items.
std::string moddesc_with_store_items() {
    std::string store_items = "<storeItems>";
    for (int i = 0; i < kItems; ++i) store_items += fmt::format("<storeItem xmlFilename=\"items/item{:03}.xml\"/>", i);
    store_items += "</storeItems>\n</modDesc>";
    std::string text = vrn::test::lib_moddesc("Shared Scene");
    text.replace(text.rfind("</modDesc>"), std::string::npos, store_items);
    return text;
}

struct SharedSceneMap {
    vrn::test::TempDir dir;
    vrn::MapFiles map;
    vrn::GameEnv env{{}, "FS25_SharedScene", std::nullopt};

    SharedSceneMap() {
        using vrn::test::write_bytes;
        write_bytes(dir / "modDesc.xml", moddesc_with_store_items());
        write_bytes(dir / "maps/map.xml", "<map><filename>maps/map.i3d</filename></map>");
        write_bytes(dir / "maps/map.i3d", "<i3D name=\"map\"><Files/><Scene/></i3D>");
        write_bytes(dir / "shared/scene.i3d", vrn::test::make_i3d_like(20u << 20));
        write_bytes(dir / "shared/scene.i3d.shapes", std::string(1 << 20, 's'));
        for (int i = 0; i < kTextures; ++i) write_bytes(dir / fmt::format("textures/t{:04}.dds", i), "DDS ");
        for (int i = 0; i < kItems; ++i) {
            write_bytes(dir / fmt::format("items/item{:03}.xml", i),
                        fmt::format("<vehicle><base><filename>../shared/scene.i3d</filename></base>"
                                    "<image file=\"../textures/t{:04}.dds\"/></vehicle>",
                                    i));
        }
        map = *vrn::locate_map_files(dir.path(), std::nullopt, std::nullopt);
    }
};

SharedSceneMap& shared_scene_map() {
    static SharedSceneMap m;
    return m;
}

void BM_ListSharedSceneMap(benchmark::State& state) {
    SharedSceneMap& m = shared_scene_map();
    for (auto _ : state) {
        auto index = vrn::list_files(m.dir.path());
        benchmark::DoNotOptimize(index->files.data());
    }
}
BENCHMARK(BM_ListSharedSceneMap)->Unit(benchmark::kMillisecond);

// The scan's context and one item per store item XML, as the store-item step makes them.
void BM_ItemClosures(benchmark::State& state) {
    SharedSceneMap& m = shared_scene_map();
    std::size_t files = 0;
    for (auto _ : state) {
        auto ctx = vrn::open_scan_context(m.map, m.env);
        files = 0;
        for (int i = 0; i < kItems; ++i) {
            const auto hit = ctx->index.by_lower.find(fmt::format("items/item{:03}.xml", i));
            files += vrn::new_item(*ctx, "vehicle", fmt::format("item{:03}", i), {hit->second}).files.size();
        }
        benchmark::DoNotOptimize(files);
    }
    state.counters["item_files"] = static_cast<double>(files);
}
BENCHMARK(BM_ItemClosures)->Unit(benchmark::kMillisecond);

// The whole scan of the map, every step included.
void BM_ContentScan(benchmark::State& state) {
    SharedSceneMap& m = shared_scene_map();
    std::size_t items = 0;
    for (auto _ : state) {
        auto pack = vrn::scan_map_content(m.map, m.env);
        items = pack ? pack->items.size() : 0;
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_ContentScan)->Unit(benchmark::kMillisecond);

}  // namespace
