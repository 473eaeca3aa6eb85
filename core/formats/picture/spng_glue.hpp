#pragma once
// libspng glue shared by the picture and layer codecs. Included only by their .cpp files.

#include <spng.h>

#include <memory>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/formats/picture/image.hpp"

namespace vrn {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngPtr = std::unique_ptr<spng_ctx, SpngFree>;

inline std::unexpected<CoreError> spng_fail(int code) { return fail_msg(spng_strerror(code)); }

enum class PngCrc { Check, Ignore };

// A decoder over the PNG's bytes with its header read. Chunks are capped at the decoder's memory
// limit, so a crafted file cannot make it hoard memory.
inline Result<std::pair<SpngPtr, spng_ihdr>> open_png(std::string_view png, PngCrc crc) {
    SpngPtr ctx(spng_ctx_new(0));
    if (!ctx) return fail_msg(std::string(out_of_memory_text));
    if (crc == PngCrc::Ignore) spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    spng_set_chunk_limits(ctx.get(), kDecoderMemoryLimit, kDecoderMemoryLimit);
    if (int r = spng_set_png_buffer(ctx.get(), png.data(), png.size())) return spng_fail(r);
    spng_ihdr ihdr{};
    if (int r = spng_get_ihdr(ctx.get(), &ihdr)) return spng_fail(r);
    return std::pair{std::move(ctx), ihdr};
}

}  // namespace vrn
