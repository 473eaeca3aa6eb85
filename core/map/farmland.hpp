#pragma once
// The map's farmlands: the farmlands file map.xml names, the farmland info layer decoded into a
// picture of ids (a GRLE decoded here, anything else the converter is asked to read; cached
// process-wide), and the summary the checks compare.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

struct MapFiles;  // core/mapfiles.hpp

struct FarmlandEntry {
    std::uint32_t id = 0;
    double price_scale = 1;
    std::string npc_name;
    bool default_farm_property = false;
};

struct FarmlandsXml {
    std::vector<FarmlandEntry> entries;
    std::optional<std::filesystem::path> layer;
    double price_per_ha = 0;
};

// The farmland id of each pixel, row by row. Layers of more than 8 channels hold ids above 255.
// Never changed once made.
struct FarmlandPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> ids;
};

// How a colour PNG layer holds its ids: in its red byte, or as red + 256 green, the form of
// layers of more than 8 channels. A grey PNG holds them as its grey levels either way.
enum class FarmlandPngIds : std::uint8_t { Red, RedAndGreen };

struct FarmlandUsage {
    std::filesystem::path farmlands_xml;
    std::vector<std::uint32_t> ids;
    std::optional<std::filesystem::path> layer;
    // The layer's picture as the cache holds it, so a later step of the same check needs no read.
    std::shared_ptr<const FarmlandPicture> picture;
    std::optional<std::array<std::uint64_t, 256>> counts;  // of ids 0 to 255; the note names any above
    std::optional<std::string> note;
};

// The farmlands file map.xml names, resolved; none when it names none.
Result<std::optional<std::filesystem::path>> farmlands_file_ref(const MapFiles& files);

// None when map.xml names no existing farmlands file or the file has no <farmlands>.
Result<std::optional<FarmlandsXml>> read_farmlands_xml(const MapFiles& files);

// The layer as a picture of ids. A GRLE file is decoded here (a damaged one fails with the text the
// converter would print); any other non-PNG layer is converted by the converter program (run with
// the layer and "farmlands.png" in the scratch folder "<scratch>/farmland", removed afterwards),
// a colour picture it writes holding red + 256 green; `png_ids` tells how a PNG layer read as it
// is holds them. The last picture is cached by path, the file's stamp and `png_ids`.
Result<std::shared_ptr<const FarmlandPicture>> read_farmland_layer(const std::filesystem::path& layer,
                                                                   const std::filesystem::path& converter,
                                                                   const std::filesystem::path& scratch_dir,
                                                                   FarmlandPngIds png_ids = FarmlandPngIds::Red);

Result<std::optional<FarmlandUsage>> read_farmland_usage(const MapFiles& files, const std::filesystem::path& converter,
                                                         const std::filesystem::path& scratch_dir);

}  // namespace vrn
