/*
 * Makes two kinds of picture data in memory: a blank greyscale PNG, written chunk by chunk through
 * zlib, and a GRLE layer that an external converter produces from a PNG in a scratch folder. Both
 * return the file's bytes or an error and leave writing them to the map to the caller.
 */
#include "core/fixes/fixsteps.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <system_error>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/scratch.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Most significant byte first, as PNG requires: 800 (0x320) becomes 00 00 03 20.
void append_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_be32(out, static_cast<std::uint32_t>(data.size()));
    // Marked after the length is written, because a chunk's checksum covers its type and data but
    // not its length.
    const std::size_t start = out.size();
    out += type;
    out += data;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
    append_be32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

Result<std::string> blank_grey_png(std::uint32_t width, std::uint32_t height, std::uint8_t bits) {
    if (width == 0 || height == 0 || (bits != 8 && bits != 16)) return fail_msg("no picture of that size");
    std::string header;
    append_be32(header, width);
    append_be32(header, height);
    header += static_cast<char>(bits);
    // The explicit count is needed: without it the string would end at the first zero byte and be
    // empty.
    header += std::string("\0\0\0\0", 4);  // grey, deflate, no filter, not interlaced
    z_stream stream{};
    if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) return fail_msg("the compressor could not start");
    // Each PNG row starts with a filter byte, here 0 for none. A row 2048 pixels wide at 16 bits
    // takes 1 + 2048 * 2 = 4097 bytes.
    const std::string row(1 + static_cast<std::size_t>(width) * (bits / 8), '\0');
    std::string idat;
    char buffer[65536];
    // Runs height + 1 times: one pass per row, then one without input that makes zlib finish the
    // stream.
    for (std::uint32_t r = 0; r <= height; ++r) {
        const bool last = r == height;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A completely filled buffer means zlib may hold more output, so it is called again until
        // some space stays free.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", idat);
    append_chunk(png, "IEND", "");
    return png;
}

Result<std::string> resave_png_plain(const fs::path& converter, const fs::path& png, std::uint32_t channels) {
    // Must live until the result has been read, since the converter's output lies in this folder.
    const auto work = ScratchFolder::temporary("resave");
    if (!work) return fail(std::move(work.error()));
    const fs::path copy = work->file("layer.png");
    const fs::path grle = work->file("layer.grle");
    // The converter must read every byte of the picture: the checked copy, not the library's.
    if (const std::error_code ec = file_ops().copy_file(png, copy)) return fail(io_error(png, ec));
    auto run = run_converter_to_scratch(converter, copy, grle, {"--channels", std::to_string(channels)});
    if (!run) return fail(std::move(run.error()));
    if (!run->ok || !path_is_file(grle))
        return fail_msg(fmt::format("grleconvert could not write it: {}", trim_white_space(run->text)));
    return read_file(grle, ReadKind::Layer);
}

}  // namespace vrn
