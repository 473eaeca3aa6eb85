#include "core/fixes/collisions/mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include <meshoptimizer.h>

extern "C" {
#include <libqhull_r/libqhull_r.h>
}

namespace vrn {

namespace {

using Vec3 = std::array<double, 3>;

Vec3 point(std::span<const float> positions, std::size_t i) {
    return {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
}

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Far beyond any map (a game world spans a few km), where squared distances would overflow.
constexpr double kLargestCoordinate = 1e12;

bool usable_vertex(std::span<const float> positions, std::uint32_t i) {
    if (i >= positions.size() / 3) return false;
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(positions[3 * i + c]) || std::abs(positions[3 * i + c]) > kLargestCoordinate) return false;
    return true;
}

// Whole triangles whose corners are vertices at finite places: what meshoptimizer and the distance
// checks take (a partial triangle or an index past the vertices would break their preconditions).
std::vector<std::uint32_t> usable_triangles(std::span<const float> positions, std::span<const std::uint32_t> indices) {
    std::vector<std::uint32_t> out;
    out.reserve(indices.size() - indices.size() % 3);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        if (usable_vertex(positions, indices[t]) && usable_vertex(positions, indices[t + 1]) &&
            usable_vertex(positions, indices[t + 2]))
            out.insert(out.end(), {indices[t], indices[t + 1], indices[t + 2]});
    return out;
}

// The mesh with one vertex per distinct position and without unused vertices.
CollisionMesh welded(std::span<const float> positions, std::span<const std::uint32_t> indices) {
    // Without indices meshoptimizer reads the vertices as a list of triangles, which they are not.
    if (indices.empty()) return {};
    const std::size_t vertex_count = positions.size() / 3;
    std::vector<unsigned int> remap(vertex_count);
    const std::size_t unique = meshopt_generateVertexRemap(remap.data(), indices.data(), indices.size(),
                                                           positions.data(), vertex_count, 3 * sizeof(float));
    CollisionMesh mesh;
    mesh.positions.resize(unique * 3);
    mesh.indices.resize(indices.size());
    meshopt_remapVertexBuffer(mesh.positions.data(), positions.data(), vertex_count, 3 * sizeof(float), remap.data());
    meshopt_remapIndexBuffer(mesh.indices.data(), indices.data(), indices.size(), remap.data());
    return mesh;
}

void drop_unused_vertices(CollisionMesh& mesh) {
    if (mesh.indices.empty()) {
        mesh.positions.clear();
        return;
    }
    std::vector<float> kept(mesh.positions.size());
    const std::size_t used =
        meshopt_optimizeVertexFetch(kept.data(), mesh.indices.data(), mesh.indices.size(), mesh.positions.data(),
                                    mesh.positions.size() / 3, 3 * sizeof(float));
    kept.resize(used * 3);
    mesh.positions = std::move(kept);
}

double box_diagonal(std::span<const float> positions) {
    if (positions.empty()) return 0;
    Vec3 lo = point(positions, 0), hi = lo;
    for (std::size_t i = 1; i < positions.size() / 3; ++i)
        for (int c = 0; c < 3; ++c)
            lo[c] = std::min(lo[c], double(positions[3 * i + c])),
            hi[c] = std::max(hi[c], double(positions[3 * i + c]));
    const Vec3 d = minus(hi, lo);
    return std::sqrt(dot(d, d));
}

using Triangle = std::array<std::uint32_t, 3>;

Triangle sorted_corners(std::span<const std::uint32_t> indices, std::size_t t) {
    Triangle key{indices[t], indices[t + 1], indices[t + 2]};
    std::ranges::sort(key);
    return key;
}

using Edge = std::pair<std::uint32_t, std::uint32_t>;  // lower index first

// Each edge of the triangles as one number, the lower corner first unless `directed`, sorted so
// that the uses of an edge stand together (a list, not a tree: a few bytes an edge).
std::vector<std::uint64_t> sorted_edges(std::span<const std::uint32_t> indices, bool directed) {
    std::vector<std::uint64_t> keys;
    keys.reserve(indices.size() - indices.size() % 3);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            std::uint32_t a = indices[t + e], b = indices[t + (e + 1) % 3];
            if (!directed && b < a) std::swap(a, b);
            keys.push_back(std::uint64_t{a} << 32 | b);
        }
    std::ranges::sort(keys);
    return keys;
}

Edge edge_of_key(std::uint64_t key) { return {static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key)}; }

// Calls fn(edge, uses) for each distinct edge of the sorted keys.
template <class Fn>
void for_each_edge_use(const std::vector<std::uint64_t>& keys, Fn&& fn) {
    for (std::size_t i = 0, j = 0; i < keys.size(); i = j) {
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        fn(edge_of_key(keys[i]), j - i);
    }
}

double area_of(std::span<const float> positions, std::uint32_t i, std::uint32_t j, std::uint32_t k) {
    const Vec3 a = point(positions, i);
    const Vec3 n = cross(minus(point(positions, j), a), minus(point(positions, k), a));
    return std::sqrt(dot(n, n)) / 2;
}

// A sliver's corners as (one end, the middle, the other end) of the line they lie on: its long
// edge's ends around the corner opposite it.
Triangle line_of(std::span<const float> positions, const Triangle& sliver) {
    int longest = 0;
    double length = -1;
    for (int e = 0; e < 3; ++e) {
        const Vec3 d = minus(point(positions, sliver[e]), point(positions, sliver[(e + 1) % 3]));
        if (dot(d, d) > length) length = dot(d, d), longest = e;
    }
    return {sliver[longest], sliver[(longest + 2) % 3], sliver[(longest + 1) % 3]};
}

// Slivers (three corners in a line) taken into the triangle across their long edge, which is split
// at the sliver's middle corner: the two halves cover the same ground and close the crack that
// leaving the sliver out would open. A sliver without such a neighbour (or whose halves would have
// no area) is left out. A split half may be the neighbour of the next sliver: a few rounds.
void take_in_slivers(std::vector<std::uint32_t>& triangles, std::vector<Triangle> slivers,
                     std::span<const float> positions, double min_area) {
    for (int round = 0; round < 4 && !slivers.empty(); ++round) {
        std::map<Edge, std::size_t> by_long_edge;  // the sliver of each long edge
        for (std::size_t s = 0; s < slivers.size(); ++s) {
            const Triangle line = line_of(positions, slivers[s]);
            by_long_edge.try_emplace(std::minmax(line[0], line[2]), s);
        }
        std::vector<bool> taken(slivers.size(), false);
        const std::size_t count = triangles.size();
        for (std::size_t t = 0; t + 2 < count; t += 3)
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t from = triangles[t + e], to = triangles[t + (e + 1) % 3],
                                    across = triangles[t + (e + 2) % 3];
                const auto found = by_long_edge.find(std::minmax(from, to));
                if (found == by_long_edge.end() || taken[found->second]) continue;
                const std::uint32_t middle = line_of(positions, slivers[found->second])[1];
                if (area_of(positions, from, middle, across) <= min_area ||
                    area_of(positions, middle, to, across) <= min_area)
                    continue;
                taken[found->second] = true;
                triangles[t] = from, triangles[t + 1] = middle, triangles[t + 2] = across;
                triangles.insert(triangles.end(), {middle, to, across});
                break;  // its other edges wait for the next round, in the halves
            }
        std::vector<Triangle> left;
        for (std::size_t s = 0; s < slivers.size(); ++s)
            if (!taken[s]) left.push_back(slivers[s]);
        if (left.size() == slivers.size()) return;
        slivers = std::move(left);
    }
}

// The triangles without those that stand twice (in either winding, the first kept: a thin wall
// collapsed onto itself) and without those of no area: a corner twice, or corners in a line, which
// are taken into their neighbour where they have one.
std::vector<std::uint32_t> cleaned(std::span<const std::uint32_t> indices, std::span<const float> positions,
                                   double min_area) {
    const std::size_t count = indices.size() / 3;
    std::vector<std::pair<Triangle, std::uint32_t>> keyed;  // the triangles with area, by their corners
    keyed.reserve(count);
    std::vector<Triangle> slivers;
    std::vector<bool> kept(count, false);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Triangle key = sorted_corners(indices, t);
        if (key[0] == key[1] || key[1] == key[2]) continue;
        if (area_of(positions, indices[t], indices[t + 1], indices[t + 2]) > min_area)
            keyed.emplace_back(key, static_cast<std::uint32_t>(t / 3));
        else
            slivers.push_back(key);
    }
    std::ranges::sort(keyed);
    for (std::size_t i = 0; i < keyed.size(); ++i)
        kept[keyed[i].second] = i == 0 || keyed[i].first != keyed[i - 1].first;
    std::vector<std::uint32_t> out;
    out.reserve(keyed.size() * 3);
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        if (kept[t / 3])
            out.insert(out.end(), indices.begin() + static_cast<std::ptrdiff_t>(t),
                       indices.begin() + static_cast<std::ptrdiff_t>(t + 3));
    take_in_slivers(out, std::move(slivers), positions, min_area);
    return out;
}

// Edges that more than two triangles share.
std::set<Edge> non_manifold_edges(std::span<const std::uint32_t> indices) {
    std::set<Edge> shared;
    for_each_edge_use(sorted_edges(indices, false), [&](const Edge& edge, std::size_t uses) {
        if (uses > 2) shared.insert(edge);
    });
    return shared;
}

// Whether no two triangles run through an edge the same way: their windings agree.
bool is_wound_as_one(std::span<const std::uint32_t> indices) {
    const std::vector<std::uint64_t> runs = sorted_edges(indices, true);
    return std::ranges::adjacent_find(runs) == runs.end();
}

// The edges only one triangle has: where the triangles leave a gap. Judged on the triangles as the
// game's physics sees them: a twin left out opens a gap like any other triangle (a board folded
// flat is a sheet).
std::size_t open_edges(std::span<const std::uint32_t> indices) {
    std::size_t open = 0;
    for_each_edge_use(sorted_edges(indices, false), [&](const Edge&, std::size_t uses) { open += uses == 1; });
    return open;
}

// The closest point of triangle abc to p, by the region of the triangle p projects into.
double squared_distance_to_triangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 ab = minus(b, a), ac = minus(c, a), ap = minus(p, a);
    auto length2 = [](const Vec3& v) { return dot(v, v); };
    auto at = [&](double v, double w) {
        return length2(
            minus(p, {a[0] + ab[0] * v + ac[0] * w, a[1] + ab[1] * v + ac[1] * w, a[2] + ab[2] * v + ac[2] * w}));
    };
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return length2(ap);
    const Vec3 bp = minus(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return length2(bp);
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return at(d1 / (d1 - d3), 0);
    const Vec3 cp = minus(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return length2(cp);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return at(0, d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return at(1 - w, w);
    }
    const double denom = 1 / (va + vb + vc);
    return at(vb * denom, vc * denom);
}

// The triangles of a mesh filed by the cells of a grid that they, grown by the reach, may touch:
// a point is within the reach of the mesh exactly when it is of a triangle filed in its own cell.
// A cell of a triangle's box far from its plane is passed over, so that a long triangle across
// the mesh fills a slab of cells rather than a block, however the triangles lie.
class TriangleGrid {
public:
    // A grid of a single cell, for a few points, costs no more to make than a list of the triangles.
    enum class Cells { Many, One };

    TriangleGrid(std::span<const float> positions, std::span<const std::uint32_t> indices, double reach,
                 Cells cells = Cells::Many)
        : positions_(positions), indices_(indices), reach_(reach) {
        if (indices.empty()) return;
        planes_.reserve(indices.size() / 3);
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) planes_.push_back(plane_of(t));
        lo_ = hi_ = point(positions, indices[0]);
        for (const std::uint32_t i : indices)
            for (int c = 0; c < 3; ++c)
                lo_[c] = std::min(lo_[c], point(positions, i)[c]), hi_[c] = std::max(hi_[c], point(positions, i)[c]);
        double extent = 0, volume = 1;
        for (int c = 0; c < 3; ++c)
            lo_[c] -= reach, hi_[c] += reach, extent = std::max(extent, hi_[c] - lo_[c]), volume *= hi_[c] - lo_[c];
        // No more cells than a few for each triangle: the grid stays small beside the mesh.
        const double most_cells = 8.0 * static_cast<double>(indices.size() / 3) + 64;
        cell_ = cells == Cells::One ? extent : std::max({reach, extent / 48, std::cbrt(volume / most_cells), 1e-9});
        for (int c = 0; c < 3; ++c) size_[c] = static_cast<std::size_t>((hi_[c] - lo_[c]) / cell_) + 1;
        // Filed in one list, each cell's triangles after the last cell's: counted, then placed.
        starts_.assign(size_[0] * size_[1] * size_[2] + 1, 0);
        for (std::size_t t = 0; t < indices.size(); t += 3)
            for_cells(t, [&](std::size_t cell) { ++starts_[cell + 1]; });
        for (std::size_t cell = 1; cell < starts_.size(); ++cell) starts_[cell] += starts_[cell - 1];
        filed_.resize(starts_.back());
        std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
        for (std::size_t t = 0; t < indices.size(); t += 3)
            for_cells(t, [&](std::size_t cell) { filed_[next[cell]++] = static_cast<std::uint32_t>(t); });
    }

    struct Nearest {
        double distance = std::numeric_limits<double>::infinity();
        std::uint32_t triangle = 0;  // its first index
    };

    // The nearest triangle to p when one lies within the reach, or one within a quarter of it,
    // which is near enough for the face check; else a distance past the reach.
    Nearest nearest(const Vec3& p) const {
        std::size_t slot = 0;
        for (int c = 2; c >= 0; --c) {
            if (starts_.empty() || p[c] < lo_[c] || p[c] > hi_[c]) return {};
            slot = slot * size_[c] + std::min(size_[c] - 1, static_cast<std::size_t>((p[c] - lo_[c]) / cell_));
        }
        double best = reach_ * reach_;
        Nearest found;
        const double near_enough = reach_ * reach_ / 16;
        for (std::uint32_t i = starts_[slot]; i < starts_[slot + 1] && best > near_enough; ++i) {
            // No nearer than its plane: most triangles of a crowded cell are passed over by that alone.
            const Plane& plane = planes_[filed_[i] / 3];
            const double off = plane.normal[0] * p[0] + plane.normal[1] * p[1] + plane.normal[2] * p[2] - plane.offset;
            if (off * off > best) continue;
            if (const double d = squared_distance_to(p, filed_[i]); d <= best) best = d, found = {d, filed_[i]};
        }
        if (found.distance <= reach_ * reach_) found.distance = std::sqrt(found.distance);
        return found;
    }

    double squared_distance_to(const Vec3& p, std::uint32_t t) const {
        return squared_distance_to_triangle(p, point(positions_, indices_[t]), point(positions_, indices_[t + 1]),
                                            point(positions_, indices_[t + 2]));
    }

private:
    // A triangle's plane, as a unit normal and its offset; none (a zero normal) for one without area.
    struct Plane {
        Vec3 normal{};
        double offset = 0;
    };

    Plane plane_of(std::size_t t) const {
        const Vec3 a = point(positions_, indices_[t]);
        Vec3 normal = cross(minus(point(positions_, indices_[t + 1]), a), minus(point(positions_, indices_[t + 2]), a));
        const double length = std::sqrt(dot(normal, normal));
        if (!(length > 0) || !std::isfinite(length)) return {};
        for (double& c : normal) c /= length;
        return {normal, dot(normal, a)};
    }

    // Each cell that the triangle's box, grown by the reach, touches and whose centre lies no
    // farther from its plane than the reach and half the cell's diagonal.
    template <class Fn>
    void for_cells(std::size_t t, Fn&& fn) const {
        const Plane& plane = planes_[t / 3];
        const double slab = reach_ + cell_ * std::sqrt(3.0) / 2;
        std::array<std::size_t, 3> from{}, to{};
        for (int c = 0; c < 3; ++c) {
            double a = point(positions_, indices_[t])[c], b = a;
            for (int k = 1; k < 3; ++k)
                a = std::min(a, point(positions_, indices_[t + k])[c]),
                b = std::max(b, point(positions_, indices_[t + k])[c]);
            from[c] = std::min(size_[c] - 1, static_cast<std::size_t>(std::max(0.0, (a - reach_ - lo_[c]) / cell_)));
            to[c] = std::min(size_[c] - 1, static_cast<std::size_t>(std::max(0.0, (b + reach_ - lo_[c]) / cell_)));
        }
        const auto centre = [&](int c, std::size_t i) { return lo_[c] + (double(i) + 0.5) * cell_; };
        for (std::size_t z = from[2]; z <= to[2]; ++z)
            for (std::size_t y = from[1]; y <= to[1]; ++y)
                for (std::size_t x = from[0]; x <= to[0]; ++x)
                    if (std::abs(dot(plane.normal, {centre(0, x), centre(1, y), centre(2, z)}) - plane.offset) <= slab)
                        fn((z * size_[1] + y) * size_[0] + x);
    }

    std::span<const float> positions_;
    std::span<const std::uint32_t> indices_;
    double reach_;
    Vec3 lo_{}, hi_{};
    double cell_ = 1;
    std::array<std::size_t, 3> size_{};
    std::vector<std::uint32_t> starts_;  // where each cell's triangles begin in filed_, and the end
    std::vector<std::uint32_t> filed_;   // first index of each triangle, cell by cell
    std::vector<Plane> planes_;          // each triangle's
};

// One connected piece of the welded mesh, with vertices of its own.
struct Piece {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> vertex_ids;  // its vertices in the whole mesh
    bool wound_as_one = false;              // no edge run the same way by two triangles
    bool closed = false;                    // every edge shared by exactly two triangles
    std::size_t strayed = 0;                // the face last found past the reach (its first index)
};

std::uint32_t root_of(std::vector<std::uint32_t>& parent, std::uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
}

std::vector<Piece> connected_pieces(const CollisionMesh& mesh) {
    const std::size_t vertex_count = mesh.positions.size() / 3;
    std::vector<std::uint32_t> parent(vertex_count);
    for (std::uint32_t v = 0; v < vertex_count; ++v) parent[v] = v;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        for (int k = 1; k < 3; ++k) parent[root_of(parent, mesh.indices[t + k])] = root_of(parent, mesh.indices[t]);
    std::map<std::uint32_t, std::size_t> piece_of_root;
    std::vector<Piece> pieces;
    std::vector<std::int64_t> local(vertex_count, -1);
    for (const std::uint32_t v : mesh.indices) {
        const auto [slot, added] = piece_of_root.try_emplace(root_of(parent, v), pieces.size());
        if (added) pieces.emplace_back();
        Piece& piece = pieces[slot->second];
        if (local[v] < 0) {
            local[v] = static_cast<std::int64_t>(piece.vertex_ids.size());
            piece.vertex_ids.push_back(v);
            piece.positions.insert(piece.positions.end(), mesh.positions.begin() + 3 * v,
                                   mesh.positions.begin() + 3 * v + 3);
        }
        piece.indices.push_back(static_cast<std::uint32_t>(local[v]));
    }
    for (Piece& piece : pieces) {
        piece.wound_as_one = is_wound_as_one(piece.indices);
        piece.closed = open_edges(piece.indices) == 0 && non_manifold_edges(piece.indices).empty();
    }
    return pieces;
}

double triangle_area(std::span<const float> positions, std::span<const std::uint32_t> indices, std::size_t t) {
    const Vec3 a = point(positions, indices[t]);
    const Vec3 n = cross(minus(point(positions, indices[t + 1]), a), minus(point(positions, indices[t + 2]), a));
    return std::sqrt(dot(n, n)) / 2;
}

// The triangles without those that would make an edge shared by more than two that the piece did
// not share so already (where thin parts collapsed onto each other), the larger ones kept first.
std::vector<std::uint32_t> without_new_shared_edges(const Piece& piece, std::span<const std::uint32_t> simple) {
    const auto before = non_manifold_edges(piece.indices);
    std::vector<std::size_t> order;
    for (std::size_t t = 0; t + 2 < simple.size(); t += 3) order.push_back(t);
    std::ranges::stable_sort(order, std::greater<>(),
                             [&](std::size_t t) { return triangle_area(piece.positions, simple, t); });
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    std::vector<bool> kept(simple.size() / 3, false);
    for (const std::size_t t : order) {
        std::array<std::pair<std::uint32_t, std::uint32_t>, 3> edges;
        for (int e = 0; e < 3; ++e) edges[e] = std::minmax(simple[t + e], simple[t + (e + 1) % 3]);
        if (!std::ranges::all_of(edges, [&](const auto& edge) { return uses[edge] < 2 || before.contains(edge); }))
            continue;
        for (const auto& edge : edges) ++uses[edge];
        kept[t / 3] = true;
    }
    std::vector<std::uint32_t> out;
    for (std::size_t t = 0; t + 2 < simple.size(); t += 3)
        if (kept[t / 3])
            out.insert(out.end(), simple.begin() + static_cast<std::ptrdiff_t>(t),
                       simple.begin() + static_cast<std::ptrdiff_t>(t + 3));
    return out;
}

// Whether every point of the face abc lies within the reach of the grid's triangles, measured at
// the corners of ever smaller parts of it. A part is settled when one triangle lies within the
// reach of all its corners (the distance to a triangle is convex, so then of all its points), or
// when its corners are near enough that no point can be past the reach (distances change no faster
// than the point moves, and a point of a triangle lies within its longest edge / sqrt(3) of a
// corner); others are cut in four at their edges' midpoints, down to parts a sixteenth of the
// reach across, whose corners must be within it (so no point is more than that past the reach).
bool face_within_reach(const TriangleGrid& grid, const Vec3& a, const Vec3& b, const Vec3& c, double reach) {
    using Nearest = TriangleGrid::Nearest;
    struct Part {
        std::array<Vec3, 3> corner;
        std::array<Nearest, 3> nearest;
        int depth;
    };
    const auto mid = [](const Vec3& p, const Vec3& q) {
        return Vec3{(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
    };
    const auto within = [&](const Part& part, std::uint32_t t) {
        return std::ranges::all_of(part.corner,
                                   [&](const Vec3& p) { return grid.squared_distance_to(p, t) <= reach * reach; });
    };
    const double settled_size = reach / 16 * std::sqrt(3.0);
    std::vector<Part> parts{{{a, b, c}, {grid.nearest(a), grid.nearest(b), grid.nearest(c)}, 0}};
    if (std::ranges::any_of(parts[0].nearest, [&](const Nearest& n) { return n.distance > reach; })) return false;
    while (!parts.empty()) {
        const Part part = parts.back();
        parts.pop_back();
        double longest = 0;
        for (int e = 0; e < 3; ++e) {
            const Vec3 d = minus(part.corner[e], part.corner[(e + 1) % 3]);
            longest = std::max(longest, std::sqrt(dot(d, d)));
        }
        double farthest = 0;
        for (const Nearest& n : part.nearest) farthest = std::max(farthest, n.distance);
        if (farthest + longest / std::sqrt(3.0) <= reach || longest <= settled_size || part.depth >= 12) continue;
        if (std::ranges::any_of(part.nearest, [&](const Nearest& n) { return within(part, n.triangle); })) continue;
        std::array<Vec3, 3> m;
        std::array<Nearest, 3> near;
        for (int e = 0; e < 3; ++e) {
            m[e] = mid(part.corner[e], part.corner[(e + 1) % 3]);
            near[e] = grid.nearest(m[e]);
            if (near[e].distance > reach) return false;
        }
        const int depth = part.depth + 1;
        const auto& [c0, c1, c2] = part.corner;
        const auto& [n0, n1, n2] = part.nearest;
        parts.push_back({{c0, m[0], m[2]}, {n0, near[0], near[2]}, depth});
        parts.push_back({{m[0], c1, m[1]}, {near[0], n1, near[1]}, depth});
        parts.push_back({{m[2], m[1], c2}, {near[2], near[1], n2}, depth});
        parts.push_back({{m[0], m[1], m[2]}, {near[0], near[1], near[2]}, depth});
    }
    return true;
}

// Whether every point of every face of the piece lies within the reach of the simplified
// triangles, so that a closed piece has no hole a body could pass. A face the simplified triangles
// keep as it is lies on them. The face that strayed last is checked first: the next, finer pass
// usually still strays there.
bool keeps_shape(Piece& piece, std::span<const std::uint32_t> simple, double reach) {
    if (simple.empty()) return false;
    if (piece.strayed + 2 < piece.indices.size() &&
        !face_within_reach(TriangleGrid(piece.positions, simple, reach, TriangleGrid::Cells::One),
                           point(piece.positions, piece.indices[piece.strayed]),
                           point(piece.positions, piece.indices[piece.strayed + 1]),
                           point(piece.positions, piece.indices[piece.strayed + 2]), reach))
        return false;
    std::vector<Triangle> kept;
    kept.reserve(simple.size() / 3);
    for (std::size_t t = 0; t + 2 < simple.size(); t += 3) kept.push_back(sorted_corners(simple, t));
    std::ranges::sort(kept);
    const TriangleGrid grid(piece.positions, simple, reach);
    const auto face_kept = [&](std::size_t t) {
        return std::ranges::binary_search(kept, sorted_corners(piece.indices, t)) ||
               face_within_reach(grid, point(piece.positions, piece.indices[t]),
                                 point(piece.positions, piece.indices[t + 1]),
                                 point(piece.positions, piece.indices[t + 2]), reach);
    };
    for (std::size_t t = 0; t + 2 < piece.indices.size(); t += 3)
        if (!face_kept(t)) {
            piece.strayed = t;
            return false;
        }
    return true;
}

// The triangles turned so that neighbours run through their shared edges in opposite directions,
// each connected part the way most of its area already faces (as the original's triangles face).
void wound_as_one(std::vector<std::uint32_t>& simple, std::span<const float> positions) {
    const std::size_t count = simple.size() / 3;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::size_t>> by_edge;
    for (std::size_t t = 0; t < count; ++t)
        for (int e = 0; e < 3; ++e) by_edge[std::minmax(simple[3 * t + e], simple[3 * t + (e + 1) % 3])].push_back(t);
    std::vector<int> seen(count, 0);  // 0 not yet, 1 kept, 2 turned
    for (std::size_t seed = 0; seed < count; ++seed) {
        if (seen[seed]) continue;
        std::vector<std::size_t> part{seed};
        seen[seed] = 1;
        for (std::size_t next = 0; next < part.size(); ++next) {
            const std::size_t t = part[next];
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t a = simple[3 * t + e], b = simple[3 * t + (e + 1) % 3];
                const auto& sharing = by_edge[std::minmax(a, b)];
                if (sharing.size() != 2) continue;  // a border, or an edge no winding can settle
                const std::size_t u = sharing[0] == t ? sharing[1] : sharing[0];
                if (seen[u]) continue;
                bool same_way = false;
                for (int k = 0; k < 3; ++k) same_way |= simple[3 * u + k] == a && simple[3 * u + (k + 1) % 3] == b;
                if (same_way) std::swap(simple[3 * u + 1], simple[3 * u + 2]);
                seen[u] = same_way ? 2 : 1;
                part.push_back(u);
            }
        }
        double kept = 0, turned = 0;
        for (const std::size_t t : part) (seen[t] == 2 ? turned : kept) += triangle_area(positions, simple, 3 * t);
        if (turned > kept)
            for (const std::size_t t : part) std::swap(simple[3 * t + 1], simple[3 * t + 2]);
    }
}

// A pass's triangles, and whether they leave a gap in a piece that was closed.
struct Decimated {
    std::vector<std::uint32_t> indices;
    bool opened = false;
};

// Decimated towards the floor while no collapse costs more than the error allowed; a pass that
// lands under the floor is asked again for more, never for more than the piece has (meshoptimizer
// takes no target above its input), so the floor is met where the piece has it. A closed piece is
// judged open by its final triangles alone: a board folded flat and cleaned of its twins is a sheet,
// and a triangle left out beside twins a hole.
Decimated decimated_to(const Piece& piece, std::size_t floor, float error, double min_area) {
    std::vector<std::uint32_t> out(piece.indices.size());
    const std::size_t own = piece.indices.size() / 3;
    std::size_t target = std::min(floor, own);
    for (int round = 0; round < 8; ++round) {
        const std::size_t count =
            meshopt_simplify(out.data(), piece.indices.data(), piece.indices.size(), piece.positions.data(),
                             piece.positions.size() / 3, 3 * sizeof(float), target * 3, error, 0, nullptr);
        std::vector<std::uint32_t> kept =
            without_new_shared_edges(piece, cleaned(std::span(out).first(count), piece.positions, min_area));
        if (kept.size() / 3 >= floor || target >= own) {
            const bool opened = piece.closed && open_edges(kept) > 0;
            return {std::move(kept), opened};
        }
        target = next_decimation_target(target, floor, kept.size() / 3, own);
    }
    return {cleaned(piece.indices, piece.positions, min_area), false};
}

// The fewest triangles, not under the floor, that keep the piece's shape within the reach, and a
// closed piece closed: the error allowed halves until they do; the piece as it is when nothing
// fewer does. The winding is made to agree again where the piece's own agreed.
std::vector<std::uint32_t> simplified_piece(Piece& piece, std::size_t floor, double reach, double min_area) {
    const float scale = meshopt_simplifyScale(piece.positions.data(), piece.positions.size() / 3, 3 * sizeof(float));
    float error = scale > 0 ? static_cast<float>(reach / scale) : 0.0f;
    for (int round = 0; round < 10 && error > 0; ++round, error /= 2) {
        Decimated simple = decimated_to(piece, floor, error, min_area);
        if (simple.opened) continue;
        if (piece.wound_as_one) wound_as_one(simple.indices, piece.positions);
        if (keeps_shape(piece, simple.indices, reach)) return std::move(simple.indices);
    }
    return cleaned(piece.indices, piece.positions, min_area);
}

// Each piece simplified on its own, so that none is lost to a larger neighbour, with a share of the
// floor by its triangles; the triangles in the whole mesh's vertices.
std::vector<std::uint32_t> simplified_pieces(std::vector<Piece>& pieces, std::size_t triangles, double reach,
                                             double min_area) {
    std::vector<std::uint32_t> out;
    for (Piece& piece : pieces) {
        const std::size_t own = piece.indices.size() / 3;
        const std::size_t floor = (kCollisionMinTriangles * own + triangles - 1) / triangles;
        for (const std::uint32_t i : simplified_piece(piece, floor, reach, min_area))
            out.push_back(piece.vertex_ids[i]);
        if (out.size() / 3 > kCollisionMaxTriangles) break;  // over the cap: the caller allows more error
    }
    return out;
}

// Past the cap even with a large error: decimated as one mesh to the cap, cut down without regard
// to its topology when its borders keep it above it.
std::vector<std::uint32_t> decimated_to_cap(const CollisionMesh& mesh, double min_area) {
    std::vector<std::uint32_t> out(mesh.indices.size());
    const std::size_t vertex_count = mesh.positions.size() / 3;
    const std::size_t target = std::min(kCollisionMaxTriangles * 3, mesh.indices.size());
    std::size_t count = meshopt_simplify(out.data(), mesh.indices.data(), mesh.indices.size(), mesh.positions.data(),
                                         vertex_count, 3 * sizeof(float), target, 1.0f, 0, nullptr);
    if (count / 3 > kCollisionMaxTriangles)
        count = meshopt_simplifySloppy(out.data(), mesh.indices.data(), mesh.indices.size(), mesh.positions.data(),
                                       vertex_count, 3 * sizeof(float), target, 1.0f, nullptr);
    const Piece whole{mesh.positions, mesh.indices, {}};
    return without_new_shared_edges(whole, cleaned(std::span(out).first(count), mesh.positions, min_area));
}

// The simplified triangles and the reach they keep.
struct WithinReach {
    std::vector<std::uint32_t> indices;
    double reach = 0;
};

// The pieces simplified at the reach, or, when that takes more triangles than the cap, at a wider
// one: widened until they fit, then narrowed between the last reach that did not fit and the
// nearest that did. The count does not fall steadily as the reach grows (a piece may fold at one
// reach and not at a slightly wider one), so of all the results seen the one nearest the cap that
// fits is taken, at the least reach among equals. None when no reach within bounds fits.
std::optional<WithinReach> within_cap(std::vector<Piece>& pieces, std::size_t triangles, double reach,
                                      double min_area) {
    const auto fits = [](const std::vector<std::uint32_t>& simple) {
        return simple.size() / 3 <= kCollisionMaxTriangles;
    };
    std::optional<WithinReach> best;
    const auto try_reach = [&](double at) {
        std::vector<std::uint32_t> simple = simplified_pieces(pieces, triangles, at, min_area);
        if (!fits(simple)) return false;
        if (!best || simple.size() > best->indices.size() ||
            (simple.size() == best->indices.size() && at < best->reach))
            best = WithinReach{std::move(simple), at};
        return true;
    };
    if (try_reach(reach)) return best;
    double too_near = reach, wider = reach;
    for (int round = 0; round < 6 && !best; ++round) {
        too_near = wider;
        wider *= 1.5;
        try_reach(wider);
    }
    if (!best) return std::nullopt;
    for (int round = 0; round < 5; ++round) {
        const double between = (too_near + wider) / 2;
        (try_reach(between) ? wider : too_near) = between;
    }
    return best;
}

// qhull stops on input without volume with an error of its own; this is checked first so that it
// never has to: the points must not all lie on one plane (relative to the size of their box).
bool spans_volume(std::span<const float> positions) {
    const std::size_t n = positions.size() / 3;
    if (n < 4) return false;
    const Vec3 a = point(positions, 0);
    std::size_t far = 0;
    double best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (const Vec3 d = minus(point(positions, i), a); dot(d, d) > best) best = dot(d, d), far = i;
    if (best <= 0) return false;
    const Vec3 ab = minus(point(positions, far), a);
    Vec3 normal{};
    double area = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (const Vec3 c = cross(ab, minus(point(positions, i), a)); dot(c, c) > area) area = dot(c, c), normal = c;
    if (area <= best * best * 1e-12) return false;
    const double length = std::sqrt(area);
    for (std::size_t i = 1; i < n; ++i)
        if (std::abs(dot(normal, minus(point(positions, i), a))) / length > std::sqrt(best) * 1e-6) return true;
    return false;
}

}  // namespace

std::size_t next_decimation_target(std::size_t target, std::size_t floor, std::size_t kept, std::size_t own) {
    return std::min(own, target + (floor > kept ? floor - kept : 0));
}

std::optional<std::size_t> never_simpler(std::span<const float> positions, std::span<const std::uint32_t> indices) {
    CollisionMesh mesh = welded(positions, usable_triangles(positions, indices));
    const double diagonal = box_diagonal(mesh.positions);
    const std::size_t usable = cleaned(mesh.indices, mesh.positions, diagonal * diagonal * 1e-9).size() / 3;
    if (usable == 0 || (usable <= kCollisionMinTriangles && usable >= indices.size() / 3)) return usable;
    return std::nullopt;
}

CollisionMesh simplified_collision_mesh(std::span<const float> positions, std::span<const std::uint32_t> indices) {
    CollisionMesh mesh = welded(positions, usable_triangles(positions, indices));
    const double diagonal = box_diagonal(mesh.positions);
    const double min_area = diagonal * diagonal * 1e-9;
    mesh.indices = cleaned(mesh.indices, mesh.positions, min_area);
    if (mesh.triangle_count() > kCollisionMinTriangles) {
        std::vector<Piece> pieces = connected_pieces(mesh);
        // A little inside the bound, which the new mesh's own (at most slightly smaller) box sets.
        const double reach = kCollisionShapeReach * 0.9 * diagonal;
        auto simple = within_cap(pieces, mesh.triangle_count(), reach, min_area);
        double kept_reach = reach;
        if (simple) {
            mesh.indices = std::move(simple->indices);
            kept_reach = simple->reach;
        } else {
            mesh.indices = decimated_to_cap(mesh, min_area);
            if (is_wound_as_one(mesh.indices)) wound_as_one(mesh.indices, mesh.positions);
            kept_reach = std::numeric_limits<double>::infinity();
        }
        drop_unused_vertices(mesh);
        // The face check lets a point stray a sixteenth of the reach past it.
        if (kept_reach > reach) mesh.wider_bound = kept_reach * 17 / 16 / box_diagonal(mesh.positions);
        return mesh;
    }
    drop_unused_vertices(mesh);
    return mesh;
}

std::optional<CollisionMesh> convex_hull_mesh(std::span<const float> positions) {
    // Only points at finite places, and no more than qhull counts.
    std::vector<float> usable;
    for (std::uint32_t i = 0; i < positions.size() / 3; ++i)
        if (usable_vertex(positions, i))
            usable.insert(usable.end(), positions.begin() + 3 * i, positions.begin() + 3 * i + 3);
    if (usable.size() / 3 > static_cast<std::size_t>(std::numeric_limits<int>::max()) || !spans_volume(usable))
        return std::nullopt;
    std::vector<coordT> points(usable.begin(), usable.end());
    qhT state;
    qhT* qh = &state;
    qh_zero(qh, stderr);
    char options[] = "qhull Qt";
    const int failed =
        qh_new_qhull(qh, 3, static_cast<int>(points.size() / 3), points.data(), False, options, nullptr, stderr);
    std::optional<CollisionMesh> hull;
    if (!failed) {
        hull.emplace();
        std::vector<std::int64_t> slot(points.size() / 3, -1);
        facetT* facet;
        FORALLfacets {
            std::array<std::uint32_t, 3> corner{};
            int k = 0;
            vertexT *vertex, **vertexp;
            FOREACHvertex_(facet->vertices) {
                const int id = qh_pointid(qh, vertex->point);
                if (k < 3 && id >= 0) {
                    if (slot[id] < 0) {
                        slot[id] = static_cast<std::int64_t>(hull->positions.size() / 3);
                        for (int c = 0; c < 3; ++c) hull->positions.push_back(usable[3 * id + c]);
                    }
                    corner[k] = static_cast<std::uint32_t>(slot[id]);
                }
                ++k;
            }
            if (k != 3) continue;
            const Vec3 a = point(hull->positions, corner[0]);
            const Vec3 n =
                cross(minus(point(hull->positions, corner[1]), a), minus(point(hull->positions, corner[2]), a));
            if (dot(n, {facet->normal[0], facet->normal[1], facet->normal[2]}) < 0) std::swap(corner[1], corner[2]);
            hull->indices.insert(hull->indices.end(), corner.begin(), corner.end());
        }
    }
    qh_freeqhull(qh, !qh_ALL);
    int still_long = 0, total_long = 0;
    qh_memfreeshort(qh, &still_long, &total_long);
    if (hull && hull->indices.empty()) hull.reset();
    return hull;
}

std::vector<float> vertex_normals(const CollisionMesh& mesh) {
    std::vector<double> sum(mesh.positions.size(), 0.0);
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t i = mesh.indices[t], j = mesh.indices[t + 1], k = mesh.indices[t + 2];
        const Vec3 a = point(mesh.positions, i);
        const Vec3 n = cross(minus(point(mesh.positions, j), a), minus(point(mesh.positions, k), a));
        for (const std::uint32_t v : {i, j, k})
            for (int c = 0; c < 3; ++c) sum[3 * v + c] += n[c];
    }
    std::vector<float> normals(mesh.positions.size(), 0.0f);
    for (std::size_t v = 0; v < sum.size(); v += 3) {
        const double length = std::sqrt(sum[v] * sum[v] + sum[v + 1] * sum[v + 1] + sum[v + 2] * sum[v + 2]);
        if (length <= 0) {
            normals[v + 1] = 1.0f;
            continue;
        }
        for (int c = 0; c < 3; ++c) normals[v + c] = static_cast<float>(sum[v + c] / length);
    }
    return normals;
}

}  // namespace vrn
