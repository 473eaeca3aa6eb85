#pragma once
// What importing a picture into a layer shares between its plan and the two kinds of layer file
// it makes: the picture read, and the new file as bytes or as what makes them as they are written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/error.hpp"
#include "core/base/fileops.hpp"
#include "core/layers/layerio.hpp"

namespace vrn {

// The picture an import reads: a PNG file, one made in memory, or the values of one (a painted
// layer), which then go by the scratch copy's name.
struct ImportPicture {
    std::filesystem::path path;
    std::optional<std::string_view> bytes;
    std::optional<LayerPictureValues> values;
};

Result<std::string> picture_bytes(const ImportPicture& picture);

// The picture as layer values: those given, else the PNG read and decoded (kept in `decoded`). A
// file that cannot be read fails with its own error, a picture that cannot be decoded with
// "The PNG could not be read: …".
Result<LayerPictureValues> picture_values(const ImportPicture& picture, LayerPng& decoded);

// A layer file an import makes: its bytes, or, for values encoded here, what makes them as they
// are written, so that a large layer's new file is never whole in memory.
struct NewLayerFile {
    std::string bytes;
    ByteProducer produce;  // set for a file made as it is written
    // Where set, what `produce` hands less its first calls, those left unmade.
    std::function<std::error_code(std::size_t skip, const ByteSink&)> produce_after;
    std::uint64_t size = 0;
    std::string head;  // a made-as-written file's header
};

NewLayerFile whole_file(std::string bytes);

// The bytes a producer hands, gathered.
std::string gathered_bytes(const ByteProducer& produce, std::uint64_t size);

// Whether the made file holds exactly the old file's bytes.
bool makes_same_file(const NewLayerFile& made, std::string_view old);

// The picture's values are checked against the layer's channels, then encoded here as the
// converter would; only what it would refuse, or a picture not read here, goes through it. Values
// handed in are encoded as the file is written; a picture's, decoded here, at once.
Result<NewLayerFile> import_grle(const MapFiles& files, const std::filesystem::path& converter,
                                 const std::filesystem::path& layer_file, std::string_view layer_path,
                                 const ImportPicture& picture, const std::filesystem::path& scratch,
                                 std::string_view old_bytes);

// A GDM made from the picture with the old file's header. When it differs, the foliage check
// and the pixel count compare with the current values; the new file holds exactly the
// picture's values (checked against the mask when encoding).
// `decoding` is the current values' decode when the caller started it already.
// The new file is handed to the write row by row, never joined in memory.
Result<NewLayerFile> import_gdm(const MapFiles& files, std::string_view layer_path, const ImportPicture& picture,
                                std::string_view old_bytes, LayerImportResult& result);

}  // namespace vrn
