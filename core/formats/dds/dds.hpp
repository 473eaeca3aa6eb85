#pragma once
// Reader of DDS texture containers: the header (with the DX10 extension), the pixel format, and
// one mipmap level of every layer (the first unless a smaller one is asked for) decoded to 8-bit
// RGBA.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/formats/picture/image.hpp"

namespace vrn {

// The pixel formats this reader decodes, in their fixed order.
enum class DdsFormat : std::uint8_t {
    R8Unorm,
    R8Snorm,
    Rg8Unorm,
    Rg8Snorm,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Rgba16Float,
    Rgba32Float,
    Bgr8Unorm,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    Bgra4Unorm,
    BC1RgbaUnorm,
    BC1RgbaUnormSrgb,
    BC2RgbaUnorm,
    BC2RgbaUnormSrgb,
    BC3RgbaUnorm,
    BC3RgbaUnormSrgb,
    BC4RUnorm,
    BC4RSnorm,
    BC5RgUnorm,
    BC5RgSnorm,
    BC6hRgbUfloat,
    BC6hRgbSfloat,
    BC7RgbaUnorm,
    BC7RgbaUnormSrgb,
    Rgba8Snorm,
    R16Unorm,
    R16Snorm,
    Rg16Unorm,
    Rg16Snorm,
    Rgba16Unorm,
    Rgba16Snorm,
    R16Float,
    Rg16Float,
    R32Float,
    Rg32Float,
    Rgb32Float,
    Bgr5A1Unorm,
};
inline constexpr std::size_t kDdsFormatCount = static_cast<std::size_t>(DdsFormat::Bgr5A1Unorm) + 1;

// The format's name as users see it ("BC1RgbaUnorm").
std::string_view dds_format_name(DdsFormat format);
// True for the block-compressed formats (BC1 to BC7).
bool dds_format_is_block(DdsFormat format);

// The label used in texts about DDS files: "DXT1", "DXT3", "DXT5", "BC4", "BC5", "BC6H", "BC7" for
// the block formats, the name followed by " (uncompressed)" for the others.
std::string dds_format_fourcc(DdsFormat format);

// A four-character code as text, lowest byte first (file order), when all four bytes are ASCII
// letters or digits; none otherwise. Names a pixel format this reader does not know.
std::optional<std::string> fourcc_text(std::optional<std::uint32_t> code);

// The largest picture decode_dds builds: 1 GiB of RGBA (for example 16384 x 16384, or a cube map
// of six 8192 x 8192 faces with room to spare). Larger textures are refused before any allocation.
inline constexpr std::uint64_t kMaxDdsPictureBytes = std::uint64_t{1} << 30;

// What the header says, checked against the file's length.
struct DdsHeader {
    std::uint32_t width = 0;  // of one layer, first mipmap level
    std::uint32_t height = 0;
    std::uint32_t layers = 1;  // cube faces and array slices
    std::uint32_t mip_count = 1;
    std::optional<DdsFormat> format;           // none: a pixel format this reader does not know
    std::optional<std::uint32_t> fourcc;       // the pixel format's FourCC when it has one ("DX10" too)
    std::optional<std::uint32_t> dxgi_format;  // present with the DX10 extension
    bool ignore_alpha = false;                 // an X8/X4/X1 layout: the unused bits are not alpha
    std::size_t data_offset = 0;
};

// Reads and checks the header. A file whose pixel format is unknown still reads (format empty), so
// callers can name it by its FourCC; a volume texture, a bad header or a file too short for the
// first mipmap level of every layer fails. Errors are Msg with the reader's text alone.
Result<DdsHeader> read_dds_header(std::string_view bytes);

struct DdsPicture {
    DdsFormat format{};
    // The layers one under the other, the first at the top: width x (height * layers).
    Rgba8Image image;
};

// Decodes the first mipmap level of every layer. Fails for everything read_dds_header refuses,
// for an unknown pixel format and for a picture above kMaxDdsPictureBytes.
Result<DdsPicture> decode_dds(std::string_view bytes);

// One layer's size at a mipmap level: the first level's sides halved per level, at least 1.
std::pair<std::uint32_t, std::uint32_t> dds_level_size(const DdsHeader& header, std::uint32_t level);

// The smallest stored level whose layer is at least need_width x need_height; level 0 when no
// smaller one is. Levels past the 1 x 1 one, which some writers count, are never chosen.
std::uint32_t dds_level_covering(const DdsHeader& header, std::uint32_t need_width, std::uint32_t need_height);

// The RGBA bytes that decoding a level of every layer makes.
std::uint64_t dds_level_rgba_bytes(const DdsHeader& header, std::uint32_t level);

// Decodes one mipmap level of every layer, reading only that level's bytes. Fails as decode_dds
// does, for a level the header does not count, and for a file that stops before that level of
// every layer.
Result<DdsPicture> decode_dds_level(std::string_view bytes, std::uint32_t level);

}  // namespace vrn
