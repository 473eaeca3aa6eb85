#pragma once
// The verified re-pack every layer conversion shares: the density map re-laid out, its pixel
// statistics compared before and after, nothing handed on when they differ.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/map/map_layers.hpp"

namespace vrn {

// What a foliage re-pack says when the statistics before and after differ.
inline constexpr std::string_view repack_verification_failed_text =
    "Verification failed: pixel statistics changed during conversion. Nothing was written.";

// Re-packs and compares the statistics before and after; nothing is written. The shared core of
// the foliage re-packs (its verification text is `repack_verification_failed_text`).
struct VerifiedRepack {
    std::string bytes;
    GdmStats after;
};
Result<VerifiedRepack> verified_relayout(std::string_view bytes, Layout from, Layout to,
                                         std::string_view verification_text);

// Test seam: replaces the re-layout inside verified_relayout (null restores relayout_gdm).
using RelayoutFn = Result<std::string> (*)(std::string_view, std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t);
void set_relayout_for_tests(RelayoutFn fn);

}  // namespace vrn
