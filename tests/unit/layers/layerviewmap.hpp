#pragma once
// A small map of data layers for the tests of the layer views and the painter: a one-byte GRLE, two
// two-byte GRLEs, and density maps of 6, 20 and 26 channels; and helpers to read what a layer or
// a planned write holds.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/formats/grle.hpp"
#include "core/layers/layerio.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/maps/map_tree.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

// Values read where they are, widened for comparing.
inline std::vector<std::uint32_t> widened(const LayerValueSpan& values) {
    return std::visit([](auto v) { return std::vector<std::uint32_t>(v.begin(), v.end()); }, values);
}

// The bytes a planned write puts in its file, a streamed one's gathered.
inline std::string planned_bytes(const PlannedWrite& write) {
    if (write.form != PlannedWrite::Form::Streamed) return write.bytes;
    std::string out;
    EXPECT_FALSE(write.produce([&out](std::string_view piece) {
        out.append(piece);
        return std::error_code();
    }));
    return out;
}

inline constexpr const char* kLayerViewI3d = R"(<?xml version="1.0" encoding="utf-8"?>
<i3D name="map">
  <Files>
    <File fileId="1" filename="data/info.grle"/>
    <File fileId="2" filename="data/wide.grle"/>
    <File fileId="3" filename="data/deep.png"/>
    <File fileId="4" filename="data/nine.grle"/>
    <File fileId="5" filename="data/grey.gdm"/>
    <File fileId="6" filename="data/huge.gdm"/>
  </Files>
  <Scene>
    <TerrainTransformGroup>
      <Layers>
        <InfoLayer name="info" fileId="1" numChannels="8"/>
        <InfoLayer name="wide" fileId="2" numChannels="16"/>
        <InfoLayer name="nine" fileId="4" numChannels="9"/>
        <DetailLayer name="deep" densityMapId="3" numDensityMapChannels="20"/>
        <DetailLayer name="grey" densityMapId="5" numDensityMapChannels="6"/>
        <DetailLayer name="huge" densityMapId="6" numDensityMapChannels="26"/>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
)";

inline std::string grle_of(std::uint32_t side, std::uint8_t bpp, std::uint16_t (*pixel)(std::uint32_t, std::uint32_t)) {
    GrleImage image{side, side, bpp, {}};
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) image.pixels.push_back(pixel(x, y));
    return encode_grle(image).value();
}

// A map with a one-byte GRLE, two two-byte GRLEs (16 and 9 channels), a 20-channel GDM holding
// values above 65535, a 6-channel GDM (a grey picture) and a 26-channel GDM with a value no
// picture of the converter's can carry.
struct LayerViewMap {
    TempDir dir;
    MapFiles files;
    std::filesystem::path work;
    LayerViewMap() {
        write_tree(dir.path(),
                   {{"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", "<map/>"}, {"maps/map.i3d", kLayerViewI3d}});
        write_bytes(dir / "maps/data/info.grle", grle_of(256, 1, [](std::uint32_t x, std::uint32_t y) {
                        return std::uint16_t((x + y) % 7 == 0 ? 3 : 0);
                    }));
        write_bytes(dir / "maps/data/wide.grle",
                    grle_of(256, 2, [](std::uint32_t x, std::uint32_t y) { return std::uint16_t(x * 256 + y); }));
        write_bytes(dir / "maps/data/nine.grle",
                    grle_of(256, 2, [](std::uint32_t x, std::uint32_t y) { return std::uint16_t((x + y) % 300); }));
        write_bytes(dir / "maps/data/deep.gdm",
                    make_gdm(gdm_layout(1, 3, {10, 20}, 8),
                             [](std::uint32_t x, std::uint32_t y) { return (x == 3 && y == 4) ? 0x80001u : x; }));
        write_bytes(dir / "maps/data/grey.gdm",
                    make_gdm(gdm_layout(2, 3, {6}, 8), [](std::uint32_t x, std::uint32_t y) { return (x * y) % 64; }));
        write_bytes(dir / "maps/data/huge.gdm",
                    make_gdm(gdm_layout(1, 3, {10, 20, 26}, 8),
                             [](std::uint32_t x, std::uint32_t y) { return (x == 1 && y == 2) ? 0x2000001u : y; }));
        files.mod_dir = dir.path();
        files.map_xml = dir / "maps/map.xml";
        files.map_i3d = dir / "maps/map.i3d";
        files.map_xml_inside = files.map_i3d_inside = true;
        work = dir / "work";
    }
};

}  // namespace vrn::test
