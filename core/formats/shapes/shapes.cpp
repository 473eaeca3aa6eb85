// The .i3d.shapes container: header, the entities' chunks under the key stream, and the checks that
// refuse a file whole rather than read part of it.

#include "core/formats/shapes/shapes.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/formats/shapes/shapes_bytes.hpp"
#include "core/formats/shapes/shapes_cipher.hpp"

namespace vrn {

std::optional<std::uint32_t> shapes_file_version(std::string_view head) {
    if (head.size() < 4) return std::nullopt;
    const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[at])); };
    if (byte(0) >= 4) return byte(0);
    if (byte(3) == 2 || byte(3) == 3) return byte(3);
    return std::nullopt;
}

namespace {

namespace fs = std::filesystem;
using shapes_bytes::Reader;

constexpr std::size_t kShapesHeaderSize = 4;
constexpr std::string_view kLfsPointerStart = "version https://git-lfs.github.com/spec/";

// What the user reads when a shapes file is refused; each names the file first.
constexpr std::string_view kLfsText =
    "{} is a Git LFS pointer, not the shapes file itself: fetch the file with Git LFS first";
constexpr std::string_view kLockedText = "{} is locked (a DLC's shapes file) and cannot be read";
constexpr std::string_view kVersionText = "{} is a shapes file of version {}; the app reads versions 7 and 10";
constexpr std::string_view kNotShapesText = "{} is not a shapes file";
constexpr std::string_view kCutShortText = "{} is cut short: {}";
constexpr std::string_view kOtherKeyText =
    "{} does not decode with the key its header names: it is damaged, or encrypted in a way the app cannot read";
constexpr std::string_view kDamagedText = "{} is damaged: {}";
constexpr std::string_view kTooLargeText = "{} is larger than {} MiB, more than any shapes file the app reads";

// The version a header names, or the refusal for a header the reader does not take.
Result<std::uint8_t> header_version(std::string_view bytes, std::string_view shown) {
    if (bytes.starts_with(kLfsPointerStart)) return fail_msg(fmt::format(fmt::runtime(kLfsText), shown));
    if (bytes.size() < kShapesHeaderSize) return fail_msg(fmt::format(fmt::runtime(kNotShapesText), shown));
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    // Before version 4 the header's bytes stand the other way round.
    const std::uint8_t version = b(0) >= 4 ? b(0) : (b(0) == 0 && (b(3) == 2 || b(3) == 3)) ? b(3) : 0;
    if (version == 0) return fail_msg(fmt::format(fmt::runtime(kNotShapesText), shown));
    if (version >= 4 && (b(1) != 0 || b(3) != 0)) return fail_msg(fmt::format(fmt::runtime(kLockedText), shown));
    if (version != kShapesVersionFs22 && version != kShapesVersionFs25)
        return fail_msg(fmt::format(fmt::runtime(kVersionText), shown, version));
    return version;
}

std::uint32_t decrypt_u32(ShapesKeyStream& stream, Reader& in, std::string_view what) {
    std::uint32_t value = in.u32(what);
    shapes_xor_chunk(stream, std::span(reinterpret_cast<std::uint8_t*>(&value), sizeof value));
    return value;
}

// Splits the body into its entities, decrypting each write call from a fresh block; each entity's
// data are decrypted where they lie and viewed there.
Result<std::vector<ShapesEntity>> decrypt_entities(std::span<char> body, std::uint8_t seed, std::string_view shown) {
    ShapesKeyStream stream = shapes_key_stream(seed);
    Reader in(std::string_view(body.data(), body.size()));
    const std::uint32_t count = decrypt_u32(stream, in, "the entity count");
    // More entities than the largest file read could hold: the key is not this file's.
    if (!in.failed() && count > kMaxShapesFileBytes / 8)
        return fail_msg(fmt::format(fmt::runtime(kOtherKeyText), shown));
    if (!in.failed() && count > in.left() / 8)
        in.fail(fmt::format("it names {} entities, more than its {} bytes can hold", count, body.size()));
    std::vector<ShapesEntity> entities;
    if (!in.failed()) entities.resize(count);
    for (std::size_t i = 0; i < entities.size() && !in.failed(); ++i) {
        const std::string what = fmt::format("entity {} of {}", i + 1, count);
        ShapesEntity& entity = entities[i];
        entity.type = decrypt_u32(stream, in, what);
        const std::uint32_t size = decrypt_u32(stream, in, what);
        const std::string_view data = in.bytes(size, what);
        if (in.failed()) break;
        const auto at = static_cast<std::size_t>(data.data() - body.data());
        shapes_xor_chunk(stream, std::span(reinterpret_cast<std::uint8_t*>(body.data() + at), data.size()));
        entity.data = data;
    }
    if (in.failed()) return fail_msg(fmt::format(fmt::runtime(kCutShortText), shown, in.failure()));
    if (in.left() != 0)
        return fail_msg(
            fmt::format(fmt::runtime(kDamagedText), shown, fmt::format("{} bytes follow its last entity", in.left())));
    return entities;
}

std::string entity_label(const ShapesEntity& entity, std::size_t position) {
    if (entity.name.empty()) return fmt::format("entity {} (id {})", position + 1, entity.id);
    return fmt::format("entity {} (\"{}\", id {})", position + 1, entity.name, entity.id);
}

// Every entity's head (name, id), its type and, for shapes, the whole record; ids must be unique.
Status check_entities(std::vector<ShapesEntity>& entities, std::uint8_t version, std::string_view shown) {
    const auto damaged = [&](std::string detail) {
        return fail_msg(fmt::format(fmt::runtime(kDamagedText), shown, detail));
    };
    std::unordered_set<std::uint32_t> ids;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        ShapesEntity& entity = entities[i];
        if (entity.type < 1 || entity.type > 6)
            return damaged(fmt::format("entity {} has the unknown type {}", i + 1, entity.type));
        Reader in(entity.data);
        const std::uint32_t name_length = in.u32("its name's length");
        entity.name = std::string(in.bytes(name_length, "its name"));
        in.zero_pad("the pad after its name");
        entity.id = in.u32("its id");
        if (in.failed()) return damaged(fmt::format("entity {}: {}", i + 1, in.failure()));
        if (!ids.insert(entity.id).second) return damaged(fmt::format("two entities have the id {}", entity.id));
        if (entity.type != static_cast<std::uint32_t>(ShapesEntityType::Shape)) continue;
        if (auto record = parse_shape_record(entity.data, version); !record)
            return damaged(fmt::format("{}: {}", entity_label(entity, i), record.error().message()));
    }
    return {};
}

void append_chunk(std::string& out, ShapesKeyStream& stream, std::string_view plain) {
    const std::size_t at = out.size();
    out.append(plain);
    shapes_xor_chunk(stream, std::span(reinterpret_cast<std::uint8_t*>(out.data() + at), plain.size()));
}

void append_u32_chunk(std::string& out, ShapesKeyStream& stream, std::uint32_t value) {
    char raw[4];
    std::memcpy(raw, &value, 4);
    append_chunk(out, stream, std::string_view(raw, 4));
}

}  // namespace

Result<ShapesFile> decode_shapes_file(std::string&& bytes, std::string_view shown_name) {
    auto version = header_version(bytes, shown_name);
    if (!version) return fail(std::move(version.error()));
    ShapesFile file;
    file.version = *version;
    file.seed = static_cast<std::uint8_t>(bytes[2]);
    auto storage = std::make_shared<std::string>(std::move(bytes));
    auto entities = decrypt_entities(std::span(*storage).subspan(kShapesHeaderSize), file.seed, shown_name);
    if (!entities) return fail(std::move(entities.error()));
    if (auto checked = check_entities(*entities, file.version, shown_name); !checked)
        return fail(std::move(checked.error()));
    file.entities = std::move(*entities);
    file.storage.push_back(std::move(storage));
    return file;
}

Result<ShapesFile> decode_shapes_file(std::string_view bytes, std::string_view shown_name) {
    return decode_shapes_file(std::string(bytes), shown_name);
}

Result<ShapesFile> read_shapes_file(const fs::path& path, std::string_view shown_name) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    const auto too_large = [&] {
        return fail_msg(fmt::format(fmt::runtime(kTooLargeText), shown_name, kMaxShapesFileBytes >> 20));
    };
    if (!ec && size > kMaxShapesFileBytes) return too_large();
    auto bytes = read_file(path);
    if (!bytes) return fail(std::move(bytes.error()));
    if (bytes->size() > kMaxShapesFileBytes) return too_large();
    return decode_shapes_file(std::move(*bytes), shown_name);
}

std::error_code stream_shapes_file(const ShapesFile& file,
                                   const std::function<std::error_code(std::string_view)>& sink) {
    // An entity's data go out in pieces of whole key blocks, each encrypted as it is handed over:
    // the same bytes as one call over the whole chunk, without a copy of a large entity.
    constexpr std::size_t kPiece = std::size_t{64} << 10;
    static_assert(kPiece % 64 == 0);
    std::string out{static_cast<char>(file.version), '\0', static_cast<char>(file.seed), '\0'};
    ShapesKeyStream stream = shapes_key_stream(file.seed);
    append_u32_chunk(out, stream, static_cast<std::uint32_t>(file.entities.size()));
    for (const ShapesEntity& e : file.entities) {
        append_u32_chunk(out, stream, e.type);
        append_u32_chunk(out, stream, static_cast<std::uint32_t>(e.data.size()));
        for (std::size_t at = 0; at < e.data.size(); at += kPiece) {
            append_chunk(out, stream, e.data.substr(at, kPiece));
            if (out.size() < kPiece) continue;
            if (const std::error_code ec = sink(out)) return ec;
            out.clear();
        }
    }
    return out.empty() ? std::error_code() : sink(out);
}

std::string encode_shapes_file(const ShapesFile& file) {
    std::size_t total = kShapesHeaderSize + 4;
    for (const ShapesEntity& e : file.entities) total += 8 + e.data.size();
    std::string out;
    out.reserve(total);
    (void)stream_shapes_file(file, [&](std::string_view piece) {
        out.append(piece);
        return std::error_code();
    });
    return out;
}

const ShapesEntity* find_shapes_entity(const ShapesFile& file, std::uint32_t id) {
    const auto it = std::ranges::find(file.entities, id, &ShapesEntity::id);
    return it == file.entities.end() ? nullptr : &*it;
}

Result<std::uint32_t> append_shape(ShapesFile& file, ShapeRecord record) {
    std::uint32_t largest = 0;
    for (const ShapesEntity& e : file.entities) largest = std::max(largest, e.id);
    if (largest == UINT32_MAX) return fail_msg("the shapes file has no free id left");
    record.id = largest + 1;
    auto data = encode_shape_record(record, file.version);
    if (!data) return fail(std::move(data.error()));
    auto storage = std::make_shared<const std::string>(std::move(*data));
    file.entities.push_back({static_cast<std::uint32_t>(ShapesEntityType::Shape), record.id, record.name, *storage});
    file.storage.push_back(std::move(storage));
    return record.id;
}

namespace {

// Blocks a chunk of `size` bytes takes: each write call starts on a fresh one.
std::uint64_t blocks_of(std::uint64_t size) { return (size + 63) / 64; }

// A u32 chunk of the file deciphered: it stands alone on its block.
std::uint32_t deciphered_u32(const SalsaBlock& row, std::uint64_t block, std::string_view four) {
    std::uint32_t value = 0;
    std::memcpy(&value, four.data(), 4);
    ShapesKeyStream stream{row, block};
    shapes_xor_chunk(stream, std::span(reinterpret_cast<std::uint8_t*>(&value), 4));
    return value;
}

// The first `n` bytes of a chunk deciphered (whole blocks from its start, as many as they take).
std::string deciphered_prefix(const SalsaBlock& row, std::uint64_t block, std::string_view chunk, std::size_t n) {
    std::string out(chunk.substr(0, std::min(chunk.size(), n)));
    ShapesKeyStream stream{row, block};
    shapes_xor_chunk(stream, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    return out;
}

// An entity's head (name and id) from the start of its data; what is damaged, empty when nothing.
std::string read_entity_head(const SalsaBlock& row, std::string_view data, ShapesEntityPlace& place) {
    // Names are short: one block holds the head of nearly every entity; a longer name takes more.
    std::string head = deciphered_prefix(row, place.block, data, 64);
    Reader in(head);
    const std::uint32_t name_length = in.u32("its name's length");
    const std::uint64_t head_size = 4 + std::uint64_t{name_length} + 3 + 4;
    if (!in.failed() && head_size > head.size() && data.size() > head.size()) {
        head = deciphered_prefix(row, place.block, data,
                                 static_cast<std::size_t>(std::min<std::uint64_t>(head_size, data.size())));
        in = Reader(head);
        in.u32("its name's length");
    }
    place.name = std::string(in.bytes(name_length, "its name"));
    in.zero_pad("the pad after its name");
    place.id = in.u32("its id");
    return in.failure();
}

// Every entity's type, size and head and unique id, checked in the order the full reader checks them.
Status check_places(const SalsaBlock& row, std::string_view bytes, std::vector<ShapesEntityPlace>& places,
                    std::string_view shown) {
    const auto damaged = [&](std::string detail) {
        return fail_msg(fmt::format(fmt::runtime(kDamagedText), shown, detail));
    };
    std::unordered_set<std::uint32_t> ids;
    for (std::size_t i = 0; i < places.size(); ++i) {
        ShapesEntityPlace& place = places[i];
        if (place.type < 1 || place.type > 6)
            return damaged(fmt::format("entity {} has the unknown type {}", i + 1, place.type));
        if (const std::string head = read_entity_head(row, bytes.substr(place.at, place.size), place); !head.empty())
            return damaged(fmt::format("entity {}: {}", i + 1, head));
        if (!ids.insert(place.id).second) return damaged(fmt::format("two entities have the id {}", place.id));
    }
    return {};
}

// Each entity's type and size, deciphered alone, and where its data lie; the data's blocks are
// only counted. Then their heads.
Result<std::vector<ShapesEntityPlace>> entity_places(const EncipheredShapesFile& file, std::uint64_t& next_block,
                                                     std::string_view shown) {
    const SalsaBlock row = shapes_key_row(file.seed);
    const std::string_view body = std::string_view(*file.bytes).substr(kShapesHeaderSize);
    Reader in(body);
    const std::string_view count_bytes = in.bytes(4, "the entity count");
    const std::uint32_t count = in.failed() ? 0 : deciphered_u32(row, 0, count_bytes);
    if (!in.failed() && count > kMaxShapesFileBytes / 8)
        return fail_msg(fmt::format(fmt::runtime(kOtherKeyText), shown));
    if (!in.failed() && count > in.left() / 8)
        in.fail(fmt::format("it names {} entities, more than its {} bytes can hold", count, body.size()));
    std::vector<ShapesEntityPlace> places(in.failed() ? 0 : count);
    std::uint64_t block = 1;
    for (std::size_t i = 0; i < places.size() && !in.failed(); ++i) {
        const std::string what = fmt::format("entity {} of {}", i + 1, count);
        ShapesEntityPlace& place = places[i];
        const std::string_view type = in.bytes(4, what), size = in.bytes(4, what);
        if (in.failed()) break;
        place.type = deciphered_u32(row, block, type);
        place.size = deciphered_u32(row, block + 1, size);
        place.block = block + 2;
        place.at = kShapesHeaderSize + in.pos();
        in.bytes(place.size, what);
        if (in.failed()) break;
        block = place.block + blocks_of(place.size);
    }
    if (in.failed()) return fail_msg(fmt::format(fmt::runtime(kCutShortText), shown, in.failure()));
    if (in.left() != 0)
        return fail_msg(
            fmt::format(fmt::runtime(kDamagedText), shown, fmt::format("{} bytes follow its last entity", in.left())));
    if (auto checked = check_places(row, *file.bytes, places, shown); !checked) return fail(std::move(checked.error()));
    next_block = block;
    return places;
}

}  // namespace

Result<EncipheredShapesFile> index_shapes_file(std::shared_ptr<const std::string> bytes, std::string_view shown_name) {
    auto version = header_version(*bytes, shown_name);
    if (!version) return fail(std::move(version.error()));
    EncipheredShapesFile file;
    file.version = *version;
    file.seed = static_cast<std::uint8_t>((*bytes)[2]);
    file.bytes = std::move(bytes);
    auto places = entity_places(file, file.next_block, shown_name);
    if (!places) return fail(std::move(places.error()));
    file.entities = std::move(*places);
    return file;
}

Result<EncipheredShapesFile> index_shapes_file(std::string&& bytes, std::string_view shown_name) {
    return index_shapes_file(std::make_shared<const std::string>(std::move(bytes)), shown_name);
}

Result<EncipheredShapesFile> read_shapes_file_as_it_lies(const fs::path& path, std::string_view shown_name) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    const auto too_large = [&] {
        return fail_msg(fmt::format(fmt::runtime(kTooLargeText), shown_name, kMaxShapesFileBytes >> 20));
    };
    if (!ec && size > kMaxShapesFileBytes) return too_large();
    auto bytes = read_file_shared(path);
    if (!bytes) return fail(std::move(bytes.error()));
    if ((*bytes)->size() > kMaxShapesFileBytes) return too_large();
    return index_shapes_file(std::move(*bytes), shown_name);
}

const ShapesEntityPlace* find_shapes_entity(const EncipheredShapesFile& file, std::uint32_t id) {
    const auto it = std::ranges::find(file.entities, id, &ShapesEntityPlace::id);
    return it == file.entities.end() ? nullptr : &*it;
}

std::string entity_data(const EncipheredShapesFile& file, const ShapesEntityPlace& entity) {
    const std::string_view from = entity.appended ? std::string_view(file.tail) : std::string_view(*file.bytes);
    return deciphered_prefix(shapes_key_row(file.seed), entity.block, from.substr(entity.at, entity.size), entity.size);
}

Result<std::uint32_t> append_shape(EncipheredShapesFile& file, ShapeRecord record) {
    std::uint32_t largest = 0;
    for (const ShapesEntityPlace& e : file.entities) largest = std::max(largest, e.id);
    if (largest == UINT32_MAX) return fail_msg("the shapes file has no free id left");
    record.id = largest + 1;
    auto data = encode_shape_record(record, file.version);
    if (!data) return fail(std::move(data.error()));
    ShapesKeyStream stream{shapes_key_row(file.seed), file.next_block};
    append_u32_chunk(file.tail, stream, static_cast<std::uint32_t>(ShapesEntityType::Shape));
    append_u32_chunk(file.tail, stream, static_cast<std::uint32_t>(data->size()));
    ShapesEntityPlace place{static_cast<std::uint32_t>(ShapesEntityType::Shape),
                            record.id,
                            record.name,
                            file.tail.size(),
                            static_cast<std::uint32_t>(data->size()),
                            stream.block,
                            true};
    append_chunk(file.tail, stream, *data);
    file.next_block = stream.block;
    file.entities.push_back(std::move(place));
    // The count is its own chunk on block 0: enciphered anew in place, every other old byte kept.
    ShapesKeyStream count{stream.row, 0};
    file.count.clear();
    append_u32_chunk(file.count, count, static_cast<std::uint32_t>(file.entities.size()));
    return record.id;
}

std::error_code stream_shapes_file(const EncipheredShapesFile& file,
                                   const std::function<std::error_code(std::string_view)>& sink) {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const std::string_view old = *file.bytes;
    const std::string_view count = file.count.empty() ? old.substr(kShapesHeaderSize, 4) : std::string_view(file.count);
    for (const std::string_view part :
         {old.substr(0, kShapesHeaderSize), count, old.substr(kShapesHeaderSize + 4), std::string_view(file.tail)})
        for (std::size_t at = 0; at < part.size(); at += kPiece)
            if (const std::error_code ec = sink(part.substr(at, kPiece))) return ec;
    return {};
}

void set_entity_data(ShapesFile& file, ShapesEntity& entity, std::string data) {
    auto storage = std::make_shared<const std::string>(std::move(data));
    entity.data = *storage;
    file.storage.push_back(std::move(storage));
}

}  // namespace vrn
