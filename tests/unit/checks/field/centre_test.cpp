#include "core/checks/field/centre.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vrn {
namespace {

using Ring = std::vector<FieldPoint>;

const Ring kSquare{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const Ring kL{{0, 0}, {200, 0}, {200, 50}, {50, 50}, {50, 200}, {0, 200}};
// A U whose centroid and box centre both lie in the gap between its arms.
const Ring kU{{0, 0}, {150, 0}, {150, 150}, {100, 150}, {100, 50}, {50, 50}, {50, 150}, {0, 150}};
// A square with a slit cut from its top edge down past its middle, like a hole reached by a lane.
const Ring kNotched{{0, 0}, {100, 0}, {100, 100}, {52, 100}, {52, 40}, {48, 40}, {48, 100}, {0, 100}};

TEST(FieldCentreDistance, SignedByInsideAndSameForBothOrders) {
    EXPECT_DOUBLE_EQ(signed_outline_distance({50, 50}, kSquare), 50);
    EXPECT_DOUBLE_EQ(signed_outline_distance({-3, 50}, kSquare), -3);
    EXPECT_DOUBLE_EQ(signed_outline_distance({100, 30}, kSquare), 0);
    const Ring reversed(kL.rbegin(), kL.rend());
    for (const FieldPoint p : {FieldPoint{10, 10}, FieldPoint{120, 30}, FieldPoint{100, 100}}) {
        EXPECT_DOUBLE_EQ(signed_outline_distance(p, kL), signed_outline_distance(p, reversed));
    }
}

TEST(FieldCentre, DegenerateRingsGiveTheirCorner) {
    EXPECT_EQ(field_centre(Ring{{7, -3}}), (FieldPoint{7, -3}));
    EXPECT_EQ(field_centre(Ring{{5, 9}, {5, 1}, {5, 4}}), (FieldPoint{5, 1}));
    EXPECT_EQ(field_centre(Ring{{8, 2}, {3, 2}}), (FieldPoint{3, 2}));
}

TEST(FieldCentre, SquareGivesItsMiddle) { EXPECT_EQ(field_centre(kSquare), (FieldPoint{50, 50})); }

struct ConcaveCase {
    const char* name;
    Ring ring;
    double least_depth;  // the true pole's depth less the one metre the search may miss by
};

TEST(FieldCentre, ConcavePolygonsGiveAPointDeepInside) {
    const ConcaveCase cases[] = {
        {"L", kL, 29.28 - 1.0},
        {"U", kU, 29.28 - 1.0},
        {"notched square", kNotched, 24.0 - 1.0},
    };
    for (const ConcaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldPoint centre = field_centre(c.ring);
        const double depth = signed_outline_distance(centre, c.ring);
        EXPECT_GE(depth, c.least_depth);
        double min_x = c.ring[0].x, max_x = min_x, min_z = c.ring[0].z, max_z = min_z;
        for (const FieldPoint& p : c.ring) {
            min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
            min_z = std::min(min_z, p.z), max_z = std::max(max_z, p.z);
        }
        EXPECT_GE(depth, signed_outline_distance({(min_x + max_x) / 2, (min_z + max_z) / 2}, c.ring));
    }
}

TEST(FieldCentre, LShapeLandsInItsCornerSquare) {
    const FieldPoint centre = field_centre(kL);
    EXPECT_GT(centre.x, 0);
    EXPECT_LT(centre.x, 50);
    EXPECT_GT(centre.z, 0);
    EXPECT_LT(centre.z, 50);
}

TEST(FieldCentre, UShapeLeavesTheGapBetweenItsArms) {
    // The U's area centroid, (75, 67.86), and its box centre, (75, 75), lie in the gap.
    EXPECT_LT(centre_cell(75, 67.86, kU).d, 0);
    EXPECT_LT(centre_cell(75, 75, kU).d, 0);
    EXPECT_GT(signed_outline_distance(field_centre(kU), kU), 0);
}

TEST(FieldCentre, NotchedSquareAvoidsTheSlit) {
    const FieldPoint centre = field_centre(kNotched);
    EXPECT_LT(signed_outline_distance({50, 50}, kNotched), 0);  // the box centre is in the slit
    EXPECT_GT(signed_outline_distance(centre, kNotched), 0);
}

TEST(FieldCentre, ZeroAreaRingStartsFromItsFirstPoint) {
    // A figure of eight: its two loops cancel, so the centroid is not used; the result still lies
    // within the box of the points.
    const Ring eight{{0, 0}, {100, 100}, {100, 0}, {0, 100}};
    const FieldPoint centre = field_centre(eight);
    EXPECT_GE(centre.x, 0);
    EXPECT_LE(centre.x, 100);
    EXPECT_GE(centre.z, 0);
    EXPECT_LE(centre.z, 100);
}

TEST(FieldCentre, VeryThinFieldIsCoveredByABoundedGrid) {
    // 2 km long and a hundredth of a millimetre wide: a grid of cells as wide as the field would
    // need 200 million cells to start with.
    const Ring sliver{{0, 0}, {2000, 0}, {2000, 0.00001}, {0, 0.00001}};
    const FieldPoint centre = field_centre(sliver);
    EXPECT_GE(centre.x, 0);
    EXPECT_LE(centre.x, 2000);
}

TEST(FieldCentre, FarFromTheOriginTheSearchStillEnds) {
    // At 1e18 m a step of ten metres no longer changes a coordinate.
    const Ring far{{1e18, 0}, {1e18 + 1024, 0}, {1e18 + 1024, 10}, {1e18, 10}};
    const FieldPoint centre = field_centre(far);
    EXPECT_GE(centre.x, 1e18);
}

}  // namespace
}  // namespace vrn
