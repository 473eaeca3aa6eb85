/*
 * Measures a density map, re-lays it out in the target's type and state bits and measures it
 * again, handing on the new bytes and their statistics only when `types` is equal in both. The
 * first step that fails ends it.
 */
#include "core/layers/repack.hpp"

namespace vrn {

namespace {

RelayoutFn relayout_override = nullptr;

}  // namespace

void set_relayout_for_tests(RelayoutFn fn) { relayout_override = fn; }

Result<VerifiedRepack> verified_relayout(std::string_view bytes, Layout from, Layout to,
                                         std::string_view verification_text) {
    auto before = gdm_stats(bytes, from.type_bits);
    if (!before) return fail(std::move(before.error()));
    auto repacked = relayout_override
                        ? relayout_override(bytes, from.type_bits, from.state_bits, to.type_bits, to.state_bits)
                        : relayout_gdm(bytes, from.type_bits, from.state_bits, to.type_bits, to.state_bits);
    if (!repacked) return fail(std::move(repacked.error()));
    // Read with the target's type bits, as the new bytes are in that layout.
    auto after = gdm_stats(*repacked, to.type_bits);
    if (!after) return fail(std::move(after.error()));
    if (before->types != after->types) return fail_msg(std::string(verification_text));
    return VerifiedRepack{std::move(*repacked), std::move(*after)};
}

}  // namespace vrn
