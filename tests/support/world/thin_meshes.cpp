/*
 * Builds triangle meshes with thin parts and measures how far a simplified mesh strays from its
 * original. Each part appends its own vertices and triangles to the same two lists, so no part
 * shares a vertex with another. The makers are handed out through a table of function pointers.
 * The measuring half samples points on each original face and searches the simple mesh for the
 * nearest triangle, going from largest_deviation through face_points and distance_to_mesh down to
 * triangle_distance.
 */
#include "support/world/thin_meshes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace vrn::test {

// Returns the index of the vertex just added: with 9 floats stored after the push it is 9 / 3 - 1
// = 2.
std::uint32_t Built::vertex(const P3& p) {
    for (const double c : p) positions.push_back(static_cast<float>(c));
    return static_cast<std::uint32_t>(positions.size() / 3 - 1);
}

// `first` is taken before any vertex is added, because indices count from the start of the whole
// mesh. `cuts` must be at least 1, as it is a divisor. With cuts = 2 the sheet has 9 vertices and
// 8 triangles, and at(1, 2) is first + 2 * 3 + 1 = first + 7.
void Built::sheet(const P3& o, const P3& u, const P3& v, int cuts) {
    const std::uint32_t first = static_cast<std::uint32_t>(positions.size() / 3);
    for (int j = 0; j <= cuts; ++j)
        for (int i = 0; i <= cuts; ++i) {
            const double a = double(i) / cuts, b = double(j) / cuts;
            vertex({o[0] + u[0] * a + v[0] * b, o[1] + u[1] * a + v[1] * b, o[2] + u[2] * a + v[2] * b});
        }
    const auto at = [&](int i, int j) { return first + static_cast<std::uint32_t>(j * (cuts + 1) + i); };
    for (int j = 0; j < cuts; ++j)
        for (int i = 0; i < cuts; ++i)
            indices.insert(indices.end(),
                           {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1)});
}

// The order of the two edge vectors decides which way a face looks: at z = lo they run y then x,
// which gives -z, and at z = hi x then y, which gives +z. The six sheets keep separate vertices,
// so positions along the box edges occur more than once. A box has 12 * cuts * cuts triangles.
void Built::box(const P3& lo, const P3& hi, int cuts) {
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    sheet(lo, {0, dy, 0}, {dx, 0, 0}, cuts);                     // z = lo
    sheet({lo[0], lo[1], hi[2]}, {dx, 0, 0}, {0, dy, 0}, cuts);  // z = hi
    sheet(lo, {0, 0, dz}, {0, dy, 0}, cuts);                     // x = lo
    sheet({hi[0], lo[1], lo[2]}, {0, dy, 0}, {0, 0, dz}, cuts);  // x = hi
    sheet(lo, {dx, 0, 0}, {0, 0, dz}, cuts);                     // y = lo
    sheet({lo[0], hi[1], lo[2]}, {0, 0, dz}, {dx, 0, 0}, cuts);  // y = hi
}

// Stacks rings + 1 circles of `around` vertices and closes them with two fans, 2 * around * (rings
// + 1) triangles in all.
void Built::pole(const P3& base, double radius, double height, int around, int rings) {
    const std::uint32_t first = static_cast<std::uint32_t>(positions.size() / 3);
    for (int r = 0; r <= rings; ++r)
        for (int a = 0; a < around; ++a) {
            const double angle = 2 * std::numbers::pi * a / around;
            vertex(
                {base[0] + radius * std::cos(angle), base[1] + height * r / rings, base[2] + radius * std::sin(angle)});
        }
    // The modulo joins the last column to the first: with around = 5, at(r, 5) is at(r, 0), so the
    // seam needs no second set of vertices.
    const auto at = [&](int r, int a) { return first + static_cast<std::uint32_t>(r * around + (a % around)); };
    for (int r = 0; r < rings; ++r)
        for (int a = 0; a < around; ++a)
            indices.insert(indices.end(),
                           {at(r, a), at(r + 1, a), at(r, a + 1), at(r, a + 1), at(r + 1, a), at(r + 1, a + 1)});
    // The cap centres come after the circles, so the ring arithmetic of at() still holds. The fans
    // reuse the rim vertices, and the top one runs the other way round so that it faces up.
    const std::uint32_t bottom = vertex(base), top = vertex({base[0], base[1] + height, base[2]});
    for (int a = 0; a < around; ++a)
        indices.insert(indices.end(), {bottom, at(0, a), at(0, a + 1), top, at(rings, a + 1), at(rings, a)});
}

void Built::bar(const P3& base, double half, double height, int cuts) {
    box({base[0] - half, base[1], base[2] - half}, {base[0] + half, base[1] + height, base[2] + half}, cuts);
}

namespace {

// Both poles start at y = 0.3, the top of the slab, and touch it without sharing vertices.
Built pole_on_slab() {
    Built m;
    m.box({-5, 0, -5}, {5, 0.3, 5}, 8);
    m.pole({0, 0.3, 0}, 0.04, 4.0, 24, 20);
    m.pole({4, 0.3, 4}, 0.03, 2.5, 16, 12);
    return m;
}

// The rungs span x from 0.025 to 0.475, exactly between the inner faces of the two uprights. The
// last one ends at y = 3.63, below the uprights' 4.0.
Built ladder() {
    Built m;
    m.bar({0, 0, 0}, 0.025, 4.0, 6);
    m.bar({0.5, 0, 0}, 0.025, 4.0, 6);
    for (int rung = 1; rung <= 12; ++rung) {
        const double y = rung * 0.3;
        m.box({0.025, y, -0.015}, {0.475, y + 0.03, 0.015}, 3);
    }
    return m;
}

// Bars stand every 0.5 along the four sides, from -2 to 2. Each corner is reached from two sides,
// so two bars coincide there.
Built cage() {
    Built m;
    m.box({-2, 0, -2}, {2, 0.1, 2}, 6);  // floor
    for (int i = 0; i <= 8; ++i) {
        const double s = -2 + i * 0.5;
        m.bar({s, 0.1, -2}, 0.02, 3.0, 3);
        m.bar({s, 0.1, 2}, 0.02, 3.0, 3);
        m.bar({-2, 0.1, s}, 0.02, 3.0, 3);
        m.bar({2, 0.1, s}, 0.02, 3.0, 3);
    }
    return m;
}

// Each wall is a box 0.01 thick, so its two large faces lie almost on each other but look opposite
// ways.
Built double_sided_walls() {
    Built m;
    constexpr double t = 0.01;  // each wall a sheet seen from both sides
    m.box({-4, 0, -4}, {4, 3, -4 + t}, 10);
    m.box({-4, 0, 4 - t}, {4, 3, 4}, 10);
    m.box({-4, 0, -4}, {-4 + t, 3, 4}, 10);
    m.box({4 - t, 0, -4}, {4, 3, 4}, 10);
    return m;
}

Built several_pieces() {
    Built m;
    m.box({-10, 0, -6}, {10, 6, 6}, 12);  // the building
    for (int i = 0; i < 24; ++i) {        // bolts, lamps and posts around it
        // Eight pieces to a row: i = 17 gives x = -8 and z = 9 with a height of 0.6. The rows at z
        // = -7 and 7 stand clear of the building, which ends at -6 and 6.
        const double x = -11 + (i % 8) * 3, z = i < 8 ? -7.0 : (i < 16 ? 7.0 : 9.0);
        m.box({x, 0, z}, {x + 0.1, 0.4 + 0.1 * (i % 5), z + 0.1}, 2);
    }
    return m;
}

// A round silo of many triangles with a thin ladder and a thin pipe up its side.
Built silo() {
    // The parts stand apart: the silo ends at x = 3, the ladder begins at 3.18 and the pipe at
    // 3.35. The top rung ends at 13.63, just under the uprights' 14.
    Built m;
    m.pole({0, 0, 0}, 3.0, 14.0, 32, 12);
    m.pole({3.4, 0, 0}, 0.05, 16.0, 12, 20);  // the pipe, higher than the silo
    for (const double z : {-0.3, 0.3}) m.bar({3.2, 0, z}, 0.02, 14.0, 4);
    for (int rung = 1; rung <= 40; ++rung) m.box({3.18, rung * 0.34, -0.3}, {3.22, rung * 0.34 + 0.03, 0.3}, 1);
    return m;
}

// A long low fence: thin posts under two rails, the posts' feet far below the rails.
Built fence() {
    Built m;
    for (int post = 0; post <= 30; ++post) m.bar({double(post), 0, 0}, 0.04, 1.2, 1);
    // The rails reach 0.01 into the posts, whose near face is at z = -0.04, and stick out 0.1 past
    // the end posts' centres.
    for (const double y : {0.9, 1.1}) m.box({-0.1, y, -0.06}, {30.1, y + 0.05, -0.03}, 8);
    return m;
}

// The test's own distance from a point to a triangle: to the plane where the point projects
// inside, else to the nearest of the three edges.
double segment_distance(const P3& p, const P3& a, const P3& b) {
    P3 ab{}, ap{};
    double len2 = 0, t = 0;
    for (int c = 0; c < 3; ++c) ab[c] = b[c] - a[c], ap[c] = p[c] - a[c], len2 += ab[c] * ab[c], t += ab[c] * ap[c];
    // Clamping keeps the nearest point on the segment. A segment of zero length takes t = 0 and
    // measures to `a`.
    t = len2 > 0 ? std::clamp(t / len2, 0.0, 1.0) : 0.0;
    double d2 = 0;
    for (int c = 0; c < 3; ++c) d2 += std::pow(ap[c] - t * ab[c], 2);
    return std::sqrt(d2);
}

double triangle_distance(const P3& p, const P3& a, const P3& b, const P3& c) {
    const P3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const P3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const double edges = std::min({segment_distance(p, a, b), segment_distance(p, b, c), segment_distance(p, c, a)});
    // A triangle without area has no plane to project on, so its edges give the distance.
    if (nn <= 0) return edges;
    // The normal is not scaled to length 1, so h is the distance divided by that length. For
    // (0,0,0), (2,0,0), (0,2,0) and p = (0.5, 0.5, 3), n is (0, 0, 4), h is 12 / 16 = 0.75 and the
    // distance 0.75 * 4 = 3.
    const double h = ((p[0] - a[0]) * n[0] + (p[1] - a[1]) * n[1] + (p[2] - a[2]) * n[2]) / nn;
    const P3 q{p[0] - h * n[0], p[1] - h * n[1], p[2] - h * n[2]};
    // q inside when it lies on the inner side of all three edges.
    auto side = [&](const P3& x, const P3& y) {
        const P3 e{y[0] - x[0], y[1] - x[1], y[2] - x[2]}, w{q[0] - x[0], q[1] - x[1], q[2] - x[2]};
        return (e[1] * w[2] - e[2] * w[1]) * n[0] + (e[2] * w[0] - e[0] * w[2]) * n[1] +
               (e[0] * w[1] - e[1] * w[0]) * n[2];
    };
    // Zero counts as inside, so a projection that falls on an edge takes the plane distance.
    if (side(a, b) >= 0 && side(b, c) >= 0 && side(c, a) >= 0) return std::abs(h) * std::sqrt(nn);
    return edges;
}

P3 corner(const std::vector<float>& positions, std::uint32_t i) {
    return {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
}

}  // namespace

// The number after each part is its triangle count, from 12 * cuts * cuts for a box and 2 * around
// * (rings + 1) for a pole: the round top has 2 * 10 * 2 = 40. Changing a part's cuts changes the
// total the header promises.
Built six_piece_prop() {
    Built m;
    m.box({0, 0, 0}, {0.4, 0.05, 0.3}, 1);          // 12
    m.box({0.05, 0.05, 0.05}, {0.1, 0.6, 0.1}, 1);  // 12
    m.pole({0.3, 0.05, 0.2}, 0.02, 0.5, 5, 1);      // 20
    m.pole({0.2, 0.6, 0.15}, 0.15, 0.03, 10, 1);    // 40
    m.pole({0.0, 0.0, 0.4}, 0.03, 0.2, 7, 1);       // 28
    m.box({0.3, 0.6, 0.0}, {0.35, 0.7, 0.05}, 1);   // 12
    return m;
}

// The table is made on the first call and lives until the program ends. It holds functions, so a
// mesh is built only when its `make` is called.
const std::vector<ThinPartMesh>& thin_part_meshes() {
    static const std::vector<ThinPartMesh> meshes = {{"pole on a slab", pole_on_slab},
                                                     {"ladder", ladder},
                                                     {"cage", cage},
                                                     {"double-sided walls", double_sided_walls},
                                                     {"several pieces", several_pieces},
                                                     {"silo", silo},
                                                     {"fence", fence}};
    return meshes;
}

// Needs at least one vertex, since the first one seeds the lowest and highest value of each axis.
double box_diagonal(const std::vector<float>& positions) {
    double d2 = 0;
    for (int c = 0; c < 3; ++c) {
        float lo = positions[c], hi = positions[c];
        for (std::size_t i = c; i < positions.size(); i += 3)
            lo = std::min(lo, positions[i]), hi = std::max(hi, positions[i]);
        d2 += double(hi - lo) * (hi - lo);
    }
    return std::sqrt(d2);
}

namespace {

// The distance from the point to the nearest triangle, or any distance not above `enough` once one
// is found (the caller wants only the largest of the nearest distances).
double distance_to_mesh(const P3& p, const CollisionMesh& simple, double enough) {
    // A mesh without triangles leaves this at infinity, so losing everything shows as an infinite
    // deviation.
    double nearest = std::numeric_limits<double>::infinity();
    for (std::size_t t = 0; t < simple.indices.size() && nearest > enough; t += 3)
        nearest = std::min(nearest, triangle_distance(p, corner(simple.positions, simple.indices[t]),
                                                      corner(simple.positions, simple.indices[t + 1]),
                                                      corner(simple.positions, simple.indices[t + 2])));
    return nearest;
}

// The points of a face the check measures: its corners, edge midpoints and centroid, and on a face
// longer than the spacing a barycentric grid of that spacing.
std::vector<P3> face_points(const P3& a, const P3& b, const P3& c, double spacing) {
    double longest = 0;
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
        longest = std::max(longest, std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]));
    // At least 2 steps, which is what puts the corners and edge midpoints in the grid. A longest
    // edge of 2.2 with spacing 0.5 gives n = 5, so 21 grid points and the centroid.
    const int n = std::max(2, static_cast<int>(std::ceil(longest / spacing)));
    std::vector<P3> points{{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3}};
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j) {
            const double u = double(i) / n, v = double(j) / n;
            points.push_back({a[0] + (b[0] - a[0]) * u + (c[0] - a[0]) * v,
                              a[1] + (b[1] - a[1]) * u + (c[1] - a[1]) * v,
                              a[2] + (b[2] - a[2]) * u + (c[2] - a[2]) * v});
        }
    return points;
}

}  // namespace

// Measures one way, from the original to the simple mesh, so a thin part that was dropped shows up
// as a large distance.
double largest_deviation(const Built& original, const CollisionMesh& simple) {
    const double spacing = 0.1 * box_diagonal(original.positions);
    double largest = 0;
    for (std::size_t t = 0; t < original.indices.size(); t += 3)
        for (const P3& p : face_points(corner(original.positions, original.indices[t]),
                                       corner(original.positions, original.indices[t + 1]),
                                       corner(original.positions, original.indices[t + 2]), spacing))
            largest = std::max(largest, distance_to_mesh(p, simple, largest));
    return largest;
}

}  // namespace vrn::test
