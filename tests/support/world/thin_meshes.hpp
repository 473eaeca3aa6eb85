#pragma once
// Generated meshes with thin parts, as buildings have them (poles, ladders, cages, double-sided walls,
// several pieces), for the collision simplification's tests and benchmark, and a distance check of
// their own that shares nothing with the code it checks.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/fixes/collisions/mesh.hpp"

namespace vrn::test {

using P3 = std::array<double, 3>;

// A mesh built of parts as a modeller makes them: each part with vertices of its own.
struct Built {
    std::vector<float> positions;
    std::vector<std::uint32_t> indices;

    std::uint32_t vertex(const P3& p);
    // A grid of quads from corner o along u and v, facing u x v.
    void sheet(const P3& o, const P3& u, const P3& v, int cuts);
    // A closed box between lo and hi, each face cut into cuts x cuts quads, facing out.
    void box(const P3& lo, const P3& hi, int cuts);
    // A closed upright cylinder (a pole) with fan caps.
    void pole(const P3& base, double radius, double height, int around, int rings);
    // An upright bar of square section.
    void bar(const P3& base, double half, double height, int cuts);
};

struct ThinPartMesh {
    std::string_view name;
    Built (*make)();
};

// A pole on a slab, a ladder, a cage, double-sided walls, several pieces, a silo with a ladder and
// a pipe, a long low fence.
const std::vector<ThinPartMesh>& thin_part_meshes();

// A small prop of six closed pieces and 124 triangles (a plinth, a post, a round post, a round
// top, a stub and a knob), of very different sizes: its small pieces each get a share of the lower
// bound that is most of their triangles.
Built six_piece_prop();

// The diagonal of the box around the positions (x, y, z after each other).
double box_diagonal(const std::vector<float>& positions);

// The largest distance from a point on a face of the original (its corners, edge midpoints, centroid
// and on a face longer than a tenth of the original's diagonal a grid that fine) to the nearest triangle of the simple mesh,
// by brute force.
double largest_deviation(const Built& original, const CollisionMesh& simple);

}  // namespace vrn::test
