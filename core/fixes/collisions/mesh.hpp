#pragma once
// The simple collision meshes that take the place of a detailed one: a decimated copy of the mesh,
// which keeps its openings and hollows, or its convex hull, for the bodies the game cooks as hulls.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vrn {

struct CollisionMesh {
    std::vector<float> positions;        // 3 floats a vertex
    std::vector<std::uint32_t> indices;  // 3 a triangle
    // When the cap needed a wider bound than kCollisionShapeReach: the share of the box diagonal
    // within which every point of the original's faces lies; infinite when no bound fitted the cap.
    std::optional<double> wider_bound = std::nullopt;
    std::size_t triangle_count() const { return indices.size() / 3; }
};

// What a simplified collision holds: at most this many triangles, and at least the lower bound
// unless the mesh had fewer to begin with (then it is copied as it is, welded).
inline constexpr std::size_t kCollisionMaxTriangles = 1000;
inline constexpr std::size_t kCollisionMinTriangles = 100;
// How far, as a share of the new mesh's box diagonal, a point on a face of the original may lie from it.
inline constexpr double kCollisionShapeReach = 0.02;

// A copy with far fewer triangles: vertices welded by position (a visual mesh splits them at its UV
// seams, which would pin the simplification), then each connected piece decimated on its own, as
// far as every point of its faces (not only their corners) stays within the reach of what is left
// of it, a closed piece stays closed and no edge comes to be shared by more than two triangles;
// borders stay, so openings stay open, and a piece whose windings agreed keeps them agreeing. The
// triangles are as many as that needs, between the bounds; a mesh whose shape needs more than the
// upper bound gets the result nearest the cap of the wider reaches tried, and says how wide. No triangle stands twice, in either winding,
// and none is without area. Triangles with an index past the vertices or a corner at no finite
// place, and a last partial triangle, are left out.
CollisionMesh simplified_collision_mesh(std::span<const float> positions, std::span<const std::uint32_t> indices);

// The triangles a simple collision of the mesh would have when it can never have fewer than the
// mesh: none usable (whole triangles with area at finite places), or no more than the lower bound
// and none to leave out, so that it would be copied as it is. None when it can get smaller.
std::optional<std::size_t> never_simpler(std::span<const float> positions, std::span<const std::uint32_t> indices);

// The triangles asked of the next decimation pass of a piece of `own` triangles whose last pass,
// asked for `target`, kept `kept` of its share `floor` of the lower bound: raised by what was
// missing, never past the piece's own count (meshoptimizer takes no target above its input).
std::size_t next_decimation_target(std::size_t target, std::size_t floor, std::size_t kept, std::size_t own);

// The convex hull of the points, outward-facing triangles over the points it keeps; none when the
// points span no volume.
std::optional<CollisionMesh> convex_hull_mesh(std::span<const float> positions);

// Area-weighted vertex normals, 3 floats a vertex.
std::vector<float> vertex_normals(const CollisionMesh& mesh);

}  // namespace vrn
