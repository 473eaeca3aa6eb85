#pragma once
// The map's tree limit: treeTypes#maxNumTrees in the map XML, which the game reads as 8,000 when
// unset and takes only up to 30,000 by itself; above that a small script of the map, listed in
// the mod descriptor, lets the game take the map XML's value.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"
#include "core/store/backup.hpp"

namespace vrn {

inline constexpr std::uint32_t default_tree_limit = 8000;
inline constexpr std::uint32_t game_tree_cap = 30000;
inline constexpr std::uint32_t max_tree_limit = 1000000;
inline constexpr std::string_view tree_script_file = "scripts/vrnTreeLimit.lua";

// The script, byte for byte.
std::string_view tree_limit_script();

struct TreeLimitInfo {
    std::uint32_t current = default_tree_limit;
    std::uint32_t effective = default_tree_limit;
    bool script = false;
};

struct TreeLimitResult {
    std::uint32_t value = 0;
    bool script_added = false;
};

// Whether the mod descriptor lists the script under extraSourceFiles and the script is there.
bool tree_script_registered(const std::filesystem::path& mod_dir);
Result<TreeLimitInfo> read_tree_limit(const std::filesystem::path& mod_dir, const std::filesystem::path& map_xml);
// Writes the limit (1 to 1,000,000) into the map XML and, above 30,000, the script and its listing;
// every file is recorded in the backup before it is written.
Result<TreeLimitResult> set_tree_limit(const std::filesystem::path& mod_dir, const std::filesystem::path& map_xml,
                                       Backup& backup, std::uint32_t value);

}  // namespace vrn
