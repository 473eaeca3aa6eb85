#pragma once
// Saving a map's scanned content as its pack in the content library: the user's choice is cut
// down to the chosen items and what they depend on, then the pack is written beside the old one
// and swapped into its place, so the library never holds less than one whole copy.

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/records.hpp"

namespace vrn {

// Keeps the items whose keys are chosen and, transitively, the items their `deps` name, in item
// order; the others' keys become `skipped`. Companions that were not kept are dropped from the
// kept items, and texts no kept item uses are dropped (a language left without texts goes too).
// Chosen keys that name no item are ignored.
void select_pack_items(Pack& pack, const std::vector<std::string>& keys);

// Writes the pack into the library root under its id. Items the user edited in the previous pack
// of that id are kept as they were edited, with their ".xml" files and their texts; every other
// file is copied from the map's work folder, or from the previous pack when the map lost it.
// `created` is set to the current time. The new pack is assembled in a folder beside the old one;
// then the old one is set aside, the new one renamed into place and the old one deleted. On any
// failure the old pack stays or is put back, and the new folder is removed.
// Fails with "Nothing to save: ..." for a pack without items, "Invalid library entry." for an
// empty id, the refusal of a stored file path that leaves the pack's files folder, or the
// input/output error of the step that failed.
Status save_pack(Pack pack, const std::filesystem::path& work_dir, const std::filesystem::path& library_root);

// At start-up, before any save can run: settles every save a kill cut off in the library root,
// as the next save of that pack would. A pack set aside by a swap that never finished is put back
// in its place; every folder a save was assembling ("<id>.saving") is removed, and so is every
// old pack set aside ("<id>.replaced") once its pack is in place.
void settle_interrupted_pack_saves(const std::filesystem::path& library_root);

}  // namespace vrn
