/*
 * Judges fields against a raster that holds one farmland id per pixel. build_farmland_raster
 * prepares it with its table of defined ids, and terrain_size_from_height_map gives the metres
 * that tie pixels to the world. For each field a FieldChecker first looks at the id under the
 * centre and then counts the pixels under the polygon by id. The fields share one table of claimed
 * farmlands, so their order decides which one holds a farmland and which is told it is taken.
 */
#include "core/checks/field/farmland.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <unordered_map>
#include <utility>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/terrainsize.hpp"
#include "core/map/scene.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutside =
    "{}: its centre at {} is outside the map, so it is on no farmland (\"Failed to find farmland in center of "
    "field\"). Move the field's polygon onto the map.";
constexpr std::string_view kOnNoFarmland =
    "{}: its centre at {} is on no farmland (\"Failed to find farmland in center of field\"), so the field belongs "
    "to no farmland. Paint a farmland under the field on the Data layers tab, or move the field's polygon.";
constexpr std::string_view kUndefinedFarmland =
    "{}: its centre at {} is on farmland {}, which the game does not have (farmlands.xml does not define it), so "
    "the game says \"Failed to find farmland in center of field\". Add farmland {} to farmlands.xml, or paint "
    "another farmland under the field on the Data layers tab.";
constexpr std::string_view kTakenFarmland =
    "{}: its centre at {} is on farmland {}, which field {} (\"{}\") already has (\"There already exists field\"). "
    "A farmland holds one field: paint field {}'s own farmland under it on the Data layers tab, or join the two "
    "fields.";
// Filled in order by report_other_farmlands; for three pixels of farmland 7 the middle reads "3
// pixels of its polygon are on farmland 7".
constexpr std::string_view kTouchesFarmland =
    "{} is on farmland {}, but {} pixel{} of its polygon {} on {}, around {} (\"touches farmland {}\"). Paint "
    "farmland {} under the whole field on the Data layers tab, or move the field's polygon off {}.";

constexpr std::string_view kGameDataPrefix = "$data/";

double units_per_pixel(const XmlNode& group) {
    const auto attr = group.attribute("unitsPerPixel");
    // A missing, unreadable or infinite value counts as 1, so the terrain size can still be worked
    // out.
    if (!attr) return 1.0;
    const auto value = read_game_decimal(*attr);
    return value && std::isfinite(*value) ? *value : 1.0;
}

std::optional<fs::path> height_map_path(const MapFiles& files, std::string_view filename) {
    std::string slashed(filename);
    std::ranges::replace(slashed, '\\', '/');
    if (slashed.starts_with(kGameDataPrefix)) {
        if (!files.game_dir) return std::nullopt;
        // For "$data/maps/a.png" this looks up maps/a.png in the data folder of the game; other
        // names are taken from the folder of the i3d.
        return path_as_found(*files.game_dir / "data", std::string_view(slashed).substr(kGameDataPrefix.size()));
    }
    const fs::path folder = files.map_i3d.parent_path();
    if (folder.empty()) return std::nullopt;
    return path_as_found(folder, slashed);
}

XmlNode file_with_id(const XmlDocument& doc, std::string_view file_id) {
    for (const XmlNode& element : elements_in_order(doc)) {
        // Ids are compared as text. With no match the caller gets an empty node, which tests
        // false.
        if (element.name() == "File" && element.attribute("fileId") == file_id) return element;
    }
    return {};
}

// Pixel units of a world position (the terrain is centred on the origin).
FieldPoint to_pixels(FieldPoint world, const FarmlandRaster& raster) {
    const double s = raster.terrain_size;
    // On a 2048 m terrain with 1024 pixels a side, world -1024 gives 0, world 0 gives 512 and
    // world 1024 gives 1024, one past the last pixel.
    return {(world.x + s / 2) * raster.width / s, (world.z + s / 2) * raster.height / s};
}

FieldPoint to_world(FieldPoint pixel, const FarmlandRaster& raster) {
    const double s = raster.terrain_size;
    return {pixel.x * s / raster.width - s / 2, pixel.z * s / raster.height - s / 2};
}

// A whole-number position in [low, high], NaN as low.
std::int64_t clamped_index(double value, std::int64_t low, std::int64_t high) {
    // The negated test catches NaN. Both limits are tested before the cast, as casting a double
    // that the integer type cannot hold is undefined.
    if (!(value >= static_cast<double>(low))) return low;
    if (value >= static_cast<double>(high)) return high;
    return static_cast<std::int64_t>(value);
}

std::int64_t rounded_metres(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    // The literal rounds to 2^63, one more than the type can hold, hence >= here; -2^63 fits,
    // hence < below.
    if (r >= 9.223372036854775807e18) return std::numeric_limits<std::int64_t>::max();
    if (r < -9.223372036854775807e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::string field_label(const MapField& field) { return fmt::format("Field {} (\"{}\")", field.number, field.name); }

std::string farmland_text(std::size_t id) {
    return id == 0 ? std::string("no farmland") : fmt::format("farmland {}", id);
}

// The pixels of one id under a polygon: dividing the sums by count gives their mean column and
// row, which the message uses as a place.
struct Coverage {
    std::uint64_t count = 0;
    std::uint64_t column_sum = 0;
    std::uint64_t row_sum = 0;
};
using CoverageTable = std::array<Coverage, 256>;

void sorted_row_crossings(std::span<const FieldPoint> ring, double yc, std::vector<double>& crossings) {
    crossings.clear();
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const FieldPoint a = ring[i];
        const FieldPoint b = ring[j];
        // An edge counts when its ends lie on different sides of the row line, so horizontal
        // edges, which would divide by zero, drop out.
        if ((yc < a.z) != (yc < b.z)) crossings.push_back((b.x - a.x) * (yc - a.z) / (b.z - a.z) + a.x);
    }
    // Few crossings a row: insertion sort in the total order of doubles.
    for (std::size_t i = 1; i < crossings.size(); ++i) {
        for (std::size_t k = i; k > 0 && std::strong_order(crossings[k], crossings[k - 1]) < 0; --k) {
            std::swap(crossings[k], crossings[k - 1]);
        }
    }
}

// Counts the layer pixels whose centre lies inside the polygon (given in pixel units), by id.
CoverageTable polygon_coverage(std::span<const FieldPoint> ring, const FarmlandRaster& raster) {
    CoverageTable table{};
    if (ring.empty()) return table;
    double min_z = std::numeric_limits<double>::infinity();
    double max_z = -std::numeric_limits<double>::infinity();
    for (const FieldPoint& p : ring) min_z = std::min(min_z, p.z), max_z = std::max(max_z, p.z);
    const auto width = static_cast<std::int64_t>(raster.width);
    const auto height = static_cast<std::int64_t>(raster.height);
    // A row counts when its centre, row + 0.5, lies within the polygon's height: min_z 2.3 starts
    // at row 2 and max_z 5.4 ends at row 4. The limits height and -1 make the loop empty for a
    // polygon above or below the layer.
    const std::int64_t first_row = clamped_index(std::ceil(min_z - 0.5), 0, height);
    const std::int64_t last_row = std::isnan(max_z) ? -1 : clamped_index(std::floor(max_z - 0.5), -1, height - 1);
    std::vector<double> crossings;
    for (std::int64_t row = first_row; row <= last_row; ++row) {
        sorted_row_crossings(ring, static_cast<double>(row) + 0.5, crossings);
        const std::uint8_t* line = raster.pixels.data() + static_cast<std::size_t>(row) * raster.width;
        // Sorted crossings bound the inside in pairs: inside between the first and second, outside
        // up to the third.
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Crossings at 3.2 and 6.5 give columns 3 to 5. A pixel whose centre lies exactly on
            // the left crossing counts, one on the right crossing does not, so polygons that share
            // an edge do not both count it.
            const std::int64_t from = clamped_index(std::ceil(crossings[k] - 0.5), 0, width);
            const std::int64_t to = clamped_index(std::ceil(crossings[k + 1] - 0.5), 0, width);
            for (std::int64_t col = from; col < to; ++col) {
                Coverage& c = table[line[col]];
                ++c.count;
                c.column_sum += static_cast<std::uint64_t>(col);
                c.row_sum += static_cast<std::uint64_t>(row);
            }
        }
    }
    return table;
}

struct FieldChecker {
    const FarmlandRaster& raster;
    std::string_view file;
    std::vector<FieldFinding>& results;
    // Farmland id to the first field that got past judge_centre on it. The pointers go into the
    // span given to check_fields_on_farmlands, which must outlive the checker.
    std::unordered_map<std::uint8_t, const MapField*> claims;

    void report(const MapField& field, std::string text) {
        results.push_back({field.number, {"error", "Fields", std::move(text), std::string(file), {}}});
        results.back().finding.offset = field.offset;
    }

    // The farmland id under the centre when the field goes on to its coverage; none otherwise.
    std::optional<std::uint8_t> judge_centre(const MapField& field, const std::string& label, const std::string& pos) {
        const FieldPoint pixel = to_pixels(field.centre, raster);
        // Written as a negation so that NaN positions fail too; past it both casts and the index
        // are within the raster.
        if (!(pixel.x >= 0 && pixel.x < raster.width && pixel.z >= 0 && pixel.z < raster.height)) {
            report(field, fmt::format(fmt::runtime(kOutside), label, pos));
            return std::nullopt;
        }
        const auto col = static_cast<std::size_t>(pixel.x);
        const auto row = static_cast<std::size_t>(pixel.z);
        const std::uint8_t id = raster.pixels[row * raster.width + col];
        if (raster.defined[id]) {
            if (const auto held = claims.find(id); held != claims.end()) {
                const MapField& holder = *held->second;
                // No return here: a field on a taken farmland still has its polygon checked for
                // others.
                report(field, fmt::format(fmt::runtime(kTakenFarmland), label, pos, id, holder.number, holder.name,
                                          field.number));
            }
            return id;
        }
        if (id == 0) {
            report(field, fmt::format(fmt::runtime(kOnNoFarmland), label, pos));
        } else {
            report(field, fmt::format(fmt::runtime(kUndefinedFarmland), label, pos, id, id));
        }
        return std::nullopt;
    }

    void report_other_farmlands(const MapField& field, const std::string& label, std::uint8_t own) {
        std::vector<FieldPoint> ring;
        ring.reserve(field.points.size());
        for (const FieldPoint& p : field.points) ring.push_back(to_pixels(p, raster));
        const CoverageTable coverage = polygon_coverage(ring, raster);
        // Goes through id 0 and the unbroken run of defined ids from 1: with 1, 2 and 4 defined,
        // run is 2 and pixels of 4 are not reported.
        for (std::size_t id = 0; id <= raster.run && id < coverage.size(); ++id) {
            const Coverage& c = coverage[id];
            if (id == own || c.count == 0) continue;
            const double n = static_cast<double>(c.count);
            // The added 0.5 moves from a pixel's index to its centre, so a mean column of 10
            // becomes 10.5.
            const FieldPoint around = to_world(
                {static_cast<double>(c.column_sum) / n + 0.5, static_cast<double>(c.row_sum) / n + 0.5}, raster);
            const std::string other = farmland_text(id);
            report(field,
                   fmt::format(fmt::runtime(kTouchesFarmland), label, own, c.count, c.count == 1 ? "" : "s",
                               c.count == 1 ? "is" : "are", other, position_text(around.x, around.z), id, own, other));
        }
    }

    void check(const MapField& field) {
        const std::string label = field_label(field);
        const std::string pos = position_text(field.centre.x, field.centre.z);
        const auto own = judge_centre(field, label, pos);
        if (!own) return;
        report_other_farmlands(field, label, *own);
        // The claim comes after judge_centre, or the field would meet itself as holder.
        // try_emplace leaves an earlier claim in place, so a third field on the same farmland is
        // also told of the first.
        claims.try_emplace(*own, &field);
    }
};

}  // namespace

std::string position_text(double x, double z) {
    return fmt::format("x {}, z {}", rounded_metres(x), rounded_metres(z));
}

std::optional<double> terrain_size_from_height_map(const MapFiles& files, const XmlDocument& map_i3d) {
    const XmlNode group = first_element_named(map_i3d, "TerrainTransformGroup");
    if (!group) return std::nullopt;
    const auto height_map_id = group.attribute("heightMapId");
    if (!height_map_id) return std::nullopt;
    const XmlNode file = file_with_id(map_i3d, *height_map_id);
    const auto filename = file ? file.attribute("filename") : std::nullopt;
    if (!filename) return std::nullopt;
    const auto path = height_map_path(files, *filename);
    const auto size = path ? png_size(*path) : std::nullopt;
    if (!size) return std::nullopt;
    // Just the picture's width is used, so the terrain is taken as square.
    const double side = terrain_side_metres(size->first, units_per_pixel(group));
    if (!(side > 0) || !std::isfinite(side)) return std::nullopt;
    return side;
}

Result<FarmlandRaster> build_farmland_raster(std::uint32_t width, std::uint32_t height,
                                             std::vector<std::uint8_t> pixels, double terrain_size,
                                             std::span<const std::uint32_t> defined_ids) {
    // Widened to 64 bits first, as the product of two 32-bit sides can overflow. The match lets
    // later code index pixels by row and column without further tests.
    if (pixels.size() != std::uint64_t{width} * height) {
        return fail_msg(fmt::format("the farmland layer holds {} pixels, not {}", grouped(pixels.size()),
                                    sides_text(width, height)));
    }
    std::array<std::uint64_t, 256> counts{};
    for (const std::uint8_t id : pixels) ++counts[id];

    FarmlandRaster raster;
    for (const std::uint32_t id : defined_ids) {
        // An id that is listed but has no pixel on the layer stays undefined. The range tests come
        // first since they guard the index into counts.
        if (id != 0 && id < 256 && counts[id] > 0) raster.defined[id] = true;
    }
    while (raster.run < 255 && raster.defined[raster.run + 1]) ++raster.run;
    raster.pixels = std::move(pixels);
    raster.terrain_size = terrain_size;
    raster.width = width;
    raster.height = height;
    return raster;
}

void check_fields_on_farmlands(std::span<const MapField> fields, const FarmlandRaster& raster, std::string_view file,
                               std::vector<FieldFinding>& results) {
    // to_pixels and to_world divide by these values.
    if (raster.width == 0 || raster.height == 0 || !(raster.terrain_size > 0)) return;
    FieldChecker checker{raster, file, results, {}};
    for (const MapField& field : fields) checker.check(field);
}

}  // namespace vrn
