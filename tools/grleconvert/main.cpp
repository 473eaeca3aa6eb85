// grleconvert: info layers (GRLE) and density maps (GDM) to PNG, and PNG back to GRLE.
//
//   grleconvert LAYER.grle|LAYER.gdm OUT.png
//   grleconvert IN.png OUT.grle --i3d MAP.i3d
//   grleconvert IN.png OUT.grle --channels N
//
// After reading a layer it prints "Channels: N". Exit code 0 means the output was written; 1 a
// failure (told on standard error); 2 a command line it does not understand.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/grle.hpp"
#include "platform/console.hpp"
#include "platform/env.hpp"
#include "platform/memory.hpp"

namespace fs = std::filesystem;
using namespace vrn;

namespace {

constexpr std::string_view kUsage =
    "Usage:\n"
    "  grleconvert LAYER.grle|LAYER.gdm OUT.png\n"
    "  grleconvert IN.png OUT.grle --i3d MAP.i3d\n"
    "  grleconvert IN.png OUT.grle --channels N\n";

// Through the platform's writer, whose console shows a path outside the console's code page as it is.
template <class... Args>
void print(std::FILE* stream, fmt::format_string<Args...> format, Args&&... args) {
    platform::write_text(stream, fmt::format(format, std::forward<Args>(args)...));
}

int failed(const CoreError& error) {
    print(stderr, "grleconvert: {}\n", error.message());
    return 1;
}

int failed(const fs::path& file, const CoreError& error) {
    print(stderr, "grleconvert: {}: {}\n", path_display(file), error.message());
    return 1;
}

// The output's name must say the format written into it: "out.gdm" holding a PNG would mislead
// whatever reads it next.
bool output_named_for(const fs::path& out, std::string_view extension, std::string_view what) {
    if (iequals_ascii(path_utf8(out.extension()), extension)) return true;
    print(stderr, "grleconvert: {}: this writes {}, so the output's name must end in {}.\n", path_display(out), what,
          extension);
    return false;
}

// An output kept as a result is written whole and flushed to the disk. Scratch, which the program
// that runs this one reads back at once and removes (it says so in the environment), is only
// checked to hold every byte: a flush would cost more than the conversion of a small layer.
Status write_output(const fs::path& out, std::string_view bytes) {
    if (platform::env_var(kConverterScratchEnv) != "1") return write_file(out, bytes);
    FilePtr file;
    if (std::error_code ec = file_ops().open_for_writing(out, file)) return fail(io_error(out, ec));
    if (!file) return fail(io_error_errno(out));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    if (std::fclose(file.release()) != 0 || !written) return fail(io_error_errno(out));
    std::uintmax_t size = 0;
    if (std::error_code ec = file_ops().file_size(out, size)) return fail(io_error(out, ec));
    if (size != bytes.size()) return fail(io_error(out, make_error_code(FileOpFailure::incomplete_write)));
    return {};
}

std::string_view bytes_word(unsigned n) { return n == 1 ? "byte" : "bytes"; }

bool is_gdm(std::string_view bytes) {
    return bytes.size() >= 4 && (bytes[0] == '!' || bytes[0] == '"') && bytes.substr(1, 3) == "MDF";
}

int layer_to_png(const fs::path& in, const fs::path& out) {
    if (!output_named_for(out, ".png", "a PNG picture")) return 2;
    // Read as a layer, so that a Git LFS pointer is named as one.
    auto bytes = read_file(in, ReadKind::Layer);
    if (!bytes) return failed(bytes.error());
    std::string png;
    unsigned channels = 0;
    std::string summary;
    // The layers go to PNG band by band, never whole in memory.
    if (bytes->starts_with("GRLE")) {
        auto image = parse_grle_header(*bytes);
        if (!image) return failed(in, image.error());
        auto encoded = grle_file_to_png(*bytes);
        if (!encoded) return failed(in, encoded.error());
        png = std::move(*encoded);
        // The file itself only knows its bytes a pixel.
        channels = 8u * image->bytes_per_pixel;
        summary =
            fmt::format("{}x{}, {} {} a pixel, as an 8-bit {} PNG", image->width, image->height, image->bytes_per_pixel,
                        bytes_word(image->bytes_per_pixel), image->bytes_per_pixel == 1 ? "grey" : "RGB");
    } else if (is_gdm(*bytes)) {
        auto header = parse_gdm_header(*bytes);
        if (!header) return failed(in, header.error());
        const auto side = static_cast<std::uint32_t>(header->side());
        const bool grey = header->num_channels <= 8;
        auto encoded = gdm_file_to_png(*bytes);
        if (!encoded) return failed(in, encoded.error());
        png = std::move(*encoded);
        channels = header->num_channels;
        summary = fmt::format("{}x{}, {} channels, as an 8-bit {} PNG", side, side, channels, grey ? "grey" : "RGB");
    } else if (bytes->starts_with("\x89PNG")) {
        return failed(in, CoreError::msg("This is a PNG: a GRLE is made from it with --i3d MAP.i3d or --channels N."));
    } else {
        return failed(in, CoreError::msg("This is neither a GRLE nor a GDM file."));
    }
    if (auto st = write_output(out, png); !st) return failed(st.error());
    print(stdout, "Channels: {}\nWrote {} ({}).\n", channels, path_display(out), summary);
    return 0;
}

std::optional<std::uint32_t> parse_count(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

int png_to_grle(const fs::path& in, const fs::path& out, std::string_view option, std::string_view value) {
    if (!output_named_for(out, ".grle", "a GRLE info layer")) return 2;
    std::uint32_t channels = 0;
    if (option == "--channels") {
        const auto count = parse_count(value);
        if (!count || !grle_bytes_for_channels(*count)) {
            print(stderr, "grleconvert: --channels needs a channel count from 1 to 16, not \"{}\".\n", value);
            return 2;
        }
        channels = *count;
    }
    auto png = read_file(in, ReadKind::Layer);
    if (!png) return failed(png.error());

    std::string note;
    if (option == "--i3d") {
        const fs::path i3d = utf8_path(value);
        auto text = read_text(i3d);
        if (!text) return failed(text.error());
        auto declared = i3d_info_layer_channels(*text, path_display(i3d), path_display(out.filename()));
        if (!declared) return failed(declared.error());
        if (*declared) {
            if (!grle_bytes_for_channels(**declared)) {
                return failed(i3d, CoreError::msg(fmt::format(
                                       "The info layer stored in {} has {} channels; an info layer holds 1 to 16.",
                                       path_display(out.filename()), **declared)));
            }
            channels = **declared;
        } else {
            // Nothing to ask: the PNG's own form tells, as this converter writes one byte a pixel
            // as grey and two as RGB.
            auto grey = png_is_grey8(*png);
            if (!grey)
                return failed(in, CoreError::msg(fmt::format("The PNG could not be read: {}", grey.error().message())));
            channels = *grey ? 8 : 16;
            note = fmt::format("The i3d declares no info layer stored in {}; the PNG's form gives {} channels.\n",
                               path_display(out.filename()), channels);
        }
    }
    const std::uint8_t bytes_per_pixel = *grle_bytes_for_channels(channels);
    // Rows are read and encoded as they come, so the layer is never whole in memory.
    auto grle = grle_file_from_png(*png, bytes_per_pixel, channels);
    if (!grle) return failed(in, grle.error());
    auto image = parse_grle_header(*grle);
    if (!image) return failed(in, image.error());
    if (auto st = write_output(out, *grle); !st) return failed(st.error());
    print(stdout, "Channels: {}\n{}Wrote {} ({}x{}, {} {} a pixel).\n", channels, note, path_display(out), image->width,
          image->height, bytes_per_pixel, bytes_word(bytes_per_pixel));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::return_large_blocks_at_once();
    const std::vector<std::string> args = platform::program_arguments(argc, argv);
    if (args.size() == 2) return layer_to_png(utf8_path(args[0]), utf8_path(args[1]));
    if (args.size() == 4 && (args[2] == "--i3d" || args[2] == "--channels")) {
        return png_to_grle(utf8_path(args[0]), utf8_path(args[1]), args[2], args[3]);
    }
    platform::write_text(stderr, kUsage);
    return 2;
}
