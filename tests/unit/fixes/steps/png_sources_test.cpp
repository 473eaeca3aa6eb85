/*
 * Checks the step that deals with source pictures a map should not ship. read_picture_header takes
 * size and decoded size from the first bytes of a picture, and fix_png_sources uses the audit, two
 * lists of reported paths, the files claimed by earlier steps and an optional converter to decide
 * whether a picture is removed, exported or kept. Its plan holds the notes, the fate of each file
 * and the exports to make. Most pictures here are bare headers, which is enough because only the
 * plan is tested.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/fixes/steps/png_sources.hpp"
#include "core/fixes/fixaudit.hpp"
#include "support/fixes/fix_audit_copies.hpp"

namespace vrn {
namespace {

using test::Notes;
using test::notes_of;

using F = FileFate::Kind;
// The signature and IHDR chunk of a PNG: enough for its header.
std::string png_start(std::uint8_t width, std::uint8_t height, std::uint8_t depth, std::uint8_t colour) {
    // The length 16 must be given, because the literal contains zero bytes and would otherwise end
    // at the first one. It covers the 8-byte signature, the chunk length 13 and the chunk type.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores width and height as four bytes, highest first, so one byte in the last place
    // allows sizes up to 255. Depth and colour type follow, then compression, filter and interlace
    // as zeros: 13 bytes, as the chunk length says.
    bytes += std::string{'\0',
                         '\0',
                         '\0',
                         static_cast<char>(width),
                         '\0',
                         '\0',
                         '\0',
                         static_cast<char>(height),
                         static_cast<char>(depth),
                         static_cast<char>(colour),
                         '\0',
                         '\0',
                         '\0'};
    return bytes;
}

TEST(FileFix2PictureHeaderTest, SizesAndDecodedBytesComeFromTheHeaderAlone) {
    // In the JPEG frame header the height comes before the width, so 00 02 00 03 means 3 wide and
    // 2 high. The reader has to step over the FF E0 segment by its length to get there.
    const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x00\x02\x00\x03\x03", 18);
    // The size is width x height x bytes per pixel: 4 x 2 x 4 = 32 for RGBA, 3 x 3 x 2 = 18 for
    // 16-bit gray, 3 x 2 x 3 = 18 for the JPEG. An indexed picture counts as four bytes per pixel,
    // 2 x 2 x 4 = 16. Colour type 5 does not exist in PNG, so it gives no header.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases{
        {png_start(4, 2, 8, 6), 32},     {png_start(3, 3, 16, 0), 18},         {png_start(2, 2, 8, 3), 16}, {jpeg, 18},
        {"not a picture", std::nullopt}, {png_start(2, 2, 8, 5), std::nullopt}};
    for (const auto& [bytes, decoded] : cases) {
        const auto header = read_picture_header(bytes);
        // This has to stop the test on a mismatch, since decoded is dereferenced below whenever a
        // header was read.
        ASSERT_EQ(header.has_value(), decoded.has_value());
        if (header) {
            EXPECT_EQ(header->decoded_bytes, *decoded);
        }
    }
    EXPECT_EQ(read_picture_header(jpeg)->width, 3u);
    EXPECT_EQ(read_picture_header(jpeg)->height, 2u);
}

// How the i3d uses a file decides its fate: wall.png is a material texture and may become a .dds,
// while height.png is the terrain's height map and has to stay as it is.
constexpr std::string_view kPicsI3d =
    "<i3D>\n  <Files>\n"
    "    <File fileId=\"1\" filename=\"../textures/wall.png\"/>\n"
    "    <File fileId=\"2\" filename=\"../textures/height.png\"/>\n"
    "  </Files>\n"
    "  <Materials><Material><Texture fileId=\"1\"/></Material></Materials>\n"
    "  <Scene><TerrainTransformGroup heightMapId=\"2\"/></Scene>\n"
    "</i3D>\n";
// numChannels on the layer is where the plan gets the 8 channels for the .grle.
constexpr std::string_view kPicsXml =
    "<pics>\n"
    "    <a file=\"../textures/grass.png\" b=\"../textures/photo.jpg\" c=\"../textures/skin.tga\"/>\n"
    "    <layer file=\"infoLayer_soil.png\" numChannels=\"8\"/>\n"
    "</pics>\n";

struct FileFix2PicturesTest : ::testing::Test {
    test::FixAuditMap map;
    // skin.tga and grass.png are in both lists, the latter with other capitals in raw, and each
    // must still get one note. not/listed.png is not in the map and must be passed over.
    std::vector<std::string> obsolete{"textures/grass.png",      "textures/wall.png", "textures/height.png",
                                      "maps/infoLayer_soil.png", "textures/skin.tga", "not/listed.png"};
    std::vector<std::string> raw{"textures/photo.jpg", "textures/skin.tga", "Textures/Grass.png"};

    FileFix2PicturesTest() {
        map.write("maps/pics.i3d", kPicsI3d);
        map.write("maps/pics.xml", kPicsXml);
        test::name_from_filefix2_moddesc(map, {"maps/pics.i3d", "maps/pics.xml"});
        map.write("textures/grass.png", png_start(4, 4, 8, 6));
        map.write("textures/photo.jpg", "jpeg bytes");
        map.write("textures/photo.dds", "dds");
        map.write("textures/wall.png", png_start(4, 2, 8, 2));
        map.write("textures/height.png", png_start(8, 8, 16, 0));
        map.write("maps/infoLayer_soil.png", png_start(3, 3, 8, 0));
        map.write("textures/skin.tga", "tga");
        map.write("grleconvert", "tool");
    }
    FixAudit audit() const { return map.audit(); }
};

TEST_F(FileFix2PicturesTest, ExportedPicturesGoAndTheOthersAreListedForExportOrKept) {
    const FixAudit a = audit();
    const PictureSourcesPlan plan = fix_png_sources(a, obsolete, raw, {}, map.map_dir / "grleconvert");
    EXPECT_EQ(plan.step.id, "png_sources");
    EXPECT_EQ(notes_of(plan.step.items),
              (Notes{{"textures/grass.png", "removed: the game loads grass.dds"},
                     {"textures/wall.png", "exported as wall.dds (4 x 2)"},
                     {"maps/infoLayer_soil.png",
                      "converted to infoLayer_soil.grle (3 x 3, 8 channels): the game reads the .grle for it"},
                     {"textures/photo.jpg", "removed: the game loads photo.dds"}}));
    EXPECT_EQ(
        notes_of(plan.step.skipped),
        (Notes{
            {"textures/height.png",
             "an i3d uses it as map data (a terrain, weight or info layer), which is read as it is, not as a texture"},
            {"textures/skin.tga", "the app cannot convert .tga pictures: export it as a .dds in an image editor"}}));
    // Only pictures whose .dds already exists count as space gained: grass.png and photo.jpg. The
    // exported ones are replaced by a new file, so their size is left out.
    EXPECT_EQ(plan.step.bytes, png_start(4, 4, 8, 6).size() + std::string_view("jpeg bytes").size());
    // photo.jpg is merged into photo.dds, which names the file that takes its place, while the
    // others are removed without a target.
    EXPECT_EQ(plan.step.fix_plan_step_files,
              (FilePlan{{test::file_number(a, "textures/grass.png"), {F::Removed, {}}},
                        {test::file_number(a, "textures/wall.png"), {F::Removed, {}}},
                        {test::file_number(a, "maps/infoLayer_soil.png"), {F::Removed, {}}},
                        {test::file_number(a, "textures/photo.jpg"), {F::Merged, "textures/photo.dds"}}}));
    // The last two values mark a .grle conversion and its channel count; a plain .dds export has
    // false and 0.
    EXPECT_EQ(plan.picture_exports,
              (std::vector<PictureExport>{
                  {"textures/wall.dds", test::file_number(a, "textures/wall.png"), false, 0},
                  {"maps/infoLayer_soil.grle", test::file_number(a, "maps/infoLayer_soil.png"), true, 8}}));
}

TEST_F(FileFix2PicturesTest, WithoutAConverterAGreyInfoLayerIsKeptAndAClaimedExportMeansNone) {
    const FixAudit a = audit();
    // An earlier step has claimed grass.dds, so it cannot stand in for grass.png any more and the
    // picture is exported instead of just removed. The nullopt means there is no converter, which
    // leaves the gray info layer with no way to become a .grle.
    const PictureSourcesPlan plan =
        fix_png_sources(a, obsolete, {}, {test::file_number(a, "textures/grass.dds")}, std::nullopt);
    EXPECT_EQ(notes_of(plan.step.items).front(),
              (std::pair<std::string, std::string>{"textures/grass.png", "exported as grass.dds (4 x 4)"}));
    EXPECT_NE(
        std::ranges::find_if(
            plan.step.skipped,
            [](const FixNote& note) {
                return note.path == "maps/infoLayer_soil.png" &&
                       note.note ==
                           "it is a grayscale or indexed picture (3 x 3): map data the game reads as it is, like an info layer, not a texture";
            }),
        plan.step.skipped.end());
    EXPECT_TRUE(fix_png_sources(a, {}, {}, {}, std::nullopt).step.items.empty());
}

}  // namespace
}  // namespace vrn
