#pragma once
// Reading a data layer's values from its file: decoded in this process by the decoders the
// converter runs wherever they give the values its picture would, else through the converter.
// The views of a layer and the painter read layers through here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/layers/layerview.hpp"

namespace vrn {

struct MapFiles;  // core/store/mapfiles.hpp

// A layer's values in the width its decoder gives them.
struct DecodedLayer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool one_byte = false;
    std::vector<std::uint16_t> narrow;  // a GRLE's pixels
    GdmImage image;                     // a density map's values
    std::vector<std::uint32_t> wide;    // the values of the converter's picture

    // The values of a layer that is no GRLE.
    std::span<const std::uint32_t> wide_values() const {
        return image.data() != nullptr ? image.values() : std::span<const std::uint32_t>(wide);
    }
};

// What a read of a layer must give: its values, or only its size and form (a GRLE's pixels are
// then not made: a walk over its stream checks it as the decode would).
enum class Need : std::uint8_t { Values, Form };

// Whether values of that many pixels stay within what the layer's picture may take as values.
bool within_memory_limit(std::uint64_t width, std::uint64_t height);

// The header of a density map whose values may be decoded in this process.
std::optional<GdmHeader> decodable_gdm_header(std::string_view bytes);

// A density map's picture is grey up to 8 channels, else RGB.
bool picture_is_grey(const GdmHeader& header);

// The layer's file, checked as a read of its values must be first, and its bytes when they could
// be read (else the converter is left to say what is wrong).
struct LayerFile {
    std::filesystem::path path;
    std::optional<std::string> bytes;
};

// The layer's file checked, its bytes not read yet.
Result<LayerFile> find_layer_file(const MapFiles& files, const std::filesystem::path& converter,
                                  std::string_view layer_path);

// Reads the file's bytes into `file` when they can be read.
void read_layer_bytes(LayerFile& file);

// The layer's values, or only its size and form, from a file found by find_layer_file.
Result<DecodedLayer> read_layer_file(LayerFile&& file, const std::filesystem::path& converter,
                                     std::string_view layer_path, const std::filesystem::path& work_dir, Need need);

// find_layer_file, its bytes read, then read_layer_file.
Result<DecodedLayer> read_layer(const MapFiles& files, const std::filesystem::path& converter,
                                std::string_view layer_path, const std::filesystem::path& work_dir,
                                Need need = Need::Values);

// The decoded values widened to four bytes, the decoded ones let go.
LayerValues values_of(DecodedLayer&& layer);

// The size and form of a layer this process decodes, checked from its file's bytes as a read of
// its values would check them: a GRLE's stream walked, a density map's header and chunks (values
// of up to 24 channels are all in its picture; wider ones the values must show). None for anything
// else.
std::optional<DecodedLayer> layer_form_in_process(std::string_view bytes);

}  // namespace vrn
