// GRLE info layers: header, pixel stream, the whole-file decoder, and the two ways back out that
// the program takes with a layer it read (a GRLE file again, and the layer's PNG). Both must give
// back the same pixels. The converter's streamed paths (file to PNG, PNG to file) must agree with
// the whole-image ones, failures included.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/formats/grle.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

// Long runs cost a few bytes for 65535 pixels, so a small file may rightly hold a large layer;
// the fuzzer skips those (the smallest side is 256). A header that claims more pixels than its
// stream could ever make is kept: the reader must refuse it before it allocates.
constexpr std::uint64_t kMaxPixels = 512 * 512;

bool too_large_to_fuzz(const GrleHeader& h, std::size_t size) {
    const std::uint64_t count = std::uint64_t{h.width} * h.height;
    const std::uint64_t units = (size - kGrleHeaderSize) / h.bytes_per_pixel;
    const std::uint64_t most_a_unit = h.bytes_per_pixel == 1 ? 0xFF : 0xFFFF;
    return count > kMaxPixels && count <= units * most_a_unit;
}

void check_round_trips(std::string_view bytes, const GrleImage& image) {
    auto file = encode_grle(image);
    require(file.has_value(), "a decoded layer does not encode");
    auto again = decode_grle(*file);
    require(again.has_value() && again->pixels == image.pixels, "a layer does not survive GRLE encoding");

    auto png = grle_image_to_png(image);
    require(png.has_value(), "a decoded layer has no PNG form");
    auto grey = png_is_grey8(*png);
    require(grey.has_value() && *grey == (image.bytes_per_pixel == 1), "the PNG form has the wrong kind");
    auto back = grle_image_from_png(*png, image.bytes_per_pixel);
    require(back.has_value() && back->pixels == image.pixels, "a layer does not survive its PNG form");

    auto streamed = grle_file_to_png(bytes);
    require(streamed.has_value() && *streamed == *png, "the streamed PNG differs from the whole-image one");
    auto streamed_back = grle_file_from_png(*png, image.bytes_per_pixel);
    require(streamed_back.has_value() && *streamed_back == *file, "the streamed GRLE differs from the whole-image one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);

    // The stream reader on its own, without a header to get right first.
    std::array<std::uint16_t, 700> pixels{};
    (void)decode_grle_stream(bytes, static_cast<std::uint8_t>(1 + size % 2), pixels);

    auto header = parse_grle_header(bytes);
    if (!header || too_large_to_fuzz(*header, size)) return 0;
    auto image = decode_grle(bytes);
    if (!image) {
        auto streamed = grle_file_to_png(bytes);
        require(!streamed && streamed.error().message() == image.error().message(),
                "the streamed PNG path judges a damaged layer otherwise");
        return 0;
    }
    require(std::uint64_t{header->width} * header->height <= kMaxPixels, "a stream makes more pixels than it can");
    require(image->width == header->width && image->height == header->height, "the layer's size is not the header's");
    require(image->pixels.size() == std::uint64_t{image->width} * image->height, "the layer has the wrong pixel count");
    check_round_trips(bytes, *image);
    return 0;
}
