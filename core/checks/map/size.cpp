/*
 * Compares the width and height on the map XML's root element with the terrain's edge length, and
 * looks for the overview picture the same element names. Both public routes read the document with
 * read_xml_once and hand its root to compare_sizes, so the user's finding and the mismatch given
 * to the fix follow one rule. A document, width or terrain that cannot be read gives no size
 * result instead of an error. The picture check does not depend on the size check and still runs
 * when the sizes cannot be compared.
 */
#include "core/checks/map/size.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/map/refs.hpp"
#include "core/checks/modfilecase.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fixids.hpp"
#include "core/map/scene.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMapSizeArea = "Map";
constexpr std::string_view kMapXmlName = "map.xml";
// A difference of up to one metre is rounding, not a wrong size.
constexpr double kSizeTolerance = 1.0;

constexpr std::string_view kSizeDiffers =
    "map.xml says the map is {} x {} m, but the terrain is {} x {} m. The PDA map, hotspots and field positions do "
    "not line up with the ground. Set width and height to {}.";
constexpr std::string_view kNoOverview = "map.xml names no overview picture (imageFilename): the PDA map is blank.";
// The picture kind of the mod's settings that writes the overview picture.
constexpr std::string_view kOverviewPicture = "overview";
constexpr std::string_view kOverviewMissing = "The overview picture {} does not exist: the PDA map is blank.";

// The map XML's width and height next to the terrain's size, all in metres.
struct SizeComparison {
    double width = 0;
    double height = 0;
    double terrain = 0;
    bool differs() const {
        // One side out of range is enough, and exactly one metre still agrees: against a terrain
        // of 2048, a width of 2049 passes and 2049.5 differs.
        return std::abs(width - terrain) > kSizeTolerance || std::abs(height - terrain) > kSizeTolerance;
    }
};

// A trimmed decimal number ("+" allowed in front); none when it is not a finite number.
std::optional<double> decimal_attribute(const XmlNode& element, std::string_view name) {
    const auto value = read_game_decimal(element.attribute(name).value_or(""));
    // An infinite size would differ from every terrain and NaN from none, so neither may reach
    // differs().
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// The sizes when both the map XML's width and a terrain above 0 can be told; the height is the
// width when it cannot be read.
std::optional<SizeComparison> compare_sizes(const XmlNode& root, const fs::path& map_i3d) {
    const auto width = decimal_attribute(root, "width");
    if (!width) return std::nullopt;
    const auto terrain = map_terrain_size(map_i3d);
    // The negated comparison refuses NaN along with zero and negative sizes; a plain test for "at
    // most 0" would let NaN through.
    if (!terrain || !(*terrain > 0)) return std::nullopt;
    return SizeComparison{*width, decimal_attribute(root, "height").value_or(*width), *terrain};
}

void check_size(const MapFiles& files, const XmlNode& root, const std::string& file,
                std::vector<MapCheckFinding>& findings) {
    const auto sizes = compare_sizes(root, files.map_i3d);
    if (!sizes || !sizes->differs()) return;
    // The terrain is treated as square, so one number fills both its sides and the advice that
    // ends the message.
    const std::string terrain = size_words_text(sizes->terrain);
    findings.push_back({"warning", std::string(kMapSizeArea),
                        fmt::format(kSizeDiffers, size_words_text(sizes->width), size_words_text(sizes->height),
                                    terrain, terrain, terrain),
                        file, std::string(kFixMapSize)});
    findings.back().offset = root.start();
}

void check_overview_picture(const MapFiles& files, const XmlNode& root, const std::string& file,
                            std::vector<MapCheckFinding>& findings) {
    const std::string_view image = trim_white_space(root.attribute("imageFilename").value_or(""));
    if (image.empty()) {
        findings.push_back({"warning", std::string(kMapSizeArea), std::string(kNoOverview), file, std::nullopt});
        findings.back().offset = root.start();
        findings.back().picture = std::string(kOverviewPicture);
        return;
    }
    const ResolvedFile resolved = resolve_map_file(files, {}, "", image);
    // A name that resolves to no path is left alone: only a path that can be looked up is reported
    // as missing.
    if (!resolved.path || file_or_dds_exists(*resolved.path)) return;
    // The mod folder is listed only inside the call below, so a map whose picture exists never
    // pays for it.
    ModFileCase case_files{files.mod_dir, std::nullopt};
    auto message = other_case_picture_text_at(case_files, *resolved.path, image);
    // A file found under another letter case is still an error, but the message names that file in
    // place of calling it missing.
    findings.push_back({"error", std::string(kMapSizeArea),
                        message ? std::move(*message) : fmt::format(kOverviewMissing, image), file, std::nullopt});
    findings.back().offset = root.start();
    findings.back().picture = std::string(kOverviewPicture);
}

}  // namespace

std::string size_number_text(double metres) { return fmt::format("{}", metres); }

std::string size_words_text(double metres) {
    // The bounds keep the cast defined and exact; a negative or huge number, a fraction or NaN
    // goes on to size_number_text. So 2048 becomes "2,048" and 2047.5 stays "2047.5".
    if (metres >= 0 && metres < 1e15 && std::floor(metres) == metres)
        return grouped(static_cast<std::uint64_t>(metres));
    return size_number_text(metres);
}

std::optional<MapSizeMismatch> map_size_mismatch(const MapFiles& files) {
    const auto doc = read_xml_once(files.map_xml, kMapXmlName);
    if (!doc) return std::nullopt;
    const auto sizes = compare_sizes((*doc)->root(), files.map_i3d);
    if (!sizes || !sizes->differs()) return std::nullopt;
    return MapSizeMismatch{fmt::format("{} x {} m", size_words_text(sizes->width), size_words_text(sizes->height)),
                           sizes->terrain};
}

void check_map_xml_size(const MapFiles& files, std::vector<MapCheckFinding>& findings) {
    const auto doc = read_xml_once(files.map_xml, kMapXmlName);
    if (!doc) return;
    const std::string file = rel_path(files.mod_dir, files.map_xml);
    check_size(files, (*doc)->root(), file, findings);
    check_overview_picture(files, (*doc)->root(), file, findings);
}

}  // namespace vrn
