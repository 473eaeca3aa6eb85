// .i3d.shapes files: the container under its key stream and the shape records inside it. A file
// that decodes must encode back to the same bytes, each shape record must parse and encode back to
// its entity's bytes, and appending a shape must leave every old byte but the count as it was.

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

void check_append(ShapesFile file, std::string_view bytes) {
    ShapeRecord added;
    added.name = "fuzz_collision";
    added.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    added.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    added.uvs[0] = {0, 0, 0, 0, 0, 0};
    added.indices = {0, 1, 2};
    added.subsets.push_back({0, 3, 0, 3, {0.0f}, {}});
    if (!append_shape(file, added)) return;  // no free id left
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
        return 0;
    }
    require(encode_shapes_file(*file) == bytes, "a decoded file does not encode back to its bytes");
    check_records(*file);
    check_append(*std::move(file), bytes);
    return 0;
}
