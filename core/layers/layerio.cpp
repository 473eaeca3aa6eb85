#include "core/layers/layerio.hpp"
#include "core/formats/spng_glue.hpp"

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <span>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/fileops.hpp"
#include "core/base/scratch.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/image.hpp"
#include "core/formats/readonce.hpp"
#include "core/layers/datalayers.hpp"
#include "core/layers/foliage.hpp"
#include "core/map/map_layers.hpp"
#include "core/store/change.hpp"
#include "core/base/pathtext.hpp"
#include "platform/memory.hpp"

namespace vrn {

namespace {

// What this module says to the user (the converter's two texts the layer pictures share are in
// the header).
constexpr struct {
    std::string_view converter_missing = "grleconvert is not set up.";
    std::string_view picture_too_large = "the picture needs more than 512 MiB of memory";
    std::string_view picture_unreadable = "the picture could not be read: {}";
    std::string_view would_be_empty = "it would become empty.";

    // Importing a picture into a layer.
    std::string_view game_file_never_changed =
        "{} is a base game file and is never changed. Copy it into the map first.";
    std::string_view picture_not_found = "{} not found.";
    std::string_view png_unreadable = "The PNG could not be read: {}";
    std::string_view png_size_differs = "The PNG is {}x{}, but {} is {}x{}. It must match exactly.";
    std::string_view png_value_too_large =
        "The PNG holds the value {}, but {} has {} channels (values up to {}). Nothing was changed.";
    std::string_view foliage_index_beyond =
        "The PNG paints foliage type index {} but the layer only has {} types. Nothing was changed.";
    std::string_view png_value_beyond_channels =
        "The PNG holds the value {} at pixel ({}, {}), but {} has {} channels (values up to {}). Nothing was changed.";
    std::string_view png_not_encoded = "grleconvert could not encode the PNG: {}";
    std::string_view grle_layout_differs =
        "The PNG does not have the same size and channel count as {}. It must match exactly.";

    // Rebuilding a GRLE from a changed picture of itself.
    std::string_view grle_unreadable = "grleconvert could not read it: {}";
    std::string_view grle_not_written = "grleconvert could not write it: {}";
    std::string_view grle_size_not_kept = "grleconvert did not write the size that was asked for.";
    std::string_view grle_layout_not_kept = "grleconvert did not keep the channel layout of {}.";
} layerio_texts;

bool converter_ready(const fs::path& converter) {
    std::error_code ec;
    return !converter.empty() && fs::is_regular_file(converter, ec);
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A converter run that exited with success and left the file it had to write.
bool tool_wrote(const ToolOutput& out, const fs::path& written) { return out.ok && is_regular(written); }

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

std::uint64_t value_mask(unsigned channels) {
    return channels >= 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << channels) - 1;
}

// The picture an import reads: a PNG file, one made in memory, or the values of one (a painted
// layer), which then go by the scratch copy's name.
struct ImportPicture {
    fs::path path;
    std::optional<std::string_view> bytes;
    std::optional<LayerPictureValues> values;
};

Result<std::string> picture_bytes(const ImportPicture& picture) {
    if (picture.bytes) return std::string(*picture.bytes);
    if (picture.values) {
        const LayerPictureValues& v = *picture.values;
        auto png =
            std::visit([&](auto values) { return encode_layer_png(v.width, v.height, values, v.grey); }, v.values);
        if (!png) return fail_msg(png.error().message());
        return std::move(*png);
    }
    return read_file(picture.path, ReadKind::Layer);
}

// The picture as layer values: those given, else the PNG read and decoded (kept in `decoded`). A
// file that cannot be read fails with its own error, a picture that cannot be decoded with
// "The PNG could not be read: …".
Result<LayerPictureValues> picture_values(const ImportPicture& picture, LayerPng& decoded) {
    if (picture.values) return *picture.values;
    auto png = picture_bytes(picture);
    if (!png) return fail(std::move(png.error()));
    auto read = decode_layer_png(*png);
    if (!read) return fail_msg(fmt::format(layerio_texts.png_unreadable, read.error().message()));
    decoded = std::move(*read);
    return LayerPictureValues{decoded.width, decoded.height, decoded.grey8,
                              std::span<const std::uint32_t>(decoded.values), std::nullopt};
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
        return fail_msg(
            fmt::format(layerio_texts.png_size_differs, picture->width, picture->height, layer_path, side, side));
    }
    const std::uint64_t mask = value_mask(header.num_channels);
    const std::uint32_t largest = picture->largest ? *picture->largest : largest_value(picture->values);
    if (largest > mask) {
        const std::uint32_t v = std::visit(
            [mask](auto values) {
                return std::uint32_t{*std::find_if(values.begin(), values.end(), [mask](auto x) { return x > mask; })};
            },
            picture->values);
        return fail_msg(fmt::format(layerio_texts.png_value_too_large, v, layer_path, header.num_channels, mask));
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
            return fail_msg(fmt::format(layerio_texts.foliage_index_beyond, i, types));
        }
    }
    return {};
}

// Hands each row of a picture, read as layer values, to `row` from the top; `row` answers false
// to stop early. Rows are decoded one at a time (an interlaced picture whole, as its rows arrive
// pass by pass), so a picture is never held as values unless the caller keeps them.
using LayerPngRow = std::function<bool(std::span<const std::uint32_t> values, std::uint32_t y)>;

Status read_layer_png_rows(spng_ctx* ctx, const spng_ihdr& ihdr, const LayerPngRow& row) {
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth == 8;
    const int format = grey ? SPNG_FMT_G8 : SPNG_FMT_RGB8;
    const std::size_t row_len = std::size_t{ihdr.width} * (grey ? 1 : 3);
    std::vector<std::uint32_t> values(ihdr.width);
    auto convert_row = [&](const std::uint8_t* bytes, std::uint32_t y) {
        if (grey) {
            for (std::uint32_t x = 0; x < ihdr.width; ++x) values[x] = bytes[x];
        } else {
            for (std::uint32_t x = 0; x < ihdr.width; ++x, bytes += 3) {
                values[x] = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16;
            }
        }
        return row(values, y);
    };
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        // The sides come from the picture's header alone.
        if (std::uint64_t{row_len} * ihdr.height > kDecoderMemoryLimit)
            return fail_msg(std::string(layerio_texts.picture_too_large));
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
    if (int r = spng_decode_image(ctx, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE)) return spng_fail(r);
    std::vector<std::uint8_t> bytes(row_len);
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        const int r = spng_decode_row(ctx, bytes.data(), bytes.size());
        if (r != 0 && !(r == SPNG_EOI && y + 1 == ihdr.height)) return spng_fail(r);
        if (!convert_row(bytes.data(), y)) break;
    }
    return {};
}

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
            fmt::format(layerio_texts.png_value_beyond_channels, *over, x, y, layer_path, *channels, max));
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
    return fail_msg(fmt::format(layerio_texts.png_value_beyond_channels, value, x, y, layer_path, *channels, max));
}

// A layer file an import makes: its bytes, or, for values encoded here, what makes them as they
// are written, so that a large layer's new file is never whole in memory.
struct NewLayerFile {
    std::string bytes;
    ByteProducer produce;  // set for a file made as it is written
    // Where set, what `produce` hands less its first calls, those left unmade.
    std::function<std::error_code(std::size_t skip, const ByteSink&)> produce_after;
    std::uint64_t size = 0;
    std::string head;  // a made-as-written file's header
};

NewLayerFile whole_file(std::string bytes) {
    NewLayerFile file;
    file.size = bytes.size();
    file.bytes = std::move(bytes);
    return file;
}

// The bytes a producer hands, gathered.
std::string gathered_bytes(const ByteProducer& produce, std::uint64_t size) {
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    (void)produce([&out](std::string_view piece) {
        out.append(piece);
        return std::error_code();
    });
    return out;
}

// How much of the old file a made file begins with: the producer's calls, and their bytes, that
// handed the old file's bytes before the first that did not.
struct SameStart {
    bool whole = false;
    std::size_t calls = 0;
    std::uint64_t bytes = 0;
};

// Compares the file a producer makes with `old` piece by piece (the first difference ends it).
SameStart same_start(const NewLayerFile& made, std::string_view old) {
    if (!made.produce) return {made.bytes == old};
    // Files of other sizes are not compared: a GRLE holds its size in its header, so none of it is kept.
    if (made.size != old.size()) return {};
    SameStart same;
    const std::error_code differs = made.produce([&](std::string_view piece) {
        if (old.substr(same.bytes, piece.size()) != piece) return std::make_error_code(std::errc::operation_canceled);
        same.bytes += piece.size();
        ++same.calls;
        return std::error_code();
    });
    same.whole = !differs && same.bytes == old.size();
    return same;
}

bool makes_same_file(const NewLayerFile& made, std::string_view old) { return same_start(made, old).whole; }

// The made file's write: what the comparison found equal is the old file's bytes, handed as they
// are (a slice at a time, so that write-back starts behind them), and only the rest is made again.
// The old bytes are held by the write until it is done.
ByteProducer write_after_same_start(NewLayerFile made, const SameStart& same,
                                    std::shared_ptr<const std::string> old_bytes) {
    if (!made.produce_after || same.calls == 0) return std::move(made.produce);
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    return [old = std::move(old_bytes), same, after = std::move(made.produce_after)](const ByteSink& sink) {
        const std::string_view kept = std::string_view(*old).substr(0, static_cast<std::size_t>(same.bytes));
        for (std::size_t at = 0; at < kept.size(); at += kSlice) {
            if (std::error_code err = sink(kept.substr(at, kSlice))) return err;
        }
        return after(same.calls, sink);
    };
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
    auto run = run_converter(converter, png_copy, new_grle, {"--i3d", path_utf8(files.map_i3d)});
    if (!run) return fail(std::move(run.error()));
    if (!tool_wrote(*run, new_grle)) {
        return fail_msg(fmt::format(layerio_texts.png_not_encoded, trimmed(run->text)));
    }
    return read_file(new_grle, ReadKind::Layer);
}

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
        return fail_msg(fmt::format(layerio_texts.grle_layout_differs, layer_path));
    }
    return std::move(*made);
}

// The first "Channels:" line whose rest is an unsigned decimal number ('+' allowed).
std::optional<std::uint32_t> reported_channels(std::string_view text) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_white_space(line);
        if (line.starts_with("Channels:")) {
            if (const auto value = read_game_u32(line.substr(9))) return value;
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return std::nullopt;
}

// Layout fields of a GRLE header: everything before the data length at offset 17.
constexpr std::size_t kGrleLayoutBytes = 17;

std::uint16_t u16_at(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Bytes a pixel of a picture row in SPNG_FMT_RAW form, and bits for packed depths.
std::size_t channels_of(std::uint8_t color_type) {
    switch (color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
        case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
        case SPNG_COLOR_TYPE_INDEXED: return 1;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
        case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
        default: return 0;
    }
}

}  // namespace

Status check_converter(const fs::path& converter) {
    if (converter_ready(converter)) return {};
    return fail_msg(std::string(converter_not_set_up_text));
}

bool is_gdm_layer_path(std::string_view layer_path) { return to_lower_unicode(layer_path).ends_with(".gdm"); }

bool same_grle_layout(std::string_view a, std::string_view b) {
    return a.size() >= kGrleHeaderSize && b.size() >= kGrleHeaderSize &&
           a.substr(0, kGrleLayoutBytes) == b.substr(0, kGrleLayoutBytes);
}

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
    const std::uint64_t count = std::uint64_t{ihdr.width} * ihdr.height;
    if (count * sizeof(std::uint32_t) > kDecoderMemoryLimit)
        return fail_msg(std::string(layerio_texts.picture_too_large));
    LayerPng out;
    out.width = ihdr.width;
    out.height = ihdr.height;
    out.grey8 = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && ihdr.bit_depth == 8;
    try {
        out.values.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return spng_fail(SPNG_EMEM);
    }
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

std::string file_head(const fs::path& file) { return read_head_of_file(file, kLayerHeadBytes).value_or(std::string()); }

// The sides a layer file's header declares; none when it is neither a GRLE nor a GDM header.
std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_sides(std::string_view head) {
    if (auto grle = grle_declared_size(head)) return std::pair<std::uint64_t, std::uint64_t>{grle->width, grle->height};
    if (auto gdm = parse_gdm_header(head)) return std::pair{gdm->side(), gdm->side()};
    return std::nullopt;
}

}  // namespace

Status check_layer_values_fit(const fs::path& layer_file) {
    const auto sides = declared_sides(file_head(layer_file));
    if (!sides) return {};
    const auto [width, height] = *sides;
    // The side checks come first: past them the product cannot overflow.
    const bool too_large = width > kGameLayerMaxSide || height > kGameLayerMaxSide ||
                           width * height * sizeof(std::uint32_t) > kDecoderMemoryLimit;
    if (too_large) return fail_msg(std::string(layerio_texts.picture_too_large));
    return {};
}

Result<fs::path> export_layer_png(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                  const fs::path& out_dir) {
    if (auto st = check_converter(converter); !st) return fail(std::move(st.error()));
    auto file = find_data_layer(files, layer_path);
    if (!file) return fail(std::move(file.error()));
    const FileOps& ops = file_ops();
    if (std::error_code ec = ops.create_directories(out_dir)) return fail(io_error(out_dir, ec));
    fs::path name = file->filename();
    name.replace_extension("png");
    const fs::path png = out_dir / name;
    // A picture left by an earlier export must not pass for this run's output.
    if (std::error_code ec = ops.remove(png)) return fail(io_error(png, ec));
    auto run = run_converter(converter, *file, png);
    if (!run) return fail(std::move(run.error()));
    if (!tool_wrote(*run, png)) {
        return fail_msg(fmt::format(converter_could_not_convert_text, layer_path, trimmed(run->text)));
    }
    return png;
}

namespace {

// The layer file an import may replace: a layer of the map's own, inside the map folder. `known`
// is the layer's file when the caller found it already.
Result<fs::path> importable_layer(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                  const ImportPicture& picture, const fs::path* known) {
    if (auto st = check_converter(converter); !st) return fail(std::move(st.error()));
    if (layer_path.starts_with('$')) {
        return fail_msg(fmt::format(layerio_texts.game_file_never_changed, layer_path));
    }
    auto found = known ? Result<fs::path>(*known) : find_data_layer(files, layer_path);
    if (!found) return fail(std::move(found.error()));
    auto file = layer_write_path(files, *found);
    if (!file) return fail(std::move(file.error()));
    if (!picture.bytes && !picture.values && !is_regular(picture.path)) {
        return fail_msg(fmt::format(layerio_texts.picture_not_found, path_display(picture.path)));
    }
    return file;
}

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

Result<LayerImportPlan> plan_import(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                    const ImportPicture& picture, const fs::path& scratch,
                                    const LayerFileRead* current = nullptr) {
    auto file = importable_layer(files, converter, layer_path, picture, current ? &current->file : nullptr);
    if (!file) return fail(std::move(file.error()));
    // Removed with what the converter left in it however the import ends.
    std::optional<ScratchFolder> folder;
    if (auto made_folder = ScratchFolder::at(scratch); !made_folder) {
        return fail(std::move(made_folder.error()));
    } else {
        folder.emplace(std::move(*made_folder));
    }
    if (current && (current->file != *file || !current->bytes)) current = nullptr;  // not this file's
    std::shared_ptr<const std::string> old_bytes = current ? current->bytes : nullptr;
    if (!old_bytes) {
        auto read = read_file(*file, ReadKind::Layer);
        if (!read) return fail(std::move(read.error()));
        old_bytes = std::make_shared<const std::string>(std::move(*read));
    }

    LayerImportPlan plan;
    auto made = [&]() -> Result<NewLayerFile> {
        if (!is_gdm_layer_path(layer_path))
            return import_grle(files, converter, *file, layer_path, picture, scratch, *old_bytes);
        return import_gdm(files, layer_path, picture, *old_bytes, plan.result);
    }();
    // The pictures and values decoded on the way are gone: a large layer's must not stay with the process.
    platform::return_free_memory();
    folder.reset();
    if (!made) return fail(std::move(made.error()));

    const SameStart same = same_start(*made, *old_bytes);
    plan.result.identical = same.whole;
    plan.result.old_size = old_bytes->size();
    plan.result.new_size = made->size;
    if (!plan.result.identical) {
        plan.writes.push_back(
            made->produce ? PlannedWrite::streamed(*file, write_after_same_start(std::move(*made), same, old_bytes))
                          : PlannedWrite{*file, std::move(made->bytes)});
    }
    return plan;
}

}  // namespace

Result<LayerImportPlan> plan_layer_import(const MapFiles& files, const fs::path& converter, std::string_view layer_path,
                                          const fs::path& png, const fs::path& scratch) {
    return plan_import(files, converter, layer_path, ImportPicture{png, std::nullopt, std::nullopt}, scratch);
}

Result<LayerImportPlan> plan_picture_import(const MapFiles& files, const fs::path& converter,
                                            std::string_view layer_path, std::string_view png,
                                            const fs::path& scratch) {
    fs::path name = utf8_path(layer_path).filename();
    name.replace_extension("png");
    return plan_import(files, converter, layer_path, ImportPicture{scratch / name, png, std::nullopt}, scratch);
}

Result<LayerImportPlan> plan_values_import(const MapFiles& files, const fs::path& converter,
                                           std::string_view layer_path, const LayerPictureValues& values,
                                           const fs::path& scratch, const LayerFileRead* current) {
    fs::path name = utf8_path(layer_path).filename();
    name.replace_extension("png");
    return plan_import(files, converter, layer_path, ImportPicture{scratch / name, std::nullopt, values}, scratch,
                       current);
}

std::uint32_t largest_value(std::span<const std::uint32_t> values) {
    std::uint32_t largest = 0;
    for (const std::uint32_t v : values) largest = std::max(largest, v);  // a plain loop: vectorised
    return largest;
}

std::uint32_t largest_value(const LayerValueSpan& values) {
    return std::visit(
        [](auto v) {
            std::uint32_t largest = 0;
            for (const auto x : v) largest = std::max<std::uint32_t>(largest, x);
            return largest;
        },
        values);
}

Result<LayerImportResult> apply_layer_import(Backup* backup, LayerImportPlan plan) {
    if (backup == nullptr || plan.writes.empty()) return std::move(plan.result);
    if (Status written = apply_planned_writes(*backup, plan.writes); !written) return fail(std::move(written.error()));
    plan.result.applied = true;
    return std::move(plan.result);
}

Result<LayerImportResult> import_layer_png(const MapFiles& files, Backup* backup, const fs::path& converter,
                                           std::string_view layer_path, const fs::path& png, const fs::path& scratch) {
    auto plan = plan_layer_import(files, converter, layer_path, png, scratch);
    if (!plan) return fail(std::move(plan.error()));
    return apply_layer_import(backup, std::move(*plan));
}

namespace {

CoreError unreadable_picture(int code) {
    return CoreError::msg(fmt::format(layerio_texts.picture_unreadable, spng_strerror(code)));
}

// A picture's rows in the file's own packing: whole bytes for 8 bits a pixel and more, packed
// bits below.
struct RawPicture {
    std::vector<std::uint8_t> bytes;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::size_t bits = 0;  // a pixel
};

Result<RawPicture> decode_raw(spng_ctx* ctx, const spng_ihdr& ihdr) {
    RawPicture raw;
    raw.width = ihdr.width;
    raw.height = ihdr.height;
    raw.bits = channels_of(ihdr.color_type) * ihdr.bit_depth;
    if (raw.bits == 0) return fail(unreadable_picture(SPNG_ECOLOR_TYPE));
    std::size_t raw_size = 0;
    if (int r = spng_decoded_image_size(ctx, SPNG_FMT_RAW, &raw_size)) return fail(unreadable_picture(r));
    if (raw_size > kDecoderMemoryLimit)
        return fail_msg(fmt::format(layerio_texts.picture_unreadable, layerio_texts.picture_too_large));
    try {
        raw.bytes.resize(raw_size);
    } catch (const std::bad_alloc&) {
        return fail(unreadable_picture(SPNG_EMEM));
    }
    if (int r = spng_decode_image(ctx, raw.bytes.data(), raw.bytes.size(), SPNG_FMT_RAW, 0))
        return fail(unreadable_picture(r));
    return raw;
}

// The picture's size after scaling by the whole factor between `from` and `to`.
Result<std::pair<std::uint64_t, std::uint64_t>> scaled_size(const RawPicture& raw, std::uint64_t from,
                                                            std::uint64_t to) {
    std::uint64_t nw = 0;
    std::uint64_t nh = 0;
    if (to < from) {
        const std::uint64_t k = from / to;
        nw = raw.width / k;
        nh = raw.height / k;
    } else {
        const std::uint64_t k = to / from;
        nw = raw.width * k;
        nh = raw.height * k;
    }
    if (nw == 0 || nh == 0) return fail_msg(std::string(layerio_texts.would_be_empty));
    if (nw > 0x7FFFFFFF || nh > 0x7FFFFFFF || (nw * nh * raw.bits + 7) / 8 > kDecoderMemoryLimit) {
        return fail_msg(fmt::format(layerio_texts.picture_unreadable, layerio_texts.picture_too_large));
    }
    return std::pair{nw, nh};
}

std::vector<std::uint8_t> nearest_neighbour(const RawPicture& raw, std::uint64_t nw, std::uint64_t nh) {
    const std::size_t bits = raw.bits;
    const std::size_t src_row = static_cast<std::size_t>((raw.width * bits + 7) / 8);
    const std::size_t dst_row = static_cast<std::size_t>((nw * bits + 7) / 8);
    std::vector<std::uint8_t> out(dst_row * static_cast<std::size_t>(nh), 0);
    std::vector<std::uint64_t> src_x(static_cast<std::size_t>(nw));
    for (std::uint64_t x = 0; x < nw; ++x) src_x[x] = x * raw.width / nw;
    const std::size_t px_bytes = bits / 8;
    for (std::uint64_t y = 0; y < nh; ++y) {
        const std::uint8_t* s = raw.bytes.data() + static_cast<std::size_t>(y * raw.height / nh) * src_row;
        std::uint8_t* d = out.data() + static_cast<std::size_t>(y) * dst_row;
        if (bits >= 8) {
            for (std::uint64_t x = 0; x < nw; ++x) std::memcpy(d + x * px_bytes, s + src_x[x] * px_bytes, px_bytes);
        } else {
            const unsigned per_byte = static_cast<unsigned>(8 / bits);
            const std::uint8_t mask = static_cast<std::uint8_t>((1u << bits) - 1);
            for (std::uint64_t x = 0; x < nw; ++x) {
                const std::uint64_t sx = src_x[x];
                const unsigned s_shift = static_cast<unsigned>(8 - bits * (sx % per_byte + 1));
                const unsigned d_shift = static_cast<unsigned>(8 - bits * (x % per_byte + 1));
                const std::uint8_t v = static_cast<std::uint8_t>((s[sx / per_byte] >> s_shift) & mask);
                d[x / per_byte] = static_cast<std::uint8_t>(d[x / per_byte] | v << d_shift);
            }
        }
    }
    return out;
}

// The rows as a PNG of the source's colour type, palette and transparency, not interlaced.
Result<std::string> encode_like(spng_ctx* source, spng_ihdr ihdr, std::uint64_t nw, std::uint64_t nh,
                                std::vector<std::uint8_t>& rows) {
    SpngPtr enc(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!enc) return fail(unreadable_picture(SPNG_EMEM));
    spng_set_option(enc.get(), SPNG_ENCODE_TO_BUFFER, 1);
    ihdr.width = static_cast<std::uint32_t>(nw);
    ihdr.height = static_cast<std::uint32_t>(nh);
    ihdr.interlace_method = SPNG_INTERLACE_NONE;
    if (int r = spng_set_ihdr(enc.get(), &ihdr)) return fail(unreadable_picture(r));
    if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
        spng_plte plte{};
        if (int r = spng_get_plte(source, &plte)) return fail(unreadable_picture(r));
        if (int r = spng_set_plte(enc.get(), &plte)) return fail(unreadable_picture(r));
    }
    if (spng_trns trns{}; spng_get_trns(source, &trns) == 0) spng_set_trns(enc.get(), &trns);
    if (int r = spng_encode_image(enc.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
        return fail(unreadable_picture(r));
    }
    std::size_t len = 0;
    int err = 0;
    void* buf = spng_get_png_buffer(enc.get(), &len, &err);
    if (!buf) return fail(unreadable_picture(err));
    std::string bytes(static_cast<const char*>(buf), len);
    std::free(buf);
    return bytes;
}

}  // namespace

Result<std::pair<std::string, std::uint64_t>> rescale_layer_png(std::string_view picture, std::uint64_t from,
                                                                std::uint64_t to) {
    if (from == 0 || to == 0) return fail_msg(std::string(layerio_texts.would_be_empty));
    auto opened = open_png(picture, PngCrc::Ignore);
    if (!opened) return fail(std::move(opened.error()));
    spng_ctx* ctx = opened->first.get();
    const spng_ihdr ihdr = opened->second;
    auto raw = decode_raw(ctx, ihdr);
    if (!raw) return fail(std::move(raw.error()));
    const auto size = scaled_size(*raw, from, to);
    if (!size) return fail(std::move(size.error()));
    const auto [nw, nh] = *size;
    std::vector<std::uint8_t> rows = nearest_neighbour(*raw, nw, nh);
    auto bytes = encode_like(ctx, ihdr, nw, nh, rows);
    if (!bytes) return fail(std::move(bytes.error()));
    return std::pair{std::move(*bytes), nw};
}

Result<std::pair<std::string, std::uint64_t>> png_to_grle(const fs::path& source, const fs::path& converter,
                                                          const fs::path& work_dir, const PngTransform& transform) {
    if (!converter_ready(converter)) return fail_msg(std::string(layerio_texts.converter_missing));
    const auto work = ScratchFolder::at(work_dir);
    if (!work) return fail(work.error());
    const std::string name = utf8_lossy(path_utf8(source.filename()));
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    auto source_bytes = read_file(source, ReadKind::Layer);
    if (!source_bytes) return fail(std::move(source_bytes.error()));
    auto source_header = parse_grle_header(*source_bytes);
    if (!source_header) return fail(std::move(source_header.error()));

    const fs::path in_png = work->file("in.png");
    auto read_run = run_converter(converter, source, in_png);
    if (!read_run) return fail(std::move(read_run.error()));
    if (!tool_wrote(*read_run, in_png)) {
        return fail_msg(fmt::format(layerio_texts.grle_unreadable, trimmed(read_run->text)));
    }
    // Without a count from the converter the file's own bytes a pixel tell the layout.
    const std::uint32_t channels = reported_channels(read_run->text).value_or(8u * source_header->bytes_per_pixel);
    auto png = read_file(in_png, ReadKind::Layer);
    if (!png) return fail(std::move(png.error()));
    auto transformed = transform(*png);
    if (!transformed) return fail(std::move(transformed.error()));
    const auto& [new_png, side] = *transformed;

    const fs::path out_png = work->file(stem + ".png");
    const fs::path out_grle = work->file(stem + ".grle");
    if (auto st = write_file(out_png, new_png); !st) return fail(std::move(st.error()));
    auto write_run = run_converter(converter, out_png, out_grle, {"--channels", std::to_string(channels)});
    if (!write_run) return fail(std::move(write_run.error()));
    if (!tool_wrote(*write_run, out_grle)) {
        return fail_msg(fmt::format(layerio_texts.grle_not_written, trimmed(write_run->text)));
    }
    auto grle = read_file(out_grle, ReadKind::Layer);
    if (!grle) return fail(std::move(grle.error()));
    if (grle->size() < 12 || !grle->starts_with("GRLE") || std::uint64_t{u16_at(*grle, 6)} * 256 != side) {
        return fail_msg(std::string(layerio_texts.grle_size_not_kept));
    }
    // The size may change, the channel layout must not: a layer written with other bytes a
    // pixel would no longer be what the map declares.
    auto new_header = parse_grle_header(*grle);
    if (!new_header || new_header->bytes_per_pixel != source_header->bytes_per_pixel) {
        return fail_msg(fmt::format(layerio_texts.grle_layout_not_kept, path_display(source)));
    }
    return std::pair{std::move(*grle), side};
}

}  // namespace vrn
