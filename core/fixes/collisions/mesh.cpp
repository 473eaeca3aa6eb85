#include "core/fixes/collisions/mesh.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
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

// The mesh with one vertex per distinct position and without unused vertices.
CollisionMesh welded(std::span<const float> positions, std::span<const std::uint32_t> indices) {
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

// The triangles without those that stand twice (in either winding, the first kept: a thin wall
// collapsed onto itself) and without those of no area (a corner twice, or corners in a line).
std::vector<std::uint32_t> cleaned(std::span<const std::uint32_t> indices, std::span<const float> positions,
                                   double min_area) {
    std::set<Triangle> seen;
    std::vector<std::uint32_t> out;
    out.reserve(indices.size());
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Triangle key = sorted_corners(indices, t);
        if (key[0] == key[1] || key[1] == key[2]) continue;
        const Vec3 a = point(positions, indices[t]);
        const Vec3 n = cross(minus(point(positions, indices[t + 1]), a), minus(point(positions, indices[t + 2]), a));
        if (std::sqrt(dot(n, n)) / 2 <= min_area || !seen.insert(key).second) continue;
        out.insert(out.end(), indices.begin() + static_cast<std::ptrdiff_t>(t),
                   indices.begin() + static_cast<std::ptrdiff_t>(t + 3));
    }
    return out;
}

// Edges that more than two triangles share.
std::set<std::pair<std::uint32_t, std::uint32_t>> non_manifold_edges(std::span<const std::uint32_t> indices) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = indices[t + e], b = indices[t + (e + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    std::set<std::pair<std::uint32_t, std::uint32_t>> shared;
    for (const auto& [edge, count] : uses)
        if (count > 2) shared.insert(edge);
    return shared;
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

// The triangles of a mesh filed by the cells of a grid that their box, grown by the reach, touches:
// a point is within the reach of the mesh exactly when it is of a triangle filed in its own cell.
class TriangleGrid {
public:
    TriangleGrid(std::span<const float> positions, std::span<const std::uint32_t> indices, double reach)
        : positions_(positions), indices_(indices), reach_(reach) {
        if (indices.empty()) return;
        lo_ = hi_ = point(positions, indices[0]);
        for (const std::uint32_t i : indices)
            for (int c = 0; c < 3; ++c)
                lo_[c] = std::min(lo_[c], point(positions, i)[c]), hi_[c] = std::max(hi_[c], point(positions, i)[c]);
        double extent = 0;
        for (int c = 0; c < 3; ++c) lo_[c] -= reach, hi_[c] += reach, extent = std::max(extent, hi_[c] - lo_[c]);
        cell_ = std::max({reach, extent / 48, 1e-9});
        for (int c = 0; c < 3; ++c) size_[c] = static_cast<std::size_t>((hi_[c] - lo_[c]) / cell_) + 1;
        cells_.resize(size_[0] * size_[1] * size_[2]);
        for (std::size_t t = 0; t < indices.size(); t += 3) file(t);
    }

    bool reaches(const Vec3& p) const {
        std::size_t slot = 0;
        for (int c = 2; c >= 0; --c) {
            if (cells_.empty() || p[c] < lo_[c] || p[c] > hi_[c]) return false;
            slot = slot * size_[c] + std::min(size_[c] - 1, static_cast<std::size_t>((p[c] - lo_[c]) / cell_));
        }
        return std::ranges::any_of(cells_[slot], [&](std::uint32_t t) {
            return squared_distance_to_triangle(p, point(positions_, indices_[t]), point(positions_, indices_[t + 1]),
                                                point(positions_, indices_[t + 2])) <= reach_ * reach_;
        });
    }

private:
    void file(std::size_t t) {
        std::array<std::size_t, 3> from{}, to{};
        for (int c = 0; c < 3; ++c) {
            double a = point(positions_, indices_[t])[c], b = a;
            for (int k = 1; k < 3; ++k)
                a = std::min(a, point(positions_, indices_[t + k])[c]),
                b = std::max(b, point(positions_, indices_[t + k])[c]);
            from[c] = std::min(size_[c] - 1, static_cast<std::size_t>(std::max(0.0, (a - reach_ - lo_[c]) / cell_)));
            to[c] = std::min(size_[c] - 1, static_cast<std::size_t>(std::max(0.0, (b + reach_ - lo_[c]) / cell_)));
        }
        for (std::size_t z = from[2]; z <= to[2]; ++z)
            for (std::size_t y = from[1]; y <= to[1]; ++y)
                for (std::size_t x = from[0]; x <= to[0]; ++x)
                    cells_[(z * size_[1] + y) * size_[0] + x].push_back(static_cast<std::uint32_t>(t));
    }

    std::span<const float> positions_;
    std::span<const std::uint32_t> indices_;
    double reach_;
    Vec3 lo_{}, hi_{};
    double cell_ = 1;
    std::array<std::size_t, 3> size_{};
    std::vector<std::vector<std::uint32_t>> cells_;
};

// One connected piece of the welded mesh, with vertices of its own.
struct Piece {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> vertex_ids;  // its vertices in the whole mesh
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

// Whether the simplified triangles keep every vertex of the piece within the reach.
bool keeps_shape(const Piece& piece, std::span<const std::uint32_t> simple, double reach) {
    if (simple.empty()) return false;
    const TriangleGrid grid(piece.positions, simple, reach);
    for (std::size_t v = 0; v < piece.positions.size() / 3; ++v)
        if (!grid.reaches(point(piece.positions, v))) return false;
    return true;
}

// Decimated towards the floor while no collapse costs more than the error allowed; a pass that
// lands under the floor is asked again for more, so the floor is met where the piece has it.
std::vector<std::uint32_t> decimated_to(const Piece& piece, std::size_t floor, float error, double min_area) {
    std::vector<std::uint32_t> out(piece.indices.size());
    std::size_t target = floor;
    for (int round = 0; round < 8; ++round) {
        const std::size_t count =
            meshopt_simplify(out.data(), piece.indices.data(), piece.indices.size(), piece.positions.data(),
                             piece.positions.size() / 3, 3 * sizeof(float), target * 3, error, 0, nullptr);
        std::vector<std::uint32_t> kept =
            without_new_shared_edges(piece, cleaned(std::span(out).first(count), piece.positions, min_area));
        if (kept.size() / 3 >= floor || target * 3 >= piece.indices.size()) return kept;
        target += floor - kept.size() / 3;
    }
    return cleaned(piece.indices, piece.positions, min_area);
}

// The fewest triangles, not under the floor, that keep the piece's shape within the reach: the
// error allowed halves until it does; the piece as it is when nothing fewer does.
std::vector<std::uint32_t> simplified_piece(const Piece& piece, std::size_t floor, double reach, double min_area) {
    const float scale = meshopt_simplifyScale(piece.positions.data(), piece.positions.size() / 3, 3 * sizeof(float));
    float error = scale > 0 ? static_cast<float>(reach / scale) : 0.0f;
    for (int round = 0; round < 10 && error > 0; ++round, error /= 2) {
        std::vector<std::uint32_t> simple = decimated_to(piece, floor, error, min_area);
        if (keeps_shape(piece, simple, reach)) return simple;
    }
    return cleaned(piece.indices, piece.positions, min_area);
}

// Each piece simplified on its own, so that none is lost to a larger neighbour, with a share of the
// floor by its triangles; the triangles in the whole mesh's vertices.
std::vector<std::uint32_t> simplified_pieces(const std::vector<Piece>& pieces, std::size_t triangles, double reach,
                                             double min_area) {
    std::vector<std::uint32_t> out;
    for (const Piece& piece : pieces) {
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
    std::size_t count = meshopt_simplify(out.data(), mesh.indices.data(), mesh.indices.size(), mesh.positions.data(),
                                         vertex_count, 3 * sizeof(float), kCollisionMaxTriangles * 3, 1.0f, 0, nullptr);
    if (count / 3 > kCollisionMaxTriangles)
        count = meshopt_simplifySloppy(out.data(), mesh.indices.data(), mesh.indices.size(), mesh.positions.data(),
                                       vertex_count, 3 * sizeof(float), kCollisionMaxTriangles * 3, 1.0f, nullptr);
    const Piece whole{mesh.positions, mesh.indices, {}};
    return without_new_shared_edges(whole, cleaned(std::span(out).first(count), mesh.positions, min_area));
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

CollisionMesh simplified_collision_mesh(std::span<const float> positions, std::span<const std::uint32_t> indices) {
    assert(std::ranges::all_of(indices, [&](std::uint32_t i) { return i < positions.size() / 3; }));
    CollisionMesh mesh = welded(positions, indices);
    const double diagonal = box_diagonal(mesh.positions);
    const double min_area = diagonal * diagonal * 1e-9;
    mesh.indices = cleaned(mesh.indices, mesh.positions, min_area);
    if (mesh.triangle_count() > kCollisionMinTriangles) {
        const std::vector<Piece> pieces = connected_pieces(mesh);
        // A little inside the bound, which the new mesh's own (at most slightly smaller) box sets.
        double reach = kCollisionShapeReach * 0.9 * diagonal;
        std::vector<std::uint32_t> simple;
        for (int round = 0; round < 6; ++round, reach *= 1.5) {
            simple = simplified_pieces(pieces, mesh.triangle_count(), reach, min_area);
            if (simple.size() / 3 <= kCollisionMaxTriangles) break;
        }
        mesh.indices =
            simple.size() / 3 <= kCollisionMaxTriangles ? std::move(simple) : decimated_to_cap(mesh, min_area);
    }
    drop_unused_vertices(mesh);
    return mesh;
}

std::optional<CollisionMesh> convex_hull_mesh(std::span<const float> positions) {
    if (!spans_volume(positions)) return std::nullopt;
    std::vector<coordT> points(positions.begin(), positions.end());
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
                        for (int c = 0; c < 3; ++c) hull->positions.push_back(positions[3 * id + c]);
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
