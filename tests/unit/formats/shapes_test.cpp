/*
 * Checks the shapes file from the cipher up: the Salsa core and its key stream, then whole files,
 * single records and refusals. Files come from support code that writes them apart from the code
 * under test, so a decoder and encoder sharing one mistake do not agree unnoticed. Two readers are
 * held against each other: decode_shapes_file, which deciphers everything, and index_shapes_file,
 * which leaves the data enciphered until entity_data asks for it. Both take appended shapes and
 * must come to the same bytes.
 */
#include "core/formats/shapes/shapes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/formats/shapes/shapes_cipher.hpp"
#include "support/system/allocwatch.hpp"
#include "support/formats/shapes_files.hpp"

namespace vrn {
namespace {

using test::raw_shapes_file;
using test::raw_spline;
using test::raw_triangle_record;
using test::RawEntity;

constexpr std::string_view kShown = "map/house.i3d.shapes";

// Packs 64 byte values into sixteen little-endian words, the first of each four being the lowest:
// 211, 159, 13, 115 becomes 0x730D9FD3. The list must hold at least 64 values, since the loop
// indexes it without a check.
SalsaBlock words_of(const std::vector<int>& bytes) {
    SalsaBlock w{};
    for (std::size_t i = 0; i < 64; ++i) w[i / 4] |= std::uint32_t(bytes[i]) << (8 * (i % 4));
    return w;
}

TEST(ShapesCipher, SalsaCoreGivesThePublishedTestVector) {
    const SalsaBlock in = words_of({211, 159, 13,  115, 76, 55,  82,  183, 3,   117, 222, 37,  191, 187, 234, 136,
                                    49,  237, 179, 48,  1,  106, 178, 219, 175, 199, 166, 48,  86,  16,  179, 207,
                                    31,  240, 32,  63,  15, 83,  93,  161, 116, 147, 48,  113, 238, 55,  204, 36,
                                    79,  201, 235, 79,  3,  81,  156, 47,  203, 26,  244, 243, 88,  118, 104, 54});
    const SalsaBlock out = words_of({109, 42,  178, 168, 156, 240, 248, 238, 168, 196, 190, 203, 26,  110, 170, 154,
                                     29,  29,  150, 26,  150, 30,  235, 249, 190, 163, 251, 48,  69,  144, 51,  57,
                                     118, 40,  152, 157, 180, 57,  27,  94,  107, 42,  236, 35,  27,  111, 114, 114,
                                     219, 236, 232, 135, 111, 155, 110, 18,  24,  232, 95,  158, 179, 19,  48,  202});
    EXPECT_EQ(salsa20_core(in), out);
}

// Opens the key file under VRN_SOURCE_DIR while the test runs, so the source tree has to be
// present then. The size is 256 seeds times 64 bytes a row.
TEST(ShapesCipher, BuiltInKeyTableIsTheFileInTheSourceTree) {
    std::ifstream in(std::string(VRN_SOURCE_DIR) + "/core/formats/shapes/shapes_key.bin", std::ios::binary);
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(table.size(), 16384u);
    for (int seed = 0; seed < 256; ++seed) {
        const SalsaBlock row = shapes_key_row(static_cast<std::uint8_t>(seed));
        for (int i = 0; i < 16; ++i) {
            std::uint32_t w = 0;
            // Word i of a seed's row starts at byte seed * 64 + i * 4, lowest byte first. The
            // inner cast to uint8_t comes before the widening because a char may be signed, and a
            // byte of 0x80 or more would otherwise fill the upper bits with ones.
            for (int k = 0; k < 4; ++k) w |= std::uint32_t(std::uint8_t(table[seed * 64 + i * 4 + k])) << (8 * k);
            ASSERT_EQ(row[i], w) << "seed " << seed << " word " << i;
        }
    }
}

// Every write call starts on a fresh block: a 4-byte call and then a 70-byte call use blocks 0 and
// 1-2, never the rest of block 0.
TEST(ShapesCipher, EachCallStartsOnAFreshBlock) {
    // The chunks are all zeros, so XOR leaves the bare key stream in them to compare. The 70 bytes
    // take all 64 of block 1 and 6 of block 2, which leaves block 3 as the next one.
    ShapesKeyStream stream = shapes_key_stream(17);
    std::vector<std::uint8_t> first(4, 0), second(70, 0);
    shapes_xor_chunk(stream, first);
    shapes_xor_chunk(stream, second);
    EXPECT_EQ(stream.block, 3u);
    // Works out one key byte without the stream: the seed's row with the block number put in words
    // 8 and 9, low word first, run through the core. Word 9 can stay zero for the small block
    // numbers used here. Byte 69 of the second chunk is byte 5 of block 2, as 69 - 64 = 5.
    auto key_byte = [&](std::uint64_t block, std::size_t i) {
        SalsaBlock x = shapes_key_row(17);
        x[8] = static_cast<std::uint32_t>(block);
        x[9] = 0;
        return static_cast<std::uint8_t>(salsa20_core(x)[i / 4] >> (8 * (i % 4)));
    };
    EXPECT_EQ(first[3], key_byte(0, 3));
    EXPECT_EQ(second[0], key_byte(1, 0));
    EXPECT_EQ(second[69], key_byte(2, 5));
}

// One parameter set for the round trip. The slot is left empty for version 7, whose records cannot
// carry one: the encoder refuses a slot name there.
struct RoundTripCase {
    std::uint8_t version;
    std::uint8_t seed;
    bool tangents;
    std::string slot;  // version 10's material slot name
};

class ShapesRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// A file made by the independent encoder: shapes out of id order, one without a name, a spline and
// an opaque navigation mesh, both kinds of cooked data.
std::string sample_file(const RoundTripCase& c) {
    const auto tm = test::triangle_mesh_attachment();
    auto cm = test::convex_hull_attachment();
    // The flag and the three floats are set together; the round trip then reads the second float
    // back as -2.
    cm.flags |= kAttachmentExtra;
    cm.extra = {1.5f, -2.0f, 0.25f};
    // The ids run 3, 1, 2, 7, 4 in file order, so a reader or writer that sorted them would fail
    // the byte comparison. The navigation mesh is given with its length of 12, because its bytes
    // start with zeros and a plain string literal would end at the first one.
    return raw_shapes_file(c.version, c.seed,
                           {{1, raw_triangle_record(c.version, "wallA", 3, c.tangents, c.slot, {tm})},
                            {2, raw_spline("path", 1, 5)},
                            {1, raw_triangle_record(c.version, "", 2, false, "", {})},
                            {3, std::string("\0\0\0\0\x07\0\0\0\x9a\x99\x99\x3e", 12)},
                            {1, raw_triangle_record(c.version, "crate", 4, c.tangents, c.slot, {tm, cm})}});
}

// Goes through both layers: the container is decoded and encoded back whole, then each shape's
// record is parsed and encoded by itself. A failure in the second part alone points at the record
// code rather than the cipher or the entity list.
TEST_P(ShapesRoundTrip, AFileReadsFieldByFieldAndEncodesBackByteForByte) {
    const RoundTripCase& c = GetParam();
    const std::string bytes = sample_file(c);
    auto file = decode_shapes_file(bytes, kShown);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_EQ(file->version, c.version);
    EXPECT_EQ(file->seed, c.seed);
    ASSERT_EQ(file->entities.size(), 5u);
    EXPECT_EQ(file->entities[1].name, "path");
    EXPECT_EQ(file->entities[3].id, 7u);
    EXPECT_EQ(encode_shapes_file(*file), bytes);

    // Looks the crate up by its id, 4, though it lies fifth in the file. It is the one entity with
    // both kinds of cooked data.
    const ShapesEntity* crate = find_shapes_entity(*file, 4);
    ASSERT_NE(crate, nullptr);
    auto record = parse_shape_record(crate->data, c.version);
    ASSERT_TRUE(record.has_value()) << record.error().message();
    EXPECT_EQ(record->name, "crate");
    EXPECT_EQ(record->triangle_count(), 1u);
    EXPECT_EQ(record->positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(record->uvs[0], (std::vector<float>{0, 0, 1, 0, 0, 1}));
    // Three vertices with four floats each give 12; a record without tangents must leave the list
    // empty.
    EXPECT_EQ(record->tangents.size(), c.tangents ? 12u : 0u);
    ASSERT_EQ(record->subsets.size(), 1u);
    EXPECT_EQ(record->subsets[0].uv_density, std::vector<float>{2.5f});
    EXPECT_EQ(record->subsets[0].material_slot_name, c.version >= 10 ? c.slot : "");
    ASSERT_EQ(record->attachments.size(), 2u);
    EXPECT_EQ(attachment_kind(record->attachments[0]), ShapeAttachmentKind::TriangleMesh);
    EXPECT_EQ(attachment_kind(record->attachments[1]), ShapeAttachmentKind::ConvexHull);
    EXPECT_EQ(record->attachments[1].extra[1], -2.0f);

    for (const ShapesEntity& e : file->entities) {
        // Type 1 entities alone hold a triangle record. The spline and the navigation mesh are
        // covered by the comparison of the whole file above.
        if (e.type != 1) continue;
        auto parsed = parse_shape_record(e.data, c.version);
        ASSERT_TRUE(parsed.has_value());
        auto again = encode_shape_record(*parsed, c.version);
        ASSERT_TRUE(again.has_value()) << again.error().message();
        EXPECT_EQ(*again, e.data) << "shape " << e.id;
    }
}

// Each version runs once with tangents and once without, and the seeds include 0 and 255, the
// first and last rows of the key table.
INSTANTIATE_TEST_SUITE_P(Versions, ShapesRoundTrip,
                         testing::Values(RoundTripCase{7, 0, true, ""}, RoundTripCase{7, 201, false, ""},
                                         RoundTripCase{10, 42, true, "odd"}, RoundTripCase{10, 255, false, "even"}));

// Old entities can stay as they are because the cipher takes fresh key blocks for each chunk in
// file order: a shape added at the end uses later blocks and moves none of the earlier ones. An
// append that reordered or rewrote entities would show up here as further differing bytes.
TEST(ShapesAppend, AnAppendedShapeLeavesEveryOldByteButTheCount) {
    for (std::uint8_t version : {kShapesVersionFs22, kShapesVersionFs25}) {
        const std::string old = sample_file({version, 99, true, "slot"});
        auto file = decode_shapes_file(old, kShown);
        ASSERT_TRUE(file.has_value()) << file.error().message();
        auto id = append_shape(*file, test::box_shape("house_collision", 2.0f));
        ASSERT_TRUE(id.has_value()) << id.error().message();
        EXPECT_EQ(*id, 8u);  // the navigation mesh holds the largest id, 7

        const std::string grown = encode_shapes_file(*file);
        ASSERT_GT(grown.size(), old.size());
        std::vector<std::size_t> differing;
        for (std::size_t i = 0; i < old.size(); ++i)
            if (grown[i] != old[i]) differing.push_back(i);
        // The count sits enciphered in bytes 4 to 7, lowest first. It goes from 5 to 6, which
        // changes its low byte only, and XOR with the same key carries that change to the same
        // byte of the file.
        EXPECT_EQ(differing, std::vector<std::size_t>{4});

        auto back = decode_shapes_file(grown, kShown);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        const ShapesEntity* added = find_shapes_entity(*back, 8);
        ASSERT_NE(added, nullptr);
        auto record = parse_shape_record(added->data, version);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->name, "house_collision");
        EXPECT_EQ(record->triangle_count(), 12u);
        EXPECT_EQ(record->positions, test::box_shape("", 2.0f).positions);
    }
}

// Joins the pieces the writer hands out into one string. The callback returns an empty error code
// to say that the piece was taken, and the writer's own result must test false, which means no
// error.
std::string streamed(const EncipheredShapesFile& file) {
    std::string out;
    EXPECT_FALSE(stream_shapes_file(file, [&](std::string_view piece) {
        out.append(piece);
        return std::error_code();
    }));
    return out;
}

// Kept as it lies, a file gives each entity's head and the data asked for as the full reader does,
// and takes appended shapes to the same bytes, its old ones as they lay but the count.
TEST(ShapesAppend, AFileKeptAsItLiesReadsAndGrowsAsTheFullReaderHasIt) {
    for (const RoundTripCase& c : {RoundTripCase{7, 99, true, ""}, RoundTripCase{10, 200, false, "slot"}}) {
        const std::string old = sample_file(c);
        auto full = decode_shapes_file(old, kShown);
        ASSERT_TRUE(full.has_value()) << full.error().message();
        // The reader is given a copy, so the original bytes stay at hand for the comparisons
        // below.
        auto lies = index_shapes_file(std::string(old), kShown);
        ASSERT_TRUE(lies.has_value()) << lies.error().message();
        ASSERT_EQ(lies->entities.size(), full->entities.size());
        for (std::size_t i = 0; i < full->entities.size(); ++i) {
            EXPECT_EQ(lies->entities[i].type, full->entities[i].type);
            EXPECT_EQ(lies->entities[i].id, full->entities[i].id);
            EXPECT_EQ(lies->entities[i].name, full->entities[i].name);
            // The data is deciphered here, on demand, from the entity's place in the file, so a
            // wrong block number or offset for any entity shows as a mismatch with the full
            // reader's data.
            EXPECT_EQ(entity_data(*lies, lies->entities[i]), full->entities[i].data) << "entity " << i;
        }
        EXPECT_EQ(streamed(*lies), old);
        // Twice, the second record's chunks following the first's: the full reader's bytes.
        for (const char* name :
             {"house_collision", "a_name_long_enough_that_its_head_takes_more_than_one_block_of_key"}) {
            // The longer name is 65 bytes, one more than a 64-byte key block, so both writing it
            // and reading it back have to carry on into a second block. The two names get the ids
            // 8 and 9.
            ShapeRecord added = test::box_shape(name, 2.0f);
            ASSERT_EQ(append_shape(*lies, added).value(), append_shape(*full, added).value());
        }
        const std::string grown = streamed(*lies);
        EXPECT_EQ(grown, encode_shapes_file(*full));
        // Skips the 4-byte header and the 4-byte count, then asks for every other old byte
        // unchanged.
        EXPECT_EQ(grown.compare(8, old.size() - 8, old, 8), 0);
        auto back = index_shapes_file(std::string(grown), kShown);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        const ShapesEntityPlace* second = find_shapes_entity(*back, 9);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->name, "a_name_long_enough_that_its_head_takes_more_than_one_block_of_key");
        EXPECT_EQ(parse_shape_record(entity_data(*back, *second), c.version).value().positions,
                  test::box_shape("", 2.0f).positions);
    }
}

// Index width follows the vertex count. With 65536 vertices the largest index is 65535 and still
// fits 16 bits; one vertex more makes it 65536, which needs 32.
TEST(ShapesRecord, IndicesAreWideAboveSixtyFiveThousandVertices) {
    for (std::uint32_t vertices : {65536u, 65537u}) {
        ShapeRecord r;
        // With no options set the record holds positions alone, so its size can be added up by
        // hand below.
        r.options = 0;
        r.positions.assign(3 * std::size_t{vertices}, 0.5f);
        r.indices = {0, 1, vertices - 1};
        // The subset has to cover all three indices, or the encoder refuses the record.
        r.subsets.push_back({0, vertices, 0, 3, {}, {}});
        auto data = encode_shape_record(r, kShapesVersionFs25);
        ASSERT_TRUE(data.has_value()) << data.error().message();
        const std::size_t index_bytes = vertices > 65536 ? 12 : 8;  // three u16 padded to 8
        // The fixed fields before the indices add up to 64 bytes, and 4 more follow the positions.
        // For 65536 vertices that makes 64 + 8 + 786432 + 4 = 786508 bytes.
        EXPECT_EQ(data->size(), 4 + 4 + 16 + 16 + 4 + 16 + 2 + 2 + index_bytes + 12 * std::size_t{vertices} + 4);
        auto back = parse_shape_record(*data, kShapesVersionFs25);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        EXPECT_EQ(back->indices, r.indices);
    }
}

// Each case breaks one rule that ties a record's parts together. The append test encodes an
// unspoiled box in both versions, so a refusal here comes from the spoiled part and not from the
// box.
TEST(ShapesRecord, InconsistentRecordsAreNotWritten) {
    struct Case {
        const char* what;
        void (*spoil)(ShapeRecord&);
    };
    // The box has 12 triangles, so 36 indices: a subset count of 33 leaves the last triangle in no
    // subset, and dropping one index leaves 35, which is no multiple of three. The first case
    // clears the option bit but keeps the normals, so flags and data disagree.
    const Case cases[] = {
        {"normals without their bit", [](ShapeRecord& r) { r.options &= ~shape_options::kNormals; }},
        {"a UV set too short", [](ShapeRecord& r) { r.uvs[0].pop_back(); }},
        {"an index past the vertices", [](ShapeRecord& r) { r.indices[5] = 8; }},
        {"half a triangle", [](ShapeRecord& r) { r.indices.pop_back(); }},
        {"subsets that miss indices", [](ShapeRecord& r) { r.subsets[0].num_indices = 33; }},
        {"a slot name in version 7", [](ShapeRecord& r) { r.subsets[0].material_slot_name = "x"; }},
    };
    // A fresh box for each case keeps one spoiling from hiding another.
    for (const Case& c : cases) {
        ShapeRecord r = test::box_shape("box");
        c.spoil(r);
        EXPECT_FALSE(encode_shape_record(r, kShapesVersionFs22).has_value()) << c.what;
    }
}

// A damaged file and the exact refusal it must get. The file's name is left out of the text, since
// the test puts it in front.
struct RefusalCase {
    const char* what;
    std::string bytes;
    std::string text;  // the refusal's text after the file's name
};

// Works on its own copy, so one good file can serve many cases.
std::string with_byte(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

// A file whose one shape has a byte of its plain record changed, encrypted again.
std::string spoiled_record(std::size_t at, char value) {
    // The change is made before encryption, so the file still decodes with its key and the fault
    // is met while reading the plain data.
    std::string record = raw_triangle_record(10, "ab", 1, false, "", {});
    record[at] = value;
    return raw_shapes_file(10, 5, {{1, record}});
}

TEST(ShapesRefusal, UnreadableFilesAreRefusedWithTheirName) {
    const std::string good = sample_file({10, 8, true, "s"});
    const std::string v7 = raw_shapes_file(7, 3, {{1, raw_triangle_record(7, "t", 1, false, "", {})}});
    // The header's byte 0 is the version and byte 2 the seed; a change in byte 1 or 3 reads as
    // locked. In the spoiled records, "ab" takes bytes 4 and 5 with its pad in 6 and 7, so byte 7
    // is pad. Offset 74 is the low byte of the second 16-bit index: the value 3 is one past the
    // last of three vertices. The last case keeps its seed, so it deciphers well and fails only on
    // the record's layout.
    const std::vector<RefusalCase> cases = {
        {"LFS pointer", "version https://git-lfs.github.com/spec/v1\noid sha256:4d7a\nsize 917108\n",
         " is a Git LFS pointer, not the shapes file itself: fetch the file with Git LFS first"},
        {"locked at byte 1", with_byte(good, 1, 1), " is locked (a DLC's shapes file) and cannot be read"},
        {"locked at byte 3", with_byte(good, 3, 0x0D), " is locked (a DLC's shapes file) and cannot be read"},
        {"version 9", with_byte(good, 0, 9), " is a shapes file of version 9; the app reads versions 7 and 10"},
        {"big-endian version 3", std::string("\0\x11\0\x03rest", 8),
         " is a shapes file of version 3; the app reads versions 7 and 10"},
        {"too short for a header", std::string("\x0a\0", 2), " is not a shapes file"},
        {"header only", good.substr(0, 4), " is cut short: it ends inside the entity count"},
        {"cut inside an entity", good.substr(0, good.size() - 1), " is cut short: it ends inside entity 5 of 5"},
        {"a byte too many", good + "x", " is damaged: 1 bytes follow its last entity"},
        {"another key", with_byte(good, 2, static_cast<char>(good[2] + 1)),
         " does not decode with the key its header names: it is damaged, or encrypted in a way the app cannot read"},
        {"unknown type", raw_shapes_file(10, 1, {{9, raw_spline("x", 1, 1)}}),
         " is damaged: entity 1 has the unknown type 9"},
        {"two entities with one id", raw_shapes_file(10, 1, {{2, raw_spline("a", 4, 1)}, {2, raw_spline("b", 4, 1)}}),
         " is damaged: two entities have the id 4"},
        {"non-zero pad after a name", spoiled_record(7, 1),
         " is damaged: entity 1: the pad after its name is not zero"},
        {"an index past the vertices", spoiled_record(4 + 4 + 4 + 16 + 16 + 4 + 20 + 4 + 2, 3),
         " is damaged: entity 1 (\"ab\", id 1): an index is not below its vertex count 3"},
        {"a version 7 record read as version 10", with_byte(v7, 0, 10),
         " is damaged: entity 1 (\"t\", id 1): it ends inside the vertices"},
    };
    for (const RefusalCase& c : cases) {
        auto file = decode_shapes_file(c.bytes, kShown);
        ASSERT_FALSE(file.has_value()) << c.what;
        EXPECT_EQ(file.error().message(), std::string(kShown) + c.text) << c.what;
        // Kept as it lies, the container is refused alike; a damaged record only when it is read.
        auto lies = index_shapes_file(std::string(c.bytes), kShown);
        // An opening parenthesis and quote occur only in refusals that name a shape with its id,
        // which come from inside its record. The index does not read that far, so it accepts the
        // file and the parse must refuse. The bad pad is refused by the index too, as names are
        // part of the heads it reads.
        if (c.text.find("(\"") != std::string::npos) {
            ASSERT_TRUE(lies.has_value()) << c.what;
            // Entity 0 is the right one because each of these files holds a single entity.
            EXPECT_FALSE(parse_shape_record(entity_data(*lies, lies->entities[0]), lies->version)) << c.what;
        } else {
            ASSERT_FALSE(lies.has_value()) << c.what;
            EXPECT_EQ(lies.error().message(), std::string(kShown) + c.text) << c.what;
        }
    }
}

// No cut of a file reads as a file, and none makes the reader allocate more than the file holds.
TEST(ShapesRefusal, EveryShorterCutIsRefused) {
    // The loop stops one byte short of the full file, which is the one length that must be
    // accepted.
    const std::string good = sample_file({7, 77, true, ""});
    for (std::size_t n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(decode_shapes_file(good.substr(0, n), kShown).has_value()) << n << " bytes";
        EXPECT_FALSE(index_shapes_file(good.substr(0, n), kShown).has_value()) << n << " bytes";
    }
}

TEST(ShapesRefusal, CountsAreCheckedBeforeAllocating) {
    // A record claiming 2^32 - 1 vertices and a file claiming 2^32 - 1 entities.
    std::string record = raw_triangle_record(7, "big", 1, false, "", {});
    // The name "big" takes 4 bytes of length and 4 with its pad, then come 4, 16 and 8 bytes more,
    // so the count lies at bytes 36 to 39.
    const std::size_t vertex_count_at = 4 + 4 + 4 + 16 + 8;
    for (int i = 0; i < 4; ++i) record[vertex_count_at + i] = '\xff';
    std::string huge_count = raw_shapes_file(7, 2, {});
    // The file's count is enciphered, so it cannot just be overwritten. Running zeros through a
    // stream of the same seed, 2, gives the key bytes of block 0, which the count uses as the
    // first chunk; 0xff XOR key then deciphers to 0xff in all four bytes. The seed here must match
    // the one the file was made with.
    ShapesKeyStream stream = shapes_key_stream(2);
    std::uint8_t key[4] = {0, 0, 0, 0};
    shapes_xor_chunk(stream, key);
    for (int i = 0; i < 4; ++i) huge_count[4 + i] = static_cast<char>(0xff ^ key[i]);
    for (const std::string& bytes : {raw_shapes_file(7, 2, {{1, record}}), huge_count}) {
        std::optional<std::size_t> largest =
            test::largest_allocation([&] { EXPECT_FALSE(decode_shapes_file(bytes, kShown).has_value()); });
        // Without allocation counting there is no number to check, but the refusal itself has been
        // checked either way. Trusting the vertex count would ask for some 51 GB at 12 bytes a
        // position.
        if (largest) {
            EXPECT_LT(*largest, 4096u);
        }
    }
}

}  // namespace
}  // namespace vrn
