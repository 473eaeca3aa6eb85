/*
 * Looks for the point of a ring with the largest signed distance to the outline by splitting
 * squares. field_centre covers the bounding box with cells, takes the better of two cheap guesses
 * as the first best, and lets search_cells quarter the cells whose upper bound still beats that
 * best by more than the precision. make_cell computes both the distance and the bound the search
 * compares. Degenerate rings are answered before the search starts.
 */
#include "core/checks/field/centre.hpp"

#include <algorithm>
#include <compare>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <vector>

namespace vrn {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kPrecision = 1.0;  // metres: a cell that cannot beat the best by more is dropped
// When this many cells have been taken the search ends with the best point so far, so the
// precision may then not be reached.
constexpr std::uint64_t kMaxCellsTaken = 2'000'000;
// A very thin polygon would otherwise be covered by millions of starting cells (a 1000 m long
// field 1 mm wide by a million); the starting grid is kept to this many cells along its long side.
constexpr double kMaxGridSide = 1000.0;
constexpr int kMaxGridSteps = static_cast<int>(kMaxGridSide) + 2;

// Starts inside out, so that the first usable coordinate sets both limits; with none, width and
// depth stay negative infinity and field_centre skips the search.
struct Box {
    double min_x = std::numeric_limits<double>::infinity();
    double min_z = std::numeric_limits<double>::infinity();
    double max_x = -std::numeric_limits<double>::infinity();
    double max_z = -std::numeric_limits<double>::infinity();
    double width() const { return max_x - min_x; }
    double depth() const { return max_z - min_z; }
};

Box bounding_box(std::span<const FieldPoint> ring) {
    Box box;
    for (const FieldPoint& p : ring) {
        if (!std::isnan(p.x)) box.min_x = std::min(box.min_x, p.x), box.max_x = std::max(box.max_x, p.x);
        if (!std::isnan(p.z)) box.min_z = std::min(box.min_z, p.z), box.max_z = std::max(box.max_z, p.z);
    }
    return box;
}

double squared_distance_to_segment(FieldPoint p, FieldPoint a, FieldPoint b) {
    const double dx = b.x - a.x;
    const double dz = b.z - a.z;
    FieldPoint nearest = a;
    if (dx != 0 || dz != 0) {
        // t is where the perpendicular from p meets the line, 0 at a and 1 at b. For a (0, 0), b
        // (10, 0) and p (3, 4) it is 0.3, the nearest point (3, 0) and the result 16.
        const double t = ((p.x - a.x) * dx + (p.z - a.z) * dz) / (dx * dx + dz * dz);
        if (t > 1) {
            nearest = b;
        } else if (t > 0) {
            nearest = {a.x + t * dx, a.z + t * dz};
        }
    }
    const double ex = p.x - nearest.x;
    const double ez = p.z - nearest.z;
    return ex * ex + ez * ez;
}

// The area centroid of the ring, or the first point when its signed area is 0.
FieldPoint ring_centroid(std::span<const FieldPoint> ring) {
    double sum_x = 0;
    double sum_z = 0;
    double area = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const FieldPoint a = ring[i];
        const FieldPoint b = ring[j];
        const double f = a.x * b.z - b.x * a.z;
        sum_x += (a.x + b.x) * f;
        sum_z += (a.z + b.z) * f;
        // area adds up to six times the signed area, the divisor the centroid formula needs; its
        // sign cancels, so either winding works.
        area += f * 3;
    }
    if (area == 0) return ring.front();
    return {sum_x / area, sum_z / area};
}

struct SmallestBoundFirst {
    // std::priority_queue hands out its largest element; "larger" here means a smaller bound.
    bool operator()(const CentreCell& a, const CentreCell& b) const {
        // The total order also ranks NaN bounds, where a plain > would break the ordering the
        // queue requires.
        return std::strong_order(a.max, b.max) == std::strong_ordering::greater;
    }
};

using CellQueue = std::priority_queue<CentreCell, std::vector<CentreCell>, SmallestBoundFirst>;

CentreCell make_cell(double x, double z, double h, std::span<const FieldPoint> ring) {
    const double d = signed_outline_distance({x, z}, ring);
    // No point of the cell is farther than half the diagonal from its centre, so the distance can
    // grow by that much at most: d 3 and h 5 give a bound of about 10.07.
    return {x, z, h, d, d + h * kSqrt2};
}

void cover_box_with_cells(const Box& box, double cell_size, std::span<const FieldPoint> ring, CellQueue& queue) {
    // The step counts also end the loops where the coordinates are so large that adding a cell
    // no longer changes them.
    const double h = cell_size / 2;
    int columns = 0;
    for (double x = box.min_x; x <= box.max_x && columns < kMaxGridSteps; x += cell_size, ++columns) {
        int rows = 0;
        for (double z = box.min_z; z <= box.max_z && rows < kMaxGridSteps; z += cell_size, ++rows) {
            queue.push(make_cell(x + h, z + h, h, ring));
        }
    }
}

CentreCell first_best_guess(const Box& box, std::span<const FieldPoint> ring) {
    const FieldPoint centroid = ring_centroid(ring);
    CentreCell best = centre_cell(centroid.x, centroid.z, ring);
    const CentreCell box_centre = centre_cell(box.min_x + box.width() * 0.5, box.min_z + box.depth() * 0.5, ring);
    if (box_centre.d > best.d) best = box_centre;
    return best;
}

void search_cells(CellQueue& queue, std::span<const FieldPoint> ring, CentreCell& best) {
    std::uint64_t taken = 0;
    while (!queue.empty()) {
        const CentreCell cell = queue.top();
        queue.pop();
        if (cell.d > best.d) best = cell;
        if (++taken == kMaxCellsTaken) return;
        // This must go on rather than stop: the queue hands out small bounds first, so the cells
        // still waiting may have larger ones.
        if (cell.max - best.d <= kPrecision) continue;
        const double h = cell.h / 2;
        queue.push(make_cell(cell.x - h, cell.z - h, h, ring));
        queue.push(make_cell(cell.x + h, cell.z - h, h, ring));
        queue.push(make_cell(cell.x - h, cell.z + h, h, ring));
        queue.push(make_cell(cell.x + h, cell.z + h, h, ring));
    }
}

}  // namespace

double signed_outline_distance(FieldPoint point, std::span<const FieldPoint> ring) {
    bool inside = false;
    double smallest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const FieldPoint a = ring[i];
        const FieldPoint b = ring[j];
        // Each edge that crosses the point's z to its right flips inside. Using > on both ends
        // avoids counting a corner twice where the outline passes through it, and skips horizontal
        // edges, which would divide by zero.
        if ((a.z > point.z) != (b.z > point.z) && point.x < (b.x - a.x) * (point.z - a.z) / (b.z - a.z) + a.x) {
            inside = !inside;
        }
        const double squared = squared_distance_to_segment(point, a, b);
        if (squared < smallest) smallest = squared;
    }
    if (smallest == 0) return 0;
    const double distance = std::sqrt(smallest);
    return inside ? distance : -distance;
}

CentreCell centre_cell(double x, double z, std::span<const FieldPoint> ring) { return make_cell(x, z, 0, ring); }

FieldPoint field_centre(std::span<const FieldPoint> ring) {
    if (ring.empty()) return {};
    const Box box = bounding_box(ring);
    double cell_size = std::min(box.width(), box.depth());
    // One point, points on an axis-parallel line, or no usable coordinate at all.
    if (!(cell_size > 0) || !std::isfinite(cell_size)) {
        // For points on an axis-parallel line this is the lower end, not the middle.
        if (std::isfinite(box.min_x) && std::isfinite(box.min_z)) return {box.min_x, box.min_z};
        return ring.front();
    }
    // A field of 5000 m by 2 m gets cells of 5 m instead of 2 m.
    cell_size = std::max(cell_size, std::max(box.width(), box.depth()) / kMaxGridSide);

    CellQueue queue;
    cover_box_with_cells(box, cell_size, ring, queue);
    CentreCell best = first_best_guess(box, ring);
    search_cells(queue, ring, best);
    return {best.x, best.z};
}

}  // namespace vrn
