#pragma once
// Renumbering the type indices of one density map after types left its list: the remap table
// from old index to new, the rewrite through the GDM codec, and the proof that every pixel went
// where the table sends it. Nothing here writes a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/gdm/gdm.hpp"

namespace vrn {

// New type index by old type index. Entry 0 stays 0; a 0 anywhere else clears that type's pixels
// (their state bits too).
using RemapTable = std::vector<std::uint32_t>;

// Entry i holds i, for every index the low `type_bits` channels can hold. No density map has
// more than 16 type channels the statistics can count, so a wider layer gets the 2^16 entries
// of the widest one (renumber_density_map refuses such a map before the table is read).
RemapTable identity_remap(std::uint8_t type_bits);

inline constexpr std::string_view renumber_verification_failed_text =
    "Verification failed while renumbering a density map. Nothing was written.";

struct RenumberedMap {
    std::string bytes;
    std::uint64_t cleared = 0;  // pixels whose type was cleared
};

// Reads the density map at `path`, rewrites it through `remap` and checks the pixel statistics
// after the rewrite against those the table predicts from the statistics before it. None when
// no type present on the map changes (the file needs no rewrite).
Result<std::optional<RenumberedMap>> renumber_density_map(const std::filesystem::path& path, std::uint8_t type_bits,
                                                          std::span<const std::uint32_t> remap);

// The same for bytes already in memory.
Result<std::optional<RenumberedMap>> renumber_density_bytes(std::string_view bytes, std::uint8_t type_bits,
                                                            std::span<const std::uint32_t> remap);

// Test seam: replaces the codec's renumbering inside renumber_density_bytes (null restores
// renumber_gdm_types), so a rewrite that does not add up can be shown to be caught.
using RenumberFn = Result<std::string> (*)(std::string_view, std::uint8_t, std::span<const std::uint32_t>);
void set_renumber_for_tests(RenumberFn fn);

}  // namespace vrn
