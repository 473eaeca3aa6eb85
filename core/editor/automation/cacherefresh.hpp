#pragma once
// Rebuilding a map's cache files: GIANTS Editor opens the map's i3d, saves it and closes, and in
// saving rewrites the files named after the i3d (its shapes file) and every density map and info
// layer the i3d names as a PNG, in its PNG, GDM and GRLE forms.

#include <filesystem>
#include <vector>

#include "core/base/error.hpp"
#include "core/editor/automation/jobs.hpp"

namespace vrn {

struct Backup;
struct MapFiles;

// The files the editor may rewrite when it saves the i3d, without repeats: the i3d, the files
// named after it, then for each <File> whose filename names a PNG (game paths "$..." skipped)
// the existing PNG, GDM and GRLE files of that name. Fails when the i3d cannot be read or parsed
// ("map i3d").
Result<std::vector<std::filesystem::path>> refresh_expected_files(const std::filesystem::path& i3d);

// Has GIANTS Editor open and save the map's i3d, every file it may rewrite recorded in the
// caller's open backup first. Answers the editor's report, its files named relative to the map
// folder. Refuses a map whose i3d lies outside its folder.
Result<EditorRunReport> refresh_map_caches(const MapFiles& files, Backup& backup, const EditorRun& run,
                                           const EditorDriver& driver = {});

}  // namespace vrn
