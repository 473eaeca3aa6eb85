#pragma once
// Carrying out one row-crop request: rows added to chosen crops (a base-game crop copied into the
// map first, the map i3d and fruit types list pointed at the copy) or taken out of every crop that
// has them (a copy the app made deleted and the map pointed back at the base game), with the
// density maps' resolution changed alongside. Every file is planned and checked before the first
// write; the writes go through the caller's backup.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/rowcrop/resolution.hpp"

namespace vrn {

struct ApplyResult {
    std::vector<std::string> done;
    std::vector<std::string> notes;
};

// Ordered (path, new text), at most one entry per file.
using StagedTexts = std::vector<std::pair<std::filesystem::path, std::string>>;

// Replaces the text of a path already staged (compared component by component), else appends.
void stage_text(StagedTexts& staged, const std::filesystem::path& path, std::string text);

// Points every i3d File element whose filename is exactly `old_ref` at `new_ref`.
Result<std::string> repoint_file_refs(std::string_view i3d_text, std::string_view old_ref, std::string_view new_ref);

Result<ApplyResult> apply_rowcrop(const MapFiles& files, Backup& backup, const std::filesystem::path& converter,
                                  const std::filesystem::path& scratch, const RowcropRequest& request);

}  // namespace vrn
