#include "core/fixes/collisions/mesh.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include <meshoptimizer.h>

extern "C" {
#include <libqhull_r/libqhull_r.h>
}

namespace vrn {

namespace {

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
    const std::size_t used = meshopt_optimizeVertexFetch(kept.data(), mesh.indices.data(), mesh.indices.size(),
                                                         mesh.positions.data(), mesh.positions.size() / 3,
                                                         3 * sizeof(float));
    kept.resize(used * 3);
    mesh.positions = std::move(kept);
}

// About a tenth of the triangles, inside the bounds a simple collision keeps to.
std::size_t target_triangles(std::size_t triangles) {
    return std::clamp<std::size_t>(triangles / 10, kCollisionMinTriangles, kCollisionMaxTriangles);
}

// Decimates with a growing error allowance until the mesh is under the cap; a mesh whose locked
// borders keep it above the cap even then is cut down without regard to its topology.
std::vector<std::uint32_t> decimated(const CollisionMesh& mesh, std::size_t target) {
    std::vector<std::uint32_t> out(mesh.indices.size());
    const std::size_t vertex_count = mesh.positions.size() / 3;
    for (float error = 0.01f; error <= 1.0f; error *= 2.0f) {
        const std::size_t count = meshopt_simplify(out.data(), mesh.indices.data(), mesh.indices.size(),
                                                   mesh.positions.data(), vertex_count, 3 * sizeof(float), target * 3,
                                                   error, 0, nullptr);
        if (count / 3 <= kCollisionMaxTriangles) {
            out.resize(count);
            return out;
        }
    }
    const std::size_t count = meshopt_simplifySloppy(out.data(), mesh.indices.data(), mesh.indices.size(),
                                                     mesh.positions.data(), vertex_count, 3 * sizeof(float),
                                                     target * 3, 1.0f, nullptr);
    out.resize(count);
    return out;
}

using Vec3 = std::array<double, 3>;

Vec3 point(std::span<const float> positions, std::size_t i) {
    return {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
}

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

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
    if (mesh.triangle_count() > kCollisionMinTriangles) mesh.indices = decimated(mesh, target_triangles(mesh.triangle_count()));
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
    const int failed = qh_new_qhull(qh, 3, static_cast<int>(points.size() / 3), points.data(), False, options,
                                    nullptr, stderr);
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
            const Vec3 n = cross(minus(point(hull->positions, corner[1]), a), minus(point(hull->positions, corner[2]), a));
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
