/*
 * Reads the header of a DDS texture held in memory and decodes one mipmap level of all its layers
 * to RGBA8. Both read_dds_header and decode_dds_level start with parse_header, which takes the
 * sizes from the plain header, finds the pixel format through the DX10 extension or the FourCC and
 * mask tables, and compares the sizes with the length of the file. A pixel format that no table
 * lists is not an error at that stage: the header comes back with an empty format, and decoding is
 * what refuses it. The decoder then checks the level number, the output size and the level's place
 * in the file, in that order, before it allocates and converts layer by layer. Sizes are worked
 * out as optional 64-bit numbers that turn empty on overflow, and the tables are constant, so
 * calls share no changing state.
 */
#include "core/formats/dds/dds.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "core/base/plural.hpp"
#include "core/formats/dds/bcn.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view unsupported_dxgi = "unsupported DXGI format {}";
    std::string_view unsupported_fourcc = "unsupported DDS pixel format {}";
    std::string_view unsupported_code = "unsupported DDS pixel format code {}";
    // The placeholders take the pixel-format flags, the bit count, then the red, green, blue and
    // alpha masks, in the order describe_unknown passes them.
    std::string_view unsupported_masks =
        "unsupported DDS pixel format (flags {:#x}, {} bits, masks {:#x} {:#x} {:#x} {:#x})";
    std::string_view not_dds = "not a DDS file";
    std::string_view header_truncated = "DDS header is truncated";
    std::string_view header_size = "invalid DDS header size {}";
    std::string_view no_pixels = "DDS texture has no pixels";
    std::string_view extension_truncated = "DDS extension header is truncated";
    std::string_view volume = "DDS volume textures are not supported";
    std::string_view truncated = "DDS file is truncated";
    std::string_view truncated_by = "DDS file is truncated: {} bytes of pixel data needed, {} present";
    std::string_view too_many_mips = "DDS mipmap count {} is too large for {}";
    std::string_view no_level = "DDS file has no mipmap level {} (it counts {})";
    std::string_view too_large = "DDS texture of {} pixels in {} layers is larger than {} MiB of RGBA";
    std::string_view uncompressed = "{} (uncompressed)";
} dds_texts;

// Exactly one of the two sizes is non-zero in each table entry. level_bytes and
// dds_format_is_block tell the two kinds apart by block_bytes alone.
struct FormatInfo {
    std::string_view name;
    std::uint8_t block_bytes;  // bytes of a 4x4 block; 0 for a pixel format
    std::uint8_t pixel_bytes;  // bytes of a pixel; 0 for a block format
};

// Indexed by the numeric value of DdsFormat, so the entries must stand in the order of the
// enumerators. An entry out of place would give a format another one's name and size, and the
// checks against the file length would then use the wrong number of bytes.
constexpr std::array<FormatInfo, kDdsFormatCount> kFormats{{
    {"R8Unorm", 0, 1},       {"R8Snorm", 0, 1},           {"Rg8Unorm", 0, 2},       {"Rg8Snorm", 0, 2},
    {"Rgba8Unorm", 0, 4},    {"Rgba8UnormSrgb", 0, 4},    {"Rgba16Float", 0, 8},    {"Rgba32Float", 0, 16},
    {"Bgr8Unorm", 0, 3},     {"Bgra8Unorm", 0, 4},        {"Bgra8UnormSrgb", 0, 4}, {"Bgra4Unorm", 0, 2},
    {"BC1RgbaUnorm", 8, 0},  {"BC1RgbaUnormSrgb", 8, 0},  {"BC2RgbaUnorm", 16, 0},  {"BC2RgbaUnormSrgb", 16, 0},
    {"BC3RgbaUnorm", 16, 0}, {"BC3RgbaUnormSrgb", 16, 0}, {"BC4RUnorm", 8, 0},      {"BC4RSnorm", 8, 0},
    {"BC5RgUnorm", 16, 0},   {"BC5RgSnorm", 16, 0},       {"BC6hRgbUfloat", 16, 0}, {"BC6hRgbSfloat", 16, 0},
    {"BC7RgbaUnorm", 16, 0}, {"BC7RgbaUnormSrgb", 16, 0}, {"Rgba8Snorm", 0, 4},     {"R16Unorm", 0, 2},
    {"R16Snorm", 0, 2},      {"Rg16Unorm", 0, 4},         {"Rg16Snorm", 0, 4},      {"Rgba16Unorm", 0, 8},
    {"Rgba16Snorm", 0, 8},   {"R16Float", 0, 2},          {"Rg16Float", 0, 4},      {"R32Float", 0, 4},
    {"Rg32Float", 0, 8},     {"Rgb32Float", 0, 12},       {"Bgr5A1Unorm", 0, 2},
}};

// Does no range check: f has to be a real enumerator, below kDdsFormatCount.
constexpr const FormatInfo& info(DdsFormat f) { return kFormats[static_cast<std::size_t>(f)]; }

// Puts the first character in the lowest byte, which is what le32 yields for the same four bytes
// in a file: "DXT1" becomes 0x31545844. The array length of 5 is four characters and the
// terminating zero, so a literal of another length does not compile.
constexpr std::uint32_t make_fourcc(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

// Several codes may lead to one format. DXT2 and DXT4 have the block layout of DXT3 and DXT5 but
// hold colours premultiplied by alpha; that difference is lost once the code is mapped to a
// format.
struct FourccEntry {
    std::uint32_t code;
    DdsFormat format;
};

// Legacy FourCCs, including the numeric Direct3D 9 codes of the float and 16-bit formats.
constexpr FourccEntry kFourccs[] = {
    {make_fourcc("DXT1"), DdsFormat::BC1RgbaUnorm},
    {make_fourcc("DXT2"), DdsFormat::BC2RgbaUnorm},
    {make_fourcc("DXT3"), DdsFormat::BC2RgbaUnorm},
    {make_fourcc("DXT4"), DdsFormat::BC3RgbaUnorm},
    {make_fourcc("DXT5"), DdsFormat::BC3RgbaUnorm},
    {make_fourcc("ATI1"), DdsFormat::BC4RUnorm},
    {make_fourcc("BC4U"), DdsFormat::BC4RUnorm},
    {make_fourcc("BC4S"), DdsFormat::BC4RSnorm},
    {make_fourcc("ATI2"), DdsFormat::BC5RgUnorm},
    {make_fourcc("BC5U"), DdsFormat::BC5RgUnorm},
    {make_fourcc("BC5S"), DdsFormat::BC5RgSnorm},
    {36, DdsFormat::Rgba16Unorm},   // A16B16G16R16
    {110, DdsFormat::Rgba16Snorm},  // Q16W16V16U16
    {111, DdsFormat::R16Float},
    {112, DdsFormat::Rg16Float},
    {113, DdsFormat::Rgba16Float},
    {114, DdsFormat::R32Float},
    {115, DdsFormat::Rg32Float},
    {116, DdsFormat::Rgba32Float},
};

// ignore_alpha marks the codes whose fourth byte is padding (the B8G8R8X8 family). They share a
// format with their alpha-carrying relatives, and decode_dds_level sets their alpha to 255
// afterwards.
struct DxgiEntry {
    std::uint32_t dxgi;
    DdsFormat format;
    bool ignore_alpha;
};

// Typeless variants read as their UNORM form, as viewers commonly do.
constexpr DxgiEntry kDxgi[] = {
    {2, DdsFormat::Rgba32Float, false},       {6, DdsFormat::Rgb32Float, false},
    {10, DdsFormat::Rgba16Float, false},      {11, DdsFormat::Rgba16Unorm, false},
    {13, DdsFormat::Rgba16Snorm, false},      {16, DdsFormat::Rg32Float, false},
    {27, DdsFormat::Rgba8Unorm, false},       {28, DdsFormat::Rgba8Unorm, false},
    {29, DdsFormat::Rgba8UnormSrgb, false},   {31, DdsFormat::Rgba8Snorm, false},
    {34, DdsFormat::Rg16Float, false},        {35, DdsFormat::Rg16Unorm, false},
    {37, DdsFormat::Rg16Snorm, false},        {41, DdsFormat::R32Float, false},
    {49, DdsFormat::Rg8Unorm, false},         {51, DdsFormat::Rg8Snorm, false},
    {54, DdsFormat::R16Float, false},         {56, DdsFormat::R16Unorm, false},
    {58, DdsFormat::R16Snorm, false},         {61, DdsFormat::R8Unorm, false},
    {63, DdsFormat::R8Snorm, false},          {70, DdsFormat::BC1RgbaUnorm, false},
    {71, DdsFormat::BC1RgbaUnorm, false},     {72, DdsFormat::BC1RgbaUnormSrgb, false},
    {73, DdsFormat::BC2RgbaUnorm, false},     {74, DdsFormat::BC2RgbaUnorm, false},
    {75, DdsFormat::BC2RgbaUnormSrgb, false}, {76, DdsFormat::BC3RgbaUnorm, false},
    {77, DdsFormat::BC3RgbaUnorm, false},     {78, DdsFormat::BC3RgbaUnormSrgb, false},
    {79, DdsFormat::BC4RUnorm, false},        {80, DdsFormat::BC4RUnorm, false},
    {81, DdsFormat::BC4RSnorm, false},        {82, DdsFormat::BC5RgUnorm, false},
    {83, DdsFormat::BC5RgUnorm, false},       {84, DdsFormat::BC5RgSnorm, false},
    {86, DdsFormat::Bgr5A1Unorm, false},      {87, DdsFormat::Bgra8Unorm, false},
    {88, DdsFormat::Bgra8Unorm, true},        {90, DdsFormat::Bgra8Unorm, false},
    {91, DdsFormat::Bgra8UnormSrgb, false},   {92, DdsFormat::Bgra8Unorm, true},
    {93, DdsFormat::Bgra8UnormSrgb, true},    {94, DdsFormat::BC6hRgbUfloat, false},
    {95, DdsFormat::BC6hRgbUfloat, false},    {96, DdsFormat::BC6hRgbSfloat, false},
    {97, DdsFormat::BC7RgbaUnorm, false},     {98, DdsFormat::BC7RgbaUnorm, false},
    {99, DdsFormat::BC7RgbaUnormSrgb, false}, {115, DdsFormat::Bgra4Unorm, false},
};

// Pixel-format flags of the plain header.
constexpr std::uint32_t kPfAlphaPixels = 0x1;
constexpr std::uint32_t kPfFourcc = 0x4;
constexpr std::uint32_t kPfRgb = 0x40;
constexpr std::uint32_t kPfLuminance = 0x20000;
constexpr std::uint32_t kPfBumpDuDv = 0x80000;

// The masks apply to the pixel read as a little-endian number, so mask 0xff is the first byte in
// the file. Red at 0xff is therefore an Rgba layout, and red at 0xff0000 with blue at 0xff is a
// Bgra one.
struct MaskEntry {
    std::uint32_t kind;  // kPfRgb, kPfLuminance or kPfBumpDuDv
    std::uint32_t bits, r, g, b, a;
    DdsFormat format;
};

// Bit-mask layouts. An entry with an alpha mask also matches a zero alpha mask (X8R8G8B8 and the
// like): the unused bits are then ignored.
constexpr MaskEntry kMasks[] = {
    {kPfRgb, 32, 0xff, 0xff00, 0xff0000, 0xff000000, DdsFormat::Rgba8Unorm},
    {kPfRgb, 32, 0xff0000, 0xff00, 0xff, 0xff000000, DdsFormat::Bgra8Unorm},
    {kPfRgb, 32, 0xffff, 0xffff0000, 0, 0, DdsFormat::Rg16Unorm},
    {kPfRgb, 24, 0xff0000, 0xff00, 0xff, 0, DdsFormat::Bgr8Unorm},
    {kPfRgb, 16, 0xf00, 0xf0, 0xf, 0xf000, DdsFormat::Bgra4Unorm},
    {kPfRgb, 16, 0x7c00, 0x3e0, 0x1f, 0x8000, DdsFormat::Bgr5A1Unorm},
    {kPfRgb, 16, 0xff, 0xff00, 0, 0, DdsFormat::Rg8Unorm},
    {kPfRgb, 16, 0xffff, 0, 0, 0, DdsFormat::R16Unorm},
    {kPfRgb, 8, 0xff, 0, 0, 0, DdsFormat::R8Unorm},
    {kPfLuminance, 8, 0xff, 0, 0, 0, DdsFormat::R8Unorm},
    {kPfLuminance, 16, 0xffff, 0, 0, 0, DdsFormat::R16Unorm},
    {kPfBumpDuDv, 16, 0xff, 0xff00, 0, 0, DdsFormat::Rg8Snorm},
    {kPfBumpDuDv, 32, 0xff, 0xff00, 0xff0000, 0xff000000, DdsFormat::Rgba8Snorm},
    {kPfBumpDuDv, 32, 0xffff, 0xffff0000, 0, 0, DdsFormat::Rg16Snorm},
};

constexpr std::size_t kHeaderEnd = 128;      // "DDS " and the 124-byte header
constexpr std::size_t kDx10HeaderEnd = 148;  // plus the 20-byte extension
constexpr std::uint32_t kHeaderFlagDepth = 0x800000;
constexpr std::uint32_t kCaps2Cubemap = 0x200;
constexpr std::uint32_t kCaps2Volume = 0x200000;
// This and the next constant are both 4 but belong to different fields of the extension: this one
// is compared with the misc value, the other with the dimension.
constexpr std::uint32_t kDx10MiscCube = 4;
constexpr std::uint32_t kDx10Texture3d = 4;

// Builds the number byte by byte, so p needs no alignment and the host's byte order does not
// matter. The caller makes sure that four bytes are there.
std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

// Overflow-safe arithmetic on sizes taken from the header: none on overflow.
std::optional<std::uint64_t> mul(std::optional<std::uint64_t> a, std::uint64_t b) {
    std::uint64_t r = 0;
    // An empty operand gives an empty result, so calls can be nested and the outcome tested once
    // at the end. The builtin returns true when the product did not fit, and r then holds a
    // wrapped value that must not be used.
    if (!a || __builtin_mul_overflow(*a, b, &r)) return std::nullopt;
    return r;
}
std::optional<std::uint64_t> add(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    std::uint64_t r = 0;
    if (!a || !b || __builtin_add_overflow(*a, *b, &r)) return std::nullopt;
    return r;
}

// Rows are taken as tightly packed, and a block format rounds each side up to whole blocks. A 5 x
// 5 BC1 level has 2 x 2 blocks and takes 32 bytes; a 1 x 1 BC7 level still takes 16. The sides are
// 64-bit here, so adding 3 cannot wrap.
std::optional<std::uint64_t> level_bytes(const FormatInfo& f, std::uint64_t w, std::uint64_t h) {
    if (f.block_bytes) return mul(mul((w + 3) / 4, (h + 3) / 4), f.block_bytes);
    return mul(mul(w, h), f.pixel_bytes);
}

// The levels a reader may use: those the header counts, but none past the 1 x 1 level.
std::uint32_t dds_stored_levels(const DdsHeader& h) {
    // The bit width of the longer side is the length of the full chain: 256 gives 9 levels (256
    // down to 1), and 5 gives 3 (5, 2, 1). The result is at most 32, which keeps later shifts by a
    // level number in range.
    const auto full_chain = std::uint32_t(std::bit_width(std::max(h.width, h.height)));
    return std::min(h.mip_count, full_chain);
}

// Bytes of levels 0 to count - 1 of one layer; none on overflow.
std::optional<std::uint64_t> dds_levels_bytes(const FormatInfo& f, const DdsHeader& h, std::uint32_t count) {
    std::optional<std::uint64_t> sum = 0;
    // A count of 0 gives 0 bytes, the offset of level 0. The count must not exceed 32, because
    // shifting a 32-bit side by 32 or more is undefined; callers hold it to the full chain first.
    // For 8 x 8 BC1 and a count of 3 the sum is 32 + 8 + 8 = 48.
    for (std::uint32_t level = 0; level < count; ++level) {
        const auto w = std::max<std::uint32_t>(h.width >> level, 1), ht = std::max<std::uint32_t>(h.height >> level, 1);
        sum = add(sum, level_bytes(f, w, ht));
    }
    return sum;
}

std::string describe_unknown(const DdsHeader& h, std::uint32_t pf_flags, const std::uint8_t* pf) {
    // The DXGI code goes first because a file with the extension also has a FourCC, and that one
    // just says "DX10".
    if (h.dxgi_format) return fmt::format(dds_texts.unsupported_dxgi, *h.dxgi_format);
    if (h.fourcc) {
        if (auto text = fourcc_text(h.fourcc)) return fmt::format(dds_texts.unsupported_fourcc, *text);
        return fmt::format(dds_texts.unsupported_code, *h.fourcc);
    }
    // Offsets within the pixel format block: the bit count at 12, then the red, green, blue and
    // alpha masks at 16, 20, 24 and 28.
    return fmt::format(dds_texts.unsupported_masks, pf_flags, le32(pf + 12), le32(pf + 16), le32(pf + 20),
                       le32(pf + 24), le32(pf + 28));
}

// When parsing succeeds, unknown_text is filled exactly when header.format is empty. It travels
// beside the header so that decode_dds_level can report it later.
struct ParsedHeader {
    DdsHeader header;
    std::string unknown_text;  // why the pixel format is not known, when it is not
};

// The fields of the plain header that the layout and the pixel format are read from.
struct PlainFields {
    std::uint32_t flags;
    std::uint32_t depth;
    // Points into the caller's bytes, so it is valid just as long as they are.
    const std::uint8_t* pf;  // the pixel format block
    std::uint32_t pf_flags;
    std::uint32_t caps2;
};

// Checks the magic and the header's size, and puts the picture's size into the header.
Result<PlainFields> read_plain_header(std::string_view bytes, DdsHeader& h) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The magic is tested before the length, so a short file of another kind is reported as not
    // being DDS rather than as truncated. The fixed offsets below may be read once both tests have
    // passed.
    if (!bytes.starts_with("DDS ")) return fail_msg(std::string(dds_texts.not_dds));
    if (bytes.size() < kHeaderEnd) return fail_msg(std::string(dds_texts.header_truncated));
    if (le32(b + 4) != 124) return fail_msg(fmt::format(dds_texts.header_size, le32(b + 4)));
    const std::uint8_t* pf = b + 76;
    // Offsets count from the start of the file, including the four magic bytes.
    const PlainFields fields{
        .flags = le32(b + 8), .depth = le32(b + 24), .pf = pf, .pf_flags = le32(pf + 4), .caps2 = le32(b + 112)};
    h.height = le32(b + 12);
    h.width = le32(b + 16);
    // A count of 0 means that the picture itself is the one level. Large counts are let through
    // here; dds_stored_levels and check_pixels_fit limit them where they matter.
    h.mip_count = std::max<std::uint32_t>(le32(b + 28), 1);
    // Holds for a plain header; read_dx10_extension moves it to 148.
    h.data_offset = kHeaderEnd;
    if (h.width == 0 || h.height == 0) return fail_msg(std::string(dds_texts.no_pixels));
    return fields;
}

// How many layers the texture has and whether it is a volume.
struct TextureLayout {
    // 64 bits wide because six faces times a 32-bit array size can pass 32 bits. parse_header
    // checks the range before it narrows the number.
    std::uint64_t layers = 1;
    bool volume = false;
};

// The DX10 extension: the DXGI format, the array size, cube or not, and the dimension.
Result<TextureLayout> read_dx10_extension(std::string_view bytes, DdsHeader& h, bool volume) {
    if (bytes.size() < kDx10HeaderEnd) return fail_msg(std::string(dds_texts.extension_truncated));
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    h.data_offset = kDx10HeaderEnd;
    h.dxgi_format = le32(b + 128);
    const std::uint32_t dimension = le32(b + 132);
    const std::uint32_t misc = le32(b + 136);
    const std::uint64_t array_size = std::max<std::uint32_t>(le32(b + 140), 1);
    // A code missing from the table leaves h.format empty and is not a failure here; parse_header
    // then prepares the text that names it.
    for (const auto& e : kDxgi) {
        if (e.dxgi == *h.dxgi_format) {
            h.format = e.format;
            h.ignore_alpha = e.ignore_alpha;
        }
    }
    // For a cube the array size counts whole cubes, so an array size of 2 gives 12 layers. A
    // volume mark from the plain header is kept even when the dimension here says otherwise.
    return TextureLayout{misc == kDx10MiscCube ? 6 * array_size : array_size, volume || dimension == kDx10Texture3d};
}

// The format of a plain header without a FourCC, from its kind of layout and its bit masks.
void find_mask_format(DdsHeader& h, const PlainFields& fields) {
    const std::uint32_t pf_flags = fields.pf_flags;
    const std::uint8_t* pf = fields.pf;
    // When several kind flags are set, RGB wins over luminance and luminance over bump. With none
    // of them the kind is 0, which matches no table entry.
    const std::uint32_t kind = pf_flags & kPfRgb         ? kPfRgb
                               : pf_flags & kPfLuminance ? kPfLuminance
                               : pf_flags & kPfBumpDuDv  ? kPfBumpDuDv
                                                         : 0;
    const std::uint32_t bits = le32(pf + 12), r = le32(pf + 16), g = le32(pf + 20), bl = le32(pf + 24);
    // The alpha mask counts only when the header says there is alpha, so a leftover value in that
    // field does not spoil the match. Bump layouts use the fourth mask as a normal channel,
    // whatever that flag says.
    const std::uint32_t a = (pf_flags & kPfAlphaPixels) || kind == kPfBumpDuDv ? le32(pf + 28) : 0;
    for (const auto& e : kMasks) {
        // A 32-bit file with masks 0xff0000, 0xff00 and 0xff and no alpha matches the Bgra8Unorm
        // entry through a == 0 and gets ignore_alpha. The reverse does not match: a non-zero alpha
        // mask in the file needs an entry with that same mask.
        if (e.kind == kind && e.bits == bits && e.r == r && e.g == g && e.b == bl && (e.a == a || a == 0)) {
            h.format = e.format;
            // Entries that have no alpha mask of their own leave this false, since their
            // converters already write 255.
            h.ignore_alpha = e.a != 0 && a == 0;
            break;
        }
    }
}

// The format of a plain header, by its FourCC when it has one, else by its masks.
void find_plain_format(DdsHeader& h, const PlainFields& fields) {
    // The FourCC is present only when the flag for it was set. A FourCC that the table lacks
    // leaves the format empty; the masks are not tried as a second choice.
    if (!h.fourcc) {
        find_mask_format(h, fields);
        return;
    }
    for (const auto& e : kFourccs) {
        if (e.code == *h.fourcc) h.format = e.format;
    }
}

// Whether the file holds the first level of every layer, and the mipmap levels between the layers.
Status check_pixels_fit(const DdsHeader& h, std::uint64_t available) {
    // Needs a known format and at least one layer.
    const FormatInfo& f = info(*h.format);
    const std::optional<std::uint64_t> first = level_bytes(f, h.width, h.height);
    std::optional<std::uint64_t> needed = first;
    if (h.layers > 1) {
        // Each earlier layer is followed by its own smaller mipmap levels.
        const auto max_levels = std::uint32_t(std::bit_width(std::max(h.width, h.height)));
        // This limit also keeps the level shifts in dds_levels_bytes in range. It is not applied
        // to a single layer, because the mip count is not used for its size.
        if (h.mip_count > max_levels) {
            return fail_msg(fmt::format(dds_texts.too_many_mips, h.mip_count, sides_text(h.width, h.height)));
        }
        // The last layer needs just its first level. Six layers of 8 x 8 BC1 with 3 levels each
        // have chains of 48 bytes, so 5 * 48 + 32 = 272 bytes must be present. Smaller levels
        // missing at the end of the file are noticed when one of them is asked for, in
        // dds_level_place.
        needed = add(mul(dds_levels_bytes(f, h, h.mip_count), h.layers - 1), first);
    }
    if (!needed || *needed > available) {
        return fail_msg(needed ? fmt::format(dds_texts.truncated_by, *needed, available)
                               : std::string(dds_texts.truncated));
    }
    return {};
}

Result<ParsedHeader> parse_header(std::string_view bytes) {
    ParsedHeader parsed;
    DdsHeader& h = parsed.header;
    const Result<PlainFields> fields = read_plain_header(bytes, h);
    if (!fields) return std::unexpected(fields.error());

    TextureLayout layout{1, (fields->flags & kHeaderFlagDepth) || (fields->caps2 & kCaps2Volume)};
    if (fields->pf_flags & kPfFourcc) h.fourcc = le32(fields->pf + 8);
    // An empty optional compares unequal to any value, so a header without a FourCC goes to the
    // other branch.
    if (h.fourcc == make_fourcc("DX10")) {
        const Result<TextureLayout> extended = read_dx10_extension(bytes, h, layout.volume);
        if (!extended) return std::unexpected(extended.error());
        // Replaces the whole layout: with the extension present, its misc value decides about
        // cubes and the cubemap bit of the plain header is not looked at.
        layout = *extended;
    } else {
        if (fields->caps2 & kCaps2Cubemap) layout.layers = 6;
        find_plain_format(h, *fields);
    }
    // A file marked as a volume but with a depth of 0 or 1 is a single flat slice and is read like
    // a normal texture.
    if (layout.volume && fields->depth > 1) return fail_msg(std::string(dds_texts.volume));
    if (!h.format) parsed.unknown_text = describe_unknown(h, fields->pf_flags, fields->pf);

    // Every size below comes from the header, so each is checked against the file before use.
    const std::uint64_t available = bytes.size() - h.data_offset;
    // Each layer needs at least one byte, so more layers than bytes cannot be right. This bounds
    // the layer count even when the format is unknown and no exact size can be computed, and it
    // makes the narrowing below lossless. The subtraction above cannot wrap, as the header readers
    // have checked the length up to data_offset.
    if (layout.layers > available || layout.layers > std::numeric_limits<std::uint32_t>::max()) {
        return fail_msg(std::string(dds_texts.truncated));
    }
    h.layers = std::uint32_t(layout.layers);
    // Returned as a success, so that callers can still learn the size, codes and layers of a
    // texture that cannot be decoded.
    if (!h.format) return parsed;
    if (Status fits = check_pixels_fit(h, available); !fits) return std::unexpected(std::move(fits.error()));
    return parsed;
}

// ---- Pixel decoding ------------------------------------------------------------------------

std::uint8_t unorm16(std::uint16_t v) { return std::uint8_t((std::uint32_t(v) * 255 + 32767) / 65535); }

// Signed values map -1..1 onto 0..255; the extra negative code counts as -1.
std::uint8_t snorm8(std::uint8_t raw) {
    const int v = std::max(int(std::int8_t(raw)), -127);
    // Adding half the divisor rounds to the nearest value: -127 gives 0, 0 gives 32512 / 254 = 128
    // and 127 gives 255.
    return std::uint8_t(((v + 127) * 255 + 127) / 254);
}
std::uint8_t snorm16(std::uint16_t raw) {
    const int v = std::max(int(std::int16_t(raw)), -32767);
    // The same rounding as in snorm8, and 0 again lands on 128. The largest sum is about 16.7
    // million, well inside an int.
    return std::uint8_t(((v + 32767) * 255 + 32767) / 65534);
}

std::uint8_t unit_float(float f) {
    // Written as a negated comparison because each comparison with NaN is false. NaN and values
    // from 1 up, infinity included, must be gone before the cast below, as converting an
    // out-of-range float to an integer is undefined.
    if (!(f > 0.0f)) return 0;  // NaN too
    if (f >= 1.0f) return 255;
    return std::uint8_t(f * 255.0f + 0.5f);
}

float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = std::uint32_t(h >> 15) << 31;
    const std::uint32_t exp = (h >> 10) & 31;
    const std::uint32_t man = h & 0x3ff;
    // Zero and the subnormal halves have no implicit leading bit, so the value is the mantissa
    // times 2^-24. The sign is put back separately, which keeps negative zero.
    if (exp == 0) {
        const float v = std::ldexp(float(man), -24);
        return sign ? -v : v;
    }
    if (exp == 31)
        return man ? std::numeric_limits<float>::quiet_NaN()
                   : (sign ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity());
    // Moves the exponent from bias 15 to bias 127 (hence 112) and the 10-bit mantissa to the top
    // of the 23-bit one. For 0x3C00 the exponent becomes 15 + 112 = 127 with a zero mantissa,
    // which is 1.0.
    return std::bit_cast<float>(sign | ((exp + 112) << 23) | (man << 13));
}

std::uint8_t half8(const std::uint8_t* p) { return unit_float(half_to_float(le16(p))); }
std::uint8_t float8(const std::uint8_t* p) { return unit_float(std::bit_cast<float>(le32(p))); }

// N is the number of source bytes per pixel and must agree with pixel_bytes in kFormats, since the
// file length was checked with that number. The pixels are read as one unbroken run, without
// padding between rows.
template <std::size_t N, class F>
void convert(const std::uint8_t* src, std::uint8_t* dst, std::size_t count, F f) {
    for (std::size_t i = 0; i < count; ++i, src += N, dst += 4) f(src, dst);
}

// One-channel formats show as opaque grey, matching what decode_bc4_block does for BC4.
void grey(std::uint8_t* d, std::uint8_t v) {
    d[0] = d[1] = d[2] = v;
    d[3] = 255;
}
void rg(std::uint8_t* d, std::uint8_t r, std::uint8_t g) {
    d[0] = r;
    d[1] = g;
    d[2] = 0;
    d[3] = 255;
}
void rgba(std::uint8_t* d, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    d[0] = r;
    d[1] = g;
    d[2] = b;
    d[3] = a;
}

// Decodes 4x4 blocks straight into the destination rows, clipping the blocks of the right and
// bottom edges.
template <class F>
void decode_blocks(const std::uint8_t* src, std::uint32_t w, std::uint32_t h, std::size_t block_bytes,
                   std::uint8_t* dst, F decode) {
    // Each block is decoded here first and then copied, because the block decoders write all 16
    // pixels and would run past the destination at the right and bottom edges.
    alignas(16) std::uint8_t block[64];
    const std::size_t stride = std::size_t(w) * 4;
    for (std::uint32_t by = 0; by < h; by += 4) {
        const std::uint32_t rows = std::min<std::uint32_t>(4, h - by);
        // The source moves on by a full block even for a clipped one, as edge blocks are stored
        // whole. A picture 6 pixels wide has two blocks per row, and the second one supplies 2
        // columns, or 8 bytes, of each row.
        for (std::uint32_t bx = 0; bx < w; bx += 4, src += block_bytes) {
            decode(src, block);
            std::uint8_t* out = dst + by * stride + std::size_t(bx) * 4;
            if (rows == 4 && w - bx >= 4) {
                // Fixed-size copies: the common whole block.
                for (std::uint32_t y = 0; y < 4; ++y) std::memcpy(out + y * stride, block + y * 16, 16);
                continue;
            }
            const std::size_t cols = std::min<std::uint32_t>(4, w - bx) * 4;
            for (std::uint32_t y = 0; y < rows; ++y) std::memcpy(out + y * stride, block + y * 16, cols);
        }
    }
}

// The caller guarantees that s holds the level's full byte count and that d has room for w * h * 4
// bytes. The sRGB variants share the cases of their linear forms: no transfer curve is applied, so
// the stored values come out as they are. A new format needs a case here, or its output is left
// unwritten.
void decode_level(DdsFormat format, const std::uint8_t* s, std::uint32_t w, std::uint32_t h, std::uint8_t* d) {
    const std::size_t n = std::size_t(w) * h;
    const std::size_t bb = info(format).block_bytes;
    using F = DdsFormat;
    switch (format) {
        case F::R8Unorm: convert<1>(s, d, n, [](auto p, auto o) { grey(o, p[0]); }); break;
        case F::R8Snorm: convert<1>(s, d, n, [](auto p, auto o) { grey(o, snorm8(p[0])); }); break;
        case F::Rg8Unorm: convert<2>(s, d, n, [](auto p, auto o) { rg(o, p[0], p[1]); }); break;
        case F::Rg8Snorm: convert<2>(s, d, n, [](auto p, auto o) { rg(o, snorm8(p[0]), snorm8(p[1])); }); break;
        case F::Rgba8Unorm:
        case F::Rgba8UnormSrgb: std::memcpy(d, s, n * 4); break;
        case F::Rgba8Snorm:
            convert<4>(s, d, n,
                       [](auto p, auto o) { rgba(o, snorm8(p[0]), snorm8(p[1]), snorm8(p[2]), snorm8(p[3])); });
            break;
        case F::Bgr8Unorm: convert<3>(s, d, n, [](auto p, auto o) { rgba(o, p[2], p[1], p[0], 255); }); break;
        case F::Bgra8Unorm:
        case F::Bgra8UnormSrgb: convert<4>(s, d, n, [](auto p, auto o) { rgba(o, p[2], p[1], p[0], p[3]); }); break;
        case F::Bgra4Unorm:
            convert<2>(s, d, n, [](auto p, auto o) {
                const unsigned v = le16(p);
                // Multiplying by 17 repeats the four bits, so 15 becomes 255. The value 0x8F40
                // gives red 255, green 68, blue 0 and alpha 136.
                rgba(o, std::uint8_t(((v >> 8) & 15) * 17), std::uint8_t(((v >> 4) & 15) * 17),
                     std::uint8_t((v & 15) * 17), std::uint8_t((v >> 12) * 17));
            });
            break;
        case F::Bgr5A1Unorm:
            convert<2>(s, d, n, [](auto p, auto o) {
                const unsigned v = le16(p);
                // Fills the three low bits with the top bits of the value, so that 31 reaches 255
                // and 0 stays 0; 16 becomes 132.
                const auto five = [](unsigned c) { return std::uint8_t((c << 3) | (c >> 2)); };
                rgba(o, five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31), v & 0x8000 ? 255 : 0);
            });
            break;
        case F::R16Unorm: convert<2>(s, d, n, [](auto p, auto o) { grey(o, unorm16(le16(p))); }); break;
        case F::R16Snorm: convert<2>(s, d, n, [](auto p, auto o) { grey(o, snorm16(le16(p))); }); break;
        case F::Rg16Unorm:
            convert<4>(s, d, n, [](auto p, auto o) { rg(o, unorm16(le16(p)), unorm16(le16(p + 2))); });
            break;
        case F::Rg16Snorm:
            convert<4>(s, d, n, [](auto p, auto o) { rg(o, snorm16(le16(p)), snorm16(le16(p + 2))); });
            break;
        case F::Rgba16Unorm:
            convert<8>(s, d, n, [](auto p, auto o) {
                rgba(o, unorm16(le16(p)), unorm16(le16(p + 2)), unorm16(le16(p + 4)), unorm16(le16(p + 6)));
            });
            break;
        case F::Rgba16Snorm:
            convert<8>(s, d, n, [](auto p, auto o) {
                rgba(o, snorm16(le16(p)), snorm16(le16(p + 2)), snorm16(le16(p + 4)), snorm16(le16(p + 6)));
            });
            break;
        case F::R16Float: convert<2>(s, d, n, [](auto p, auto o) { grey(o, half8(p)); }); break;
        case F::Rg16Float: convert<4>(s, d, n, [](auto p, auto o) { rg(o, half8(p), half8(p + 2)); }); break;
        case F::Rgba16Float:
            convert<8>(s, d, n, [](auto p, auto o) { rgba(o, half8(p), half8(p + 2), half8(p + 4), half8(p + 6)); });
            break;
        case F::R32Float: convert<4>(s, d, n, [](auto p, auto o) { grey(o, float8(p)); }); break;
        case F::Rg32Float: convert<8>(s, d, n, [](auto p, auto o) { rg(o, float8(p), float8(p + 4)); }); break;
        case F::Rgb32Float:
            convert<12>(s, d, n, [](auto p, auto o) { rgba(o, float8(p), float8(p + 4), float8(p + 8), 255); });
            break;
        case F::Rgba32Float:
            convert<16>(s, d, n,
                        [](auto p, auto o) { rgba(o, float8(p), float8(p + 4), float8(p + 8), float8(p + 12)); });
            break;
        case F::BC1RgbaUnorm:
        case F::BC1RgbaUnormSrgb: decode_blocks(s, w, h, bb, d, decode_bc1_block); break;
        case F::BC2RgbaUnorm:
        case F::BC2RgbaUnormSrgb: decode_blocks(s, w, h, bb, d, decode_bc2_block); break;
        case F::BC3RgbaUnorm:
        case F::BC3RgbaUnormSrgb: decode_blocks(s, w, h, bb, d, decode_bc3_block); break;
        case F::BC4RUnorm: decode_blocks(s, w, h, bb, d, [](auto p, auto o) { decode_bc4_block(p, o, false); }); break;
        case F::BC4RSnorm: decode_blocks(s, w, h, bb, d, [](auto p, auto o) { decode_bc4_block(p, o, true); }); break;
        case F::BC5RgUnorm: decode_blocks(s, w, h, bb, d, [](auto p, auto o) { decode_bc5_block(p, o, false); }); break;
        case F::BC5RgSnorm: decode_blocks(s, w, h, bb, d, [](auto p, auto o) { decode_bc5_block(p, o, true); }); break;
        case F::BC6hRgbUfloat:
            decode_blocks(s, w, h, bb, d, [](auto p, auto o) { decode_bc6h_block(p, o, false); });
            break;
        case F::BC6hRgbSfloat:
            decode_blocks(s, w, h, bb, d, [](auto p, auto o) { decode_bc6h_block(p, o, true); });
            break;
        case F::BC7RgbaUnorm:
        case F::BC7RgbaUnormSrgb: decode_blocks(s, w, h, bb, d, decode_bc7_block); break;
    }
}

struct DdsLevelPlace {
    std::uint64_t offset = 0;        // of the level in the first layer, from the pixel data's start
    std::uint64_t layer_stride = 0;  // from one layer's first level to the next one's
};

// Where a level lies, checked against the file: each layer holds its whole mipmap chain.
Result<DdsLevelPlace> dds_level_place(const DdsHeader& h, std::uint32_t level, std::size_t file_size) {
    // The format must be known and the level below dds_stored_levels, which keeps the shifts in
    // dds_levels_bytes in range.
    const FormatInfo& f = info(*h.format);
    const std::optional<std::uint64_t> offset = dds_levels_bytes(f, h, level);
    // A single layer has no stride, and its mip count may exceed the real chain because
    // check_pixels_fit does not limit it in that case. With more layers the count has been checked
    // by then.
    const std::optional<std::uint64_t> stride =
        h.layers > 1 ? dds_levels_bytes(f, h, h.mip_count) : std::optional<std::uint64_t>{0};
    const auto [w, ht] = dds_level_size(h, level);
    // The end of the level in the last layer, the furthest byte that will be read. For six layers
    // of 8 x 8 BC1 with 3 levels, level 1 needs 5 * 48 + 32 + 8 = 280 bytes.
    const auto needed = add(add(mul(stride, h.layers - 1), offset), level_bytes(f, w, ht));
    const std::uint64_t available = file_size - h.data_offset;
    if (!needed || *needed > available) {
        return fail_msg(needed ? fmt::format(dds_texts.truncated_by, *needed, available)
                               : std::string(dds_texts.truncated));
    }
    // Both optionals hold a value here, because an empty one would have made needed empty too.
    return DdsLevelPlace{*offset, *stride};
}

}  // namespace

std::string_view dds_format_name(DdsFormat format) { return info(format).name; }

bool dds_format_is_block(DdsFormat format) { return info(format).block_bytes != 0; }

// A label for display, not a code to write back: the signed and unsigned forms of BC4 and BC5
// share one text, and sRGB is not shown. A DXT2 file reads as "DXT3", since both codes map to the
// same format.
std::string dds_format_fourcc(DdsFormat format) {
    using F = DdsFormat;
    switch (format) {
        case F::BC1RgbaUnorm:
        case F::BC1RgbaUnormSrgb: return "DXT1";
        case F::BC2RgbaUnorm:
        case F::BC2RgbaUnormSrgb: return "DXT3";
        case F::BC3RgbaUnorm:
        case F::BC3RgbaUnormSrgb: return "DXT5";
        case F::BC4RUnorm:
        case F::BC4RSnorm: return "BC4";
        case F::BC5RgUnorm:
        case F::BC5RgSnorm: return "BC5";
        case F::BC6hRgbUfloat:
        case F::BC6hRgbSfloat: return "BC6H";
        case F::BC7RgbaUnorm:
        case F::BC7RgbaUnormSrgb: return "BC7";
        default: return fmt::format(dds_texts.uncompressed, dds_format_name(format));
    }
}

std::optional<std::string> fourcc_text(std::optional<std::uint32_t> code) {
    if (!code) return std::nullopt;
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Takes the lowest byte first, the reverse of make_fourcc. A character other than an ASCII
        // letter or digit means that the code is no text: the numeric code 36 begins with '$' and
        // gives none, so describe_unknown prints such codes as numbers.
        const char c = char((*code >> (8 * i)) & 0xff);
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok) return std::nullopt;
        text.push_back(c);
    }
    return text;
}

// Succeeds with an empty format when the pixel format is unknown, and the explaining text is
// dropped, so callers have to test format before using it. With a known format it also fails when
// the pixel data is too short.
Result<DdsHeader> read_dds_header(std::string_view bytes) {
    auto parsed = parse_header(bytes);
    if (!parsed) return fail(std::move(parsed.error()));
    return parsed->header;
}

std::pair<std::uint32_t, std::uint32_t> dds_level_size(const DdsHeader& header, std::uint32_t level) {
    const auto halved = [level](std::uint32_t side) {
        // Shifting a 32-bit number by 32 or more is undefined, so high levels are answered
        // directly; all sides have shrunk to 1 by then.
        return level >= 32 ? 1u : std::max<std::uint32_t>(side >> level, 1);
    };
    return {halved(header.width), halved(header.height)};
}

// Finds the smallest stored level that is still at least as large as asked on both sides. For 256
// x 256 and a need of 100 x 60 it returns level 1 (128 x 128), as level 2 is just 64 wide. If even
// the full picture is too small, the result is 0.
std::uint32_t dds_level_covering(const DdsHeader& header, std::uint32_t need_width, std::uint32_t need_height) {
    const std::uint32_t stored = dds_stored_levels(header);
    std::uint32_t level = 0;
    while (level + 1 < stored) {
        const auto [w, h] = dds_level_size(header, level + 1);
        if (w < need_width || h < need_height) break;
        ++level;
    }
    return level;
}

std::uint64_t dds_level_rgba_bytes(const DdsHeader& header, std::uint32_t level) {
    const auto [w, h] = dds_level_size(header, level);
    // An overflow is reported as the largest number, so a comparison with a size limit refuses it
    // without a special case.
    return mul(mul(mul(w, h), header.layers), 4).value_or(std::numeric_limits<std::uint64_t>::max());
}

Result<DdsPicture> decode_dds(std::string_view bytes) { return decode_dds_level(bytes, 0); }

Result<DdsPicture> decode_dds_level(std::string_view bytes, std::uint32_t level) {
    auto parsed = parse_header(bytes);
    if (!parsed) return fail(std::move(parsed.error()));
    const DdsHeader& h = parsed->header;
    if (!h.format) return fail_msg(parsed->unknown_text);
    // Has to come before dds_level_place, which shifts by the level number. Levels counted beyond
    // the 1 x 1 one are refused as well.
    if (level >= dds_stored_levels(h)) return fail_msg(fmt::format(dds_texts.no_level, level, h.mip_count));
    const auto [w, lh] = dds_level_size(h, level);
    const std::uint64_t total = dds_level_rgba_bytes(h, level);
    // Tested before the pixels are allocated, because a small file can describe a large output: 8
    // bytes of BC1 become 64 bytes of RGBA.
    if (total > kMaxDdsPictureBytes) {
        return fail_msg(fmt::format(dds_texts.too_large, sides_text(w, lh), h.layers, kMaxDdsPictureBytes >> 20));
    }
    auto place = dds_level_place(h, level, bytes.size());
    if (!place) return fail(std::move(place.error()));

    // The layers are stacked from top to bottom in one image, so a cube map with 256 x 256 faces
    // becomes 256 x 1536.
    DdsPicture picture{*h.format, {w, lh * h.layers, {}}};
    picture.image.pixels.resize(total);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + h.data_offset + place->offset;
    const std::size_t layer_rgba = std::size_t(w) * lh * 4;
    // The two sides step differently: the source by the whole mipmap chain of a layer, the
    // destination by the chosen level alone. With one layer the stride is 0 and is not needed.
    for (std::uint32_t layer = 0; layer < h.layers; ++layer) {
        decode_level(*h.format, data + layer * place->layer_stride, w, lh,
                     picture.image.pixels.data() + layer * layer_rgba);
    }
    // Done after decoding, so that decode_level can treat padded and real alpha alike. Byte 3 of
    // each four is the alpha.
    if (h.ignore_alpha) {
        for (std::size_t i = 3; i < picture.image.pixels.size(); i += 4) picture.image.pixels[i] = 255;
    }
    return picture;
}

}  // namespace vrn
