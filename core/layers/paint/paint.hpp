#pragma once
// The layer painter: a layer opened for painting in the compact binary form in which values travel
// to the page and back, the painted values read as they arrive, and a painted layer saved through
// the import of the picture its values make (planned writes, run under the caller's backup).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/layers/layerio.hpp"
#include "core/layers/layerview.hpp"

namespace vrn {

struct MapFiles;  // core/store/mapfiles.hpp
struct Backup;    // core/store/backup.hpp

// The layer opened for painting: its values (as read_layer_values gives them) in the binary values
// form, made without widening a GRLE's pixels first.
Result<std::string> read_layer_values_form(const MapFiles& files, const std::filesystem::path& converter,
                                           std::string_view layer_path, const std::filesystem::path& work_dir);

// The binary values form: width, height, bytes per value (1, 2 or 4) as little-endian u32, then
// every value's low bytes. 1 byte for a one-byte layer, else 2 unless a value needs 4.
std::string encode_layer_values(const LayerValues& layer);

// Painted values as they arrived: the values form, its values read where they are, in the width
// they were sent in (never widened, never copied).
struct PaintedValues {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bytes_per_value = 1;
    std::string form;

    LayerValueSpan values() const;
};
// Takes the binary values form; fails for anything but an exact one.
Result<PaintedValues> parse_layer_values(std::string body);
// The binary values form sent as a JSON array of its bytes, each a whole number from 0 to 255;
// any other body fails.
Result<std::string> layer_values_from_json(std::string_view body);

// Checks painted values against the layer as it is now and imports the picture they make into
// the layer under the open backup (plan_values_import: scratch folder "<work>/import").
Result<LayerImportResult> save_painted_layer(const MapFiles& files, Backup& backup,
                                             const std::filesystem::path& converter, std::string_view layer_path,
                                             std::uint32_t width, std::uint32_t height, const LayerValueSpan& values,
                                             const std::filesystem::path& work_dir);

}  // namespace vrn
