#pragma once
// Soil maps in memory: one soil type 0 to 3 a pixel, generated from a seed, taken from a picture,
// read from a GRLE through the converter, resized; and setting a map's soil map from one of five
// sources.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/world/pf/edit.hpp"

namespace vrn {

struct Backup;
struct MapFiles;

inline constexpr std::array<std::string_view, 4> kSoilTypeNames = {"Loamy Sand", "Sandy Loam", "Loam", "Silty Clay"};

struct SoilGrid {
    std::uint32_t size = 0;
    std::vector<std::uint8_t> pixels;  // size * size, row by row from the top
    std::vector<std::string> notes;
};

Status check_soil_map_size(std::uint32_t size);

// SplitMix64's finaliser, and a double in [0, 1) from its top 53 bits.
std::uint64_t soil_mix(std::uint64_t z);
double soil_unit(std::uint64_t z);
// The soil types from the lowest noise values to the highest for a seed.
std::array<std::uint8_t, 4> soil_type_order(std::uint64_t seed);

Result<SoilGrid> generate_soil_map(std::uint32_t size, std::uint64_t seed, std::uint32_t patch,
                                   const std::array<double, 4>& shares);
Result<SoilGrid> soil_from_picture(std::string_view bytes);
Result<SoilGrid> read_grle_soil_map(const std::filesystem::path& converter, const std::filesystem::path& grle,
                                    const std::filesystem::path& scratch);
Result<SoilGrid> resize_soil_grid(SoilGrid grid, std::optional<std::uint32_t> size);
std::string soil_share_text(const std::vector<std::uint8_t>& pixels);

// ---- setting a map's soil map ----

struct SoilUniform {
    std::uint8_t soil = 0;
    std::uint32_t size = 0;
};
struct SoilRandom {
    std::uint32_t size = 0;
    std::uint64_t seed = 0;
    std::uint32_t patch = 0;
    std::array<double, 4> shares{};
};
struct SoilFromFile {
    std::string path;
    std::optional<std::uint32_t> size;
};
struct SoilFromMod {
    std::string name;
    std::optional<std::uint32_t> size;
};
struct SoilExisting {
    std::string path;
};
using SoilSource = std::variant<SoilUniform, SoilRandom, SoilFromFile, SoilFromMod, SoilExisting>;

struct SoilRequest {
    SoilSource source;
    bool link_i3d = false;
};

Status decode_json(const nlohmann::ordered_json& json, SoilRequest& out);

// The map XML text with <precisionFarming>/<soilMap> naming the path.
Result<std::string> set_map_xml_soil_map(std::string_view text, std::string_view path);

Result<PfReport> set_soil_map(const MapFiles& files, Backup& backup, const std::filesystem::path& converter,
                              const std::filesystem::path& scratch,
                              const std::vector<std::filesystem::path>& mods_folders, const SoilRequest& request);

}  // namespace vrn
