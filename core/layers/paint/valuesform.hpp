#pragma once
// The binary values form as this program writes and reads it: width, height and bytes per value
// as little-endian u32, then every value's low bytes. The painter opens a layer in it, and the
// layer pictures read a layer's values where the form holds them.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/layers/layerio.hpp"
#include "core/layers/layerread.hpp"
#include "core/layers/sharedform.hpp"

namespace vrn {

inline void put_u32(char* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t get_u32(const unsigned char* in) {
    return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
}

// The form's head, before its values; its length keeps every width of value aligned.
inline constexpr std::size_t kValuesFormHead = 12;

struct ValuesFormHead {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_value = 0;
};

// The head of a form of at least kValuesFormHead bytes.
ValuesFormHead read_values_form_head(std::string_view form);

// The values of a form that holds as many as its head says, read where the form holds them, in
// their own width (never widened or copied).
LayerValueSpan values_form_values(std::string_view form);

// The narrow values form of the layer, decoded once for every request of the same state of its
// file that comes while another holds it. Without a form (a layer that is not narrow, a file that
// changed while it was read, or could not be asked about) the file's bytes are left in `file`
// when they could be read, for the request's own path.
SharedLayerForms::Use shared_narrow_form(LayerFile& file, SharedLayerForms::Role role);

}  // namespace vrn
