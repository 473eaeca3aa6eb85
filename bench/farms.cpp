// The shop list of a map whose game folder holds 3,000 store item XMLs (placeables, vehicles and
// hand tools, with a few files that are no store items): the first call walks the game's folders,
// later calls with the same game folder answer from the cache.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "core/store/mapfiles.hpp"
#include "core/world/farmstore.hpp"
#include "support/libfix.hpp"
#include "support/tempdir.hpp"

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
