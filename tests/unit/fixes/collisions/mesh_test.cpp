#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <set>

#include "core/fixes/collisions/mesh.hpp"
#include "support/world/thin_meshes.hpp"

namespace vrn {
namespace {

using test::Built;
using test::P3;

Built small_piece() {  // fewer triangles than the lower bound: copied as it is
    Built m;
    m.box({0, 0, 0}, {1, 2, 1}, 2);
    return m;
}

P3 corner(const std::vector<float>& positions, std::uint32_t i) {
    return {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
}

// Triangles and edges by their corners' positions, so that welding does not hide a repeat.
using Corner = std::array<float, 3>;
Corner at(const std::vector<float>& positions, std::uint32_t i) {
    return {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
}

std::set<std::pair<Corner, Corner>> shared_edges(const std::vector<float>& positions,
                                                 const std::vector<std::uint32_t>& indices) {
    std::map<std::pair<Corner, Corner>, int> uses;
    for (std::size_t t = 0; t < indices.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            const Corner a = at(positions, indices[t + e]), b = at(positions, indices[t + (e + 1) % 3]);
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    std::set<std::pair<Corner, Corner>> out;
    for (const auto& [edge, n] : uses)
        if (n > 2) out.insert(edge);
    return out;
}

std::size_t repeated_faces(const CollisionMesh& mesh) {
    std::set<std::array<Corner, 3>> seen;
    std::size_t repeats = 0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        std::array<Corner, 3> key{at(mesh.positions, mesh.indices[t]), at(mesh.positions, mesh.indices[t + 1]),
                                  at(mesh.positions, mesh.indices[t + 2])};
        std::ranges::sort(key);
        repeats += !seen.insert(key).second;
    }
    return repeats;
}

std::size_t arealess_faces(const CollisionMesh& mesh, double diag) {
    std::size_t count = 0;
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const P3 a = corner(mesh.positions, mesh.indices[t]), b = corner(mesh.positions, mesh.indices[t + 1]),
                 c = corner(mesh.positions, mesh.indices[t + 2]);
        const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const P3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        count += std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2 <= diag * diag * 1e-10;
    }
    return count;
}

// Edges that two triangles run through the same way: windings that disagree.
std::size_t edges_wound_alike(const std::vector<float>& positions, const std::vector<std::uint32_t>& indices) {
    std::map<std::pair<Corner, Corner>, int> runs;
    for (std::size_t t = 0; t < indices.size(); t += 3)
        for (int e = 0; e < 3; ++e) ++runs[{at(positions, indices[t + e]), at(positions, indices[t + (e + 1) % 3])}];
    return static_cast<std::size_t>(std::ranges::count_if(runs, [](const auto& run) { return run.second > 1; }));
}

// The connected pieces of the original (by positions) that keep at least one triangle of their own.
std::pair<std::size_t, std::size_t> pieces_kept(const Built& original, const CollisionMesh& simple) {
    std::map<Corner, Corner> parent;
    const std::function<Corner(Corner)> root = [&](Corner c) {
        while (parent.at(c) != c) c = parent[c] = parent[parent[c]];
        return c;
    };
    for (std::uint32_t v = 0; v < original.positions.size() / 3; ++v)
        parent.emplace(at(original.positions, v), at(original.positions, v));
    for (std::size_t t = 0; t < original.indices.size(); t += 3)
        for (int k = 1; k < 3; ++k)
            parent[root(at(original.positions, original.indices[t + k]))] =
                root(at(original.positions, original.indices[t]));
    std::set<Corner> all, kept;
    for (const auto& [c, p] : parent) all.insert(root(c));
    for (std::size_t t = 0; t < simple.indices.size(); t += 3)
        kept.insert(root(at(simple.positions, simple.indices[t])));
    return {all.size(), kept.size()};
}

TEST(CollisionShape, ThinPartsAndSmallPiecesStayWithinTheBoundOnACleanMeshOfFewTriangles) {
    std::vector<test::ThinPartMesh> cases = test::thin_part_meshes();
    cases.push_back({"small piece", small_piece});
    cases.push_back({"six-piece prop", test::six_piece_prop});
    for (const test::ThinPartMesh& c : cases) {
        SCOPED_TRACE(c.name);
        const Built original = c.make();
        const std::size_t triangles = original.indices.size() / 3;
        const CollisionMesh simple = simplified_collision_mesh(original.positions, original.indices);
        const double diag = test::box_diagonal(simple.positions);
        EXPECT_LE(test::largest_deviation(original, simple), 0.02 * diag);
        if (triangles >= kCollisionMinTriangles) {
            EXPECT_GE(simple.triangle_count(), kCollisionMinTriangles);
            EXPECT_LE(simple.triangle_count(), std::min(triangles, kCollisionMaxTriangles));
        } else {
            EXPECT_EQ(simple.triangle_count(), triangles);
        }
        const auto [pieces, kept] = pieces_kept(original, simple);
        EXPECT_EQ(kept, pieces) << "connected pieces kept";
        EXPECT_EQ(repeated_faces(simple), 0u);
        EXPECT_EQ(arealess_faces(simple, diag), 0u);
        const auto before = shared_edges(original.positions, original.indices);
        for (const auto& edge : shared_edges(simple.positions, simple.indices)) EXPECT_TRUE(before.contains(edge));
        if (edges_wound_alike(original.positions, original.indices) == 0) {
            EXPECT_EQ(edges_wound_alike(simple.positions, simple.indices), 0u) << "windings that disagree";
        }
    }
}

// Edges that one triangle alone has, by their corners' positions: where a mesh is open.
std::size_t open_edges(const std::vector<float>& positions, const std::vector<std::uint32_t>& indices) {
    std::map<std::pair<Corner, Corner>, int> uses;
    for (std::size_t t = 0; t < indices.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            const Corner a = at(positions, indices[t + e]), b = at(positions, indices[t + (e + 1) % 3]);
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    return static_cast<std::size_t>(std::ranges::count_if(uses, [](const auto& use) { return use.second == 1; }));
}

// Closed inputs come out closed by their final triangles alone, as the game's physics sees them:
// where thin parts met (a cage's bars on its floor), where boards thinner than the reach could fold
// flat into sheets of twins, and where decimating a finely cut box leaves triangles of no area
// along its edges (left out, they would leave cracks).
TEST(CollisionShape, AClosedMeshComesOutClosed) {
    std::vector<test::ThinPartMesh> cases;
    for (const test::ThinPartMesh& c : test::thin_part_meshes())
        if (c.name == "cage" || c.name == "pole on a slab") cases.push_back(c);
    cases.push_back({"boards thinner than the reach", [] {
                         Built m;
                         for (int i = 0; i < 12; ++i) m.box({0, i * 0.15, 0}, {2.0, i * 0.15 + 0.02, 0.3}, 1);
                         return m;
                     }});
    cases.push_back({"a finely cut box", [] {
                         Built m;
                         m.box({0, 0, 0}, {10, 5, 7}, 4);
                         return m;
                     }});
    for (const test::ThinPartMesh& c : cases) {
        SCOPED_TRACE(c.name);
        const Built original = c.make();
        ASSERT_EQ(open_edges(original.positions, original.indices), 0u);
        const CollisionMesh simple = simplified_collision_mesh(original.positions, original.indices);
        EXPECT_EQ(open_edges(simple.positions, simple.indices), 0u);
        EXPECT_EQ(arealess_faces(simple, test::box_diagonal(simple.positions)), 0u);
    }
}

// Input the shapes reader lets through but meshoptimizer and qhull must not see: a last partial
// triangle, an index past the vertices, a corner at no finite place. Those triangles are left out.
TEST(CollisionShape, TrianglesThatCannotBeUsedAreLeftOutRatherThanStoppingTheProgram) {
    const Built prop = test::six_piece_prop();
    struct Case {
        const char* what;
        std::vector<float> positions;
        std::vector<std::uint32_t> indices;
    };
    std::vector<Case> cases = {{"a partial triangle", prop.positions, prop.indices},
                               {"an index past the vertices", prop.positions, prop.indices},
                               {"a corner at no finite place", prop.positions, prop.indices},
                               {"no triangle at all", prop.positions, {}}};
    cases[0].indices.push_back(0);
    cases[1].indices.insert(cases[1].indices.end(), {0, 1, static_cast<std::uint32_t>(prop.positions.size() / 3)});
    cases[2].positions.insert(cases[2].positions.end(), {std::nanf(""), 0, 0});
    cases[2].indices.insert(cases[2].indices.end(), {0, 1, static_cast<std::uint32_t>(prop.positions.size() / 3)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CollisionMesh simple = simplified_collision_mesh(c.positions, c.indices);
        EXPECT_EQ(simple.indices.size() % 3, 0u);
        for (const std::uint32_t i : simple.indices) EXPECT_LT(i, simple.positions.size() / 3);
        for (const float x : simple.positions) EXPECT_TRUE(std::isfinite(x));
        EXPECT_LE(simple.triangle_count(), prop.indices.size() / 3);
        const auto hull = convex_hull_mesh(c.positions);
        ASSERT_TRUE(hull);
        for (const float x : hull->positions) EXPECT_TRUE(std::isfinite(x));
    }
}

// A mesh that could only ever be copied as it is, or has nothing usable, can never be simpler; one
// of more triangles, or with triangles the cleaning leaves out, can.
TEST(CollisionShape, AMeshThatCanNeverBeSimplerIsToldApart) {
    Built hundred;  // 50 quads apart, 100 triangles
    for (int q = 0; q < 50; ++q) hundred.sheet({2.0 * q, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1);
    struct Case {
        const char* what;
        std::vector<float> positions;
        std::vector<std::uint32_t> indices;
        std::optional<std::size_t> never;
    };
    const std::vector<float> corners = {0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 0, 0};
    std::vector<Case> cases = {
        {"empty", {}, {}, 0},
        {"no area", corners, {0, 1, 3}, 0},
        {"an index past the vertices", corners, {0, 1, 9}, 0},
        {"a corner at no finite place", {0, 0, 0, 1, 0, 0, std::nanf(""), 1, 0}, {0, 1, 2}, 0},
        {"a partial triangle", corners, {0, 1}, 0},
        {"exactly the lower bound", hundred.positions, hundred.indices, kCollisionMinTriangles},
        {"one more than the lower bound", hundred.positions, hundred.indices, std::nullopt},
        {"triangles to leave out", hundred.positions, hundred.indices, std::nullopt},
    };
    cases[6].indices.insert(cases[6].indices.end(), {1, 2, 3});
    cases[7].indices.insert(cases[7].indices.end(), {0, 0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(never_simpler(c.positions, c.indices), c.never);
    }
}

// A small piece whose pass landed far under its share of the lower bound (its collapses folded it
// flat and the cleaning took the twins away): the next pass asks for what was missing, but never
// for more than the piece has, which meshoptimizer would stop the program for. The first rows
// are the six-piece prop's: a box of 12 with a share of 10 that kept 3 would have asked for 17.
TEST(CollisionShape, TheNextDecimationPassNeverAsksForMoreThanThePieceHas) {
    struct Case {
        std::size_t target, floor, kept, own, next;
    };
    const Case cases[] = {{10, 10, 3, 12, 12},  {10, 10, 0, 12, 12}, {11, 11, 9, 12, 12}, {4, 4, 2, 12, 6},
                          {31, 31, 30, 48, 32}, {6, 4, 5, 12, 6},    {12, 12, 12, 12, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << ", floor " << c.floor << ", kept " << c.kept);
        EXPECT_EQ(next_decimation_target(c.target, c.floor, c.kept, c.own), c.next);
    }
}

// A bumpy sheet whose windings agree: decimated and cleaned, its triangles still agree at every edge.
TEST(CollisionShape, WindingsThatAgreedStillAgree) {
    Built bumps;
    bumps.sheet({0, 0, 0}, {20, 0, 0}, {0, 0, 20}, 30);
    for (std::size_t i = 0; i < bumps.positions.size(); i += 3)
        bumps.positions[i + 1] =
            static_cast<float>(std::sin(2.0 * bumps.positions[i]) * std::sin(2.0 * bumps.positions[i + 2]));
    ASSERT_EQ(edges_wound_alike(bumps.positions, bumps.indices), 0u);
    const CollisionMesh simple = simplified_collision_mesh(bumps.positions, bumps.indices);
    EXPECT_EQ(edges_wound_alike(simple.positions, simple.indices), 0u);
}

// A bumpy sheet that needs more triangles than the cap at the bound: the reach is widened only as
// far as the cap needs, so the result uses nearly all of it, and says how far its shape may stray.
TEST(CollisionShape, WhenTheCapDecidesTheResultUsesNearlyAllOfItAndSaysHowWideTheBoundIs) {
    Built bumps;
    bumps.sheet({0, 0, 0}, {20, 0, 0}, {0, 0, 20}, 80);
    for (std::size_t i = 0; i < bumps.positions.size(); i += 3)
        bumps.positions[i + 1] =
            static_cast<float>(0.6 * std::sin(3.5 * bumps.positions[i]) * std::sin(3.5 * bumps.positions[i + 2]));
    const CollisionMesh simple = simplified_collision_mesh(bumps.positions, bumps.indices);
    EXPECT_LE(simple.triangle_count(), kCollisionMaxTriangles);
    EXPECT_GE(simple.triangle_count(), 900u);
    ASSERT_TRUE(simple.wider_bound);
    EXPECT_GT(*simple.wider_bound, kCollisionShapeReach);
    EXPECT_LT(*simple.wider_bound, 4 * kCollisionShapeReach);
}

// A mesh of few triangles that simplifies to a handful still keeps the lower bound, not just under.
TEST(CollisionShape, AFlatMeshKeepsTheLowerBoundOfTriangles) {
    Built slab;
    slab.sheet({0, 0, 0}, {10, 0, 0}, {0, 0, 10}, 30);
    const CollisionMesh simple = simplified_collision_mesh(slab.positions, slab.indices);
    EXPECT_GE(simple.triangle_count(), kCollisionMinTriangles);
    EXPECT_EQ(repeated_faces(simple), 0u);
    EXPECT_EQ(arealess_faces(simple, test::box_diagonal(simple.positions)), 0u);
}

}  // namespace
}  // namespace vrn
