/*
 * Turns layer files into PNG pictures and PNG pictures into layer values, and holds the checks
 * that come before either. The row reader does the decoding and passes each row to a callback; the
 * whole-picture decoder is a callback that gathers the rows into one array. Size checks work from
 * the header alone, so an oversized layer is refused before memory is allocated or the converter
 * is started. Export runs its checks first, then clears the old picture, runs the converter and
 * confirms the output.
 */
#include "core/layers/layerio.hpp"

#include <algorithm>
#include <new>
#include <system_error>

#include <spng.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/picture/spng_glue.hpp"
#include "core/layers/converteruse.hpp"
#include "core/layers/datalayers.hpp"
#include "core/layers/pngrows.hpp"

namespace vrn {

// Hands the rows to the callback from top to bottom. The span points into one buffer that is
// overwritten for the next row, so a callback must copy what it wants to keep. When the callback
// returns false, reading stops early and the result is still success.
Status read_layer_png_rows(spng_ctx* ctx, const spng_ihdr& ihdr, const LayerPngRow& row) {
    // Only 8-bit grey keeps one byte a pixel. Every other kind, 16-bit grey and palettes included,
    // is asked for as RGB, so the loop below has just two layouts to handle.
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth == 8;
    const int format = grey ? SPNG_FMT_G8 : SPNG_FMT_RGB8;
    const std::size_t row_len = std::size_t{ihdr.width} * (grey ? 1 : 3);
    std::vector<std::uint32_t> values(ihdr.width);
    auto convert_row = [&](const std::uint8_t* bytes, std::uint32_t y) {
        if (grey) {
            for (std::uint32_t x = 0; x < ihdr.width; ++x) values[x] = bytes[x];
        } else {
            // Red is the lowest byte: a pixel of (1, 2, 3) becomes 1 + 2 * 256 + 3 * 65536 =
            // 197121.
            for (std::uint32_t x = 0; x < ihdr.width; ++x, bytes += 3) {
                values[x] = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16;
            }
        }
        return row(values, y);
    };
    // Interlaced rows are complete only after the last pass, so the whole picture has to be held
    // at once. That is why the memory limit is checked here, while the progressive path below
    // needs a single row. An RGB picture of 20000 by 10000 takes 600000000 bytes and is refused.
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        // The sides come from the picture's header alone.
        if (std::uint64_t{row_len} * ihdr.height > kDecoderMemoryLimit)
            return fail_msg(std::string(picture_too_large_text));
        std::vector<std::uint8_t> all;
        try {
            all.resize(row_len * ihdr.height);
        } catch (const std::bad_alloc&) {
            return spng_fail(SPNG_EMEM);
        }
        if (int r = spng_decode_image(ctx, all.data(), all.size(), format, 0)) return spng_fail(r);
        for (std::uint32_t y = 0; y < ihdr.height; ++y)
            if (!convert_row(all.data() + row_len * y, y)) break;
        return {};
    }
    // With the progressive flag this call only prepares the decoder; the pixels arrive through
    // spng_decode_row.
    if (int r = spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE)) return spng_fail(r);
    std::vector<std::uint8_t> bytes(row_len);
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        const int r = spng_decode_row(ctx, bytes.data(), bytes.size());
        // The decoder reports the end of the image together with the last row, so that code is a
        // success there. On an earlier row it means the picture ended too soon and is an error.
        if (r != 0 && !(r == SPNG_EOI && y + 1 == ihdr.height)) return spng_fail(r);
        if (!convert_row(bytes.data(), y)) break;
    }
    return {};
}

namespace {

// Layout fields of a GRLE header: everything before the data length at offset 17.
constexpr std::size_t kGrleLayoutBytes = 17;

}  // namespace

Status check_converter(const fs::path& converter) {
    if (converter_ready(converter)) return {};
    return fail_msg(std::string(converter_not_set_up_text));
}

// The ending of the path alone decides; the file is not opened. "Weed.GDM" counts as a GDM too.
bool is_gdm_layer_path(std::string_view layer_path) { return to_lower_unicode(layer_path).ends_with(".gdm"); }

// The length test comes first so that two short files with equal beginnings do not pass as a
// match. The data length is left out, since files of one layout may hold different pixels.
bool same_grle_layout(std::string_view a, std::string_view b) {
    return a.size() >= kGrleHeaderSize && b.size() >= kGrleHeaderSize &&
           a.substr(0, kGrleLayoutBytes) == b.substr(0, kGrleLayoutBytes);
}

// The ordered type keeps the keys in the order they are set here. The two pixel counts are written
// as null when unset, so a reader finds all six keys.
void to_json(nlohmann::ordered_json& json, const LayerImportResult& r) {
    using J = nlohmann::ordered_json;
    json = J::object();
    json["identical"] = r.identical;
    json["applied"] = r.applied;
    json["changed_pixels"] = r.changed_pixels ? J(*r.changed_pixels) : J(nullptr);
    json["total_pixels"] = r.total_pixels ? J(*r.total_pixels) : J(nullptr);
    json["old_size"] = r.old_size;
    json["new_size"] = r.new_size;
}

Result<LayerPng> decode_layer_png(std::string_view png) {
    auto opened = open_png(png, PngCrc::Ignore);
    if (!opened) return fail(std::move(opened.error()));
    const spng_ihdr ihdr = opened->second;
    // Widened before multiplying: 70000 by 70000 is 4900000000, which would wrap in 32 bits.
    const std::uint64_t count = std::uint64_t{ihdr.width} * ihdr.height;
    // The limit counts the four-byte values and not the picture's own bytes, so a grey picture is
    // held to the same size as an RGB one. A picture of 16384 by 8192 comes to exactly 512 MiB and
    // is still accepted.
    if (count * sizeof(std::uint32_t) > kDecoderMemoryLimit) return fail_msg(std::string(picture_too_large_text));
    LayerPng out;
    out.width = ihdr.width;
    out.height = ihdr.height;
    out.grey8 = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth == 8;
    try {
        out.values.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return spng_fail(SPNG_EMEM);
    }
    // The callback always returns true, so on success the array is filled to its last row. Its
    // offset is computed in the pointer-difference type to keep row times width from wrapping.
    Status read =
        read_layer_png_rows(opened->first.get(), ihdr, [&](std::span<const std::uint32_t> row, std::uint32_t y) {
            std::copy(row.begin(), row.end(), out.values.begin() + std::ptrdiff_t{y} * out.width);
            return true;
        });
    if (!read) return fail(std::move(read.error()));
    return out;
}

namespace {

// A layer file's first bytes: enough for a GRLE or a GDM header.
constexpr std::size_t kLayerHeadBytes = 64;

// A file that cannot be read gives an empty head and no error.
std::string file_head(const fs::path& file) { return read_head_of_file(file, kLayerHeadBytes).value_or(std::string()); }

// The sides a layer file's header declares; none when it is neither a GRLE nor a GDM header.
std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_sides(std::string_view head) {
    if (auto grle = grle_declared_size(head)) return std::pair<std::uint64_t, std::uint64_t>{grle->width, grle->height};
    if (auto gdm = parse_gdm_header(head)) return std::pair{gdm->side(), gdm->side()};
    return std::nullopt;
}

}  // namespace

// A file whose size cannot be read passes: success means only that no pointer was recognised, and
// whoever opens the file next reports what is wrong with it.
Status refuse_lfs_pointer(const fs::path& layer_file, std::string_view shown) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(layer_file, ec);
    if (ec || !file_is_lfs_pointer(layer_file, size)) return {};
    return fail(CoreError::coded(ErrorCode::LfsPointer, lfs_pointer_text(shown)));
}

// Judges size only. Success does not mean that the layer is intact or can be decoded.
Status check_layer_values_fit(const fs::path& layer_file) {
    const auto sides = declared_sides(file_head(layer_file));
    if (!sides) return {};
    const auto [width, height] = *sides;
    // The side checks come first: past them the product cannot overflow.
    const bool too_large = width > kGameLayerMaxSide || height > kGameLayerMaxSide ||
                           width * height * sizeof(std::uint32_t) > kDecoderMemoryLimit;
    if (too_large) return fail_msg(std::string(picture_too_large_text));
    return {};
}

Result<fs::path> export_layer_png(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                  const fs::path& out_dir) {
    if (auto st = check_converter(converter); !st) return fail(std::move(st.error()));
    auto file = find_data_layer(files, layer_path);
    if (!file) return fail(std::move(file.error()));
    if (Status real = refuse_lfs_pointer(*file, layer_path); !real) return fail(std::move(real.error()));
    const FileOps& ops = file_ops();
    if (std::error_code ec = ops.create_directories(out_dir)) return fail(io_error(out_dir, ec));
    // The picture keeps only the layer's stem, so x.grle and x.gdm exported to the same folder
    // both become x.png and the later one replaces the earlier.
    fs::path name = file->filename();
    name.replace_extension("png");
    const fs::path png = out_dir / name;
    // A picture left by an earlier export must not pass for this run's output.
    if (std::error_code ec = ops.remove(png)) return fail(io_error(png, ec));
    auto run = run_converter(converter, *file, png);
    if (!run) return fail(std::move(run.error()));
    // A run that came back without an error still counts as failed if it left no picture; the
    // converter's own output then becomes part of the message.
    if (!tool_wrote(*run, png)) {
        return fail_msg(fmt::format(converter_could_not_convert_text, layer_path, trimmed(run->text)));
    }
    return png;
}

std::uint32_t largest_value(std::span<const std::uint32_t> values) {
    std::uint32_t largest = 0;
    for (const std::uint32_t v : values) largest = std::max(largest, v);  // a plain loop: vectorised
    return largest;
}

// Handles whichever width the span holds. The type given to std::max is needed because a one-byte
// or two-byte value and the 32-bit maximum would otherwise deduce different types.
std::uint32_t largest_value(const LayerValueSpan& values) {
    return std::visit(
        [](auto v) {
            std::uint32_t largest = 0;
            for (const auto x : v) largest = std::max<std::uint32_t>(largest, x);
            return largest;
        },
        values);
}

}  // namespace vrn
