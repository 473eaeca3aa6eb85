/*
 * Produces shapes files along two separate routes. shapes_file_of sends ShapeRecords, such as
 * those of box_shape and detailed_tube, through the program's encoders. raw_shapes_file instead
 * takes plain entity bytes, typically from raw_triangle_record or raw_spline, and encrypts them
 * with the Salsa20 code here; the key rows are the one thing it borrows. Bytes does the
 * little-endian layout and Encrypter carries the block counter from call to call, so the order of
 * writes is part of the format.
 */
#include "support/formats/shapes_files.hpp"

#include "core/formats/shapes/shapes_cipher.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <cstring>
#include <algorithm>
#include <stdexcept>

namespace vrn::test {

// Named rather than anonymous: the unity build joins this file with others.
namespace shapes_raw {

// Bytes pushed one by one, little-endian.
struct Bytes {
    // Alignment is measured from the start of this buffer, so a record must be built in a Bytes of
    // its own.
    std::string out;
    void u8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) {
        u8(v & 0xFF);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // Copies the bit pattern instead of converting the value: 2.5f is 0x40200000 and is written as
    // 00 00 20 40.
    void f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void text(std::string_view s) { out.append(s); }
    void align4() {
        while (out.size() % 4 != 0) u8(0);
    }
};

// Salsa20/20 as its definition reads: doubleround = rowround(columnround(x)).
using Words = std::array<std::uint32_t, 16>;
// The count must lie between 1 and 31, as a shift by 32 is undefined; the callers use 7, 9, 13 and
// 18.
std::uint32_t rotl(std::uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }
// The four steps cannot be reordered, since each one reads words that the step before has just
// changed.
void quarter(Words& y, int a, int b, int c, int d) {
    y[b] ^= rotl(y[a] + y[d], 7);
    y[c] ^= rotl(y[b] + y[a], 9);
    y[d] ^= rotl(y[c] + y[b], 13);
    y[a] ^= rotl(y[d] + y[c], 18);
}
// Ten double rounds make the twenty. Each column and row list starts at its diagonal word (0, 5,
// 10, 15), which fixes the roles within quarter. Adding the input back at the end is what keeps
// the rounds from being undone.
Words salsa(const Words& in) {
    Words x = in;
    for (int i = 0; i < 10; ++i) {
        const int columns[4][4] = {{0, 4, 8, 12}, {5, 9, 13, 1}, {10, 14, 2, 6}, {15, 3, 7, 11}};
        const int rows[4][4] = {{0, 1, 2, 3}, {5, 6, 7, 4}, {10, 11, 8, 9}, {15, 12, 13, 14}};
        for (auto& q : columns) quarter(x, q[0], q[1], q[2], q[3]);
        for (auto& q : rows) quarter(x, q[0], q[1], q[2], q[3]);
    }
    for (int i = 0; i < 16; ++i) x[i] += in[i];
    return x;
}

// The rows are the program's (the tests check its table against the file in the source tree).
Words table_row(std::uint8_t seed) {
    const SalsaBlock row = shapes_key_row(seed);
    Words out{};
    std::copy(row.begin(), row.end(), out.begin());
    return out;
}

// Each call of the game's writer on its own, from a fresh block.
struct Encrypter {
    Words row;
    std::uint64_t block = 0;
    std::string out;
    // Starts on a fresh block and moves the counter on for each 64 bytes or part of them, dropping
    // unused key bytes. A 4-byte call uses one whole block and a 100-byte call two; an empty
    // string uses none. Merging two calls into one would therefore change the output.
    void call(std::string plain) {
        for (std::size_t at = 0; at < plain.size(); at += 64, ++block) {
            Words x = row;
            // The 64-bit block number replaces words 8 and 9 of the row, low half first.
            x[8] = static_cast<std::uint32_t>(block);
            x[9] = static_cast<std::uint32_t>(block >> 32);
            const Words key = salsa(x);
            for (std::size_t i = at; i < plain.size() && i < at + 64; ++i)
                plain[i] = static_cast<char>(plain[i] ^ static_cast<char>(key[(i - at) / 4] >> (8 * ((i - at) % 4))));
        }
        out += plain;
    }
    void call_u32(std::uint32_t v) {
        Bytes b;
        b.u32(v);
        call(b.out);
    }
};

// The stored length leaves out the padding: "box" ends at byte 7, one zero follows, and the id
// sits at byte 8.
void head(Bytes& b, std::string_view name, std::uint32_t id) {
    b.u32(static_cast<std::uint32_t>(name.size()));
    b.text(name);
    b.align4();
    b.u32(id);
}

}  // namespace shapes_raw

using namespace shapes_raw;

// Bits 0, 1 and 2 of the corner number choose the sign of x, y and z, so corner 5 is (half, -half,
// half). `half` must not be zero, because the normals divide by it; dividing by the root of 3 as
// well gives them unit length.
ShapeRecord box_shape(std::string name, float half) {
    ShapeRecord r;
    r.name = std::move(name);
    r.options = shape_options::kCollisionMesh;
    for (int i = 0; i < 8; ++i) {
        const float p[3] = {(i & 1) ? half : -half, (i & 2) ? half : -half, (i & 4) ? half : -half};
        r.positions.insert(r.positions.end(), p, p + 3);
        for (float v : p) r.normals.push_back(v / half / 1.7320508f);
        r.uvs[0].insert(r.uvs[0].end(), {0.0f, 0.0f});
    }
    // Two triangles per face, wound counter-clockwise seen from outside. The index values rely on
    // the corner numbering above.
    r.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                 2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    r.subsets.push_back({0, 8, 0, 36, {0.0f}, {}});
    r.bounding_sphere = enclosing_sphere(r.positions);
    return r;
}

// Rings of quads around a seam whose vertices are doubled, as a visual mesh's are.
ShapeRecord detailed_tube(std::uint32_t id) {
    constexpr int around = 60, high = 46;
    ShapeRecord r;
    r.name = "tube";
    r.id = id;
    for (int y = 0; y <= high; ++y)
        for (int a = 0; a <= around; ++a) {
            // The modulo gives column 60 exactly the position and normal of column 0, while its u
            // is 1 instead of 0. That makes 61 columns by 47 rings, 2,867 vertices.
            const double angle = 2 * std::numbers::pi * (a % around) / around;
            r.positions.insert(r.positions.end(),
                               {static_cast<float>(10 * std::cos(angle)), static_cast<float>(y) * 0.5f,
                                static_cast<float>(10 * std::sin(angle))});
            r.normals.insert(r.normals.end(),
                             {static_cast<float>(std::cos(angle)), 0.0f, static_cast<float>(std::sin(angle))});
            r.uvs[0].insert(r.uvs[0].end(), {static_cast<float>(a) / around, static_cast<float>(y) / high});
        }
    for (int y = 0; y < high; ++y)
        for (int a = 0; a < around; ++a) {
            // `up` is the same column one ring higher, 61 vertices on: for y = 1 and a = 2, v is
            // 63 and up is 124.
            const std::uint32_t v = static_cast<std::uint32_t>(y * (around + 1) + a), up = v + around + 1;
            r.indices.insert(r.indices.end(), {v, up, v + 1, v + 1, up, up + 1});
        }
    r.subsets.push_back(
        {0, static_cast<std::uint32_t>(r.vertex_count()), 0, static_cast<std::uint32_t>(r.indices.size()), {1.0f}, {}});
    r.bounding_sphere = enclosing_sphere(r.positions);
    return r;
}

// Entities keep the order of the records. A record that cannot be encoded throws, so no partial
// file is returned.
std::string shapes_file_of(std::uint8_t version, std::uint8_t seed, const std::vector<ShapeRecord>& shapes) {
    ShapesFile file;
    file.version = version;
    file.seed = seed;
    for (const ShapeRecord& r : shapes) {
        auto data = encode_shape_record(r, version);
        if (!data) throw std::runtime_error(data.error().message());
        file.entities.push_back({1, r.id, r.name, {}});
        set_entity_data(file, file.entities.back(), std::move(*data));
    }
    return encode_shapes_file(file);
}

// Bit 4 of the flags is clear here and in convex_hull_attachment, so raw_triangle_record writes no
// extra floats for either.
ShapeAttachment triangle_mesh_attachment() {
    Bytes b;
    b.text("tm");
    b.u16(3);
    b.u32(20);
    b.u32(3);
    b.u32(3);
    b.u32(0);
    return {1, {}, b.out};
}

ShapeAttachment convex_hull_attachment() {
    Bytes b;
    b.text("cm");
    b.u16(4);
    b.u32(0);
    b.f32(0.04f);
    return {2, {}, b.out};
}

// The four header bytes bypass the encrypter and use no block. The entity count then takes block
// 0, the first type block 1, its size block 2, and its data starts at block 3.
std::string raw_shapes_file(std::uint8_t version, std::uint8_t seed, const std::vector<RawEntity>& entities) {
    Encrypter enc{table_row(seed), 0, {}};
    enc.out = std::string{static_cast<char>(version), 0, static_cast<char>(seed), 0};
    enc.call_u32(static_cast<std::uint32_t>(entities.size()));
    for (const RawEntity& e : entities) {
        enc.call_u32(e.type);
        enc.call_u32(static_cast<std::uint32_t>(e.data.size()));
        enc.call(e.data);
    }
    return enc.out;
}

// Field order and padding are the layout itself. Versions from 10 on add a float after the options
// and a slot name after the UV density; older ones go straight to the indices.
std::string raw_triangle_record(std::uint8_t version, std::string_view name, std::uint32_t id, bool tangents,
                                std::string_view slot, const std::vector<ShapeAttachment>& attachments) {
    Bytes b;
    head(b, name, id);
    for (float v : {0.5f, 0.5f, 0.0f, 0.75f}) b.f32(v);
    b.u32(3);  // corners
    b.u32(1);  // subsets
    b.u32(3);  // vertices
    b.u32(tangents ? 0x1000083u : 0x3u);
    if (version >= 10) b.f32(0.0f);
    for (std::uint32_t v : {0u, 3u, 0u, 3u}) b.u32(v);
    b.f32(2.5f);  // UV density of set 1
    if (version >= 10) {
        b.u16(static_cast<std::uint16_t>(slot.size()));
        b.text(slot);
        // An odd name gets one zero before the alignment: "abc" takes 2 + 3 + 1 bytes, then two
        // more to reach 8.
        if (slot.size() % 2) b.u8(0);
        b.align4();
    }
    // Three 16-bit indices take 6 bytes, so two zeros follow before the floats.
    for (std::uint16_t i : {0, 1, 2}) b.u16(i);
    b.align4();
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) b.f32(v);  // positions
    for (int i = 0; i < 3; ++i)
        for (float v : {0.f, 0.f, 1.f}) b.f32(v);  // normals
    if (tangents)
        for (int i = 0; i < 3; ++i)
            for (float v : {1.f, 0.f, 0.f, 1.f}) b.f32(v);
    for (float v : {0.f, 0.f, 1.f, 0.f, 0.f, 1.f}) b.f32(v);  // UV set 1
    // The count is written even when it is 0. Attachments follow one another without padding, so
    // each size must be exact for the next to be found.
    b.u32(static_cast<std::uint32_t>(attachments.size()));
    for (const ShapeAttachment& a : attachments) {
        b.u32(a.flags);
        if (a.flags & 4)
            for (float v : a.extra) b.f32(v);
        b.u32(static_cast<std::uint32_t>(a.data.size()));
        b.text(a.data);
    }
    return b.out;
}

// Coordinates simply count upwards, which exposes a misplaced read: point 1 is (3, 4, 5). With no
// points the record ends after the count.
std::string raw_spline(std::string_view name, std::uint32_t id, std::uint32_t points) {
    Bytes b;
    head(b, name, id);
    b.u32(0);
    b.u32(points);
    for (std::uint32_t i = 0; i < 3 * points; ++i) b.f32(static_cast<float>(i));
    return b.out;
}

}  // namespace vrn::test
