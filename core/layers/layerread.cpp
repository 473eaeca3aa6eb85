/*
 * Reads a layer's values, in this process where possible and through the converter otherwise. The
 * file is located and checked first, then its bytes are loaded, then a decoder is tried; an empty
 * answer from the decoder is no error but the signal to run the converter, whose verdict is final.
 * A decoded layer keeps its values in one of three stores, depending on the route taken, and
 * values_of brings them to one 32-bit form. A caller interested only in size and value width can
 * ask for the form and spare a GRLE its pixel decoding.
 */
#include "core/layers/layerread.hpp"

#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/scratch.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/picture/image.hpp"
#include "core/layers/datalayers.hpp"
#include "core/layers/layerio.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What reading a layer says to the user.
constexpr struct { std::string_view layer_unreadable = "{} could not be read: {}"; } layerread_texts;

// As the converter tells a density map from other files.
bool is_gdm_file(std::string_view bytes) {
    // The length is tested first because the indexing and the substring need those four bytes to
    // exist.
    return bytes.size() >= 4 && (bytes[0] == '!' || bytes[0] == '"') && bytes.substr(1, 3) == "MDF";
}

}  // namespace

// A layer exactly at the limit fits, in agreement with decode_layer_png, which refuses only what
// is above it.
bool within_memory_limit(std::uint64_t width, std::uint64_t height) {
    return width * height * sizeof(std::uint32_t) <= kDecoderMemoryLimit;
}

// Both the full decode and the form check go through here, so they turn away the same GDM headers,
// and do so before any values are decoded.
std::optional<GdmHeader> decodable_gdm_header(std::string_view bytes) {
    if (!is_gdm_file(bytes)) return std::nullopt;
    auto header = parse_gdm_header(bytes);
    if (!header || !within_memory_limit(header->side(), header->side())) return std::nullopt;
    return std::move(*header);
}

// Eight channels reach 255 at most, which one grey byte can hold; nine reach 511 and need the RGB
// form.
bool picture_is_grey(const GdmHeader& header) { return header.num_channels <= 8; }

namespace {

// Whether the decoded values are those of the converter's picture: all of them, none beyond what
// the picture carries (the converter's to refuse).
bool pictured_in_process(const GdmHeader& header, const GdmImage& values) {
    // A count other than side times side means that the decode does not cover the picture, so its
    // values are not used.
    if (values.size() != header.side() * header.side()) return false;
    const std::uint32_t max = picture_is_grey(header) ? 0xFFu : 0xFFFFFFu;
    // The real maximum is compared, not the channel count: a GDM with more than 24 channels still
    // passes as long as no value exceeds 16777215.
    return largest_value(values.values()) <= max;
}

// The layer decoded in this process by the decoders the converter runs, giving the values its
// picture would give: none for anything the converter would refuse or its picture could not carry,
// which the converter is then left to say in its own words. Saves writing, deflating, reading
// and inflating a picture of the whole layer.
std::optional<DecodedLayer> decode_in_process(std::string_view bytes, Need need) {
    // The need is honoured for a GRLE only; a GDM that gets this far is decoded in full either
    // way. An empty result stands for "leave it to the converter", whatever the cause.
    DecodedLayer out;
    if (bytes.starts_with("GRLE")) {
        auto header = parse_grle_header(bytes);
        // The declared size is checked ahead of the decoder, so an oversized header does not lead
        // to a huge allocation.
        if (!header || !within_memory_limit(header->width, header->height)) return std::nullopt;
        // For the form alone the data is checked but no pixels are kept. The value stores stay
        // empty, so a caller that asked for the form must not read values from the result.
        if (need == Need::Form) {
            auto checked = check_grle(bytes);
            if (!checked) return std::nullopt;
            out.width = checked->width;
            out.height = checked->height;
            out.one_byte = checked->bytes_per_pixel == 1;
            return out;
        }
        auto image = decode_grle(bytes);
        if (!image) return std::nullopt;
        out.width = image->width;
        out.height = image->height;
        out.one_byte = image->bytes_per_pixel == 1;
        // GRLE pixels stay in their 16-bit store, half the size of 32-bit values; widening waits
        // until values_of is called.
        out.narrow = std::move(image->pixels);
        return out;
    }
    auto header = decodable_gdm_header(bytes);
    if (!header) return std::nullopt;
    auto values = decode_gdm_image(bytes);
    if (!values || !pictured_in_process(*header, *values)) return std::nullopt;
    out.one_byte = picture_is_grey(*header);
    out.width = out.height = static_cast<std::uint32_t>(header->side());
    out.image = std::move(*values);
    return out;
}

Result<LayerValues> read_through_converter(const fs::path& layer_file, const fs::path& converter,
                                           std::string_view layer_path, const fs::path& work_dir) {
    // Held in a local until the function returns, because the picture that is read back below lies
    // in this folder.
    const auto work = ScratchFolder::at(work_dir);
    if (!work) return fail(work.error());
    const fs::path png = work->file("layer.png");
    auto run = run_converter_to_scratch(converter, layer_file, png);
    if (!run) return fail(run.error());
    std::error_code ec;
    // A successful run is not enough; the picture must exist as well. The status is taken without
    // following links, so a symbolic link in its place is not accepted. If the status cannot be
    // read, the file does not count as regular and the same message results.
    if (!run->ok || !fs::is_regular_file(fs::symlink_status(png, ec))) {
        return fail_msg(fmt::format(converter_could_not_convert_text, layer_path, trim_white_space(run->text)));
    }
    auto bytes = read_file(png, ReadKind::Layer);
    if (!bytes) return fail(bytes.error());
    auto png_values = decode_layer_png(*bytes);
    if (!png_values)
        return fail_msg(fmt::format(layerread_texts.layer_unreadable, layer_path, png_values.error().message()));
    LayerValues values;
    values.values = std::move(png_values->values);
    values.width = png_values->width;
    values.height = png_values->height;
    values.one_byte = png_values->grey8;
    return values;
}

}  // namespace

// The checks go from cheap to costly: converter, lookup, pointer test, then the size from the
// header. The converter must be set up even for a layer that could be decoded without it, since
// the fallback may need it. The bytes are left unset for read_layer_bytes to fill.
Result<LayerFile> find_layer_file(const MapFiles& files, const fs::path& converter, std::string_view layer_path) {
    if (auto ok = check_converter(converter); !ok) return fail(ok.error());
    auto layer_file = find_data_layer(files, layer_path);
    if (!layer_file) return fail(layer_file.error());
    if (Status real = refuse_lfs_pointer(*layer_file, layer_path); !real) return fail(std::move(real.error()));
    if (Status fits = check_layer_values_fit(*layer_file); !fits) {
        return fail_msg(fmt::format(layerread_texts.layer_unreadable, layer_path, fits.error().message()));
    }
    return LayerFile{std::move(*layer_file), std::nullopt};
}

// A read error is dropped on purpose of the flow: the bytes stay unset, and read_layer_file then
// goes straight to the converter, which gives the error the user sees.
void read_layer_bytes(LayerFile& file) {
    if (auto bytes = read_file(file.path, ReadKind::Layer)) file.bytes = std::move(*bytes);
}

namespace {

Result<LayerFile> open_layer_file(const MapFiles& files, const fs::path& converter, std::string_view layer_path) {
    auto file = find_layer_file(files, converter, layer_path);
    if (file) read_layer_bytes(*file);
    return file;
}

}  // namespace

// Consumes the file: its bytes are released whether or not the decode worked, so they do not take
// up memory while the converter runs.
Result<DecodedLayer> read_layer_file(LayerFile&& file, const fs::path& converter, std::string_view layer_path,
                                     const fs::path& work_dir, Need need) {
    if (file.bytes) {
        auto decoded = decode_in_process(*file.bytes, need);
        file.bytes.reset();  // only the decoded values stay
        if (decoded) return std::move(*decoded);
    }
    // The converter route ignores the need and fills the 32-bit store even when only the form was
    // asked for.
    auto values = read_through_converter(file.path, converter, layer_path, work_dir);
    if (!values) return fail(std::move(values.error()));
    DecodedLayer out;
    out.width = values->width;
    out.height = values->height;
    out.one_byte = values->one_byte;
    out.wide = std::move(values->values);
    return out;
}

Result<DecodedLayer> read_layer(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                const fs::path& work_dir, Need need) {
    auto file = open_layer_file(files, converter, layer_path);
    if (!file) return fail(std::move(file.error()));
    return read_layer_file(std::move(*file), converter, layer_path, work_dir, need);
}

// Empties the layer it is given. The stores are tried in a fixed order: the GDM image, then the
// 16-bit pixels, then the 32-bit values. A layer read for its form alone has none of them and
// gives an empty list beside its width and height.
LayerValues values_of(DecodedLayer&& layer) {
    LayerValues out;
    out.width = layer.width;
    out.height = layer.height;
    out.one_byte = layer.one_byte;
    if (layer.image.data() != nullptr) {
        out.values.assign(layer.image.begin(), layer.image.end());
        layer.image = GdmImage{};
    } else if (layer.narrow.empty()) {
        // Already 32 bits wide, so the vector is moved and not copied.
        out.values = std::move(layer.wide);
    } else {
        out.values.assign(layer.narrow.begin(), layer.narrow.end());
        // Swapping with an empty vector gives the memory back at once, whereas clear() would keep
        // the capacity.
        std::vector<std::uint16_t>().swap(layer.narrow);
    }
    return out;
}

// Tells size and value width without producing values. An empty result does not prove that the
// layer is broken, only that its form could not be settled here.
std::optional<DecodedLayer> layer_form_in_process(std::string_view bytes) {
    if (bytes.starts_with("GRLE")) return decode_in_process(bytes, Need::Form);
    const auto header = decodable_gdm_header(bytes);
    // With up to 24 channels no value can exceed 16777215, so the picture is certain to carry them
    // all. Above that only a full decode could tell, and none is made here; the chunks are merely
    // checked.
    if (!header || header->num_channels > 24 || !check_gdm_chunks(bytes)) return std::nullopt;
    DecodedLayer layer;
    layer.width = layer.height = static_cast<std::uint32_t>(header->side());
    layer.one_byte = picture_is_grey(*header);
    return layer;
}

}  // namespace vrn
