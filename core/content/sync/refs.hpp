#pragma once
// Pointing the file references of copied XML at the files' new place. The sync copies an item's
// files below a new root folder of the map, keeping their map-relative paths under it; the XML
// that comes with them still names the old paths. Works on the text alone, so formatting,
// comments and every reference it leaves keep their bytes.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vrn {

// The text with every reference to a moved file prefixed by `new_root` and "/". A reference is
// a double-quoted attribute value or an element text of 4 to 260 characters on one line.
// `source_folder` is the map-relative folder of the XML file that holds the references ("" at
// the map root), none for an entry that is not a file: a value that names a moved file from
// that folder moves along with it and stays. `moved` holds map-relative, lower-cased paths with
// "/". Values starting with "$", plain words with a space and no "/", absolute paths and values
// that climb above the map are never changed. A text without such references comes back equal.
std::string rewrite_filename_refs(std::string_view text, const std::optional<std::string>& source_folder,
                                  const std::unordered_set<std::string>& moved, std::string_view new_root);

}  // namespace vrn
