/*
 * Lays the fields of the map i3d on the farmland layer for two kinds of caller.
 * check_fields_against_farmlands reads the layer itself and returns flat findings;
 * field_farmland_report takes a layer already read and returns the fields with their problems
 * attached. Both need the parsed i3d, the terrain size and a raster before they hand over to
 * check_fields_on_farmlands. A lacking size or raster ends the first early, with the findings made
 * so far, while the second still lists the fields it read.
 */
#include "core/checks/field/check.hpp"

#include <charconv>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/formats/readonce.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/farmland.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

struct ParsedI3d {
    SharedXml doc;
    std::string file;  // relative to the map folder
};

std::optional<ParsedI3d> parse_map_i3d(const MapFiles& files) {
    auto doc = read_xml_once(files.map_i3d, "map i3d");
    if (!doc) return std::nullopt;
    return ParsedI3d{std::move(*doc), rel_path(files.mod_dir, files.map_i3d)};
}

// The value as the nearest 32-bit float, held so that it is written as that float's shortest text.
double as_float_value(double value) {
    // For 0.1 the float widens to 0.10000000149011612; writing it as "0.1" and reading that back
    // gives the double 0.1, which the JSON output then prints as short.
    const auto narrowed = static_cast<float>(value);
    // Large enough for the shortest text of any float, so the result's error code is not looked
    // at.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, narrowed);
    double widened = narrowed;
    std::from_chars(buffer, written.ptr, widened);
    return widened;
}

nlohmann::ordered_json point_json(FieldPoint point) {
    return nlohmann::ordered_json::array({as_float_value(point.x), as_float_value(point.z)});
}

// The farmland layer used by the usage read, ready to lay fields on; none when it cannot be used.
std::optional<FarmlandUsage> usable_farmland_usage(const MapFiles& files, const fs::path& converter,
                                                   const fs::path& scratch_dir) {
    auto usage = read_farmland_usage(files, converter, scratch_dir);
    // The result wraps an optional, so both layers are tested before the double dereference.
    if (!usage || !*usage) return std::nullopt;
    FarmlandUsage& found = **usage;
    // check_fields_against_farmlands dereferences picture without a test and relies on this line.
    if (!found.counts || found.note || !found.layer || !found.picture) return std::nullopt;
    return std::move(found);
}

// The farmland id of every pixel: the low byte of the id the layer's picture holds, as the red
// value of the converter's picture gives it.
std::optional<FarmlandRaster> farmland_raster_of(const FarmlandPicture& picture, double terrain_size,
                                                 std::span<const std::uint32_t> defined_ids) {
    if (picture.width == 0 || picture.height == 0) return std::nullopt;
    std::vector<std::uint8_t> ids(picture.ids.size());
    // An id of 300 becomes 44, since just its low eight bits are kept.
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint8_t>(picture.ids[i] & 0xFF);
    auto raster = build_farmland_raster(picture.width, picture.height, std::move(ids), terrain_size, defined_ids);
    if (!raster) return std::nullopt;
    return std::move(*raster);
}

}  // namespace

// The JSON library finds this by argument-dependent lookup, also for each entry of the list in a
// FieldReport. Keys appear in the output in the order they are set here.
void to_json(nlohmann::ordered_json& json, const FieldReportEntry& entry) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    for (const FieldPoint& point : entry.points) points.push_back(point_json(point));
    json = nlohmann::ordered_json::object();
    json["number"] = entry.number;
    json["name"] = entry.name;
    json["points"] = std::move(points);
    json["centre"] = point_json(entry.centre);
    json["problems"] = entry.problems;
}

void to_json(nlohmann::ordered_json& json, const FieldReport& report) {
    json = nlohmann::ordered_json::object();
    json["list"] = report.list;
    json["notes"] = report.notes;
}

void append_field_findings(std::vector<MapCheckFinding>& findings, const std::vector<FieldFinding>& results) {
    for (const FieldFinding& result : results) findings.push_back(result.finding);
}

// The number is the sole link between a finding and its field; the order of results is kept.
std::vector<std::string> field_problem_texts(const std::vector<FieldFinding>& results, std::uint64_t number) {
    std::vector<std::string> texts;
    for (const FieldFinding& result : results) {
        if (result.number == number) texts.push_back(result.finding.text);
    }
    return texts;
}

std::vector<FieldReportEntry> field_report_entries(std::span<const MapField> fields,
                                                   const std::vector<FieldFinding>& results) {
    std::vector<FieldReportEntry> entries;
    entries.reserve(fields.size());
    for (const MapField& field : fields) {
        entries.push_back(
            {field.number, field.name, field.points, field.centre, field_problem_texts(results, field.number)});
    }
    return entries;
}

std::vector<MapCheckFinding> check_fields_against_farmlands(const MapFiles& files, const fs::path& converter,
                                                            const fs::path& scratch_dir) {
    const auto i3d = parse_map_i3d(files);
    if (!i3d) return {};
    std::vector<MapCheckFinding> findings;
    const std::vector<MapField> fields = read_map_fields(*i3d->doc, i3d->file, findings);
    // From here on each early return keeps the findings that reading the fields produced.
    if (fields.empty()) return findings;

    const auto usage = usable_farmland_usage(files, converter, scratch_dir);
    if (!usage) return findings;
    const auto terrain_size = terrain_size_from_height_map(files, *i3d->doc);
    if (!terrain_size) return findings;
    // The picture the usage read (and the reader keeps): the layer is not read or converted again.
    const auto raster = farmland_raster_of(*usage->picture, *terrain_size, usage->ids);
    if (!raster) return findings;

    std::vector<FieldFinding> results;
    check_fields_on_farmlands(fields, *raster, i3d->file, results);
    append_field_findings(findings, results);
    return findings;
}

FieldReport field_farmland_report(const MapFiles& files, const std::optional<FarmlandLayerView>& layer,
                                  std::span<const std::uint32_t> defined_ids) {
    const auto i3d = parse_map_i3d(files);
    // An unreadable i3d gives an empty report, without a note.
    if (!i3d) return {};
    std::vector<MapCheckFinding> findings;
    const std::vector<MapField> fields = read_map_fields(*i3d->doc, i3d->file, findings);
    FieldReport report;
    // The reader's findings have no entry of their own here, so just their texts survive, as
    // notes.
    for (MapCheckFinding& finding : findings) report.notes.push_back(std::move(finding.text));

    const auto terrain_size = terrain_size_from_height_map(files, *i3d->doc);
    std::vector<FieldFinding> results;
    if (!fields.empty()) {
        std::optional<FarmlandRaster> raster;
        // The view does not own its pixels, so they are copied into the vector the raster keeps. A
        // failed build leaves raster empty and ends in the layer note below.
        if (layer && terrain_size) {
            auto built = build_farmland_raster(layer->width, layer->height,
                                               std::vector<std::uint8_t>(layer->pixels.begin(), layer->pixels.end()),
                                               *terrain_size, defined_ids);
            if (built) raster = std::move(*built);
        }
        // The size is tested before the layer: if both are lacking, just the terrain note is
        // added.
        if (raster) {
            check_fields_on_farmlands(fields, *raster, i3d->file, results);
        } else if (!terrain_size) {
            report.notes.emplace_back(kNoTerrainSizeNote);
        } else {
            report.notes.emplace_back(kNoFarmlandLayerNote);
        }
    }
    // Fields are listed even when they could not be checked; their problems are then empty, and
    // the notes say why.
    report.list = field_report_entries(fields, results);
    return report;
}

}  // namespace vrn
