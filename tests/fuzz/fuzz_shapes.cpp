// .i3d.shapes files: the container under its key stream and the shape records inside it. A file
// that decodes must encode back to the same bytes, each shape record must parse and encode back to
// its entity's bytes, and appending a shape must leave every old byte but the count as it was. Kept
// as it lies, the file must read where the full reader reads it (and refuse the container alike), give
// the same entities, and grow to the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/formats/shapes/shapes.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

void check_records(const ShapesFile& file) {
    for (const ShapesEntity& e : file.entities) {
        if (e.type != static_cast<std::uint32_t>(ShapesEntityType::Shape)) continue;
        auto record = parse_shape_record(e.data, file.version);
        require(record.has_value(), "a record the file check took does not parse");
        require(record->id == e.id && record->name == e.name, "a record's head is not its entity's");
        auto again = encode_shape_record(*record, file.version);
        require(again.has_value() && *again == e.data, "a record does not encode back to its bytes");
    }
}

ShapeRecord appended_record() {
    ShapeRecord added;
    added.name = "fuzz_collision";
    added.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    added.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    added.uvs[0] = {0, 0, 0, 0, 0, 0};
    added.indices = {0, 1, 2};
    added.subsets.push_back({0, 3, 0, 3, {0.0f}, {}});
    return added;
}

std::string streamed(const EncipheredShapesFile& file) {
    std::string out;
    (void)stream_shapes_file(file, [&](std::string_view piece) {
        out.append(piece);
        return std::error_code();
    });
    return out;
}

void check_as_it_lies(const ShapesFile& full, std::string_view bytes) {
    auto lies = index_shapes_file(std::string(bytes), "fuzz.i3d.shapes");
    require(lies.has_value(), "a file the full reader reads is refused kept as it lies");
    require(lies->entities.size() == full.entities.size(), "kept as it lies, the file has other entities");
    for (std::size_t i = 0; i < full.entities.size(); ++i) {
        const ShapesEntityPlace& place = lies->entities[i];
        const ShapesEntity& entity = full.entities[i];
        require(place.type == entity.type && place.id == entity.id && place.name == entity.name,
                "kept as it lies, an entity's head differs");
        require(entity_data(*lies, place) == entity.data, "kept as it lies, an entity's data differ");
    }
    require(streamed(*lies) == bytes, "kept as it lies, the file does not stream back to its bytes");
    ShapesFile grown = full;
    if (!append_shape(grown, appended_record())) return;
    require(append_shape(*lies, appended_record()).has_value(), "kept as it lies, the file takes no shape");
    require(streamed(*lies) == encode_shapes_file(grown), "kept as it lies, a grown file differs");
}

void check_append(ShapesFile file, std::string_view bytes) {
    if (!append_shape(file, appended_record())) return;  // no free id left
    const std::string grown = encode_shapes_file(file);
    require(grown.size() > bytes.size(), "an appended shape did not grow the file");
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i < 4 || i > 7) require(grown[i] == bytes[i], "appending changed an old byte besides the count");
    require(decode_shapes_file(grown, "fuzz").has_value(), "a file with an appended shape does not read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    auto file = decode_shapes_file(bytes, "fuzz.i3d.shapes");
    if (!file) {
        require(file.error().message().starts_with("fuzz.i3d.shapes "), "a refusal does not name the file");
        // Kept as it lies, the container is refused alike; a damaged record (named with its id) is
        // found only when it is read, so a later entity's damage may be named first.
        auto lies = index_shapes_file(std::string(bytes), "fuzz.i3d.shapes");
        const std::string& full = file.error().message();
        const bool record = full.contains(" (id ") || full.contains(" (\"");
        require(record || (!lies && lies.error().message() == full), "kept as it lies, the file is refused otherwise");
        return 0;
    }
    require(encode_shapes_file(*file) == bytes, "a decoded file does not encode back to its bytes");
    check_records(*file);
    check_as_it_lies(*file, bytes);
    check_append(*std::move(file), bytes);
    return 0;
}
