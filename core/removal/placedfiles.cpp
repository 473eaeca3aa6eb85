// Objects placed for new savegames: the entries of removed placeables and vehicles taken out of
// the map's default placement lists.

#include "core/removal/placedfiles.hpp"

#include <optional>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view placed_one =
        "1 of the removed placeables or vehicles was placed on the map for new savegames; it is taken out of "
        "the starting lists too.";
    // The count.
    std::string_view placed_many =
        "{} of the removed placeables or vehicles were placed on the map for new savegames; they are taken out "
        "of the starting lists too.";
} placedfiles_texts;

// The list's path as the map folder's listing spells it; none when the map folder does not hold
// it (a list of the game's or another mod's, or one that is not there), which is never edited.
std::optional<std::string> listed_list_path(const fs::path& mod_dir, const FileIndex& index, const fs::path& list) {
    if (!path_inside_folder(mod_dir, list)) return std::nullopt;
    const std::optional<std::string> relative = collapse_dot_segments(rel_path(mod_dir, list));
    if (!relative) return std::nullopt;
    const auto hit = index.by_lower.find(to_lower_unicode(*relative));
    if (hit == index.by_lower.end()) return std::nullopt;
    return index.files[hit->second].path;
}

void note_placed(std::uint64_t placed, RemovalNotes& notes) {
    if (placed == 1) notes.note(std::string(placedfiles_texts.placed_one));
    if (placed > 1) notes.note(fmt::format(placedfiles_texts.placed_many, placed));
}

}  // namespace

Result<std::uint64_t> take_out_placed_objects(const MapFiles& files, const FileIndex& index, const GameEnv& env,
                                              const FileSet& store_files, TextStore& store, RemovalNotes& notes) {
    if (store_files.empty()) return 0;
    std::uint64_t placed = 0;
    for (const auto& [label, list] : files.default_lists) {
        const std::optional<std::string> listed = listed_list_path(files.mod_dir, index, list);
        if (!listed) continue;
        // Keyed as every other step reads the file: the map folder joined with its listed path.
        const fs::path path = files.mod_dir / utf8_path(*listed);
        auto text = store.text(path);
        if (!text) return fail(std::move(text.error()));
        auto edit = remove_placed_entries(std::move(*text), *listed, index, env, store_files);
        if (!edit) return fail(std::move(edit.error()));
        placed += edit->elements_removed;
        store.put(path, std::move(edit->text));
    }
    note_placed(placed, notes);
    return placed;
}

}  // namespace vrn
