#include "core/layers/import/import.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/base/plural.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/layers/datalayers.hpp"
#include "core/layers/foliage.hpp"

namespace vrn {

namespace {

// What importing a picture into a GDM says to the user.
constexpr struct {
    std::string_view png_size_differs = "The PNG is {}, but {} is {}. It must match exactly.";
    std::string_view png_value_too_large =
        "The PNG holds the value {}, but {} has {} channels (values up to {}). Nothing was changed.";
    std::string_view foliage_index_beyond =
        "The PNG paints foliage type index {} but the layer only has {} types. Nothing was changed.";
} gdm_import_texts;

std::uint64_t value_mask(unsigned channels) {
    return channels >= 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << channels) - 1;
}

// What a GDM import made: the new file and the values it holds.
struct GdmImport {
    std::shared_ptr<const GdmFileRows> rows;
    LayerPng decoded;  // the picture's values when they came as a PNG
    LayerValueSpan values;
};

Result<GdmImport> encode_gdm_from_png(const GdmHeader& header, std::string_view layer_path,
                                      const ImportPicture& source) {
    GdmImport out;
    auto picture = picture_values(source, out.decoded);
    if (!picture) return fail(std::move(picture.error()));
    const std::uint64_t side = header.side();
    if (picture->width != side || picture->height != side) {
        return fail_msg(fmt::format(gdm_import_texts.png_size_differs, sides_text(picture->width, picture->height),
                                    layer_path, sides_text(side, side)));
    }
    const std::uint64_t mask = value_mask(header.num_channels);
    const std::uint32_t largest = picture->largest ? *picture->largest : largest_value(picture->values);
    if (largest > mask) {
        const std::uint32_t v = std::visit(
            [mask](auto values) {
                return std::uint32_t{*std::find_if(values.begin(), values.end(), [mask](auto x) { return x > mask; })};
            },
            picture->values);
        return fail_msg(fmt::format(gdm_import_texts.png_value_too_large, v, layer_path, header.num_channels, mask));
    }
    out.rows = std::make_shared<const GdmFileRows>(encode_gdm_rows(header, picture->values));
    out.values = picture->values;
    return out;
}

// The foliage layer whose density map is this layer, matched by layer key so that a reference
// spelt in another letter case or with another extension still counts.
std::optional<FoliageLayer> foliage_layer_for(const MapInfo& info, const MapFiles& files, std::string_view layer_path) {
    const std::string key = layer_path_key(layer_path);
    for (const FoliageLayer& layer : info.layers) {
        if (layer.type_bits > 0 && !layer.file_ref.empty() && layer_ref_key(files, layer.file_ref) == key) return layer;
    }
    return std::nullopt;
}

std::uint32_t foliage_type_mask(const FoliageLayer& layer) { return (std::uint32_t{1} << layer.type_bits) - 1; }

// Refuses new type indices beyond the layer's foliage types unless the current file already
// holds them. `held` marks the type indices of the current file.
Status check_foliage_indices(const FoliageLayer& layer, const LayerValueSpan& new_values,
                             std::span<const std::uint8_t> held) {
    const std::uint32_t type_mask = foliage_type_mask(layer);
    std::vector<std::uint8_t> in_new(std::size_t{type_mask} + 1, 0);
    std::visit(
        [&](auto values) {
            for (const auto v : values) in_new[v & type_mask] = 1;
        },
        new_values);
    const std::size_t types = layer.types.size();
    for (std::size_t i = types + 1; i < in_new.size(); ++i) {
        if (in_new[i] && (i >= held.size() || !held[i])) {
            return fail_msg(fmt::format(gdm_import_texts.foliage_index_beyond, i, types));
        }
    }
    return {};
}

}  // namespace

// A GDM made from the picture with the old file's header. When it differs, the foliage check
// and the pixel count compare with the current values; the new file holds exactly the
// picture's values (checked against the mask when encoding).
// `decoding` is the current values' decode when the caller started it already.
// The new file is handed to the write row by row, never joined in memory.
Result<NewLayerFile> import_gdm(const MapFiles& files, std::string_view layer_path, const ImportPicture& picture,
                                std::string_view old_bytes, LayerImportResult& result) {
    auto header = parse_gdm_header(old_bytes);
    if (!header) return fail(std::move(header.error()));
    auto made = encode_gdm_from_png(*header, layer_path, picture);
    if (!made) return fail(std::move(made.error()));
    NewLayerFile file;
    file.size = made->rows->size();
    file.produce = [rows = made->rows](const ByteSink& sink) { return rows->write(sink); };
    if (makes_same_file(file, old_bytes)) return file;
    auto info = read_foliage_layers(files);
    if (!info) return fail(std::move(info.error()));
    const auto foliage = foliage_layer_for(*info, files, layer_path);
    // The current values are compared chunk by chunk, never decoded whole beside the new ones.
    const std::uint32_t type_mask = foliage ? foliage_type_mask(*foliage) : 0;
    auto compared = compare_gdm_rows(old_bytes, *made->rows, made->values, type_mask);
    if (!compared) return fail(std::move(compared.error()));
    if (foliage) {
        if (auto st = check_foliage_indices(*foliage, made->values, compared->types_held); !st)
            return fail(std::move(st.error()));
    }
    result.changed_pixels = compared->changed;
    result.total_pixels = value_count(made->values);
    return file;
}

}  // namespace vrn
