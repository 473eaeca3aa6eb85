#include "core/layers/import/import.hpp"

#include <algorithm>

#include <spng.h>
#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/toolrun.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/picture/spng_glue.hpp"
#include "core/layers/converteruse.hpp"
#include "core/layers/pngrows.hpp"
#include "core/map/map_layers.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace {

// What importing a picture into a GRLE says to the user.
constexpr struct {
    std::string_view png_value_beyond_channels =
        "The PNG holds the value {} at pixel ({}, {}), but {} has {} channels (values up to {}). Nothing was changed.";
    std::string_view png_not_encoded = "grleconvert could not encode the PNG: {}";
    std::string_view grle_layout_differs =
        "The PNG does not have the same size and channel count as {}. It must match exactly.";
} grle_import_texts;

// What the map i3d declares for the GRLE file, read and parsed once in a command's scope.
Result<std::optional<std::uint32_t>> i3d_declared_channels(const MapFiles& files, const fs::path& layer_file) {
    auto i3d = read_xml_once(files.map_i3d, path_display(files.map_i3d));
    if (!i3d) return fail(std::move(i3d.error()));
    return i3d_info_layer_channels(**i3d, path_display(layer_file.filename()));
}

// The channels of a GRLE layer: what the map i3d declares for its file, else what the file's
// bytes a pixel hold; none when neither is known (the converter then decides).

std::optional<std::uint32_t> grle_layer_channels(const MapFiles& files, const fs::path& layer_file,
                                                 std::string_view old_bytes) {
    auto declared = i3d_declared_channels(files, layer_file);
    if (declared && *declared && grle_bytes_for_channels(**declared)) return **declared;
    if (auto header = parse_grle_header(old_bytes)) return 8u * header->bytes_per_pixel;
    return std::nullopt;
}

// The game masks each value to the layer's channels, so a value that does not fit would read as
// another one: it is refused before the converter writes anything. A picture that cannot be read
// is left to the converter, which says why.
Status check_grle_values(const MapFiles& files, const fs::path& layer_file, std::string_view layer_path,
                         std::string_view png, std::string_view old_bytes) {
    const auto channels = grle_layer_channels(files, layer_file, old_bytes);
    if (!channels) return {};
    auto opened = open_png(png, PngCrc::Ignore);
    if (!opened) return {};
    const spng_ihdr ihdr = opened->second;
    // The converter refuses a picture larger than the game's layers before reading its rows.
    if (ihdr.width > kGameLayerMaxSide || ihdr.height > kGameLayerMaxSide) return {};
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth == 8;
    if (grey && *channels >= 8) return {};  // a grey level always fits
    const std::uint32_t max = (std::uint32_t{1} << *channels) - 1;
    std::optional<CoreError> refused;
    (void)read_layer_png_rows(opened->first.get(), ihdr, [&](std::span<const std::uint32_t> row, std::uint32_t y) {
        const auto over = std::find_if(row.begin(), row.end(), [max](std::uint32_t v) { return v > max; });
        if (over == row.end()) return true;
        const auto x = static_cast<std::uint32_t>(over - row.begin());
        refused = CoreError::msg(
            fmt::format(grle_import_texts.png_value_beyond_channels, *over, x, y, layer_path, *channels, max));
        return false;
    });
    if (refused) return fail(std::move(*refused));
    return {};
}

// check_grle_values for the picture's values.
Status check_grle_value_list(const MapFiles& files, const fs::path& layer_file, std::string_view layer_path,
                             const LayerPictureValues& picture, std::string_view old_bytes) {
    const auto channels = grle_layer_channels(files, layer_file, old_bytes);
    if (!channels || (picture.grey && *channels >= 8)) return {};
    const std::uint32_t max = (std::uint32_t{1} << *channels) - 1;
    if (picture.largest && *picture.largest <= max) return {};
    const auto [i, value] = std::visit(
        [max](auto values) {
            const auto over = std::find_if(values.begin(), values.end(), [max](auto v) { return v > max; });
            return std::pair<std::uint64_t, std::uint32_t>{static_cast<std::uint64_t>(over - values.begin()),
                                                           over == values.end() ? 0u : std::uint32_t{*over}};
        },
        picture.values);
    if (i == value_count(picture.values)) return {};
    const auto x = static_cast<std::uint32_t>(i % picture.width);
    const auto y = static_cast<std::uint32_t>(i / picture.width);
    return fail_msg(fmt::format(grle_import_texts.png_value_beyond_channels, value, x, y, layer_path, *channels, max));
}

// The GRLE the converter writes from the picture with the map i3d ("--i3d"), made here by the same
// encoder as it is written: the channels the i3d declares for a file of the layer's name, else 8
// for a grey picture and 16 for another. None wherever the converter would refuse; it then runs
// and says why. The picture's values must outlive the write.
std::optional<NewLayerFile> grle_in_process(const MapFiles& files, const fs::path& layer_file,
                                            const LayerPictureValues& picture) {
    auto declared = i3d_declared_channels(files, layer_file);
    if (!declared) return std::nullopt;
    const std::uint32_t channels = *declared ? **declared : (picture.grey ? 8 : 16);
    const auto bytes_per_pixel = grle_bytes_for_channels(channels);
    if (!bytes_per_pixel) return std::nullopt;
    const std::uint32_t max = (std::uint32_t{1} << channels) - 1;
    const std::uint64_t count = std::uint64_t{picture.width} * picture.height;
    if (count != value_count(picture.values) || count * sizeof(std::uint16_t) > kDecoderMemoryLimit)
        return std::nullopt;
    const std::uint32_t largest = picture.largest ? *picture.largest : largest_value(picture.values);
    if (largest > max) return std::nullopt;
    auto header = measure_grle_values(picture.width, picture.height, *bytes_per_pixel, picture.values);
    if (!header) return std::nullopt;
    NewLayerFile file;
    file.size = kGrleHeaderSize + std::uint64_t{header->data_length};
    file.head = grle_header_bytes(*header);
    file.produce_after = [header = *header, values = picture.values](std::size_t skip, const ByteSink& sink) {
        return write_grle_values(header, values, sink, skip);
    };
    file.produce = [after = file.produce_after](const ByteSink& sink) { return after(0, sink); };
    return file;
}

Result<std::string> grle_through_converter(const MapFiles& files, const fs::path& converter, const fs::path& layer_file,
                                           const ImportPicture& picture, std::string_view png,
                                           const fs::path& scratch) {
    const fs::path name = layer_file.filename();
    fs::path png_copy = scratch / name;
    png_copy.replace_extension("png");
    const fs::path new_grle = scratch / name;
    // The converter reads files only, so the picture goes into the scratch folder.
    if (auto st = write_file(png_copy, png); !st) {
        CoreError error = std::move(st.error());
        if (!picture.bytes && !picture.values) error.text = path_display(picture.path);
        return fail(std::move(error));
    }
    auto run = run_converter_to_scratch(converter, png_copy, new_grle, {"--i3d", path_utf8(files.map_i3d)});
    if (!run) return fail(std::move(run.error()));
    if (!tool_wrote(*run, new_grle)) {
        return fail_msg(fmt::format(grle_import_texts.png_not_encoded, trimmed(run->text)));
    }
    return read_file(new_grle, ReadKind::Layer);
}

}  // namespace

// The picture's values are checked against the layer's channels, then encoded here as the
// converter would; only what it would refuse, or a picture not read here, goes through it. Values
// handed in are encoded as the file is written; a picture's, decoded here, at once.
Result<NewLayerFile> import_grle(const MapFiles& files, const fs::path& converter, const fs::path& layer_file,
                                 std::string_view layer_path, const ImportPicture& picture, const fs::path& scratch,
                                 std::string_view old_bytes) {
    std::optional<std::string> png;
    LayerPng decoded;
    std::optional<LayerPictureValues> values = picture.values;
    if (!values) {
        auto bytes = picture_bytes(picture);
        if (!bytes) return fail(std::move(bytes.error()));
        png = std::move(*bytes);
        if (auto read = decode_layer_png(*png)) {
            decoded = std::move(*read);
            values = LayerPictureValues{decoded.width, decoded.height, decoded.grey8,
                                        std::span<const std::uint32_t>(decoded.values), std::nullopt};
        }
    }
    std::optional<NewLayerFile> made;
    if (values) {
        if (Status fits = check_grle_value_list(files, layer_file, layer_path, *values, old_bytes); !fits)
            return fail(std::move(fits.error()));
        made = grle_in_process(files, layer_file, *values);
        if (made && !picture.values) *made = whole_file(gathered_bytes(made->produce, made->size));
    } else if (Status fits = check_grle_values(files, layer_file, layer_path, *png, old_bytes); !fits) {
        return fail(std::move(fits.error()));
    }
    if (!made) {
        if (!png) {
            auto bytes = picture_bytes(picture);
            if (!bytes) return fail(std::move(bytes.error()));
            png = std::move(*bytes);
        }
        auto converted = grle_through_converter(files, converter, layer_file, picture, *png, scratch);
        if (!converted) return fail(std::move(converted.error()));
        made = whole_file(std::move(*converted));
    }
    if (!same_grle_layout(made->produce ? made->head : made->bytes, old_bytes)) {
        return fail_msg(fmt::format(grle_import_texts.grle_layout_differs, layer_path));
    }
    return std::move(*made);
}

}  // namespace vrn
