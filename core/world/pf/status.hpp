#pragma once
// What a map has of precision farming, beside what the Precision Farming mod offers, for the
// precision-farming page; and taking it out of the map again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/world/pf/config.hpp"
#include "core/world/pf/edit.hpp"

namespace vrn {

struct Backup;
struct MapFiles;

struct SoilMapState {
    std::string filename;
    std::string path;
    bool exists = false;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::uint64_t size = 0;
};

struct SoilLayerState {
    std::string file_ref;
    std::optional<std::uint32_t> num_channels;
    bool matches = false;
};

struct SoilFile {
    std::string path;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t size = 0;
};

struct PfModInfo {
    std::string path;
    std::string version;
    std::vector<std::string> soil_maps;
};

struct PfStatus {
    std::string map_xml;
    bool enabled = false;
    std::optional<SoilMapState> soil;
    std::optional<SoilLayerState> layer;
    std::vector<SoilFile> soil_files;
    std::string soil_dest;
    Config config;
    std::optional<PfModInfo> pf;
    Config defaults;
    std::vector<std::string> crops;
    std::vector<std::string> fertilizers;
    std::vector<std::string> soil_types;
    std::uint32_t map_size = 2048;
    std::vector<std::string> notes;
};

void to_json(nlohmann::ordered_json& json, const PfStatus& status);

// Element names that do not belong directly below <precisionFarming>.
bool is_pf_child_misplaced(std::string_view name);
// A soil map of the mod worth listing (no "noise", no subfolder).
bool is_mod_soil_map_name(std::string_view name);
// A soil map file found in the mod folder, when its head is a GRLE's.
std::optional<SoilFile> soil_file_entry(const MapFiles& files, const std::filesystem::path& file, std::uint64_t size);

Result<PfStatus> read_pf_status(const MapFiles& files, const std::vector<std::filesystem::path>& mods_folders);

struct RemoveRequest {
    bool soil_files = false;
    bool i3d_layer = false;
    bool th_config = false;
};
Status decode_json(const nlohmann::ordered_json& json, RemoveRequest& out);

Result<PfReport> remove_pf(const MapFiles& files, Backup& backup, const RemoveRequest& request);

}  // namespace vrn
