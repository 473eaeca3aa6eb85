#pragma once
// What the map check's steps and its fixes share: file references of the mod descriptor and the
// map XML turned into paths (to read, or to write inside the mod folder), whether such a file is
// there, texts written once or once per language, the head of a list of names for a message, and
// the foliage types of the map i3d. A fix and the finding it cures resolve files the same way.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// A file the mod descriptor or a map XML names, as the game resolves it: "$data/" under the game
// folder, "$mapdir$/" and "$moddir$/" the mod folder, other "$" forms none, anything else joined to
// the mod folder. Blanks around it are dropped and '\' counts as '/'.
std::optional<std::filesystem::path> resolve_mod_ref(const std::filesystem::path& mod_dir, const GameEnv& env,
                                                     std::string_view reference);

// Where a fix may create or change the file a reference names: only inside the mod folder, so
// "$" forms (but "$mapdir$/" and "$moddir$/"), "..", and absolute paths give none.
std::optional<std::filesystem::path> resolve_local_ref(const std::filesystem::path& mod_dir,
                                                       std::string_view reference);

// The file, or its ".dds" twin, which the game loads in its place, is there (folders do not count).
bool file_or_dds_exists(const std::filesystem::path& path);

// Both paths lead to one existing file once made canonical.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// An element's texts: one (language, text) pair per child element holding text, else ("", its own
// text); blank texts are left out.
using ElementText = std::pair<std::string, std::string>;
std::vector<ElementText> element_texts(const XmlNode& element);

// The first `n` names (all of them when there are fewer).
std::vector<std::string> first_n_names(const std::vector<std::string>& names, std::size_t n);

struct I3dFoliageType {
    std::string name;                          // as written
    std::optional<std::filesystem::path> xml;  // the foliage XML it points to, when found
    bool operator==(const I3dFoliageType&) const = default;
};

// The map i3d's FoliageType elements that have a name, in document order; empty when the i3d
// cannot be read or parsed.
std::vector<I3dFoliageType> read_i3d_foliage_types(const MapFiles& files, const GameEnv& env);

}  // namespace vrn
