#include "core/layers/layerview.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/scratch.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/image.hpp"
#include "core/formats/pngbands.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml.hpp"
#include "core/formats/xmlread.hpp"
#include "core/layers/datalayers.hpp"
#include "core/layers/sharedform.hpp"
#include "core/map/map_layers.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// What this module says to the user: errors, then the names of a picture's fields and legend
// entries.
constexpr struct {
    std::string_view layer_unreadable = "{} could not be read: {}";
    std::string_view values_incomplete = "The edited layer is incomplete.";
    std::string_view values_not_data = "The edited layer did not arrive as data.";
    std::string_view game_file = "{} is a base game file. Copy it into the map first.";
    std::string_view values_size_wrong = "The edited layer does not have the size it says it has.";
    std::string_view layer_size_changed = "{} is {}x{} now, not the {}x{} that was edited. Open it again.";
    std::string_view value_too_wide = "{} holds 8 channels at most, but a painted value needs more.";

    std::string_view value = "Value";
    std::string_view all_channels = "All channels";
    std::string_view soil_type = "Soil type";
    std::array<std::string_view, 4> soil_types = {"Loamy Sand", "Sandy Loam", "Loam", "Silty Clay"};
    std::string_view cover_channel = "Cover channel";
    std::string_view foliage_type = "Foliage type";
    std::string_view growth_state = "Growth state";
    std::string_view state_of = "State of {}";
    std::string_view unnamed_foliage = "foliage";
    std::string_view set_value = "set";
    std::string_view other_values = "other values";
} layerview_texts;

void put_u32(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t get_u32(const unsigned char* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

}  // namespace

namespace {

// As the converter tells a density map from other files.
bool is_gdm_file(std::string_view bytes) {
    return bytes.size() >= 4 && (bytes[0] == '!' || bytes[0] == '"') && bytes.substr(1, 3) == "MDF";
}

// A layer's values in the width its decoder gives them.
struct DecodedLayer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool one_byte = false;
    std::vector<std::uint16_t> narrow;  // a GRLE's pixels
    GdmImage image;                     // a density map's values
    std::vector<std::uint32_t> wide;    // the values of the converter's picture

    // The values of a layer that is no GRLE.
    std::span<const std::uint32_t> wide_values() const {
        return image.data() != nullptr ? image.values() : std::span<const std::uint32_t>(wide);
    }
};

// What a read of a layer must give: its values, or only its size and form (a GRLE's pixels are
// then not made: a walk over its stream checks it as the decode would).
enum class Need : std::uint8_t { Values, Form };

// Whether values of that many pixels stay within what the layer's picture may take as values.
bool within_memory_limit(std::uint64_t width, std::uint64_t height) {
    return width * height * sizeof(std::uint32_t) <= kDecoderMemoryLimit;
}

// The header of a density map whose values may be decoded in this process.
std::optional<GdmHeader> decodable_gdm_header(std::string_view bytes) {
    if (!is_gdm_file(bytes)) return std::nullopt;
    auto header = parse_gdm_header(bytes);
    if (!header || !within_memory_limit(header->side(), header->side())) return std::nullopt;
    return std::move(*header);
}

// A density map's picture is grey up to 8 channels, else RGB.
bool picture_is_grey(const GdmHeader& header) { return header.num_channels <= 8; }

// Whether the decoded values are those of the converter's picture: all of them, none beyond what
// the picture carries (the converter's to refuse).
bool pictured_in_process(const GdmHeader& header, const GdmImage& values) {
    if (values.size() != header.side() * header.side()) return false;
    const std::uint32_t max = picture_is_grey(header) ? 0xFFu : 0xFFFFFFu;
    return largest_value(values.values()) <= max;
}

// The layer decoded in this process by the decoders the converter runs, giving the values its
// picture would give: none for anything the converter would refuse or its picture could not carry,
// which the converter is then left to say in its own words. Saves writing, deflating, reading
// and inflating a picture of the whole layer.
std::optional<DecodedLayer> decode_in_process(std::string_view bytes, Need need) {
    DecodedLayer out;
    if (bytes.starts_with("GRLE")) {
        auto header = parse_grle_header(bytes);
        if (!header || !within_memory_limit(header->width, header->height)) return std::nullopt;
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
    const auto work = ScratchFolder::at(work_dir);
    if (!work) return fail(work.error());
    const fs::path png = work->file("layer.png");
    auto run = run_converter(converter, layer_file, png);
    if (!run) return fail(run.error());
    std::error_code ec;
    if (!run->ok || !fs::is_regular_file(fs::symlink_status(png, ec))) {
        return fail_msg(fmt::format(converter_could_not_convert_text, layer_path, trim_white_space(run->text)));
    }
    auto bytes = read_file(png, ReadKind::Layer);
    if (!bytes) return fail(bytes.error());
    auto png_values = decode_layer_png(*bytes);
    if (!png_values)
        return fail_msg(fmt::format(layerview_texts.layer_unreadable, layer_path, png_values.error().message()));
    LayerValues values;
    values.values = std::move(png_values->values);
    values.width = png_values->width;
    values.height = png_values->height;
    values.one_byte = png_values->grey8;
    return values;
}

// The layer's file, checked as a read of its values must be first, and its bytes when they could
// be read (else the converter is left to say what is wrong).
struct LayerFile {
    fs::path path;
    std::optional<std::string> bytes;
};

// The layer's file checked, its bytes not read yet.
Result<LayerFile> find_layer_file(const MapFiles& files, const fs::path& converter, std::string_view layer_path) {
    if (auto ok = check_converter(converter); !ok) return fail(ok.error());
    auto layer_file = find_data_layer(files, layer_path);
    if (!layer_file) return fail(layer_file.error());
    if (Status fits = check_layer_values_fit(*layer_file); !fits) {
        return fail_msg(fmt::format(layerview_texts.layer_unreadable, layer_path, fits.error().message()));
    }
    return LayerFile{std::move(*layer_file), std::nullopt};
}

void read_layer_bytes(LayerFile& file) {
    if (auto bytes = read_file(file.path, ReadKind::Layer)) file.bytes = std::move(*bytes);
}

Result<LayerFile> open_layer_file(const MapFiles& files, const fs::path& converter, std::string_view layer_path) {
    auto file = find_layer_file(files, converter, layer_path);
    if (file) read_layer_bytes(*file);
    return file;
}

Result<DecodedLayer> read_layer_file(LayerFile&& file, const fs::path& converter, std::string_view layer_path,
                                     const fs::path& work_dir, Need need) {
    if (file.bytes) {
        auto decoded = decode_in_process(*file.bytes, need);
        file.bytes.reset();  // only the decoded values stay
        if (decoded) return std::move(*decoded);
    }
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
                                const fs::path& work_dir, Need need = Need::Values) {
    auto file = open_layer_file(files, converter, layer_path);
    if (!file) return fail(std::move(file.error()));
    return read_layer_file(std::move(*file), converter, layer_path, work_dir, need);
}

LayerValues values_of(DecodedLayer&& layer) {
    LayerValues out;
    out.width = layer.width;
    out.height = layer.height;
    out.one_byte = layer.one_byte;
    if (layer.image.data() != nullptr) {
        out.values.assign(layer.image.begin(), layer.image.end());
        layer.image = GdmImage{};
    } else if (layer.narrow.empty()) {
        out.values = std::move(layer.wide);
    } else {
        out.values.assign(layer.narrow.begin(), layer.narrow.end());
        std::vector<std::uint16_t>().swap(layer.narrow);
    }
    return out;
}

// The values form of `count` values of `bytes` each, the values written by `fill` into the
// memory after the head (not zeroed first: every byte is written).
template <class Fill>
std::string values_form(std::uint32_t width, std::uint32_t height, std::uint32_t bytes, std::size_t count,
                        Fill&& fill) {
    std::string out;
    out.resize_and_overwrite(12 + count * bytes, [&](char* data, std::size_t size) {
        put_u32(data, width);
        put_u32(data + 4, height);
        put_u32(data + 8, bytes);
        fill(reinterpret_cast<unsigned char*>(data + 12));
        return size;
    });
    return out;
}

// A GRLE's pixels in the values form: one byte or two, as its picture would have been grey or not.
std::string narrow_form(const DecodedLayer& layer) {
    const std::uint32_t bytes = layer.one_byte ? 1 : 2;
    const std::size_t n = layer.narrow.size();
    const std::uint16_t* src = layer.narrow.data();
    return values_form(layer.width, layer.height, bytes, n, [&](unsigned char* dst) {
        if (bytes == 1) {
            for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i]);
        } else if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(dst, src, n * 2);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                dst[2 * i] = static_cast<unsigned char>(src[i]);
                dst[2 * i + 1] = static_cast<unsigned char>(src[i] >> 8);
            }
        }
    });
}

// Values of a layer that is no GRLE in the values form: 1 byte for a one-byte layer, else 2
// unless a value needs 4.
std::string wide_form(std::uint32_t width, std::uint32_t height, bool one_byte, std::span<const std::uint32_t> values) {
    std::uint32_t bytes = 1;
    if (!one_byte) {
        const bool wide = std::any_of(values.begin(), values.end(), [](std::uint32_t v) { return v >= 65536; });
        bytes = wide ? 4 : 2;
    }
    const std::size_t n = values.size();
    const std::uint32_t* src = values.data();
    return values_form(width, height, bytes, n, [&](unsigned char* dst) {
        switch (bytes) {
            case 1:
                for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<unsigned char>(src[i]);
                break;
            case 2:
                for (std::size_t i = 0; i < n; ++i) {
                    dst[2 * i] = static_cast<unsigned char>(src[i]);
                    dst[2 * i + 1] = static_cast<unsigned char>(src[i] >> 8);
                }
                break;
            default:
                for (std::size_t i = 0; i < n; ++i) put_u32(reinterpret_cast<char*>(dst + 4 * i), src[i]);
                break;
        }
    });
}

}  // namespace

Result<LayerValues> read_layer_values(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                      const fs::path& work_dir) {
    auto layer = read_layer(files, converter, layer_path, work_dir);
    if (!layer) return fail(std::move(layer.error()));
    return values_of(std::move(*layer));
}

namespace {

// Two-byte values written where the form keeps them (the head's 12 bytes keep them aligned),
// in the form's little-endian order.
std::span<std::uint16_t> form_u16(unsigned char* dst, std::size_t n) {
    return {reinterpret_cast<std::uint16_t*>(dst), n};
}

void u16_to_little_endian(std::span<std::uint16_t> values) {
    if constexpr (std::endian::native != std::endian::little) {
        for (std::uint16_t& v : values) v = static_cast<std::uint16_t>(v << 8 | v >> 8);
    }
}

// A layer whose decoder gives values of one or two bytes: a GRLE, or a density map of at most 16
// channels, of `size` bytes a value.
struct NarrowLayer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t size = 0;
    bool grle = false;
    std::size_t count() const { return std::size_t{width} * height; }
};

// None for any other layer, or one whose values would not fit in memory.
std::optional<NarrowLayer> narrow_layer_of(std::string_view bytes) {
    NarrowLayer layer;
    if (bytes.starts_with("GRLE")) {
        auto header = check_grle(bytes);
        if (!header || !within_memory_limit(header->width, header->height)) return std::nullopt;
        layer = {header->width, header->height, header->bytes_per_pixel, true};
    } else {
        const auto header = decodable_gdm_header(bytes);
        if (!header || header->num_channels > 16) return std::nullopt;
        const auto side = static_cast<std::uint32_t>(header->side());
        layer = {side, side, picture_is_grey(*header) ? 1u : 2u, false};
    }
    return layer;
}

// Decodes the layer's values into `out`, in the native order.
Status decode_narrow(std::string_view bytes, const NarrowLayer& layer, std::span<std::uint8_t> out) {
    return layer.grle ? decode_grle_stream(bytes.substr(kGrleHeaderSize), out) : decode_gdm_image_into(bytes, out);
}
Status decode_narrow(std::string_view bytes, const NarrowLayer& layer, std::span<std::uint16_t> out) {
    return layer.grle ? decode_grle_stream(bytes.substr(kGrleHeaderSize), 2, out) : decode_gdm_image_into(bytes, out);
}

// The values form of a narrow layer decoded straight into it: the layer's values are then held
// once, in their own width. None for any other layer, or one that does not decode here.
std::optional<std::string> narrow_form_in_process(std::string_view bytes) {
    const auto layer = narrow_layer_of(bytes);
    if (!layer) return std::nullopt;
    const std::size_t n = layer->count();
    bool decoded = false;
    std::string form = values_form(layer->width, layer->height, layer->size, n, [&](unsigned char* dst) {
        Status st;
        if (layer->size == 1) {
            st = decode_narrow(bytes, *layer, std::span<std::uint8_t>(dst, n));
        } else {
            const std::span<std::uint16_t> out = form_u16(dst, n);
            st = decode_narrow(bytes, *layer, out);
            if (st) u16_to_little_endian(out);
        }
        decoded = st.has_value();
    });
    if (!decoded) return std::nullopt;
    return form;
}

// The narrow values form of the layer, decoded once for every request of the same state of its
// file that comes while another holds it. Without a form (a layer that is not narrow, a file that
// changed while it was read, or could not be asked about) the file's bytes are left in `file`
// when they could be read, for the request's own path.
SharedLayerForms::Use shared_narrow_form(LayerFile& file, SharedLayerForms::Role role) {
    const auto key = layer_file_key(file.path);
    if (!key) {
        read_layer_bytes(file);
        return {};
    }
    auto use = shared_layer_forms().use(*key, role, [&]() -> SharedForm {
        read_layer_bytes(file);
        if (!file.bytes || layer_file_key(file.path) != key) return nullptr;
        auto form = narrow_form_in_process(*file.bytes);
        if (!form) return nullptr;
        file.bytes.reset();  // only the decoded values stay
        return std::make_shared<std::string>(std::move(*form));
    });
    if (use.form() == nullptr && !file.bytes) read_layer_bytes(file);
    return use;
}

}  // namespace

Result<std::string> read_layer_values_form(const MapFiles& files, const fs::path& converter,
                                           std::string_view layer_path, const fs::path& work_dir) {
    auto file = find_layer_file(files, converter, layer_path);
    if (!file) return fail(std::move(file.error()));
    {
        auto shared = shared_narrow_form(*file, SharedLayerForms::Role::Own);
        if (shared.form() != nullptr) return std::move(shared).take();
    }
    if (file->bytes) {
        if (auto form = narrow_form_in_process(*file->bytes)) return std::move(*form);
    }
    auto layer = read_layer_file(std::move(*file), converter, layer_path, work_dir, Need::Values);
    if (!layer) return fail(std::move(layer.error()));
    if (!layer->narrow.empty()) return narrow_form(*layer);
    return wide_form(layer->width, layer->height, layer->one_byte, layer->wide_values());
}

std::string encode_layer_values(const LayerValues& layer) {
    return wide_form(layer.width, layer.height, layer.one_byte, layer.values);
}

namespace {

// Takes one flat array of whole numbers from 0 to 255 as bytes and refuses anything else, so a
// value that is no byte is never cut down to one. Streams: a whole layer never becomes a JSON tree.
struct LayerBytesSax {
    std::string bytes;
    int depth = 0;

    bool put(std::uint64_t v) {
        if (depth != 1 || v > 255) return false;
        bytes += static_cast<char>(v);
        return true;
    }
    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(Json::number_integer_t v) { return v >= 0 && put(static_cast<std::uint64_t>(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) {
        return v >= 0 && v <= 255 && std::floor(v) == v && put(static_cast<std::uint64_t>(v));
    }
    bool string(Json::string_t&) { return false; }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return false; }
    bool key(Json::string_t&) { return false; }
    bool end_object() { return false; }
    bool start_array(std::size_t) { return ++depth == 1; }
    bool end_array() { return --depth == 0; }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }
};

}  // namespace

Result<std::string> layer_values_from_json(std::string_view body) {
    LayerBytesSax sax;
    // Most bytes of a layer are written with one or two digits and a comma.
    sax.bytes.reserve(body.size() / 2);
    bool taken = false;
    try {
        taken = Json::sax_parse(body.begin(), body.end(), &sax);
    } catch (const std::exception&) {
        taken = false;
    }
    if (!taken) return fail_msg(std::string(layerview_texts.values_not_data));
    return std::move(sax.bytes);
}

Result<PaintedValues> parse_layer_values(std::string body) {
    auto incomplete = [] { return fail_msg(std::string(layerview_texts.values_incomplete)); };
    if (body.size() < 12) return incomplete();
    const auto* in = reinterpret_cast<const unsigned char*>(body.data());
    PaintedValues out;
    out.width = get_u32(in);
    out.height = get_u32(in + 4);
    out.bytes_per_value = get_u32(in + 8);
    const std::uint32_t bytes = out.bytes_per_value;
    if (bytes != 1 && bytes != 2 && bytes != 4) return incomplete();
    // 32-bit sides and at most 4 bytes a value cannot overflow 64 bits.
    const std::uint64_t count = std::uint64_t(out.width) * out.height;
    if (body.size() - 12 != count * bytes) return incomplete();
    out.form = std::move(body);
    // The form is little-endian, as this program's hosts are: its values are read in place.
    static_assert(std::endian::native == std::endian::little);
    return out;
}

LayerValueSpan PaintedValues::values() const {
    // The head's 12 bytes keep every width aligned in the form's memory.
    const char* at = form.data() + 12;
    const std::size_t n = std::size_t{width} * height;
    switch (bytes_per_value) {
        case 1: return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(at), n);
        case 2: return std::span<const std::uint16_t>(reinterpret_cast<const std::uint16_t*>(at), n);
        default: return std::span<const std::uint32_t>(reinterpret_cast<const std::uint32_t*>(at), n);
    }
}

namespace {

// The painted values checked against the layer's size and form as they are now, then the import
// of the picture they make planned. `current` is the layer file as read already, if it was.
Result<LayerImportPlan> plan_paint(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                   const DecodedLayer& layer, std::uint32_t width, std::uint32_t height,
                                   const LayerValueSpan& values, const fs::path& work_dir,
                                   const LayerFileRead* current) {
    if (layer.width != width || layer.height != height) {
        return fail_msg(
            fmt::format(layerview_texts.layer_size_changed, layer_path, layer.width, layer.height, width, height));
    }
    // One pass finds what every check of the values below needs.
    std::uint32_t largest = largest_value(values);
    if (layer.one_byte && largest > 255) return fail_msg(fmt::format(layerview_texts.value_too_wide, layer_path));
    // The picture carries the low three bytes. A GRLE, written from the values as the plan is
    // applied, never holds such wide values, so `carried` need not outlive the plan.
    std::vector<std::uint32_t> carried;
    LayerValueSpan picture = values;
    if (!layer.one_byte && largest > 0xFFFFFFu) {
        const auto wide = std::get<std::span<const std::uint32_t>>(values);  // only four bytes hold such values
        carried.assign(wide.begin(), wide.end());
        for (std::uint32_t& v : carried) v &= 0xFFFFFFu;
        picture = std::span<const std::uint32_t>(carried);
        largest = largest_value(picture);
    }
    return plan_values_import(files, converter, layer_path,
                              LayerPictureValues{width, height, layer.one_byte, picture, largest}, work_dir / "import",
                              current);
}

// The size and form of a layer this process decodes, checked from its file's bytes as a read of
// its values would check them: a GRLE's stream walked, a density map's header and chunks (values
// of up to 24 channels are all in its picture; wider ones the values must show). None for anything
// else.
std::optional<DecodedLayer> layer_form_in_process(std::string_view bytes) {
    if (bytes.starts_with("GRLE")) return decode_in_process(bytes, Need::Form);
    const auto header = decodable_gdm_header(bytes);
    if (!header || header->num_channels > 24 || !check_gdm_chunks(bytes)) return std::nullopt;
    DecodedLayer layer;
    layer.width = layer.height = static_cast<std::uint32_t>(header->side());
    layer.one_byte = picture_is_grey(*header);
    return layer;
}

// A paint of a layer decoded here reads its file once: those bytes stand for the check of the
// current layer's size and form and are what the import compares with and replaces (a density
// map is compared chunk by chunk, never decoded whole). None when the layer is not decoded here
// or its file does not check: the general path then reads it (through the converter when it must)
// and says what is wrong, as it would have.
std::optional<Result<LayerImportPlan>> plan_paint_from_one_read(
    const MapFiles& files, const std::vector<DataLayer>& layers, const fs::path& converter, std::string_view layer_path,
    std::uint32_t width, std::uint32_t height, const LayerValueSpan& values, const fs::path& work_dir) {
    if (!check_converter(converter)) return std::nullopt;
    auto layer_file = find_listed_data_layer(files, layers, layer_path);
    if (!layer_file || !check_layer_values_fit(*layer_file)) return std::nullopt;
    auto bytes = read_file(*layer_file, ReadKind::Layer);
    if (!bytes) return std::nullopt;
    const auto layer = layer_form_in_process(*bytes);
    if (!layer) return std::nullopt;
    const LayerFileRead current{*layer_file, std::make_shared<const std::string>(std::move(*bytes))};
    auto plan = plan_paint(files, converter, layer_path, *layer, width, height, values, work_dir, &current);
    if (!plan && plan.error().kind == CoreError::Kind::Gdm) return std::nullopt;
    return plan;
}

}  // namespace

Result<LayerImportResult> save_painted_layer(const MapFiles& files, Backup& backup, const fs::path& converter,
                                             std::string_view layer_path, std::uint32_t width, std::uint32_t height,
                                             const LayerValueSpan& values, const fs::path& work_dir) {
    // The map i3d is read and parsed once for the layer list, the layer's channels and its import.
    const ReadOnceScope read_once;
    auto layers = list_data_layers(files);
    if (!layers) return fail(layers.error());
    for (const DataLayer& layer : *layers) {
        if (layer.path == layer_path && layer.source == "game") {
            return fail_msg(fmt::format(layerview_texts.game_file, layer_path));
        }
    }
    if (value_count(values) != std::uint64_t(width) * height) {
        return fail_msg(std::string(layerview_texts.values_size_wrong));
    }
    auto plan = plan_paint_from_one_read(files, *layers, converter, layer_path, width, height, values, work_dir);
    if (!plan) {
        auto current = read_layer(files, converter, layer_path, work_dir, Need::Form);
        if (!current) return fail(current.error());
        *current =
            DecodedLayer{current->width, current->height, current->one_byte, {}, {}, {}};  // its size and form alone
        plan = plan_paint(files, converter, layer_path, *current, width, height, values, work_dir, nullptr);
    }
    if (!*plan) return fail(std::move(plan->error()));
    return apply_layer_import(&backup, std::move(**plan));
}

// ---- colours and fields ----

std::array<std::uint8_t, 3> color(std::uint32_t value) {
    if (value == 1) return {160, 194, 19};
    const float hue = std::fmod(static_cast<float>(value) * 137.508f, 360.0f);
    const float l = value % 2 == 0 ? 0.58f : 0.68f;
    const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * 0.72f;
    const float h = hue / 60.0f;
    const float x = c * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
    const float m = l - c / 2.0f;
    float r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        default: r = c, b = x; break;
    }
    auto channel = [m](float v) {
        const float scaled = (v + m) * 255.0f;
        return static_cast<std::uint8_t>(std::clamp(scaled, 0.0f, 255.0f));
    };
    return {channel(r), channel(g), channel(b)};
}

namespace {

LayerField whole_field(std::string_view name, std::uint32_t bits) {
    LayerField f;
    f.name = name;
    f.bits = bits;
    f.whole = true;
    return f;
}

std::vector<LayerField> finish_fields(std::vector<LayerField> list, std::uint32_t channels) {
    if (list.empty()) {
        list.push_back(whole_field(layerview_texts.value, channels));
    } else if (list.size() >= 2) {
        list.push_back(whole_field(channels <= 31 ? layerview_texts.all_channels : layerview_texts.value, channels));
    }
    return list;
}

std::vector<LayerField> soil_fields(std::uint32_t channels) {
    LayerField soil;
    soil.name = layerview_texts.soil_type;
    for (std::uint32_t v = 0; v < layerview_texts.soil_types.size(); ++v)
        soil.options.emplace_back(v, layerview_texts.soil_types[v]);
    soil.bits = std::min<std::uint32_t>(channels, 2);
    soil.zero = true;
    std::vector<LayerField> list{soil};
    if (channels >= 3 && channels <= 31) {
        LayerField cover;
        cover.name = layerview_texts.cover_channel;
        cover.shift = 2;
        cover.bits = channels - 2;
        list.push_back(cover);
    }
    return finish_fields(std::move(list), channels);
}

// Trimmed decimal u32 with an optional leading '+'.
std::optional<std::uint32_t> parse_u32_text(std::optional<std::string_view> text) {
    return text ? read_game_u32(*text) : std::nullopt;
}

bool map_xml_names_soil_map(const MapFiles& files, std::string_view key) {
    auto text = read_text(files.map_xml);
    if (!text) return false;
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return false;
    const XmlNode root = doc->root();
    if (!root) return false;
    for (XmlNode node : root.descendants()) {
        if (!node.is_element() || node.name() != "soilMap") continue;
        const XmlNode parent = node.parent();
        if (!parent || parent.name() != "precisionFarming") continue;
        const auto filename = node.attribute("filename");
        if (filename && layer_path_key(trim_white_space(*filename)) == key) return true;
    }
    return false;
}

std::vector<LayerField> foliage_fields(const XmlNode& layer) {
    const std::vector<std::string> names = foliage_type_names(layer);
    const std::uint32_t n = attribute_u32(layer, "numChannels").value_or(32);
    const auto t = attribute_u32(layer, "numTypeIndexChannels");
    if (t && *t != 0) {
        std::vector<LayerField> list;
        LayerField type;
        type.name = layerview_texts.foliage_type;
        for (std::size_t i = 0; i < names.size(); ++i)
            type.options.emplace_back(static_cast<std::uint32_t>(i + 1), names[i]);
        type.bits = *t;
        list.push_back(std::move(type));
        if (n > *t && n < 32) {
            LayerField growth;
            growth.name = layerview_texts.growth_state;
            growth.shift = *t;
            growth.bits = n - *t;
            list.push_back(std::move(growth));
        }
        return finish_fields(std::move(list), n);
    }
    const std::string_view foliage = names.empty() ? layerview_texts.unnamed_foliage : std::string_view(names.front());
    return {whole_field(fmt::format(layerview_texts.state_of, foliage), n)};
}

std::vector<LayerField> grouped_fields(const MapFiles& files, const XmlNode& layer, bool info, std::string_view key) {
    const std::uint32_t channels =
        parse_u32_text(layer.attribute(info ? "numChannels" : "numDensityMapChannels")).value_or(32);
    if (info && !layer.child("Group")) {
        const auto name = layer.attribute("name");
        if ((name && iequals_ascii(*name, "soilMap")) || map_xml_names_soil_map(files, key))
            return soil_fields(channels);
    }
    std::vector<LayerField> list;
    for (XmlNode group : layer.child_elements()) {
        if (group.name() != "Group") continue;
        LayerField f;
        const auto name = group.attribute("name");
        f.name = name.value_or(layerview_texts.value);
        f.shift = parse_u32_text(group.attribute("firstChannel")).value_or(0);
        f.bits = parse_u32_text(group.attribute("numChannels")).value_or(channels);
        for (XmlNode option : group.child_elements()) {
            if (option.name() != "Option") continue;
            const auto value = parse_u32_text(option.attribute("value"));
            const auto label = option.attribute("name");
            if (value && label) f.options.emplace_back(*value, std::string(*label));
        }
        list.push_back(std::move(f));
    }
    return finish_fields(std::move(list), channels);
}

}  // namespace

std::vector<LayerField> layer_fields(const MapFiles& files, std::string_view layer_path) {
    const std::vector<LayerField> fallback{whole_field(layerview_texts.value, 32)};
    auto text = read_text(files.map_i3d);
    if (!text) return fallback;
    auto doc = parse_xml(*text, "map i3d");
    if (!doc) return fallback;
    const XmlNode root = doc->root();
    const std::string key = layer_path_key(layer_path);
    if (root) {
        const I3dFileTable table = i3d_file_table(*doc);
        auto refers = [&](const XmlNode& node, std::string_view attr) {
            const auto id = node.attribute(attr);
            if (!id) return false;
            const auto file = table.find(*id);
            return file != table.end() && layer_ref_key(files, file->second) == key;
        };
        for (XmlNode node : root.descendants()) {
            if (!node.is_element()) continue;
            const std::string_view name = node.name();
            if (name == "FoliageMultiLayer") {
                if (refers(node, "densityMapId")) return foliage_fields(node);
            } else if (name == "InfoLayer") {
                if (refers(node, "fileId")) return grouped_fields(files, node, true, key);
            } else if (name == "DetailLayer") {
                if (refers(node, "densityMapId")) return grouped_fields(files, node, false, key);
            }
        }
    }
    if (map_xml_names_soil_map(files, key)) return soil_fields(3);
    return fallback;
}

// ---- the picture ----

namespace {

// Counts and index lookups by value: a flat table while the values stay small, else a hash map.
constexpr std::uint32_t kFlatLimit = 1u << 20;

template <class T>
class ValueTable {
public:
    explicit ValueTable(std::uint32_t max_value) : flat_(max_value < kFlatLimit) {
        if (flat_) table_.assign(std::size_t(max_value) + 1, T{});
    }
    T& operator[](std::uint32_t v) { return flat_ ? table_[v] : map_[v]; }
    T get(std::uint32_t v) const {
        if (flat_) return v < table_.size() ? table_[v] : T{};
        const auto it = map_.find(v);
        return it == map_.end() ? T{} : it->second;
    }
    template <class F>
    void each(F&& f) const {
        if (flat_) {
            for (std::size_t v = 0; v < table_.size(); ++v)
                if (table_[v] != T{}) f(static_cast<std::uint32_t>(v), table_[v]);
        } else {
            for (const auto& [v, n] : map_)
                if (n != T{}) f(v, n);
        }
    }

private:
    bool flat_;
    std::vector<T> table_;
    std::unordered_map<std::uint32_t, T> map_;
};

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The field: the one asked for, else the first with a pixel that is not 0 in it.
template <class T>
std::size_t choose_field(const std::vector<LayerField>& fields, std::span<const T> px,
                         std::optional<std::size_t> requested) {
    if (requested && *requested < fields.size()) return *requested;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const LayerField& f = fields[i];
        if (std::any_of(px.begin(), px.end(), [&](T p) { return field_value(f, p) != 0; })) return i;
    }
    return 0;
}

// The field's values by how many pixels hold them (0 only when the field counts it), the most
// common first, equal counts in value order; `filled` is every counted pixel.
struct ValueCounts {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> by_count;
    std::uint32_t max_value = 0;
    std::uint64_t filled = 0;
};

template <class T>
ValueCounts count_values(const LayerField& field, std::span<const T> px) {
    ValueCounts out;
    for (const T p : px) out.max_value = std::max(out.max_value, field_value(field, p));
    ValueTable<std::uint64_t> counts(out.max_value);
    if (out.max_value < kFlatLimit) {
        // The common case counted straight into a table, without a choice per pixel.
        std::vector<std::uint64_t> flat(std::size_t{out.max_value} + 1, 0);
        for (const T p : px) ++flat[field_value(field, p)];
        if (!field.zero) flat[0] = 0;
        for (std::uint32_t v = 0; v <= out.max_value; ++v)
            if (flat[v] != 0) counts[v] = flat[v];
    } else {
        for (const T p : px) {
            const std::uint32_t k = field_value(field, p);
            if (k != 0 || field.zero) ++counts[k];
        }
    }
    counts.each([&](std::uint32_t v, std::uint64_t n) {
        out.by_count.emplace_back(v, n);
        out.filled += n;
    });
    std::sort(out.by_count.begin(), out.by_count.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
}

// The legend: the 200 most common values in value order, the rest as "other values"; and the
// legend index of each pixel (0 for nothing).
class Legend {
public:
    Legend(const LayerField& field, ValueCounts counts) : field_(field), index_of_(counts.max_value) {
        constexpr std::size_t kKept = 200;
        const std::size_t distinct = counts.by_count.size();
        auto& kept = counts.by_count;
        std::uint64_t other = 0;
        if (kept.size() > kKept) {
            for (std::size_t i = kKept; i < kept.size(); ++i) other += kept[i].second;
            kept.resize(kKept);
        }
        std::sort(kept.begin(), kept.end());
        std::unordered_map<std::uint32_t, std::string> option_names;
        for (const auto& [v, name] : field.options) option_names[v] = name;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const auto [v, n] = kept[i];
            LegendEntry e;
            if (const auto it = option_names.find(v); it != option_names.end()) {
                e.label = it->second;
            } else if (field.options.empty() && distinct == 1 && v == 1) {
                e.label = layerview_texts.set_value;
            } else {
                e.label = std::to_string(v);
            }
            e.value = v;
            e.color = color(v);
            e.pixels = n;
            entries_.push_back(std::move(e));
            index_of_[v] = static_cast<std::uint8_t>(i + 1);
        }
        if (other != 0) {
            entries_.push_back({std::string(layerview_texts.other_values), other, kOtherValues, {150, 150, 150}});
            other_index_ = static_cast<std::uint8_t>(entries_.size());
        }
    }

    std::uint8_t cell_index(std::uint32_t p) const {
        const std::uint32_t k = field_value(field_, p);
        if (k == 0 && !field_.zero) return 0;
        const std::uint8_t i = index_of_.get(k);
        return i != 0 ? i : other_index_;
    }
    const std::vector<LegendEntry>& entries() const { return entries_; }
    std::vector<LegendEntry> take_entries() && { return std::move(entries_); }

private:
    const LayerField& field_;
    std::vector<LegendEntry> entries_;
    ValueTable<std::uint8_t> index_of_;
    std::uint8_t other_index_ = 0;
};

// A layer's values wherever they are held, in the width they are held in.
template <class T>
struct ValuesView {
    std::span<const T> values;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Every s-th pixel of every s-th row in its legend colour (transparent where the legend draws
// nothing), s chosen so that the longest side fits; a PNG data URL. The rows are made and
// compressed band by band on several threads.
template <class T>
Result<std::string> draw_picture(const ValuesView<T>& layer, const Legend& legend, std::uint32_t largest_side) {
    const std::uint32_t longest = std::max(layer.width, layer.height);
    const std::uint32_t s = std::max<std::uint32_t>(1, ceil_div(longest, largest_side));
    std::vector<std::array<std::uint8_t, 4>> colours;
    colours.reserve(legend.entries().size() + 1);
    colours.push_back({0, 0, 0, 0});
    for (const LegendEntry& e : legend.entries()) colours.push_back({e.color[0], e.color[1], e.color[2], 255});
    PngBandsLayout layout;
    layout.width = layer.width / s;
    layout.height = layer.height / s;
    layout.channels = 4;
    const auto fill = [&](std::uint32_t first_row, std::uint32_t rows, std::span<std::uint8_t> samples) -> Status {
        std::uint8_t* dst = samples.data();
        for (std::uint32_t y = first_row; y < first_row + rows; ++y) {
            const T* row = layer.values.data() + std::size_t(y) * s * layer.width;
            for (std::uint32_t x = 0; x < layout.width; ++x, dst += 4) {
                std::memcpy(dst, colours[legend.cell_index(row[std::size_t(x) * s])].data(), 4);
            }
        }
        return {};
    };
    auto png = encode_png_in_bands(layout, fill);
    if (!png) return fail_msg(png.error().message());
    std::string url = "data:image/png;base64,";
    append_base64(url, *png);
    return url;
}

// The legend index at the middle of each cell of a grid at most 512 cells a side, for the
// page's hover read-out.
struct CellGrid {
    std::string cells;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
};

template <class T>
CellGrid sample_cells(const ValuesView<T>& layer, const Legend& legend) {
    const std::uint32_t c = std::max<std::uint32_t>(1, ceil_div(std::max(layer.width, layer.height), 512));
    CellGrid grid;
    grid.cols = layer.width / c;
    grid.rows = layer.height / c;
    grid.cells.assign(std::size_t(grid.cols) * grid.rows, '\0');
    for (std::uint32_t r = 0; r < grid.rows; ++r) {
        const std::uint32_t y = std::min(r * c + c / 2, layer.height - 1);
        for (std::uint32_t col = 0; col < grid.cols; ++col) {
            const std::uint32_t x = std::min(col * c + c / 2, layer.width - 1);
            grid.cells[std::size_t(r) * grid.cols + col] =
                static_cast<char>(legend.cell_index(layer.values[std::size_t(y) * layer.width + x]));
        }
    }
    return grid;
}

template <class T>
Result<LayerPicture> picture_from_view(const ValuesView<T>& layer, std::vector<LayerField> fields,
                                       std::optional<std::size_t> requested_field, std::uint32_t largest_side) {
    if (fields.empty()) fields.push_back(whole_field(layerview_texts.value, 32));
    if (largest_side == 0) largest_side = 1;
    const std::size_t chosen = choose_field(fields, layer.values, requested_field);
    const LayerField& field = fields[chosen];
    ValueCounts counts = count_values(field, layer.values);
    LayerPicture out;
    out.width = layer.width;
    out.height = layer.height;
    out.filled = counts.filled;
    Legend legend(field, std::move(counts));
    if (out.filled != 0) {
        auto url = draw_picture(layer, legend, largest_side);
        if (!url) return fail(std::move(url.error()));
        out.url = std::move(*url);
    }
    CellGrid grid = sample_cells(layer, legend);
    out.grid = base64_encode(grid.cells);
    out.grid_size = {grid.cols, grid.rows};
    out.legend_title = field.name;
    out.legend = std::move(legend).take_entries();
    out.field = chosen;
    out.fields = std::move(fields);
    return out;
}

}  // namespace

Result<LayerPicture> picture_from_values(const LayerValues& layer, std::vector<LayerField> fields,
                                         std::optional<std::size_t> requested_field, std::uint32_t largest_side) {
    return picture_from_view(ValuesView<std::uint32_t>{layer.values, layer.width, layer.height}, std::move(fields),
                             requested_field, largest_side);
}

namespace {

// The picture of a narrow layer's values form, its values read where the form holds them (in
// their own width, never widened or copied).
Result<LayerPicture> picture_of_form(std::string_view form, std::vector<LayerField> fields,
                                     std::optional<std::size_t> requested_field, std::uint32_t largest_side) {
    const auto* head = reinterpret_cast<const unsigned char*>(form.data());
    const std::uint32_t width = get_u32(head);
    const std::uint32_t height = get_u32(head + 4);
    const std::size_t n = std::size_t{width} * height;
    // The form is little-endian, as this program's hosts are; its head keeps the values aligned.
    static_assert(std::endian::native == std::endian::little);
    const char* at = form.data() + 12;
    if (get_u32(head + 8) == 1) {
        const std::span<const std::uint8_t> values(reinterpret_cast<const std::uint8_t*>(at), n);
        return picture_from_view(ValuesView<std::uint8_t>{values, width, height}, std::move(fields), requested_field,
                                 largest_side);
    }
    const std::span<const std::uint16_t> values(reinterpret_cast<const std::uint16_t*>(at), n);
    return picture_from_view(ValuesView<std::uint16_t>{values, width, height}, std::move(fields), requested_field,
                             largest_side);
}

}  // namespace

Result<LayerPicture> render_layer_picture(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                          const fs::path& scratch_dir, std::uint32_t largest_side,
                                          std::optional<std::size_t> requested_field) {
    auto file = find_layer_file(files, converter, layer_path);
    if (!file) return fail(file.error());
    {
        const auto shared = shared_narrow_form(*file, SharedLayerForms::Role::Read);
        if (const std::string* form = shared.form())
            return picture_of_form(*form, layer_fields(files, layer_path), requested_field, largest_side);
    }
    auto layer = read_layer_file(std::move(*file), converter, layer_path, scratch_dir, Need::Values);
    if (!layer) return fail(layer.error());
    if (!layer->narrow.empty()) {
        return picture_from_values(values_of(std::move(*layer)), layer_fields(files, layer_path), requested_field,
                                   largest_side);
    }
    // A density map's values are pictured where they were decoded, not copied first.
    return picture_from_view(ValuesView<std::uint32_t>{layer->wide_values(), layer->width, layer->height},
                             layer_fields(files, layer_path), requested_field, largest_side);
}

void to_json(Json& json, const LayerField& f) {
    json = Json::object();
    json["name"] = f.name;
    json["shift"] = f.shift;
    json["bits"] = f.bits;
    Json options = Json::array();
    for (const auto& [v, name] : f.options) options.push_back(Json::array({v, name}));
    json["options"] = std::move(options);
    json["whole"] = f.whole;
    json["zero"] = f.zero;
}

void to_json(Json& json, const LegendEntry& e) {
    json = Json::object();
    json["value"] = e.value;
    json["label"] = e.label;
    json["color"] = Json::array({e.color[0], e.color[1], e.color[2]});
    json["pixels"] = e.pixels;
}

void to_json(Json& json, const LayerPicture& p) {
    json = Json::object();
    json["url"] = p.url ? Json(*p.url) : Json(nullptr);
    json["width"] = p.width;
    json["height"] = p.height;
    json["legend"] = p.legend;
    json["legend_title"] = p.legend_title;
    json["grid"] = p.grid;
    json["grid_size"] = Json::array({p.grid_size[0], p.grid_size[1]});
    json["filled"] = p.filled;
    json["fields"] = p.fields;
    json["field"] = p.field;
}

}  // namespace vrn
