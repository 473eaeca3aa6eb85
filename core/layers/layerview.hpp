#pragma once
// The read-only views of a data layer: every pixel value of it (read through the GRLE converter
// where this process does not decode it), and the layer drawn as a picture coloured by one of its
// channel fields, with a legend and a coarse grid for the pointer readout. The painter's own reads
// and writes are in core/layers/paint.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/layers/layerio.hpp"

namespace vrn {

struct MapFiles;  // core/mapfiles.hpp

struct LayerValues {
    std::vector<std::uint32_t> values;  // row-major from the top-left pixel
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool one_byte = false;  // the layer's PNG was 8-bit grey
};

// The layer's values as the converter's picture of the layer gives them. A GRLE or GDM whose
// picture the converter makes is decoded in this process by the same decoders; anything else goes
// through the converter (it writes "<work>/layer.png", removed once read), which says what is wrong.
Result<LayerValues> read_layer_values(const MapFiles& files, const std::filesystem::path& converter,
                                      std::string_view layer_path, const std::filesystem::path& work_dir);

// ---- pictures ----

// One part of a pixel's value a picture can be coloured by.
struct LayerField {
    std::string name;
    std::vector<std::pair<std::uint32_t, std::string>> options;
    std::uint32_t shift = 0;
    std::uint32_t bits = 32;
    bool whole = false;
    bool zero = false;
    bool operator==(const LayerField&) const = default;
};

struct LegendEntry {
    std::string label;
    std::uint64_t pixels = 0;
    std::uint32_t value = 0;
    std::array<std::uint8_t, 3> color{};
    bool operator==(const LegendEntry&) const = default;
};

inline constexpr std::uint32_t kOtherValues = 0xFFFFFFFFu;
inline constexpr std::uint32_t kLargestPictureSide = 2048;

struct LayerPicture {
    std::vector<LegendEntry> legend;
    std::string legend_title;
    std::string grid;  // Base64, one byte a cell
    std::array<std::uint32_t, 2> grid_size{};
    std::vector<LayerField> fields;
    std::size_t field = 0;
    std::optional<std::string> url;
    std::uint64_t filled = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

void to_json(nlohmann::ordered_json& json, const LayerField& field);
void to_json(nlohmann::ordered_json& json, const LegendEntry& entry);
void to_json(nlohmann::ordered_json& json, const LayerPicture& picture);

// A pixel's value of the field.
inline std::uint32_t field_value(const LayerField& field, std::uint32_t pixel) {
    const std::uint32_t shifted = pixel >> (field.shift < 31 ? field.shift : 31);
    return field.bits >= 32 ? shifted : shifted & ((std::uint32_t{1} << field.bits) - 1);
}

// The colour of a value in pictures and the painter.
std::array<std::uint8_t, 3> color(std::uint32_t value);

// The fields the map gives the layer's values (never empty; unreadable files give one field of
// the whole value).
std::vector<LayerField> layer_fields(const MapFiles& files, std::string_view layer_path);

// Colours, legend, picture and grid of values already read. `largest_side` must be at least 1.
Result<LayerPicture> picture_from_values(const LayerValues& layer, std::vector<LayerField> fields,
                                         std::optional<std::size_t> requested_field, std::uint32_t largest_side);

Result<LayerPicture> render_layer_picture(const MapFiles& files, const std::filesystem::path& converter,
                                          std::string_view layer_path, const std::filesystem::path& scratch_dir,
                                          std::uint32_t largest_side, std::optional<std::size_t> requested_field);

}  // namespace vrn
