// The field check of a map with a 4096 x 4096 farmland layer (255 farmlands in blocks) and 300
// field polygons of twelve points, some sharing a farmland and many reaching over its edge: the
// whole check from the map's files, and the laying of the fields on a prepared layer alone.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/base/files.hpp"
#include "core/checks/field/check.hpp"
#include "core/formats/xml/xml.hpp"
#include "support/checks/field_maps.hpp"
#include "support/system/tempdir.hpp"

namespace {

constexpr std::uint32_t kSide = 4096;      // pixels, and metres: one metre a pixel
constexpr std::uint32_t kBlock = 256;      // farmland blocks of 256 x 256 px
constexpr std::size_t kFieldsAcross = 20;  // 20 x 15 fields
constexpr std::size_t kFieldsDown = 15;
constexpr std::size_t kFieldPoints = 12;

vrn::test::FarmlandLayerFix block_layer() {
    auto layer = vrn::test::FarmlandLayerFix::filled(kSide, kSide, 0);
    const std::uint32_t blocks = kSide / kBlock;
    for (std::uint32_t by = 0; by < blocks; ++by) {
        for (std::uint32_t bx = 0; bx < blocks; ++bx) {
            const auto id = static_cast<std::uint8_t>((by * blocks + bx + 1) % 256);  // the last block is 0
            layer.paint(bx * kBlock, by * kBlock, (bx + 1) * kBlock, (by + 1) * kBlock, id);
        }
    }
    return layer;
}

// Twelve-point stars of about 90 m across, spread over the map.
std::vector<vrn::test::FieldFix> spread_fields() {
    std::vector<vrn::test::FieldFix> fields;
    const double step_x = static_cast<double>(kSide) / kFieldsAcross;
    const double step_z = static_cast<double>(kSide) / kFieldsDown;
    for (std::size_t row = 0; row < kFieldsDown; ++row) {
        for (std::size_t col = 0; col < kFieldsAcross; ++col) {
            const double cx = (static_cast<double>(col) + 0.5) * step_x - kSide / 2.0;
            const double cz = (static_cast<double>(row) + 0.5) * step_z - kSide / 2.0;
            vrn::test::FieldFix field{"field" + std::to_string(fields.size() + 1), {}};
            for (std::size_t i = 0; i < kFieldPoints; ++i) {
                const double angle = 2 * std::numbers::pi * static_cast<double>(i) / kFieldPoints;
                const double radius = i % 2 == 0 ? 60.0 : 35.0;
                field.points.push_back({cx + radius * std::cos(angle), cz + radius * std::sin(angle)});
            }
            fields.push_back(std::move(field));
        }
    }
    return fields;
}

std::vector<std::uint32_t> all_ids() {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t id = 1; id < 256; ++id) ids.push_back(id);
    return ids;
}

struct FieldMap {
    vrn::test::TempDir dir;
    vrn::MapFiles files;
    vrn::test::FarmlandLayerFix layer = block_layer();
    std::vector<std::uint32_t> ids = all_ids();

    FieldMap() {
        vrn::test::FieldMapFix map{vrn::test::fields_i3d(spread_fields()), kSide + 1, ids, layer};
        files = vrn::test::write_field_map(dir / "FieldMap", map);
    }
};

FieldMap& field_map() {
    static FieldMap map;
    return map;
}

void BM_CheckFieldsAgainstFarmlands(benchmark::State& state) {
    FieldMap& map = field_map();
    for (auto _ : state) {
        auto findings = vrn::check_fields_against_farmlands(map.files, "", map.dir / "scratch");
        benchmark::DoNotOptimize(findings);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFieldsAcross * kFieldsDown));
}
BENCHMARK(BM_CheckFieldsAgainstFarmlands)->Unit(benchmark::kMillisecond);

void BM_CheckFieldsOnPreparedLayer(benchmark::State& state) {
    FieldMap& map = field_map();
    std::vector<vrn::MapCheckFinding> skipped;
    const auto doc = vrn::parse_xml(*vrn::read_text(map.files.map_i3d), "map i3d");
    const auto fields = vrn::read_map_fields(*doc, "maps/map.i3d", skipped);
    const auto raster = vrn::build_farmland_raster(kSide, kSide, map.layer.ids, kSide, map.ids);
    for (auto _ : state) {
        std::vector<vrn::FieldFinding> results;
        vrn::check_fields_on_farmlands(fields, *raster, "maps/map.i3d", results);
        benchmark::DoNotOptimize(results);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fields.size()));
}
BENCHMARK(BM_CheckFieldsOnPreparedLayer)->Unit(benchmark::kMicrosecond);

}  // namespace
