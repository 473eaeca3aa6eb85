#include "core/layers/paint/paint.hpp"

#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/layers/layerread.hpp"
#include "core/layers/paint/valuesform.hpp"
#include "core/layers/sharedform.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The values form of `count` values of `bytes` each, the values written by `fill` into the
// memory after the head (not zeroed first: every byte is written).
template <class Fill>
std::string values_form(std::uint32_t width, std::uint32_t height, std::uint32_t bytes, std::size_t count,
                        Fill&& fill) {
    std::string out;
    out.resize_and_overwrite(kValuesFormHead + count * bytes, [&](char* data, std::size_t size) {
        put_u32(data, width);
        put_u32(data + 4, height);
        put_u32(data + 8, bytes);
        fill(reinterpret_cast<unsigned char*>(data + kValuesFormHead));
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

}  // namespace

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

}  // namespace vrn
