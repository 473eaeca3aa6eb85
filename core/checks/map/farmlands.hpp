#pragma once
// The farmlands of a map against its farmland layer: the map check's findings of the area
// "Farmlands", and what the "farmlands" fix (core/fixes/map/farmlands) would change: an entry in
// farmlands.xml for every id the layer uses and the file lacks, and out the entries the layer does
// not use or that define an id a second time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/checks/finding.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

inline constexpr std::string_view kNotInLayerReason = "not in the farmland layer";
inline constexpr std::string_view kDefinedTwiceReason = "defined twice";

struct FarmlandRemoval {
    std::size_t index = 0;  // among the farmland entries that carry a valid id, from 0
    std::uint32_t id = 0;
    std::string reason;  // kNotInLayerReason or kDefinedTwiceReason
    bool operator==(const FarmlandRemoval&) const = default;
};

struct FarmlandsFix {
    std::filesystem::path path;           // farmlands.xml
    std::string file;                     // its map-relative path, for messages
    std::vector<std::uint32_t> add;       // ascending, each once
    std::vector<FarmlandRemoval> remove;  // in the order of the entries
    bool operator==(const FarmlandsFix&) const = default;
};

struct FarmlandsCheck {
    std::vector<MapCheckFinding> findings;
    std::optional<FarmlandsFix> fix;  // absent when there is nothing the fix may change
};

// Reads map.xml, farmlands.xml and the farmland layer (through the GRLE converter, writing into
// `scratch`) and compares them. Never fails: a problem of reading becomes a finding.
FarmlandsCheck check_farmlands(const MapFiles& files, const std::filesystem::path& converter,
                               const std::filesystem::path& scratch);

// The fix data of check_farmlands alone.
std::optional<FarmlandsFix> plan_farmlands_fix(const MapFiles& files, const std::filesystem::path& converter,
                                               const std::filesystem::path& scratch);

}  // namespace vrn
