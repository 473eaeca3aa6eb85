#pragma once
// Shapes files for the tests, made two ways: through the program's own writer, and byte by byte by
// an independent minimal encoder (its own key stream and layout code), so that the reader and the
// writer are checked against something they do not share.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/shapes/shapes.hpp"

namespace vrn::test {

// A closed box of 12 triangles, 8 corners, options normals + UV1, one subset, no attachment.
ShapeRecord box_shape(std::string name, float half = 1.0f);

// An open tube (both ends open: a hall with two gates) of 60 x 46 quads, 5,520 triangles, its
// vertices split along a UV seam as a visual mesh's are; no attachment.
ShapeRecord detailed_tube(std::uint32_t id);

// A file of the given version and seed holding the records through the program's writer; ids are
// taken from the records as they are.
std::string shapes_file_of(std::uint8_t version, std::uint8_t seed, const std::vector<ShapeRecord>& shapes);

// Cooked data of the two kinds, just their leading bytes and a little body: enough to be told apart.
ShapeAttachment triangle_mesh_attachment();
ShapeAttachment convex_hull_attachment();

// The independent encoder: entities are given as plain bytes and encrypted by the chunk rule.
struct RawEntity {
    std::uint32_t type = 1;
    std::string data;
};
std::string raw_shapes_file(std::uint8_t version, std::uint8_t seed, const std::vector<RawEntity>& entities);

// A shape record's bytes written field by field with no help from the program: a triangle of 3
// vertices with normals (and tangents when `tangents`), one UV set, one subset with a UV density,
// a material slot name of `slot` (version 10 only) and the given attachments.
std::string raw_triangle_record(std::uint8_t version, std::string_view name, std::uint32_t id, bool tangents,
                                std::string_view slot, const std::vector<ShapeAttachment>& attachments);
// A spline entity (type 2 in the layout of version 7): the head, flags, n points.
std::string raw_spline(std::string_view name, std::uint32_t id, std::uint32_t points);

}  // namespace vrn::test
