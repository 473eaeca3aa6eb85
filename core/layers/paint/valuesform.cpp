/*
 * Decodes the head of a binary values form byte by byte and hands out the values after it as a
 * typed view into the caller's own buffer. Such a view holds good only while that buffer lives
 * unchanged.
 */
#include "core/layers/paint/valuesform.hpp"

#include <bit>
#include <cassert>
#include <span>

namespace vrn {

ValuesFormHead read_values_form_head(std::string_view form) {
    assert(form.size() >= kValuesFormHead);
    const auto* in = reinterpret_cast<const unsigned char*>(form.data());
    return {get_u32(in), get_u32(in + 4), get_u32(in + 8)};
}

LayerValueSpan values_form_values(std::string_view form) {
    // The form is little-endian, as this program's hosts are: its values are read in place.
    static_assert(std::endian::native == std::endian::little);
    const ValuesFormHead head = read_values_form_head(form);
    const char* at = form.data() + kValuesFormHead;
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    const std::size_t n = std::size_t{head.width} * head.height;
    assert(form.size() - kValuesFormHead == n * head.bytes_per_value);
    switch (head.bytes_per_value) {
        case 1: return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(at), n);
        case 2: return std::span<const std::uint16_t>(reinterpret_cast<const std::uint16_t*>(at), n);
        default: return std::span<const std::uint32_t>(reinterpret_cast<const std::uint32_t*>(at), n);
    }
}

}  // namespace vrn
