// The shop list of a map whose game folder holds 3,000 store item XMLs (placeables, vehicles and
// hand tools, with a few files that are no store items): the first call walks the game's folders,
// later calls with the same game folder answer from the cache. Then the farm map of a large map,
// without and with its pictures, and what the first call on a farmland layer makes for its cache.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "core/formats/picture/image.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/farms/map.hpp"
#include "core/world/farms/store.hpp"
#include "support/maps/library_maps.hpp"
#include "support/formats/pictures.hpp"
#include "support/system/tempdir.hpp"

namespace {

constexpr int kGameItems = 3000;

std::string game_item(int i) {
    static constexpr std::string_view roots[] = {"placeable", "vehicle", "handTool"};
    const std::string_view root = roots[i % 3];
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<{0} type=\"t{1}\">\n  <annotation>item {1}</annotation>\n"
        "  <storeData>\n    <name><en>Item {1}</en></name>\n    <brand>BRAND{2}</brand>\n"
        "    <category>cat{2}</category>\n    <price>{3}</price>\n  </storeData>\n  <base>{4}</base>\n</{0}>\n",
        root, i, i % 17, 1000 + i, std::string(2000, 'x'));
}

void write_game(const std::filesystem::path& game) {
    static constexpr std::string_view folders[] = {"placeables", "vehicles", "handTools"};
    for (int i = 0; i < kGameItems; ++i)
        vrn::test::write_bytes(game / "data" / folders[i % 3] / fmt::format("brand{}/item{}/item{}.xml", i % 17, i, i),
                               game_item(i));
    for (int i = 0; i < 50; ++i)
        vrn::test::write_bytes(game / "data/vehicles/shared" / fmt::format("config{}.xml", i), "<configs/>");
}

struct ShopFixture {
    vrn::test::TempDir dir;
    vrn::MapFiles map;
    std::filesystem::path game_a = dir / "gameA";
    std::filesystem::path game_b = dir / "gameB";

    ShopFixture() {
        vrn::test::make_lib_folder(dir / "map", "Shop Map");
        map.mod_dir = dir / "map";
        map.map_xml = dir / "map/maps/map.xml";
        write_game(game_a);
        write_game(game_b);
    }
};

ShopFixture& fixture() {
    static ShopFixture shop;
    return shop;
}

// Alternating between two game folders makes every call walk its folder anew.
void BM_FarmStoreFirstCall(benchmark::State& state) {
    ShopFixture& shop = fixture();
    bool first = true;
    for (auto _ : state) {
        shop.map.game_dir = first ? shop.game_a : shop.game_b;
        first = !first;
        benchmark::DoNotOptimize(vrn::list_store_items(shop.map));
    }
}
BENCHMARK(BM_FarmStoreFirstCall)->Unit(benchmark::kMillisecond);

void BM_FarmStoreCached(benchmark::State& state) {
    ShopFixture& shop = fixture();
    shop.map.game_dir = shop.game_a;
    benchmark::DoNotOptimize(vrn::list_store_items(shop.map));
    for (auto _ : state) benchmark::DoNotOptimize(vrn::list_store_items(shop.map));
}
BENCHMARK(BM_FarmStoreCached)->Unit(benchmark::kMillisecond);

}  // namespace

// ---- the farm map ----
// A 4096 m map with a 4096 x 4096 farmland layer of 255 farmlands (blocks of 256 x 256 pixels) and
// a placeables list of 2,000 entries over 40 distinct XML files. The layer is read once and kept
// by the farmland cache, as repeated calls on the same map have it.

namespace {

struct FarmMapFixture {
    vrn::test::TempDir dir;
    vrn::MapFiles map;
    std::filesystem::path scratch = dir / "scratch";

    FarmMapFixture() {
        const std::filesystem::path mod = dir / "map";
        vrn::test::make_lib_folder(mod, "Farm Map");
        vrn::test::write_bytes(mod / "maps/map.xml",
                               "<map width=\"4096\" height=\"4096\"><filename>maps/map.i3d</filename>"
                               "<farmlands filename=\"maps/farmlands.xml\"/></map>");
        std::string lands = "<map><farmlands densityMapFilename=\"maps/farmlands.png\" pricePerHa=\"60000\">";
        for (int id = 1; id <= 255; ++id) lands += fmt::format("<farmland id=\"{}\" priceScale=\"1\"/>", id);
        vrn::test::write_bytes(mod / "maps/farmlands.xml", lands + "</farmlands></map>");
        vrn::Rgba8Image layer{4096, 4096, std::vector<std::uint8_t>(4096u * 4096u * 4u, 0)};
        for (std::uint32_t r = 0; r < 4096; ++r)
            for (std::uint32_t c = 0; c < 4096; ++c) {
                const std::size_t at = (static_cast<std::size_t>(r) * 4096 + c) * 4;
                layer.pixels[at] = static_cast<std::uint8_t>((r / 256) * 16 + c / 256);
                layer.pixels[at + 3] = 255;
            }
        vrn::test::write_bytes(mod / "maps/farmlands.png", vrn::test::make_png(layer));
        std::string list = "<placeables>\n";
        for (int i = 0; i < 2000; ++i)
            list += fmt::format(
                "    <placeable filename=\"$mapdir$/xml/p{}.xml\" uniqueId=\"u{}\" farmId=\"{}\" "
                "position=\"{} 0 {}\" rotation=\"0 {} 0\"/>\n",
                i % 40, i, i % 9, (i * 37) % 4000 - 2000, (i * 53) % 4000 - 2000, i % 360);
        vrn::test::write_bytes(mod / "xml/placeables.xml", list + "</placeables>\n");
        for (int i = 0; i < 40; ++i)
            vrn::test::write_bytes(
                mod / fmt::format("xml/p{}.xml", i),
                fmt::format("<placeable type=\"shed\"><storeData><name>Shed {}</name><price>{}</price>"
                            "</storeData></placeable>",
                            i, 1000 * i));
        map.mod_dir = mod;
        map.map_xml = mod / "maps/map.xml";
        map.map_i3d = mod / "maps/map.i3d";
        map.default_lists = {{"placeables", mod / "xml/placeables.xml"}};
    }
};

void BM_FarmMap(benchmark::State& state) {
    static FarmMapFixture fixture;
    const vrn::FarmMapInputs inputs{{}, "FS25_Farm", {}, fixture.scratch};
    for (auto _ : state) {
        auto built = vrn::build_farm_map(fixture.map, inputs);
        if (!built || built->farmlands.size() != 254) state.SkipWithError("the farm map was not built");
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(BM_FarmMap)->Unit(benchmark::kMillisecond);

// The Farms tab's call with the pictures: the farmland outline (2048 x 2048) and grid (512 x 512)
// come from the layer's cache after the first call, so this is what a repeated call costs.
void BM_FarmMapWithPictures(benchmark::State& state) {
    static FarmMapFixture fixture;
    const vrn::FarmMapInputs inputs{{}, "FS25_Farm", {}, fixture.scratch, true};
    for (auto _ : state) {
        auto built = vrn::build_farm_map(fixture.map, inputs);
        if (!built || !built->pictures || !built->pictures->outline)
            state.SkipWithError("the farm map pictures were not made");
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(BM_FarmMapWithPictures)->Unit(benchmark::kMillisecond);

// What the first call on a layer makes and the cache keeps: the statistics of the 4096 x 4096
// layer, its id bytes, the outline encoded as PNG and the grid.
void BM_FarmlandLayerFirstRead(benchmark::State& state) {
    vrn::FarmlandPicture layer{4096, 4096, std::vector<std::uint16_t>(4096u * 4096u)};
    for (std::uint32_t r = 0; r < 4096; ++r)
        for (std::uint32_t c = 0; c < 4096; ++c)
            layer.ids[static_cast<std::size_t>(r) * 4096 + c] = static_cast<std::uint16_t>((r / 256) * 16 + c / 256);
    for (auto _ : state) {
        auto slots = vrn::farmland_stats(layer);
        auto pictures = vrn::farmland_layer_pictures(layer);
        if (!pictures || !pictures->outline) state.SkipWithError("the layer pictures were not made");
        benchmark::DoNotOptimize(slots);
        benchmark::DoNotOptimize(pictures);
    }
}
BENCHMARK(BM_FarmlandLayerFirstRead)->Unit(benchmark::kMillisecond);

}  // namespace
