#pragma once
// Registering the foliage files of new crops in the map i3d: each foliage XML gets an entry in
// the i3d's file table and the multi-type foliage layer a foliage type that refers to it. Pure
// text in, text out; everything else of the text stays as it was.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace vrn {

inline constexpr std::string_view i3d_without_files_text = "The i3d has no <Files> section.";
inline constexpr std::string_view i3d_files_after_layer_text =
    "The i3d's <Files> section comes after the foliage layer; the new foliage types were not registered.";

// One foliage type to register: its name and its foliage XML as the i3d refers to it (relative
// to the i3d's folder).
struct FoliageFileEntry {
    std::string name;
    std::string xml;
};

// The i3d text with the entries registered in the FoliageMultiLayer of that densityMapId. A file
// the table already names (compared with "/" for "\", dot segments collapsed, ASCII letter case
// ignored) keeps its id; every other file gets the next free id (the largest id + 1, + 2, ...)
// in a new <File> line after the last one. A foliage type the layer already holds (by name,
// ASCII letter case ignored) is not added again. The new foliage types are the layer's last
// lines, two spaces deeper than its closing tag. Fails when the text has no <File> with a
// numeric fileId, when the layer is missing or self-closing, and when the file table comes
// after the layer.
Result<std::string> register_foliage_files(std::string_view i3d_text, std::string_view density_map_id,
                                           const std::vector<FoliageFileEntry>& entries);

}  // namespace vrn
