#pragma once
// .i3d.shapes files: the meshes (and splines, navigation meshes, tree shapes) of an i3d file in a
// binary container. A 4-byte plain header (version, 0, seed, 0), then a body of entities XOR-ed
// with a Salsa20 key stream whose every write call starts on a fresh block. Versions 7 (FS22) and
// 10 (FS25) are read; the shape record (entity type 1) is read field by field, every other entity
// body and the cooked physics data are carried as bytes. Reading then encoding an unchanged file
// gives it back byte for byte.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

inline constexpr std::uint8_t kShapesVersionFs22 = 7;
inline constexpr std::uint8_t kShapesVersionFs25 = 10;
// The version FS25 and its GIANTS Editor write; a shapes file below it is in an older game's format.
inline constexpr std::uint32_t kCurrentShapesVersion = kShapesVersionFs25;

// The version the head of a shapes file gives: byte 0 from version 4 on, byte 3 (2 or 3) before.
// None for a head shorter than four bytes or one that neither rule reads.
std::optional<std::uint32_t> shapes_file_version(std::string_view head);

// The largest real shapes files are a few MB; anything far above is refused before it is read.
inline constexpr std::uint64_t kMaxShapesFileBytes = std::uint64_t{256} << 20;

enum class ShapesEntityType : std::uint32_t {
    Shape = 1,
    Spline = 2,
    NavMesh = 3,
    SplitShape = 4,
    TreeAttachments = 5,
    SoundSpline = 6,
};

// One entity as stored, decrypted. `data` is the truth, a view into its file's storage; `id` and
// `name` are its head, read when the file is decoded or the entity appended.
struct ShapesEntity {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::string name;
    std::string_view data;
};

struct ShapesFile {
    std::uint8_t version = kShapesVersionFs25;
    std::uint8_t seed = 0;
    std::vector<ShapesEntity> entities;  // in file order, which is not id order
    // What the entities' data lie in: the file's bytes, decrypted where they lie (a file is held
    // once, not again beside its entities), and each appended entity's own. Shared by copies.
    std::vector<std::shared_ptr<const std::string>> storage;
};

// Layout bits of a shape record's options; the upper bits are carried as they are.
namespace shape_options {
inline constexpr std::uint32_t kNormals = 0x1;
inline constexpr std::uint32_t kUv1 = 0x2;
inline constexpr std::uint32_t kUv2 = 0x4;
inline constexpr std::uint32_t kUv3 = 0x8;
inline constexpr std::uint32_t kUv4 = 0x10;
inline constexpr std::uint32_t kColours = 0x20;
inline constexpr std::uint32_t kSkinning = 0x40;
inline constexpr std::uint32_t kTangents = 0x80;
inline constexpr std::uint32_t kSingleBlendIndex = 0x100;
inline constexpr std::uint32_t kGeneric = 0x200;
inline constexpr std::array<std::uint32_t, 4> kUvBits = {kUv1, kUv2, kUv3, kUv4};
// What GIANTS' own collision meshes carry: normals and one UV set.
inline constexpr std::uint32_t kCollisionMesh = kNormals | kUv1;
}  // namespace shape_options

// Cooked physics data, told apart by the first two bytes of the data.
enum class ShapeAttachmentKind { TriangleMesh, ConvexHull, Unknown };

struct ShapeAttachment {
    std::uint32_t flags = 0;
    std::array<float, 3> extra{};  // stored only when flags & kAttachmentExtra
    std::string data;              // carried as bytes
};
inline constexpr std::uint32_t kAttachmentExtra = 0x4;

// "tm" (static triangle mesh) or "cm" (convex hull, for dynamic, kinematic and trigger bodies).
ShapeAttachmentKind attachment_kind(const ShapeAttachment& attachment);

struct ShapeSubset {
    std::uint32_t first_vertex = 0;
    std::uint32_t num_vertices = 0;
    std::uint32_t first_index = 0;
    std::uint32_t num_indices = 0;
    std::vector<float> uv_density;   // one per UV set of the options
    std::string material_slot_name;  // version 10 only
};

// A shape record. Vertex arrays are flat: positions and normals 3 floats a vertex, tangents and
// colours 4, each UV set 2, blend weights 4, blend indices 4 bytes (1 with kSingleBlendIndex),
// generic 1. An array is stored exactly when its option bit says so.
struct ShapeRecord {
    std::string name;
    std::uint32_t id = 0;
    std::array<float, 4> bounding_sphere{};  // centre x y z, radius
    std::uint32_t options = shape_options::kCollisionMesh;
    float vertex_compression_range = 0.0f;  // version 10 only
    std::vector<ShapeSubset> subsets;
    std::vector<std::uint32_t> indices;  // zero-based, 3 per triangle
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> tangents;
    std::array<std::vector<float>, 4> uvs;
    std::vector<float> colours;
    std::vector<float> blend_weights;
    std::vector<std::uint8_t> blend_indices;
    std::vector<float> generic;
    std::vector<ShapeAttachment> attachments;

    std::size_t vertex_count() const { return positions.size() / 3; }
    std::size_t triangle_count() const { return indices.size() / 3; }
};

// The file's bytes checked and decrypted, every entity's head and every shape record checked in
// full. Refused, never half read, with a text naming `shown_name`: a Git LFS pointer, a locked
// (DLC) file, a version other than 7 or 10, a file cut short, trailing bytes or damaged records.
Result<ShapesFile> decode_shapes_file(std::string_view bytes, std::string_view shown_name);
// The same, decrypting the given bytes where they lie rather than in a copy.
Result<ShapesFile> decode_shapes_file(std::string&& bytes, std::string_view shown_name);
// The same from disk, with the read bounded by kMaxShapesFileBytes; failures name `shown_name`.
Result<ShapesFile> read_shapes_file(const std::filesystem::path& path, std::string_view shown_name);
// The file's bytes again: header, then each entity encrypted by the chunk rule. Written by the
// caller through the file-operation table.
std::string encode_shapes_file(const ShapesFile& file);

// The same bytes handed to the sink a chunk at a time, so that a large file is never whole in
// memory beside its entities; answers the sink's first error.
std::error_code stream_shapes_file(const ShapesFile& file,
                                   const std::function<std::error_code(std::string_view)>& sink);

// The entity with that id, or null (ids are unique in a file).
const ShapesEntity* find_shapes_entity(const ShapesFile& file, std::uint32_t id);
// A shape record's fields from its entity data. Failures are the Msg form describing the damage
// without a file name.
Result<ShapeRecord> parse_shape_record(std::string_view data, std::uint8_t version);
// A record's entity data in the layout of `version`; refused when its arrays disagree with its
// options or counts, or an index is out of range.
Result<std::string> encode_shape_record(const ShapeRecord& record, std::uint8_t version);

// Appends the record as a new shape entity with the next free id (largest id + 1), which it
// returns. Every old entity stays as it was, so encoding the file changes only the count of the
// old bytes.
Result<std::uint32_t> append_shape(ShapesFile& file, ShapeRecord record);

// Gives the entity new data, kept in the file's storage (an entity's data is only a view).
void set_entity_data(ShapesFile& file, ShapesEntity& entity, std::string data);

// A shapes file kept as it lies, for reading a few records and appending new ones. Its bytes stay
// enciphered: reading it deciphers only the entity count, each entity's type and size and the head
// of its data (name, id), and an entity's data are deciphered when they are asked for, so one
// record costs its own bytes, not the file's. Appending changes no old byte but the count's; the
// new entities' chunks are enciphered from the block after the file's last.
struct ShapesEntityPlace {
    std::uint32_t type = 0;
    std::uint32_t id = 0;
    std::string name;
    std::size_t at = 0;  // where its data begin in `bytes`, or in `tail` when appended
    std::uint32_t size = 0;
    std::uint64_t block = 0;  // the key block its data begin on
    bool appended = false;
};

struct EncipheredShapesFile {
    std::uint8_t version = kShapesVersionFs25;
    std::uint8_t seed = 0;
    // The file as read, shared with whoever read it (a command's read scope) and never changed.
    std::shared_ptr<const std::string> bytes;
    std::string count;                        // the entity count's chunk enciphered anew once an entity is appended
    std::string tail;                         // the appended entities' chunks, enciphered
    std::vector<ShapesEntityPlace> entities;  // in file order, appended ones last
    std::uint64_t next_block = 0;             // the block the next chunk starts on
};

// The file's container checked as decode_shapes_file checks it (header, count, every entity's
// type, size, head and unique id, nothing after the last), without its records: a damaged record
// is found when it is read. Refused with the same texts.
Result<EncipheredShapesFile> index_shapes_file(std::shared_ptr<const std::string> bytes, std::string_view shown_name);
Result<EncipheredShapesFile> index_shapes_file(std::string&& bytes, std::string_view shown_name);
// The same from disk, with the read bounded by kMaxShapesFileBytes.
Result<EncipheredShapesFile> read_shapes_file_as_it_lies(const std::filesystem::path& path,
                                                         std::string_view shown_name);
const ShapesEntityPlace* find_shapes_entity(const EncipheredShapesFile& file, std::uint32_t id);
// The entity's data deciphered, a copy of its own bytes only.
std::string entity_data(const EncipheredShapesFile& file, const ShapesEntityPlace& entity);
// Appends the record as a new shape entity with the next free id, which it returns.
Result<std::uint32_t> append_shape(EncipheredShapesFile& file, ShapeRecord record);
// The file's bytes handed to the sink in pieces: the old bytes as they lie (the count's excepted),
// then the appended chunks; answers the sink's first error.
std::error_code stream_shapes_file(const EncipheredShapesFile& file,
                                   const std::function<std::error_code(std::string_view)>& sink);

// A sphere holding every position: the box centre and the largest distance from it.
std::array<float, 4> enclosing_sphere(const std::vector<float>& positions);

}  // namespace vrn
