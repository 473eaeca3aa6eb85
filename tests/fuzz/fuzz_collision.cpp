// A simplified collision from a shape record as the shapes reader gives it: the record's mesh
// through the cleaning and the simplification, and its points through the hull. The input is the
// record's entity data; its last byte picks the layout (even: version 10, odd: version 7). Neither
// may stop the program (meshoptimizer and qhull assert on input outside their preconditions), and
// what they give must be a mesh of whole triangles over finite points, never more than it had nor
// more than the cap.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/fixes/collisions/mesh.hpp"
#include "core/formats/shapes/shapes.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

void check_mesh(const CollisionMesh& mesh) {
    require(mesh.indices.size() % 3 == 0, "a mesh of a partial triangle");
    require(mesh.positions.size() % 3 == 0, "a point of fewer than three coordinates");
    for (const std::uint32_t i : mesh.indices) require(i < mesh.positions.size() / 3, "an index past the points");
    for (const float c : mesh.positions) require(std::isfinite(c), "a point at no finite place");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t version = data[size - 1] % 2 == 0 ? kShapesVersionFs25 : kShapesVersionFs22;
    const auto record = parse_shape_record(fuzz::as_text(data, size - 1), version);
    if (!record) return 0;
    const CollisionMesh simple = simplified_collision_mesh(record->positions, record->indices);
    check_mesh(simple);
    require(simple.triangle_count() <= record->triangle_count(), "the simple mesh has more triangles than the mesh");
    require(simple.triangle_count() <= kCollisionMaxTriangles, "the simple mesh has more triangles than the cap");
    if (const auto hull = convex_hull_mesh(record->positions)) {
        check_mesh(*hull);
        require(hull->triangle_count() > 0, "a hull without triangles");
    }
    (void)vertex_normals(simple);
    return 0;
}
