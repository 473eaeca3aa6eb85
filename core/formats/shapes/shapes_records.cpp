// The shape record (entity type 1) field by field, in the layouts of versions 7 and 10. Parsing is
// strict (zero pads, counts that agree, indices in range, nothing left over), so encoding a parsed
// record gives its bytes back exactly.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/formats/shapes/shapes.hpp"
#include "core/formats/shapes/shapes_bytes.hpp"

namespace vrn {

namespace {

using shapes_bytes::Reader;
using shapes_bytes::Writer;
namespace opt = shape_options;

// Indices are 16-bit up to this many vertices.
constexpr std::uint64_t kMaxU16IndexVertices = 65536;

bool has_slot_names(std::uint8_t version) { return version >= kShapesVersionFs25; }

std::uint32_t uv_set_count(std::uint32_t options) {
    return static_cast<std::uint32_t>(
        std::ranges::count_if(opt::kUvBits, [&](auto bit) { return (options & bit) != 0; }));
}

std::uint32_t blend_index_bytes(std::uint32_t options) { return (options & opt::kSingleBlendIndex) ? 1 : 4; }
bool has_blend_weights(std::uint32_t options) {
    return (options & opt::kSkinning) && !(options & opt::kSingleBlendIndex);
}

// Bytes every vertex takes in the record, for the bound checked before anything is allocated.
std::uint64_t bytes_a_vertex(std::uint32_t options) {
    std::uint64_t floats = 3;
    if (options & opt::kNormals) floats += 3;
    if (options & opt::kTangents) floats += 4;
    floats += 2 * uv_set_count(options);
    if (options & opt::kColours) floats += 4;
    if (has_blend_weights(options)) floats += 4;
    if (options & opt::kGeneric) floats += 1;
    return 4 * floats + ((options & opt::kSkinning) ? blend_index_bytes(options) : 0);
}

struct RecordCounts {
    std::uint32_t corners = 0;
    std::uint32_t subsets = 0;
    std::uint32_t vertices = 0;
};

void read_head(Reader& in, ShapeRecord& record) {
    const std::uint32_t name_length = in.u32("the name's length");
    record.name = std::string(in.bytes(name_length, "the name"));
    in.zero_pad("the pad after the name");
    record.id = in.u32("the id");
}

RecordCounts read_counts(Reader& in, ShapeRecord& record, std::uint8_t version) {
    for (float& v : record.bounding_sphere) v = in.f32("the bounding sphere");
    RecordCounts counts;
    counts.corners = in.u32("the corner count");
    counts.subsets = in.u32("the subset count");
    counts.vertices = in.u32("the vertex count");
    record.options = in.u32("the options");
    if (has_slot_names(version)) record.vertex_compression_range = in.f32("the vertex compression range");
    return counts;
}

void read_subsets(Reader& in, ShapeRecord& record, std::uint32_t count, std::uint8_t version) {
    const std::uint32_t densities = uv_set_count(record.options);
    if (!in.need(std::uint64_t{count} * (16 + 4 * densities), "the subsets")) return;
    record.subsets.resize(count);
    for (ShapeSubset& s : record.subsets) {
        s.first_vertex = in.u32("a subset");
        s.num_vertices = in.u32("a subset");
        s.first_index = in.u32("a subset");
        s.num_indices = in.u32("a subset");
        in.array(s.uv_density, densities, "a subset's UV densities");
    }
    if (!has_slot_names(version)) return;
    for (ShapeSubset& s : record.subsets) {
        const std::uint16_t length = in.u16("a material slot name's length");
        s.material_slot_name = std::string(in.bytes(length, "a material slot name"));
        if (length % 2 == 0) continue;
        const std::string_view pad = in.bytes(1, "a material slot name's pad");
        if (!in.failed() && pad[0] != 0) in.fail("a material slot name's pad is not zero");
    }
    in.zero_pad("the pad after the material slot names");
}

void read_indices(Reader& in, ShapeRecord& record, const RecordCounts& counts) {
    if (counts.vertices > kMaxU16IndexVertices) {
        in.array(record.indices, counts.corners, "the indices");
    } else {
        std::vector<std::uint16_t> narrow;
        in.array(narrow, counts.corners, "the indices");
        record.indices.assign(narrow.begin(), narrow.end());
    }
    in.zero_pad("the pad after the indices");
}

void read_vertices(Reader& in, ShapeRecord& record, std::uint32_t count) {
    const std::uint32_t options = record.options;
    if (!in.need(std::uint64_t{count} * bytes_a_vertex(options), "the vertices")) return;
    const std::uint64_t n = count;
    in.array(record.positions, 3 * n, "the positions");
    if (options & opt::kNormals) in.array(record.normals, 3 * n, "the normals");
    if (options & opt::kTangents) in.array(record.tangents, 4 * n, "the tangents");
    for (std::size_t set = 0; set < opt::kUvBits.size(); ++set)
        if (options & opt::kUvBits[set]) in.array(record.uvs[set], 2 * n, "a UV set");
    if (options & opt::kColours) in.array(record.colours, 4 * n, "the vertex colours");
    if (has_blend_weights(options)) in.array(record.blend_weights, 4 * n, "the blend weights");
    if (options & opt::kSkinning) {
        in.array(record.blend_indices, blend_index_bytes(options) * n, "the blend indices");
        in.zero_pad("the pad after the blend indices");
    }
    if (options & opt::kGeneric) in.array(record.generic, n, "the generic values");
}

void read_attachments(Reader& in, ShapeRecord& record) {
    const std::uint32_t count = in.u32("the attachment count");
    if (!in.need(std::uint64_t{count} * 8, "the attachments")) return;
    record.attachments.resize(count);
    for (ShapeAttachment& a : record.attachments) {
        a.flags = in.u32("an attachment's flags");
        if (a.flags & kAttachmentExtra)
            for (float& v : a.extra) v = in.f32("an attachment's extra values");
        const std::uint32_t size = in.u32("an attachment's size");
        a.data = std::string(in.bytes(size, "an attachment's data"));
    }
}

// What makes a record's fields inconsistent, or empty when they agree.
std::string record_fault(const ShapeRecord& r, std::uint8_t version) {
    const std::uint64_t nv = r.vertex_count();
    const std::uint32_t o = r.options;
    auto sized = [&](const std::vector<float>& v, bool present, std::uint64_t per) {
        return v.size() == (present ? per * nv : 0);
    };
    if (r.positions.size() % 3 != 0) return "its positions are not 3 values a vertex";
    if (nv > UINT32_MAX || r.indices.size() > UINT32_MAX || r.subsets.size() > UINT32_MAX) return "it is too large";
    if (r.indices.size() % 3 != 0) return fmt::format("its {} corners do not make whole triangles", r.indices.size());
    if (!sized(r.normals, o & opt::kNormals, 3) || !sized(r.tangents, o & opt::kTangents, 4) ||
        !sized(r.colours, o & opt::kColours, 4) || !sized(r.blend_weights, has_blend_weights(o), 4) ||
        !sized(r.generic, o & opt::kGeneric, 1))
        return "its vertex arrays do not agree with its options";
    for (std::size_t set = 0; set < opt::kUvBits.size(); ++set)
        if (!sized(r.uvs[set], o & opt::kUvBits[set], 2)) return "its UV sets do not agree with its options";
    if (r.blend_indices.size() != ((o & opt::kSkinning) ? blend_index_bytes(o) * nv : 0))
        return "its blend indices do not agree with its options";
    if (std::ranges::any_of(r.indices, [&](std::uint32_t i) { return i >= nv; }))
        return fmt::format("an index is not below its vertex count {}", nv);
    std::uint64_t subset_indices = 0;
    for (const ShapeSubset& s : r.subsets) {
        if (std::uint64_t{s.first_vertex} + s.num_vertices > nv ||
            std::uint64_t{s.first_index} + s.num_indices > r.indices.size())
            return "a subset lies outside its vertices or indices";
        if (s.uv_density.size() != uv_set_count(o)) return "a subset's UV densities do not agree with its options";
        if (!has_slot_names(version) && !s.material_slot_name.empty()) return "version 7 has no material slot names";
        if (s.material_slot_name.size() > UINT16_MAX) return "a material slot name is too long";
        subset_indices += s.num_indices;
    }
    if (subset_indices != r.indices.size()) return "its subsets do not cover its indices";
    return {};
}

}  // namespace

ShapeAttachmentKind attachment_kind(const ShapeAttachment& attachment) {
    const std::string_view data = attachment.data;
    if (data.starts_with("tm")) return ShapeAttachmentKind::TriangleMesh;
    if (data.starts_with("cm")) return ShapeAttachmentKind::ConvexHull;
    return ShapeAttachmentKind::Unknown;
}

Result<ShapeRecord> parse_shape_record(std::string_view data, std::uint8_t version) {
    Reader in(data);
    ShapeRecord record;
    read_head(in, record);
    const RecordCounts counts = read_counts(in, record, version);
    read_subsets(in, record, counts.subsets, version);
    read_indices(in, record, counts);
    read_vertices(in, record, counts.vertices);
    read_attachments(in, record);
    if (in.failed()) return fail_msg(in.failure());
    if (in.left() != 0) return fail_msg(fmt::format("{} bytes follow its last field", in.left()));
    if (std::string fault = record_fault(record, version); !fault.empty()) return fail_msg(std::move(fault));
    return record;
}

Result<std::string> encode_shape_record(const ShapeRecord& r, std::uint8_t version) {
    if (std::string fault = record_fault(r, version); !fault.empty()) return fail_msg(std::move(fault));
    if (r.name.size() > UINT32_MAX) return fail_msg("its name is too long");
    Writer w;
    w.u32(static_cast<std::uint32_t>(r.name.size()));
    w.bytes(r.name);
    w.zero_pad();
    w.u32(r.id);
    for (float v : r.bounding_sphere) w.f32(v);
    w.u32(static_cast<std::uint32_t>(r.indices.size()));
    w.u32(static_cast<std::uint32_t>(r.subsets.size()));
    w.u32(static_cast<std::uint32_t>(r.vertex_count()));
    w.u32(r.options);
    if (has_slot_names(version)) w.f32(r.vertex_compression_range);
    for (const ShapeSubset& s : r.subsets) {
        for (std::uint32_t v : {s.first_vertex, s.num_vertices, s.first_index, s.num_indices}) w.u32(v);
        w.array(s.uv_density);
    }
    if (has_slot_names(version)) {
        for (const ShapeSubset& s : r.subsets) {
            w.u16(static_cast<std::uint16_t>(s.material_slot_name.size()));
            w.bytes(s.material_slot_name);
            if (s.material_slot_name.size() % 2 != 0) w.bytes(std::string_view("\0", 1));
        }
        w.zero_pad();
    }
    if (r.vertex_count() > kMaxU16IndexVertices) {
        w.array(r.indices);
    } else {
        for (std::uint32_t i : r.indices) w.u16(static_cast<std::uint16_t>(i));
    }
    w.zero_pad();
    w.array(r.positions);
    w.array(r.normals);
    w.array(r.tangents);
    for (const auto& uv : r.uvs) w.array(uv);
    w.array(r.colours);
    w.array(r.blend_weights);
    if (r.options & opt::kSkinning) {
        w.array(r.blend_indices);
        w.zero_pad();
    }
    w.array(r.generic);
    w.u32(static_cast<std::uint32_t>(r.attachments.size()));
    for (const ShapeAttachment& a : r.attachments) {
        w.u32(a.flags);
        if (a.flags & kAttachmentExtra)
            for (float v : a.extra) w.f32(v);
        w.u32(static_cast<std::uint32_t>(a.data.size()));
        w.bytes(a.data);
    }
    return std::move(w.out);
}

std::array<float, 4> enclosing_sphere(const std::vector<float>& positions) {
    if (positions.size() < 3) return {};
    std::array<float, 3> lo{positions[0], positions[1], positions[2]};
    std::array<float, 3> hi = lo;
    for (std::size_t i = 0; i + 2 < positions.size(); i += 3)
        for (std::size_t k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], positions[i + k]);
            hi[k] = std::max(hi[k], positions[i + k]);
        }
    std::array<float, 4> sphere{};
    for (std::size_t k = 0; k < 3; ++k) sphere[k] = (lo[k] + hi[k]) / 2;
    double largest = 0;
    for (std::size_t i = 0; i + 2 < positions.size(); i += 3) {
        double d2 = 0;
        for (std::size_t k = 0; k < 3; ++k) d2 += std::pow(double{positions[i + k]} - sphere[k], 2);
        largest = std::max(largest, d2);
    }
    // Rounded up a hair so float rounding never leaves a vertex outside.
    sphere[3] = std::nextafter(static_cast<float>(std::sqrt(largest)), INFINITY);
    return sphere;
}

}  // namespace vrn
