#pragma once
// The centre of a field: the point of its polygon that lies farthest from the outline (the pole
// of inaccessibility), found to within one metre. The field check samples the farmland layer
// there and the farms view writes the field's number there.

#include <span>

namespace vrn {

// World metres, x and z (the vertical coordinate is not kept).
struct FieldPoint {
    double x = 0;
    double z = 0;
    bool operator==(const FieldPoint&) const = default;
};

// One square of the search: its centre, half side, signed distance from the centre to the
// outline (positive inside) and the largest distance any point of it can have.
struct CentreCell {
    double x = 0;
    double z = 0;
    double h = 0;
    double d = 0;
    double max = 0;
};

// Signed distance from a point to the ring: positive inside, negative outside, 0 on it.
double signed_outline_distance(FieldPoint point, std::span<const FieldPoint> ring);

// A cell of no extent at (x, z).
CentreCell centre_cell(double x, double z, std::span<const FieldPoint> ring);

// The centre of a non-empty ring of points (the outline closes from the last point to the first).
FieldPoint field_centre(std::span<const FieldPoint> ring);

}  // namespace vrn
