#pragma once
// Small maps for the precision-farming tests: a mod folder with its map XML and map i3d, the
// map's located files, an open backup, and soil map pictures and GRLE files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

// A map i3d with a farmland layer in maps/data, one File, and no soil map layer.
extern const std::string_view pf_plain_i3d;

class PfMap {
public:
    PfMap(std::string_view map_xml, std::string_view map_i3d = pf_plain_i3d);

    TempDir tmp;
    MapFiles files;

    std::filesystem::path mod() const { return files.mod_dir; }
    std::filesystem::path scratch() const { return tmp / "scratch"; }
    std::string read(std::string_view rel) const;
    void write(std::string_view rel, std::string_view bytes) const;
    Backup backup() const;
};

// An 8-bit grey PNG of a square, every pixel the value at its index modulo the list.
std::string pf_grey_png(std::uint32_t size, const std::vector<std::uint8_t>& values);
// A GRLE file of one byte a pixel with these values.
std::string pf_grle(std::uint32_t size, const std::vector<std::uint8_t>& values);
// The pixels of a GRLE file (empty when it does not decode).
std::vector<std::uint16_t> pf_grle_pixels(const std::filesystem::path& path);

}  // namespace vrn::test
