/*
 * Turns the farmland layer into an outline picture with transparent ground and a coarse grid of
 * ids, both reduced to a limited size by sampling every n-th pixel. farmland_layer_pictures
 * encodes them as text for JSON and keeps the full layer as bytes. make_farm_pictures then
 * combines that with the field report. Everything made from the layer depends on it alone, so it
 * can be kept between requests, while the field report is made on each call.
 */
#include "core/world/farms/outline.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/farms/pictures.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The second text is filled through fmt::runtime, which leaves its placeholder unchecked by the
// compiler, so it must keep its one {}.
constexpr struct {
    std::string_view no_overview = "The overview picture named in map.xml was not found, so the map has no background.";
    std::string_view unreadable_overview = "The overview picture could not be read: {}";
} farm_outline_texts;

constexpr std::string_view kPngDataUrl = "data:image/png;base64,";
constexpr std::array<std::uint8_t, 4> kBorder{255, 255, 255, 235};
constexpr std::array<std::uint8_t, 4> kShadow{0, 0, 0, 120};

// The larger side divided by the limit, rounded up, at least 1.
std::uint32_t sample_step(const FarmlandPicture& layer, std::uint32_t limit) {
    // Adding limit - 1 before dividing rounds up: with a limit of 1024, a side of 4096 gives step
    // 4 and one of 4097 gives step 5, so the result never exceeds the limit.
    const std::uint32_t longest = std::max(layer.width, layer.height);
    return std::max<std::uint32_t>(1, (longest + limit - 1) / limit);
}

// The layer line sampled by each of `count` + 1 output positions (the last one is the neighbour
// of the last output pixel), kept inside the layer.
std::vector<std::uint32_t> sampled_lines(std::uint32_t count, std::uint32_t step, std::uint32_t offset,
                                         std::uint32_t size) {
    std::vector<std::uint32_t> lines(static_cast<std::size_t>(count) + 1);
    // The product is taken in 64 bits so it can't wrap before being cut to the last line. With
    // count 3, step 4, offset 2 and size 12 the lines are 2, 6, 10 and then 11 instead of 14.
    for (std::uint32_t i = 0; i <= count; ++i)
        lines[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(size - 1, offset + std::uint64_t{i} * step));
    return lines;
}

void paint(std::uint8_t* pixel, const std::array<std::uint8_t, 4>& colour) {
    std::copy(colour.begin(), colour.end(), pixel);
}

// Larger ids are held at 255; a plain cast would turn 256 into 0 and so into another id.
std::uint8_t as_byte(std::uint16_t id) { return static_cast<std::uint8_t>(std::min<std::uint16_t>(id, 255)); }

std::vector<std::uint8_t> layer_bytes(const FarmlandPicture& layer) {
    std::vector<std::uint8_t> bytes(layer.ids.size());
    std::ranges::transform(layer.ids, bytes.begin(), as_byte);
    return bytes;
}

}  // namespace

// Marks a pixel as border when its id differs from the sample to its right or below. Only the left
// or upper side of a boundary is painted, which keeps the line one pixel wide.
Rgba8Image farmland_outline(const FarmlandPicture& layer) {
    if (layer.width == 0 || layer.height == 0) return {};
    const std::uint32_t step = sample_step(layer, kOutlineLongestSide);
    // The division drops a remainder, so 10 columns at step 4 give 2 output pixels and the
    // leftover columns aren't drawn.
    const std::uint32_t ow = layer.width / step, oh = layer.height / step;
    Rgba8Image out{ow, oh, std::vector<std::uint8_t>(std::size_t{ow} * oh * 4, 0)};
    const auto cols = sampled_lines(ow, step, 0, layer.width);
    const auto rows = sampled_lines(oh, step, 0, layer.height);
    for (std::uint32_t y = 0; y < oh; ++y) {
        const std::uint16_t* line = layer.ids.data() + std::size_t{rows[y]} * layer.width;
        const std::uint16_t* below = layer.ids.data() + std::size_t{rows[y + 1]} * layer.width;
        std::uint8_t* pixel = out.pixels.data() + std::size_t{y} * ow * 4;
        // The last row and column have no neighbour to compare with, so the map's own edge isn't
        // drawn as a border.
        const bool has_below = y + 1 < oh;
        for (std::uint32_t x = 0; x < ow; ++x, pixel += 4) {
            const std::uint16_t value = line[cols[x]];
            const bool has_right = x + 1 < ow;
            const bool border = (has_right && value != line[cols[x + 1]]) || (has_below && value != below[cols[x]]);
            if (!border) continue;
            paint(pixel, kBorder);
            if (!has_right || !has_below) continue;
            // One row down and one pixel to the right, at four bytes a pixel. The shadow goes only
            // on a pixel that is still transparent, and that row is visited later, so a border
            // there paints over it.
            std::uint8_t* diagonal = pixel + (std::size_t{ow} + 1) * 4;
            if (diagonal[3] == 0) paint(diagonal, kShadow);
        }
    }
    return out;
}

// Samples the middle of each block instead of its corner: step 4 reads columns 2, 6 and 10. Cells
// are stored row by row.
FarmlandGrid farmland_grid(const FarmlandPicture& layer) {
    if (layer.width == 0 || layer.height == 0) return {};
    const std::uint32_t step = sample_step(layer, kGridLongestSide);
    FarmlandGrid grid{layer.width / step, layer.height / step, {}};
    grid.cells.reserve(std::size_t{grid.width} * grid.height);
    const auto cols = sampled_lines(grid.width, step, step / 2, layer.width);
    const auto rows = sampled_lines(grid.height, step, step / 2, layer.height);
    for (std::uint32_t j = 0; j < grid.height; ++j) {
        const std::uint16_t* line = layer.ids.data() + std::size_t{rows[j]} * layer.width;
        for (std::uint32_t i = 0; i < grid.width; ++i) grid.cells.push_back(as_byte(line[cols[i]]));
    }
    return grid;
}

Result<std::optional<PicturePng>> read_map_picture(const MapFiles& files) {
    auto text = read_text(files.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    const auto file = overview_picture_file(files, doc->root());
    // A map without an overview picture is a success with no value, which callers can tell apart
    // from a picture that failed to read.
    if (!file) return std::optional<PicturePng>();
    auto picture = picture_file_png(*file, kOutlineLongestSide, true);
    if (!picture)
        return fail_msg(fmt::format(fmt::runtime(farm_outline_texts.unreadable_overview), picture.error().message()));
    return std::optional(std::move(*picture));
}

// Size and bytes are always filled. The outline and grid stay empty for a layer too thin to
// sample, and only a failed PNG encoding is an error.
Result<FarmlandLayerPictures> farmland_layer_pictures(const FarmlandPicture& layer) {
    FarmlandLayerPictures out{layer.width, layer.height, layer_bytes(layer), std::nullopt, std::nullopt, {0, 0}};
    // A layer thinner than one sampling step has no picture to make.
    const std::uint32_t step = sample_step(layer, kOutlineLongestSide);
    if (layer.width == 0 || layer.height == 0 || layer.width < step || layer.height < step) return out;
    auto png = encode_png_rgba(farmland_outline(layer));
    if (!png) return fail(std::move(png.error()));
    std::string url(kPngDataUrl);
    append_base64(url, *png);
    out.outline = std::move(url);
    const FarmlandGrid grid = farmland_grid(layer);
    // The grid has its own size limit and thus its own step, so a long, narrow layer can have an
    // outline but no cells.
    if (grid.cells.empty()) return out;
    // These are the bare cells, one byte each, not a picture, so a reader needs grid_size to split
    // them into rows.
    out.grid = base64_encode(std::string_view(reinterpret_cast<const char*>(grid.cells.data()), grid.cells.size()));
    out.grid_size = {grid.width, grid.height};
    return out;
}

// The field report is made even without a layer, with an empty view. The overview file isn't
// opened here; its absence only adds a note.
FarmPicturesAndFields make_farm_pictures(const MapFiles& files, const std::optional<fs::path>& overview_file,
                                         const FarmlandLayerPictures* layer,
                                         std::span<const std::uint32_t> farmland_ids) {
    FarmPicturesAndFields out;
    std::optional<FarmlandLayerView> view;
    if (layer) view = FarmlandLayerView{layer->width, layer->height, layer->bytes};
    out.fields = field_farmland_report(files, view, farmland_ids);
    if (!overview_file) out.notes.emplace_back(farm_outline_texts.no_overview);
    if (!layer) return out;
    out.pictures.outline = layer->outline;
    out.pictures.grid = layer->grid;
    out.pictures.grid_size = layer->grid_size;
    return out;
}

// A missing outline or grid is written as null, while grid_size is always present.
void to_json(nlohmann::ordered_json& json, const FarmPictures& pictures) {
    using Json = nlohmann::ordered_json;
    json = Json::object();
    json["outline"] = pictures.outline ? Json(*pictures.outline) : Json(nullptr);
    json["grid"] = pictures.grid ? Json(*pictures.grid) : Json(nullptr);
    json["grid_size"] = pictures.grid_size;
}

}  // namespace vrn
