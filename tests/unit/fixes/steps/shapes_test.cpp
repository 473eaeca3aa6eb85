#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/fixes/steps/shapes.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

// The head of a shapes file as the game writes it, then some obfuscated body: from version 4 on
// the version is byte 0 and the seed byte 2; before, the seed is byte 1 and the version byte 3.
std::string shapes_bytes(std::uint8_t version, std::uint8_t seed) {
    std::string head =
        version >= 4 ? std::string{char(version), 0, char(seed), 0} : std::string{0, char(seed), 0, char(version)};
    return head + "\x93\x11\xfe\x02\x7a\x00\x45";
}

using ShapesNotes = std::vector<std::pair<std::string, std::string>>;

ShapesNotes shapes_plan_notes(const std::vector<FixNote>& list) {
    ShapesNotes out;
    for (const FixNote& note : list) out.emplace_back(note.path, note.note);
    return out;
}

TEST(ShapesFixTest, OnlyShapesFilesOfAnOlderGameAreOfferedEachNamingItsVersion) {
    const std::vector<std::pair<std::string_view, std::string>> files = {
        {"maps/old2.i3d", "<i3D/>"},
        {"maps/old2.i3d.shapes", shapes_bytes(2, 200)},
        {"maps/old3.i3d", "<i3D/>"},
        {"maps/old3.i3d.shapes", shapes_bytes(3, 7)},
        // An object brought over from an FS22 map; its seed byte would read as an old version.
        {"placeables/fs22/shed.i3d", "<i3D/>"},
        {"placeables/fs22/shed.i3d.shapes", shapes_bytes(7, 3)},
        // Windows finds the shapes file whatever its letter case; the i3d is named as listed.
        {"maps/Hill.i3d", "<i3D/>"},
        {"maps/HILL.I3D.SHAPES", shapes_bytes(7, 0)},
        {"maps/map.i3d", "<i3D/>"},
        {"maps/map.i3d.shapes", shapes_bytes(10, 2)},
        {"maps/lost.i3d.shapes", shapes_bytes(7, 9)},
        {"maps/short.i3d", "<i3D/>"},
        {"maps/short.i3d.shapes", std::string{10, 0, 5}},
        {"maps/other.i3d", "<i3D/>"},
        {"maps/other.i3d.shapes", std::string{1, 0, 0, 0, 9}},
        // Another fix takes this i3d first.
        {"maps/claimed.i3d", "<i3D/>"},
        {"maps/claimed.i3d.shapes", shapes_bytes(7, 1)},
        // Not the shapes file of an i3d.
        {"maps/notes.shapes", shapes_bytes(7, 1)},
    };
    test::TempDir dir;
    for (const auto& [path, bytes] : files) dir.write(std::string("m/") + std::string(path), bytes);
    const auto listed = list_files(dir / "m");
    ASSERT_TRUE(listed) << listed.error().message();

    const FixPlanStep step =
        fix_shapes(dir / "m", *listed, [](std::string_view path) { return path == "maps/claimed.i3d"; });
    EXPECT_EQ(step.id, "shapes");
    EXPECT_EQ(step.title, fix_text("shapes").title);
    const auto outdated = [](int version) {
        return fmt::format("its shapes file is version {}, an older game's format: saved again as version 10", version);
    };
    EXPECT_EQ(shapes_plan_notes(step.items), (ShapesNotes{{"maps/Hill.i3d", outdated(7)},
                                                          {"maps/old2.i3d", outdated(2)},
                                                          {"maps/old3.i3d", outdated(3)},
                                                          {"placeables/fs22/shed.i3d", outdated(7)}}));
    EXPECT_EQ(shapes_plan_notes(step.skipped),
              (ShapesNotes{{"maps/lost.i3d.shapes", "the i3d it belongs to is not in the map"},
                           {"maps/other.i3d.shapes", "its head cannot be read as a shapes file"},
                           {"maps/short.i3d.shapes", "its head cannot be read as a shapes file"}}));
}

}  // namespace
}  // namespace vrn
