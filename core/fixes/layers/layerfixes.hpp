#pragma once
// The layer fixes: blank info layers for the ones a map lacks (and files of their own for field
// layers that share one), layer files scaled down to the size their partner layer gives them, and
// the map's own copies of the game's field state layers at the ground's size, each from the plan the
// layer check finds. Each fix records every file in the open backup before its first write, writes
// nothing before every conversion has succeeded, and refuses any path that would lead outside the
// map folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/checks/layer/plans.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

struct InfoLayersFixed {
    std::size_t blanks_written = 0;
    std::size_t entries_changed = 0;
};
// Fix "info_layers": writes the plan's blank files, then points the config entries at them.
Result<InfoLayersFixed> apply_info_layers_fix(const MapFiles& files, Backup& backup,
                                              const std::filesystem::path& converter,
                                              const std::filesystem::path& scratch);

// The picture at `target` px: collision bits OR-ed and weight maps averaged over each block of
// an 8-bit grey picture, anything else keeping every n-th pixel.
Result<std::string> shrink_layer_png(std::string_view png, std::uint32_t current, std::uint32_t target,
                                     SizeProblemKind purpose);

// Scales every file down, verifies each, and writes them only when all succeeded; a weight map
// change also drops the terrain's LOD type cache. The number of files written.
Result<std::size_t> resize_layers(const MapFiles& files, Backup& backup, const std::filesystem::path& converter,
                                  const std::filesystem::path& scratch, std::span<const SizeProblem> problems);

// Fix "layer_sizes": every size problem but the weight maps'.
Result<std::size_t> apply_layer_sizes_fix(const MapFiles& files, Backup& backup, const std::filesystem::path& converter,
                                          const std::filesystem::path& scratch);
// Fix "weight_map_sizes": the weight maps' size problems.
Result<std::size_t> apply_weight_map_sizes_fix(const MapFiles& files, Backup& backup,
                                               const std::filesystem::path& converter,
                                               const std::filesystem::path& scratch);

// Fix "own_field_layers": the number of entries handled (those only re-pointed included).
Result<std::size_t> apply_own_field_layers_fix(const MapFiles& files, Backup& backup,
                                               const std::filesystem::path& converter,
                                               const std::filesystem::path& scratch);

// ---- shared by the fixes ----

// Refuses, before anything is written, a path that lies outside the map folder once ".." is
// collapsed (links followed as far as the path exists).
Status require_inside_map(const MapFiles& files, const std::filesystem::path& path);
// Records the file in the backup, makes its folder and writes it.
Status write_layer_file(Backup& backup, const std::filesystem::path& path, std::string_view bytes);
// The first element named `name` whose parent element is named "densityMaps"; empty when none.
XmlNode density_map_entry(const XmlDocument& doc, std::string_view name);
// The text with the "filename" of each start tag set, the last offset first.
struct FilenameEdit {
    std::size_t offset = 0;
    std::string value;
};
std::string set_filenames(std::string text, std::vector<FilenameEdit> edits);

}  // namespace vrn
