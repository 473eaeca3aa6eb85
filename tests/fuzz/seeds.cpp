// Writes the seed corpus of every fuzz target: a few small valid files made with the test fixture
// builders, and slightly damaged copies. Run it by hand after changing a builder and commit what
// changes:  build/asan/tests/fuzz/fuzz_seeds tests/fuzz/corpus
// The zips carry the time they were written, so they differ from the committed ones on every run.
// Inputs saved from fuzzing runs (crashes that were fixed) sit beside these under their own names.

#include <turbojpeg.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/formats/gdm_files.hpp"
#include "support/formats/grle_files.hpp"
#include "support/formats/pe_image.hpp"
#include "support/formats/pictures.hpp"
#include "support/formats/shapes_files.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"
#include "support/world/thin_meshes.hpp"

namespace {

using namespace vrn;
using namespace vrn::test;
namespace fs = std::filesystem;

// Set once in main before the first seed call. With an empty root the joined paths would be
// relative, and the corpus would land under the current folder.
fs::path g_root;

// The target string is used as the folder name under the root, so it decides which fuzz target's
// corpus the file joins.
void seed(std::string_view target, std::string_view name, std::string_view bytes) {
    write_bytes(g_root / target / name, bytes);
}

// Asking for more than there is returns the whole string. Callers pass size() - n, and if a
// builder ever made fewer than n bytes, that would wrap to a huge number and the "truncated" seed
// would be an undamaged copy.
std::string cut(std::string bytes, std::size_t keep) { return bytes.substr(0, std::min(keep, bytes.size())); }

// Deterministic bytes for block data and noise.
std::string noise(std::size_t n, std::uint32_t seed) {
    std::string out(n, '\0');
    for (char& c : out) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every platform.
        seed = seed * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

void gdm_seeds() {
    seed("gdm", "fruit_bang.gdm", make_fruit_layer(2, 4, 4, 3, 5));
    seed("gdm", "fruit_quote.gdm", make_fruit_layer(1, 5, 5, 3, 9, true));
    // The modulo keeps every value below 4096, so twelve bits, the largest number in the list, can
    // hold it. The finished file is kept because the truncated seed is cut from it.
    const std::string three = make_gdm(gdm_layout(1, 3, {4, 8, 12}, 3),
                                       [](std::uint32_t x, std::uint32_t y) { return (x * 37 + y * 11) % 4096; });
    seed("gdm", "three_ranges.gdm", three);
    seed("gdm", "raw_16bit.gdm",
         make_gdm(gdm_layout(0, 3, {16}, 2), [](std::uint32_t x, std::uint32_t y) { return x * 977 + y * 8191; }));
    seed("gdm", "uniform_big_header.gdm", make_gdm(gdm_layout(3, 6, {2, 10}), [](auto, auto) { return 5u; }));
    seed("gdm", "truncated.gdm", cut(three, three.size() - 5));
    // Joined by hand from a header and one record. The palette has the single value 7 while the
    // data counts up to 3, so an index points past the palette's end.
    seed("gdm", "palette_overrun.gdm", gdm_bang_header(0, 1, 8, 8, 1, {}) + gdm_record(2, {7}, {0, 1, 2, 3}));
    // The list runs downwards, 5 before 3, while the valid layouts above list theirs rising.
    seed("gdm", "bad_ranges.gdm", gdm_quote_header(0, 1, 2, 8, 8, 3, 4, {5, 3}) + std::string(8, '\0'));
}

void grle_seeds() {
    // Each pair is a value and its run length. The first four runs cover 1000 + 1 + 1 + 300 = 1302
    // pixels and the last fills the rest of 256 x 256 = 65536; change one length and the last must
    // follow.
    const std::vector<GrleRun> runs{{0, 1000}, {3, 1}, {4, 1}, {7, 300}, {0, 65536 - 1302}};
    const std::string one = grle_file_from_runs(256, 256, 1, runs);
    seed("grle", "runs_1byte.grle", one);
    // 300 does not fit in one byte, so these values need two. The runs add up to 512 x 256 =
    // 131072 pixels: 70000 + 1, then the remainder.
    const std::vector<GrleRun> wide{{300, 70000}, {2, 1}, {0, 131072 - 70001}};
    seed("grle", "runs_2byte.grle", grle_file_from_runs(512, 256, 2, wide));
    seed("grle", "truncated.grle", cut(one, one.size() - 2));
    // Two bytes after the last pixel, counted in the header's data length.
    std::string trailing = one + "xx";
    // The length counts what follows the first 21 bytes and sits in bytes 17 to 20, lowest byte
    // first. A file of 321 bytes would have length 300 (0x12C), stored as 2C 01 00 00.
    const auto length = static_cast<std::uint32_t>(trailing.size() - 21);
    for (int k = 0; k < 4; ++k) trailing[17 + k] = static_cast<char>(length >> (8 * k));
    seed("grle", "trailing_bytes.grle", trailing);
}

void dds_seeds() {
    struct Block {
        const char* name;
        std::uint32_t dxgi;
        std::size_t block_bytes;
    };
    // The last number is the size of one 4 x 4 pixel block, from which the loop works out how much
    // data an image needs.
    constexpr Block kBlocks[] = {{"bc1", 71, 8},   {"bc2", 74, 16},     {"bc3", 77, 16},     {"bc4s", 81, 8},
                                 {"bc5u", 83, 16}, {"bc6h_sf", 96, 16}, {"bc6h_uf", 95, 16}, {"bc7", 98, 16}};
    std::uint32_t n = 0;
    for (const Block& b : kBlocks) {
        // The image is 12 x 10, but its ten rows still take three rows of blocks, so nine blocks
        // are needed: 72 bytes for bc1, 144 for bc7. Each format gets its own noise seed, 1 to 8.
        // For BC7 only the first byte of the first eight blocks is then replaced; the ninth block
        // stays pure noise.
        std::string data = noise(b.block_bytes * 9, ++n);  // 12 x 12: three by three blocks
        // BC7 picks its mode by the lowest set bit: let the blocks cover all eight.
        for (std::size_t k = 0; b.dxgi == 98 && k < 8; ++k) data[16 * k] = static_cast<char>(1u << k);
        seed("dds", std::string(b.name) + ".dds", make_dds(dds_dxgi(12, 10, b.dxgi), data));
    }
    // Four blocks of 8 bytes make the 32. The noise seeds from 40 on stay clear of those used in
    // the loop.
    seed("dds", "dxt1_fourcc.dds", make_dds(dds_fourcc(8, 8, fourcc("DXT1")), noise(32, 40)));
    seed("dds", "dxt5_mips.dds", [] {
        DdsSpec spec = dds_fourcc(8, 8, fourcc("DXT5"));
        spec.mip_count = 4;
        // One term per mip level: 8 x 8 takes four 16-byte blocks, and 4 x 4, 2 x 2 and 1 x 1
        // still take a whole block each.
        return make_dds(spec, noise(64 + 16 + 16 + 16, 41));
    }());
    seed("dds", "bgra8_masks_cube.dds", [] {
        DdsSpec spec = dds_masks(2, 2, 0x41, 32, {0xff0000, 0xff00, 0xff, 0xff000000});
        spec.cube = true;
        // Six faces of 2 x 2 pixels at 4 bytes each.
        return make_dds(spec, noise(6 * 16, 42));
    }());
    seed("dds", "rgba16f_array.dds", [] {
        DdsSpec spec = dds_dxgi(3, 2, 10);
        spec.array_size = 2;
        // Two images of 3 x 2 pixels at 8 bytes each, 96 bytes in all.
        return make_dds(spec, noise(2 * 3 * 2 * 8, 43));
    }());
    seed("dds", "l8.dds", make_dds(dds_masks(5, 3, 0x20000, 8, {0xff, 0, 0, 0}), noise(15, 44)));
    seed("dds", "unknown_fourcc.dds", make_dds(dds_fourcc(4, 4, fourcc("ETC2")), noise(16, 45)));
    // A 16 x 16 image needs sixteen 16-byte blocks, 256 bytes; the 200 given end in the middle of
    // the thirteenth.
    seed("dds", "truncated.dds", make_dds(dds_dxgi(16, 16, 98), noise(200, 46)));
    seed("dds", "volume.dds", [] {
        DdsSpec spec = dds_fourcc(4, 4, fourcc("DXT1"));
        spec.depth = 4;
        // Four slices of one 8-byte block each.
        return make_dds(spec, noise(32, 47));
    }());
}

void xml_seeds() {
    // CRLF line ends, both kinds of quotes, and lists parted by a double space and a tab.
    seed("xml", "map.xml",
         "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"
         "<map width=\"2048\" height=\"2048\">\r\n"
         "    <!-- fill types of the map -->\r\n"
         "    <fillTypes filename=\"maps/fillTypes.xml\" />\r\n"
         "    <farmlands filename='maps/farmlands.xml' densityMapFilename=\"maps/infoLayer_farmlands.grle\"/>\r\n"
         "    <growth><seasonal fruits=\"wheat barley  canola\">oat\tpotato</seasonal></growth>\r\n"
         "</map>\r\n");
    // Starts with the UTF-8 byte order mark, and one number carries a leading space.
    seed("xml", "i3d.xml",
         "\xEF\xBB\xBF<i3D name=\"map\" version=\"1.6\">\n"
         "\t<Files>\n\t\t<File fileId=\"3\" filename=\"infoLayer_farmlands.grle\"/>\n\t</Files>\n"
         "\t<Scene><TerrainTransformGroup name=\"terrain\">"
         "<InfoLayer name=\"farmlands\" fileId=\"3\" numChannels=\" 8\"/>"
         "<Layers><FoliageMultiLayer densityMapId=\"4\" numChannels=\"10\" numTypeIndexChannels=\"5\"/></Layers>"
         "</TerrainTransformGroup></Scene>\n</i3D>\n");
    // The CDATA title holds angle brackets that are text, not a tag, and the character reference
    // in the file name stands for a slash.
    seed("xml", "moddesc.xml",
         "<modDesc descVersion=\"92\">\n  <title><en><![CDATA[A <bold> map]]></en><de>Karte &amp; mehr</de></title>\n"
         "  <?editor keep?>\n  <storeItems><storeItem xmlFilename=\"a&#x2F;b.xml\"/></storeItems>\n</modDesc>\n");
    seed("xml", "entities.xml",
         "<!DOCTYPE m [<!ENTITY farm \"Farm &#38; Field\"><!ATTLIST m v CDATA \"1\">]>\n<m a=\"&farm;\">&farm;</m>\n");
    // The b element has already closed itself, so the later closing tag has nothing to match.
    seed("xml", "selfclosed_by_mistake.xml", "<a>\n  <b x=\"1\"/>\n    <c/>\n  </b>\n</a>\n");
    // Only the missing end of b is an error here; a ">" inside a quoted attribute is allowed.
    seed("xml", "unclosed.xml", "<a><b attr=\"x>y\">text</a>");
}

void zip_seeds(const TempDir& tmp) {
    // Covers a folder entry without data, a long run that deflates well, and a name outside ASCII.
    const std::vector<std::pair<std::string, std::string>> entries{
        {"modDesc.xml", "<modDesc descVersion=\"92\"><title><en>A map</en></title></modDesc>\n"},
        {"maps/", ""},
        {"maps/map.xml", std::string(600, 'm') + "<map/>"},
        {"ÄÖ ünicode.txt", "names in UTF-8"}};
    const fs::path deflated = tmp / "deflated.zip";
    make_zip(deflated, entries);
    seed("zip", "deflated.zip", read_bytes(deflated));
    const fs::path stored = tmp / "stored.zip";
    make_zip(stored, {{"map.i3d", "<i3D/>"}, {"EMPTY.TXT", ""}}, true);
    seed("zip", "stored.zip", read_bytes(stored));
    // Changes the file on disk; the sound seed was read from it before this.
    set_zip_entry_crc(deflated, "maps/map.xml", 0x12345678);
    seed("zip", "bad_crc.zip", read_bytes(deflated));
    // Built afresh so that the next seed has only the wrong size and not the wrong checksum as
    // well.
    make_zip(deflated, entries);
    // The entry really holds 606 bytes: 600 letters and the six of the closing tag.
    set_zip_entry_size(deflated, "maps/map.xml", 100000);
    seed("zip", "size_claim.zip", read_bytes(deflated));
    // A zip keeps its directory and end record behind the entries, so the first 60 bytes contain
    // neither.
    seed("zip", "truncated.zip", cut(read_bytes(stored), 60));
}

void json_seeds() {
    // The size is 2^64 - 1, the largest unsigned 64-bit value, which a double cannot hold exactly.
    // 600.0 and 6e2 are the same number written in two ways.
    seed("json", "settings.json",
         "{\"version\": 3, \"maps\": [{\"name\": \"Hof \\u00e4\", \"path\": \"C:\\\\maps\\\\a.zip\", \"size\": "
         "18446744073709551615}], \"scale\": 600.0, \"exp\": 6e2, \"neg\": -12, \"ok\": true, \"none\": null}");
    seed("json", "nested.json", "[[[[{\"a\":[1,2,{\"b\":[]}]}]]], \"\xF0\x9F\x8C\xBE\", -0.0, 1.5e-300]");
    seed("json", "repeated_key.json", "{\"a\": 1, \"b\": {\"c\": 2, \"c\": 3}}");
    seed("json", "bom.json", "\xEF\xBB\xBF{}");
    seed("json", "trailing.json", "{\"a\": [1, 2]} x");
    // The first string is a surrogate pair that joins into one character, U+1F33E; the second is a
    // high surrogate on its own.
    seed("json", "surrogates.json", "[\"\\ud83c\\udf3e\", \"\\ud800\"]");
}

void pe_seeds() {
    seed("pe", "pe32_plus_version.exe", make_pe({}));
    seed("pe", "pe32_version.exe", make_pe({.version = {1, 2, 3, 4}, .pe32_plus = false}));
    seed("pe", "icon_only.exe", make_pe({.with_version = false}));
    seed("pe", "short_block.exe", make_pe({.value_length = 40}));
    // Ends 20 bytes into the version block, so everything ahead of that block stays whole.
    seed("pe", "truncated.exe", cut(make_pe({}), PeFixLayout::version_block + 20));
}

// The image target reads its decoder from the last byte and that decoder's option from the one
// before: 0 PNG, 1 JPEG, 2 the front end's picture, 3 PNG as GRLE values, 4 PNG as layer values.
std::string image_input(std::string file, std::uint8_t option, std::uint8_t mode) {
    // The order matters, as the target reads from the end: option 0x2A with mode 3 leaves a file
    // ending in 2A 03.
    file.push_back(static_cast<char>(option));
    file.push_back(static_cast<char>(mode));
    return file;
}

void image_seeds() {
    struct PngSeed {
        const char* name;
        std::uint8_t colour_type;
        std::uint8_t bit_depth;
        std::uint8_t option;
        std::uint8_t mode;
    };
    constexpr PngSeed kPngs[] = {
        {"grey1", 0, 1, 0, 4},       {"grey2", 0, 2, 0, 0},         {"grey4", 0, 4, 0, 2},
        {"grey8", 0, 8, 0, 3},       {"grey16", 0, 16, 0x2A, 3},    {"rgb8", 2, 8, 0x03, 3},
        {"rgb16", 2, 16, 0x09, 2},   {"palette2", 3, 2, 0, 4},      {"palette8", 3, 8, 0, 0},
        {"grey_alpha8", 4, 8, 0, 4}, {"grey_alpha16", 4, 16, 0, 0}, {"rgba8", 6, 8, 0, 4},
        {"rgba16", 6, 16, 0x21, 2},
    };
    constexpr std::uint32_t width = 7;
    constexpr std::uint32_t height = 5;
    // Samples per pixel, indexed by PNG colour type. Types 1 and 5 do not exist and hold 0.
    const int channels[] = {1, 0, 3, 1, 2, 0, 4};
    std::uint32_t n = 0;
    for (const PngSeed& p : kPngs) {
        const std::size_t row_bits = std::size_t{width} * channels[p.colour_type] * p.bit_depth;
        PngRawSpec spec{width, height, p.colour_type, p.bit_depth, {}};
        // A full palette: every index the noise makes names an entry.
        if (p.colour_type == 3)
            for (std::uint32_t i = 0; i < (1u << p.bit_depth); ++i)
                spec.palette.push_back({std::uint8_t(i * 37), std::uint8_t(i * 11), std::uint8_t(255 - i), 255});
        // PNG rows start on a byte boundary, so each row is rounded up before multiplying by the
        // height. For palette2, 7 pixels of 2 bits are 14 bits, so 2 bytes a row and 10 in all.
        std::string samples = noise((row_bits + 7) / 8 * height, 60 + ++n);
        seed("image", std::string(p.name) + ".png", image_input(make_png_raw(spec, samples), p.option, p.mode));
    }
    // Layers are at least 256 pixels a side; flat patterns keep them small.
    constexpr std::uint32_t side = 256;
    std::string grey(side * side, '\0');
    std::string rgb(side * side * 3, '\0');
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            // Squares of 32 pixels with values 0 to 7.
            grey[y * side + x] = static_cast<char>((x / 32 + y / 32) % 8);
            // Red rises in steps of 16 and green alternates in bands of 64 rows. At x = 40, y = 70
            // red is 32 and green 1, which with green as the second byte reads as 288.
            rgb[(y * side + x) * 3] = static_cast<char>((x / 16) * 16);
            rgb[(y * side + x) * 3 + 1] = static_cast<char>((y / 64) & 1);  // values up to 511: nine channels
        }
    }
    seed("image", "grey8_layer.png", image_input(make_png_raw({side, side, 0, 8, {}}, grey), 0x0A, 3));
    seed("image", "rgb8_layer.png", image_input(make_png_raw({side, side, 2, 8, {}}, rgb), 0x03, 3));

    const std::string rgba = make_png(textured_image(9, 6, 3));
    // The closing IEND chunk is 12 bytes long, so this removes it and the last two bytes of the
    // chunk before it.
    seed("image", "truncated.png", image_input(cut(rgba, rgba.size() - 14), 0, 0));

    // Neither side is a multiple of 8, so the JPEGs have partly filled blocks at the right and
    // bottom edges.
    const Rgba8Image picture = textured_image(19, 13, 5);
    seed("image", "baseline.jpg", image_input(make_jpeg_of(picture, {}), 0, 1));
    seed("image", "baseline_420.jpg",
         image_input(make_jpeg_of(picture, {.quality = 75, .subsampling = TJSAMP_420}), 0x11, 2));
    seed("image", "progressive.jpg",
         image_input(make_jpeg_of(picture, {.subsampling = TJSAMP_420, .progressive = true}), 0, 1));
    seed("image", "progressive_grey.jpg",
         image_input(make_jpeg_of(picture, {.grey = true, .progressive = true}), 0x05, 2));
    const std::string jpeg = make_jpeg_of(picture, {});
    seed("image", "truncated.jpg", image_input(cut(jpeg, jpeg.size() / 2), 0, 1));
}

}  // namespace

void shapes_seeds() {
    ShapeRecord crate = box_shape("crate", 0.5f);
    crate.id = 2;
    crate.attachments.push_back(convex_hull_attachment());
    ShapeRecord wall = box_shape("wall");
    wall.id = 1;
    wall.options |= shape_options::kTangents;
    // Four floats per vertex, to go with the option flag set above.
    wall.tangents.assign(4 * wall.vertex_count(), 0.5f);
    wall.subsets[0].material_slot_name = "brick";
    wall.attachments.push_back(triangle_mesh_attachment());
    const std::string v10 = shapes_file_of(10, 33, {wall, crate});
    // The version 10 file is already built, so clearing the name affects only the version 7 file
    // below. That one also lists the shapes the other way round, id 2 before id 1.
    wall.subsets[0].material_slot_name.clear();
    seed("shapes", "two_shapes_v10.i3d.shapes", v10);
    seed("shapes", "two_shapes_v7.i3d.shapes", shapes_file_of(7, 180, {crate, wall}));
    seed("shapes", "spline_v7.i3d.shapes",
         raw_shapes_file(7, 4, {{2, raw_spline("path", 1, 4)}, {1, raw_triangle_record(7, "t", 2, true, "", {})}}));
    seed("shapes", "truncated.i3d.shapes", cut(v10, v10.size() - 9));
    // Four other bytes replace the first four of the valid file, followed by at most 64 of its
    // next bytes.
    seed("shapes", "locked.i3d.shapes", std::string("\x0a\x01\x2f\x01", 4) + v10.substr(4, 64));
}

// A mesh as a shape record of its positions only.
ShapeRecord record_of(const Built& mesh, std::string name, std::uint32_t id) {
    ShapeRecord record;
    record.name = std::move(name);
    record.id = id;
    record.options = 0;
    record.positions = mesh.positions;
    record.indices = mesh.indices;
    // One subset spans the whole mesh. Positions are three numbers per vertex, so 24 of them give
    // a vertex count of 8.
    record.subsets.push_back({0,
                              static_cast<std::uint32_t>(mesh.positions.size() / 3),
                              0,
                              static_cast<std::uint32_t>(mesh.indices.size()),
                              {},
                              {}});
    // Computed from the record's own positions, so they must be filled in first.
    record.bounding_sphere = enclosing_sphere(record.positions);
    return record;
}

// The record's bytes, then the byte that picks the layout.
std::string mesh_record_seed(const Built& mesh, std::uint8_t version) {
    // The appended byte is 0 for kShapesVersionFs25 and 1 for any other version.
    return encode_shape_record(record_of(mesh, "prop", 1), version).value() +
           (version == kShapesVersionFs25 ? '\0' : '\1');
}

void collision_seeds() {
    seed("collision", "six_pieces_v10.record", mesh_record_seed(six_piece_prop(), kShapesVersionFs25));
    Built crates;
    // Crates one unit wide with gaps of half a unit, growing taller: the first spans x 0 to 1 with
    // height 0.2, the last 4.5 to 5.5 with height 1.1.
    for (int i = 0; i < 4; ++i) crates.box({1.5 * i, 0, 0}, {1.5 * i + 1, 0.2 + 0.3 * i, 1}, 2);
    seed("collision", "four_crates_v7.record", mesh_record_seed(crates, kShapesVersionFs22));
    Built post;
    post.sheet({-1, 0, -1}, {2, 0, 0}, {0, 0, 2}, 6);
    post.pole({0, 0, 0}, 0.05, 2, 8, 3);
    post.bar({0.6, 0, 0.6}, 0.02, 1, 1);
    seed("collision", "sheet_and_posts_v10.record", mesh_record_seed(post, kShapesVersionFs25));
    // A shapes file whose first shape is a finely cut box (192 triangles) that simplifies to far
    // fewer, the second a plain box: what the browser test of collisions simplifies.
    Built fine;
    // Each of the six faces is cut four by four with two triangles a cell: 6 x 16 x 2 = 192.
    fine.box({-2, 0, -2}, {2, 3, 2}, 4);
    ShapeRecord shed = box_shape("shed");
    shed.id = 2;
    // Goes into the shapes corpus, unlike the other seeds of this function.
    seed("shapes", "detailed_box_v10.i3d.shapes",
         shapes_file_of(kShapesVersionFs25, 71, {record_of(fine, "hall", 1), shed}));
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Has to come before the seed functions, which all write below it.
    g_root = argv[1];
    const TempDir tmp;
    gdm_seeds();
    grle_seeds();
    dds_seeds();
    xml_seeds();
    zip_seeds(tmp);
    json_seeds();
    pe_seeds();
    image_seeds();
    shapes_seeds();
    collision_seeds();
    return 0;
}
