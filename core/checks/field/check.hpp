#pragma once
// The field check of the map check and the field report of the farms view: the fields of the map
// i3d laid on the farmland layer, as findings or as a list of fields with their problems.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/checks/field/farmland.hpp"
#include "core/checks/field/fields.hpp"
#include "core/checks/finding.hpp"

namespace vrn {

struct MapFiles;  // core/store/mapfiles.hpp

inline constexpr std::string_view kNoTerrainSizeNote =
    "The terrain's size could not be read from its height map, so the fields are not checked against the "
    "farmlands.";
inline constexpr std::string_view kNoFarmlandLayerNote =
    "The farmland layer could not be read, so the fields are not checked against the farmlands.";

// The farmland layer as the farms view already read it: one id byte a pixel, row-major.
struct FarmlandLayerView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> pixels;
};

struct FieldReportEntry {
    std::uint64_t number = 0;
    std::string name;
    std::vector<FieldPoint> points;
    FieldPoint centre;
    std::vector<std::string> problems;  // the field's findings, in the order they were made
};

struct FieldReport {
    std::vector<FieldReportEntry> list;
    std::vector<std::string> notes;
};

// Keys "number", "name", "points", "centre", "problems"; coordinates as 32-bit floats.
void to_json(nlohmann::ordered_json& json, const FieldReportEntry& entry);
// Keys "list" and "notes".
void to_json(nlohmann::ordered_json& json, const FieldReport& report);

// The map check's field findings: the fields the game skips, then each field's farmland problems.
// Whatever cannot be read shortens the list; never fails.
std::vector<MapCheckFinding> check_fields_against_farmlands(const MapFiles& files,
                                                            const std::filesystem::path& converter,
                                                            const std::filesystem::path& scratch_dir);

// Every field of the map with its problems, and notes on what kept the fields from being checked.
FieldReport field_farmland_report(const MapFiles& files, const std::optional<FarmlandLayerView>& layer,
                                  std::span<const std::uint32_t> defined_ids);

void append_field_findings(std::vector<MapCheckFinding>& findings, const std::vector<FieldFinding>& results);
std::vector<FieldReportEntry> field_report_entries(std::span<const MapField> fields,
                                                   const std::vector<FieldFinding>& results);
std::vector<std::string> field_problem_texts(const std::vector<FieldFinding>& results, std::uint64_t number);

}  // namespace vrn
