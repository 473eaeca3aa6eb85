/*
 * Sets up a mod folder inside a temporary one and produces soil pictures and GRLE data from short,
 * repeating value lists. The mod, its backups and the scratch path are siblings below the same
 * temporary folder, so a backup never lands in the mod it copies. Both encoders share one pattern,
 * so equal arguments describe the same pixels in either format.
 */
#include "support/world/pf_maps.hpp"

#include "core/base/files.hpp"
#include "core/formats/grle.hpp"
#include "support/maps/map_tree.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

// The InfoLayer finds its picture through fileId 4. PfMap does not write that picture, so a test
// that reads it has to place it first.
const std::string_view pf_plain_i3d = R"(<?xml version="1.0" encoding="iso-8859-1"?>
<i3D name="map">
  <Files>
    <File fileId="4" filename="data/infoLayer_farmlands.png"/>
  </Files>
  <Scene>
    <TerrainTransformGroup name="terrain">
      <Layers>
        <InfoLayer name="farmlands" fileId="4" numChannels="8"/>
      </Layers>
    </TerrainTransformGroup>
  </Scene>
</i3D>
)";

PfMap::PfMap(std::string_view map_xml, std::string_view map_i3d) {
    const fs::path mod = tmp / "mod";
    write_tree(mod, {{"modDesc.xml", "<modDesc/>"}, {"maps/map.xml", map_xml}, {"maps/map.i3d", map_i3d}});
    // mod() returns this path, so read, write and backup depend on it being set.
    files.mod_dir = mod;
    files.map_xml = mod / "maps/map.xml";
    files.map_i3d = mod / "maps/map.i3d";
    files.map_xml_inside = true;
    files.map_i3d_inside = true;
}

std::string PfMap::read(std::string_view rel) const { return read_bytes(mod() / rel); }

void PfMap::write(std::string_view rel, std::string_view bytes) const { write_bytes(mod() / rel, bytes); }

Backup PfMap::backup() const { return begin_backup(tmp / "backups", mod(), "Test").value(); }

namespace {

// The list runs on across row ends: size 3 with values 1 and 2 gives the rows 1 2 1, 2 1 2 and 1 2
// 1, while size 4 repeats 1 2 1 2 in every row. `values` must not be empty, since the index is
// taken modulo its size.
std::vector<std::uint32_t> square(std::uint32_t size, const std::vector<std::uint8_t>& values) {
    std::vector<std::uint32_t> out(std::size_t{size} * size);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = values[i % values.size()];
    return out;
}

}  // namespace

std::string pf_grey_png(std::uint32_t size, const std::vector<std::uint8_t>& values) {
    return encode_layer_png(size, size, square(size, values), true).value();
}

std::string pf_grle(std::uint32_t size, const std::vector<std::uint8_t>& values) {
    return encode_grle_values(size, size, 1, square(size, values)).value();
}

std::vector<std::uint16_t> pf_grle_pixels(const fs::path& path) {
    // An unreadable file gives the same empty result as one that does not decode, so a test should
    // also check the size it expects.
    auto bytes = read_file(path);
    if (!bytes) return {};
    auto image = decode_grle(*bytes);
    return image ? image->pixels : std::vector<std::uint16_t>{};
}

}  // namespace vrn::test
