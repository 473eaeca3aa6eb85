#pragma once
// Data layers as PNG pictures: export through the converter, import of an edited PNG (a GDM by
// our own encoder with the old file's header, a GRLE by the converter with the map i3d), a
// whole-factor rescale of a layer picture and a GRLE rebuilt from a changed picture of itself.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/toolrun.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct Backup;  // core/backup.hpp

// What reading a layer through the converter says when the converter is not set up, or when it
// could not convert the layer (named with the converter's output); the layer pictures say the same.
inline constexpr std::string_view converter_not_set_up_text =
    "grleconvert is not set up. Set its location in Settings.";
inline constexpr std::string_view converter_could_not_convert_text = "grleconvert could not convert {}: {}";

// Refuses with converter_not_set_up_text unless the converter names an existing file.
Status check_converter(const std::filesystem::path& converter);

// A PNG read as layer values: an 8-bit grey picture gives its grey levels (`grey8` true); any
// other picture is read as 8-bit RGB (alpha dropped) with the value R + 256 G + 65536 B.
struct LayerPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool grey8 = false;
    std::vector<std::uint32_t> values;  // row-major from the top left
};
// Decoding stops at the 512 MiB memory limit. Errors are Msg with the reader's text alone.
Result<LayerPng> decode_layer_png(std::string_view png);

// Whether a layer file's values, as decode_layer_png would hold them, fit the 512 MiB memory
// limit, judged from the size its header declares: checked before the converter spends time and
// memory on a layer that would be refused afterwards. The error is decode_layer_png's own text;
// a file whose header is no layer header passes (the converter says what is wrong with it).
Status check_layer_values_fit(const std::filesystem::path& layer_file);

// Refuses a layer file that is a Git LFS pointer with the code LfsPointer and its text, `shown`
// naming it, so that no converter run calls it a broken layer.
Status refuse_lfs_pointer(const std::filesystem::path& layer_file, std::string_view shown);

struct LayerImportResult {
    bool identical = false;
    bool applied = false;
    std::optional<std::uint64_t> changed_pixels;  // GDM layers that differ only
    std::optional<std::uint64_t> total_pixels;
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;

    bool operator==(const LayerImportResult&) const = default;
};
void to_json(nlohmann::ordered_json& json, const LayerImportResult& result);

// Whether a layer path names a GDM (its lower-cased form ends in ".gdm"); all others are GRLE.
bool is_gdm_layer_path(std::string_view layer_path);

// Writes <out folder>/<layer file stem>.png through the converter; returns its path.
Result<std::filesystem::path> export_layer_png(const MapFiles& files, const std::filesystem::path& converter,
                                               std::string_view layer_path, const std::filesystem::path& out_dir);

// Checks and encodes the PNG for the layer; writes nothing in the map. The layer file is the one
// write, planned only when the new bytes differ. The scratch folder is emptied first and
// removed once the new bytes are made.
struct LayerImportPlan {
    LayerImportResult result;  // `applied` still false
    std::vector<PlannedWrite> writes;
};
Result<LayerImportPlan> plan_layer_import(const MapFiles& files, const std::filesystem::path& converter,
                                          std::string_view layer_path, const std::filesystem::path& png,
                                          const std::filesystem::path& scratch);

// As plan_layer_import, for a picture made in memory (a painted layer).
Result<LayerImportPlan> plan_picture_import(const MapFiles& files, const std::filesystem::path& converter,
                                            std::string_view layer_path, std::string_view png,
                                            const std::filesystem::path& scratch);

// Layer values in the width they arrived or were decoded in: one, two or four bytes a value.
using LayerValueSpan =
    std::variant<std::span<const std::uint8_t>, std::span<const std::uint16_t>, std::span<const std::uint32_t>>;

inline std::size_t value_count(const LayerValueSpan& values) {
    return std::visit([](auto v) { return v.size(); }, values);
}

// Layer values in memory, standing for the picture they would make: 8-bit grey when `grey`
// (values up to 255), else RGB (values up to 16777215).
struct LayerPictureValues {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool grey = false;
    LayerValueSpan values;  // width * height, row-major from the top left
    // The largest of `values` when the caller has found it: the import's checks then need no pass
    // over the values of their own.
    std::optional<std::uint32_t> largest;
};

// The largest value, 0 for none.
std::uint32_t largest_value(std::span<const std::uint32_t> values);
std::uint32_t largest_value(const LayerValueSpan& values);

// The layer file as the caller has found and read it already: the import then neither finds nor
// reads it again. `file` must be what the map's layer list gives for the layer path.
struct LayerFileRead {
    std::filesystem::path file;
    std::shared_ptr<const std::string> bytes;
};

// As plan_picture_import, for the picture of values in memory: the new file is made from the
// values without a picture where the converter would make the same bytes of it. A GRLE made so is
// encoded as it is written: the values must outlive the plan's writes.
Result<LayerImportPlan> plan_values_import(const MapFiles& files, const std::filesystem::path& converter,
                                           std::string_view layer_path, const LayerPictureValues& values,
                                           const std::filesystem::path& scratch,
                                           const LayerFileRead* current = nullptr);

// Without a backup the plan's answer, a preview; with one the planned write goes through the
// change runner, the layer file recorded in the backup first.
Result<LayerImportResult> apply_layer_import(Backup* backup, LayerImportPlan plan);

// plan_layer_import, then apply_layer_import.
Result<LayerImportResult> import_layer_png(const MapFiles& files, Backup* backup,
                                           const std::filesystem::path& converter, std::string_view layer_path,
                                           const std::filesystem::path& png, const std::filesystem::path& scratch);

// Nearest-neighbour rescale of a picture by the whole factor between `from` and `to` (both > 0),
// keeping its colour type. Returns the PNG bytes and the new width.
Result<std::pair<std::string, std::uint64_t>> rescale_layer_png(std::string_view picture, std::uint64_t from,
                                                                std::uint64_t to);

// Given the source layer's PNG, the new PNG and the side the new GRLE must have.
using PngTransform = std::function<Result<std::pair<std::string, std::uint64_t>>(const std::string& png)>;

// Reads the source GRLE as PNG, transforms it and writes it back as GRLE with the source's
// channel layout. Returns the GRLE bytes and its side. The work folder is the call's own.
Result<std::pair<std::string, std::uint64_t>> png_to_grle(const std::filesystem::path& source,
                                                          const std::filesystem::path& converter,
                                                          const std::filesystem::path& work_dir,
                                                          const PngTransform& transform);

// Whether two GRLE files have the same size and channel layout: both hold a whole header and
// agree in every header field but the data length.
bool same_grle_layout(std::string_view a, std::string_view b);

}  // namespace vrn
