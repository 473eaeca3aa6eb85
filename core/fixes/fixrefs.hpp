#pragma once
// References between map files as the file fixes see them: which listed file a reference text
// written in one map file means and how it is written, and the text to write in its place when
// that file is moved, merged into another or replaced by a file of the game.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/fixes/fixplan.hpp"
#include "core/map/fileindex.hpp"

namespace vrn {

// How a reference reaches its file; kept when the reference is written anew.
struct ReferenceForm {
    enum class Kind {
        Prefixed,  // "$mapdir$" or "$moddir$" (with the mod's own name) before the map path
        Relative,  // a path from the folder of the file that holds it
        FromTop,   // a path from the top of the map folder
    };
    Kind kind = Kind::FromTop;
    // Prefixed only: the text before the map path as written, every "\" turned into "/"
    // ("$mapdir$/", "$moddir$", "$moddir$MyMap/").
    std::string prefix;

    friend bool operator==(const ReferenceForm&, const ReferenceForm&) = default;
};

struct ResolvedReference {
    std::size_t index = 0;  // position in the map's file index
    ReferenceForm form;

    friend bool operator==(const ResolvedReference&, const ResolvedReference&) = default;
};

// The listed map file that the reference text, written in the map file at `holder` (map path),
// means; none for game files ("$data/"), other "$" forms, URLs and texts that reach no listed
// file (a ".." that climbs out of the map reaches none). `mod_name` is the map's own mod name,
// which "$moddir$" may name before the map path.
std::optional<ResolvedReference> resolve_ref_from_file(const FileIndex& index, std::string_view mod_name,
                                                       std::string_view text, std::string_view holder);

// The text to write in place of `old_text` (which meant the map file `old_target` in the form
// `old_form`) when that file gets `fate`, as seen from the holder at its map path after the fix.
// Written in the old form, keeping the extension and "\" separators the old text used, and
// escaped for an attribute value. A Removed fate gives the old text back.
std::string make_reference(std::string_view old_text, const ReferenceForm& old_form, std::string_view old_target,
                           std::string_view holder, const FileFate& fate);

// Whether the file name (letter case ignored) begins with "infolayer_".
bool is_info_layer_file(std::string_view path);

}  // namespace vrn
