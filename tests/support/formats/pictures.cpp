/*
 * Turns pixel buffers and header descriptions into finished image bytes, returned as std::string.
 * solid_image and textured_image supply RGBA pixels, four bytes each, for the PNG and JPEG
 * encoders. make_png_raw hands packed samples straight to spng, while make_grey16_png needs only
 * zlib and assembles its chunks with put_be32 and put_chunk. DDS output takes two steps: a DdsSpec
 * is filled, by hand or by a dds_ helper, and make_dds lays it out at fixed header offsets. A
 * failed encode throws only after the native handle and buffer are released, and no state outlives
 * a call.
 */
#include "support/formats/pictures.hpp"

#include <spng.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/maps/fixturetools.hpp"

namespace vrn::test {

Rgba8Image solid_image(std::uint32_t width, std::uint32_t height, Rgba colour) {
    Rgba8Image image{width, height, {}};
    // Widening width first makes the whole product a std::size_t, so the byte count is not
    // computed in 32 bits.
    image.pixels.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::memcpy(&image.pixels[i], colour.data(), 4);
    return image;
}

Rgba8Image textured_image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    Rgba8Image image{width, height, {}};
    image.pixels.resize(std::size_t(width) * height * 4);
    // Xorshift can never leave a state of zero; the + 1 makes seed 0 start at 1 instead.
    std::uint32_t state = seed * 2654435761u + 1;
    std::uint8_t* p = image.pixels.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x, p += 4) {
            // The state advances once per pixel, row by row, so the same size and seed reproduce
            // the same picture.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The low four bits, 0 to 15, become -8 to 7. All three colour channels share this
            // value, so the noise changes brightness rather than hue, except where clamping cuts
            // it off.
            const int noise = int(state & 15) - 8;
            const auto clamp8 = [](int v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            // Red ramps from 0 in the first column to 255 in the last: with width 5, x = 2 gives 2
            // * 255 / 4 = 127 before noise. A single column would divide by zero, hence the
            // divisor 1; green does the same down the rows.
            p[0] = clamp8(int(x * 255 / (width > 1 ? width - 1 : 1)) + noise);
            p[1] = clamp8(int(y * 255 / (height > 1 ? height - 1 : 1)) + noise);
            // Blue forms diagonal bands, each 8 steps of x + y wide: a sum of 7 gives 60, a sum of
            // 8 gives 200.
            p[2] = clamp8(int(((x + y) / 8) % 2 ? 200 : 60) + noise);
            p[3] = 255;
        }
    }
    return image;
}

std::string make_png(const Rgba8Image& image) {
    auto png = encode_png_rgba(image);
    if (!png) throw std::runtime_error("PNG encoding failed: " + png.error().message());
    return std::move(*png);
}

// Gathers six bits per character and emits a byte whenever eight are waiting. "TWE=" supplies 19,
// 22 and 4: after 12 bits 'M' comes out, after the next six 'a', and '=' ends the loop with two
// spare bits dropped. A line break inside the text ends decoding too.
std::string base64_decode(std::string_view text) {
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) break;
        // Old bits simply fall off the top of the unsigned accumulator; at most six unread bits
        // remain before each shift, so nothing still needed is lost.
        acc = (acc << 6) | std::uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xff));
        }
    }
    return out;
}

std::string make_png(std::uint32_t width, std::uint32_t height, Rgba colour) {
    return make_png(solid_image(width, height, colour));
}

std::string make_jpeg(std::uint32_t width, std::uint32_t height, Rgba colour, int quality) {
    const Rgba8Image image = solid_image(width, height, colour);
    tjhandle tj = tjInitCompress();
    if (!tj) throw std::runtime_error("tjInitCompress failed");
    // A null buffer makes turbojpeg allocate the output itself, which is why it goes back through
    // tjFree.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(tj, image.pixels.data(), int(width), 0, int(height), TJPF_RGBA, &buf, &size, TJSAMP_444,
                              quality, 0);
    std::string out;
    if (r == 0) out.assign(reinterpret_cast<const char*>(buf), size);
    // The message belongs to the handle, so it is copied before tjDestroy.
    const std::string error = r == 0 ? std::string() : tjGetErrorStr2(tj);
    tjFree(buf);
    tjDestroy(tj);
    if (r != 0) throw std::runtime_error("JPEG encoding failed: " + error);
    return out;
}

std::string make_jpeg_of(const Rgba8Image& image, const JpegOptions& options) {
    tjhandle tj = tjInitCompress();
    if (!tj) throw std::runtime_error("tjInitCompress failed");
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    const int flags = options.progressive ? TJFLAG_PROGRESSIVE : 0;
    // Grey output overrides whatever subsampling the options ask for. The pitch of 0 means tightly
    // packed rows, which is how Rgba8Image is filled here.
    const int r = tjCompress2(tj, image.pixels.data(), int(image.width), 0, int(image.height), TJPF_RGBA, &buf, &size,
                              options.grey ? TJSAMP_GRAY : options.subsampling, options.quality, flags);
    std::string out;
    if (r == 0) out.assign(reinterpret_cast<const char*>(buf), size);
    const std::string error = r == 0 ? std::string() : tjGetErrorStr2(tj);
    tjFree(buf);
    tjDestroy(tj);
    if (r != 0) throw std::runtime_error("JPEG encoding failed: " + error);
    return out;
}

std::string make_png_raw(const PngRawSpec& spec, std::string_view samples) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (!ctx) throw std::runtime_error("spng_ctx_new failed");
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{spec.width, spec.height, spec.bit_depth, spec.colour_type, 0, 0, 0};
    // From here on r carries the first error: later encoder steps run only while it is 0, and
    // clean-up runs either way.
    int r = spng_set_ihdr(ctx, &ihdr);
    if (r == 0 && !spec.palette.empty()) {
        spng_plte plte{};
        plte.n_entries = std::uint32_t(spec.palette.size());
        // The copy is capped at 256, the size of spng's entry array, while n_entries carries the
        // full palette size. Alpha in the palette is not passed on, as PLTE holds RGB only.
        for (std::size_t i = 0; i < spec.palette.size() && i < 256; ++i)
            plte.entries[i] = {spec.palette[i][0], spec.palette[i][1], spec.palette[i][2], 255};
        r = spng_set_plte(ctx, &plte);
    }
    if (r == 0) r = spng_encode_image(ctx, samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    // With SPNG_ENCODE_TO_BUFFER set, fetching the buffer passes its ownership to the caller, so
    // it is released with std::free and not by the context.
    void* buf = r == 0 ? spng_get_png_buffer(ctx, &size, &r) : nullptr;
    std::string out;
    if (buf) out.assign(static_cast<const char*>(buf), size);
    std::free(buf);
    spng_ctx_free(ctx);
    if (r != 0 || out.empty()) throw std::runtime_error(std::string("PNG encoding failed: ") + spng_strerror(r));
    return out;
}

namespace {

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift & 0xFF));
}

// The length counts the data alone, but the checksum covers type and data, so `typed` marks where
// the type starts. An empty chunk such as IEND has length 0 and a CRC over its four type letters.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typed = out.size();
    out.append(type);
    out.append(data);
    // Taken only after both appends, since either may reallocate the string.
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + typed);
    put_be32(out, static_cast<std::uint32_t>(crc32_z(0, bytes, out.size() - typed)));
}

}  // namespace

std::string make_grey16_png(std::uint32_t width, std::uint32_t height,
                            const std::function<std::uint16_t(std::uint32_t, std::uint32_t)>& sample) {
    // One filter byte plus two bytes per sample: a 4 x 2 picture has rows of 9 bytes, 18 in all.
    const std::size_t row = 1 + std::size_t{width} * 2;
    std::string rows(row * height, '\0');
    for (std::uint32_t y = 0; y < height; ++y) {
        char* p = rows.data() + row * y + 1;  // the filter byte stays 0
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint16_t v = sample(x, y);
            *p++ = static_cast<char>(v >> 8);
            *p++ = static_cast<char>(v & 0xFF);
        }
    }
    // compressBound gives the worst case for the buffer; compress2 then overwrites packed_size
    // with the real length, and the string is cut to it.
    uLongf packed_size = compressBound(rows.size());
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
                  rows.size(), 1) != Z_OK)
        throw std::runtime_error("zlib could not compress the PNG rows");
    packed.resize(packed_size);
    std::string ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // The explicit length keeps the zero bytes, which would otherwise end the literal; with width
    // and height this makes the 13 bytes of IHDR.
    ihdr += std::string("\x10\x00\x00\x00\x00", 5);  // depth 16, grey, deflate, no filter method, no interlace
    std::string out("\x89PNG\r\n\x1a\n", 8);
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

DdsSpec dds_fourcc(std::uint32_t width, std::uint32_t height, std::uint32_t code) {
    DdsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.fourcc = code;
    return spec;
}

DdsSpec dds_dxgi(std::uint32_t width, std::uint32_t height, std::uint32_t dxgi) {
    DdsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.dxgi = dxgi;
    return spec;
}

DdsSpec dds_masks(std::uint32_t width, std::uint32_t height, std::uint32_t pf_flags, std::uint32_t bits,
                  std::array<std::uint32_t, 4> masks) {
    DdsSpec spec;
    spec.width = width;
    spec.height = height;
    spec.pf_flags = pf_flags;
    spec.rgb_bits = bits;
    spec.masks = masks;
    return spec;
}

std::string make_dds(const DdsSpec& spec, std::string_view data) {
    // The magic and header take 4 + 124 bytes, and the DX10 extension adds 20. The test is whether
    // dxgi is set, so a format number of 0 still gets the extension. Fields not written below stay
    // zero.
    std::string out(spec.dxgi ? 148 : 128, '\0');
    std::memcpy(out.data(), "DDS ", 4);
    std::uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;  // caps, height, width, pixel format
    if (spec.mip_count) flags |= 0x20000;
    if (spec.depth > 1) flags |= 0x800000;
    put32(out, 4, 124);
    put32(out, 8, flags);
    put32(out, 12, spec.height);
    put32(out, 16, spec.width);
    put32(out, 24, spec.depth);
    put32(out, 28, spec.mip_count);
    put32(out, 76, 32);
    std::uint32_t pf_flags = spec.pf_flags;
    std::optional<std::uint32_t> code = spec.fourcc;
    // A DXGI format replaces any FourCC in the spec, because readers find the extension through
    // "DX10".
    if (spec.dxgi) code = fourcc("DX10");
    if (code) pf_flags |= 0x4;
    put32(out, 80, pf_flags);
    put32(out, 84, code.value_or(0));
    put32(out, 88, spec.rgb_bits);
    for (std::size_t i = 0; i < 4; ++i) put32(out, 92 + 4 * i, spec.masks[i]);
    std::uint32_t caps = 0x1000;  // texture
    // A mip count of 1 sets the header flag above but not these capability bits; a count of 3 sets
    // both, giving flags 0x21007 and caps 0x401008 for a flat texture.
    if (spec.mip_count > 1) caps |= 0x400000 | 0x8;
    if (spec.cube) caps |= 0x8;
    put32(out, 108, caps);
    std::uint32_t caps2 = spec.cube ? 0x200 | 0xfc00 : 0;
    if (spec.depth > 1) caps2 |= 0x200000;
    put32(out, 112, caps2);
    if (spec.dxgi) {
        put32(out, 128, *spec.dxgi);
        put32(out, 132, spec.dimension);
        put32(out, 136, spec.misc_flag);
        put32(out, 140, spec.array_size);
    }
    out.append(data);
    return out;
}

}  // namespace vrn::test
