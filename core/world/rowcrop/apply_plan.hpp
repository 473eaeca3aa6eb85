#pragma once
// The working records of one row-crop apply, and its steps that copy a base-game crop into the
// map, undo such a copy, put a crop's plant attributes back, and write the finished plan.
// Only the apply itself uses them.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/rowcrop/apply.hpp"
#include "core/world/rowcrop/foliage.hpp"
#include "core/world/rowcrop/status.hpp"

namespace vrn {

// A base-game crop's files copied into the map.
struct CropCopy {
    std::string reference;  // the crop's foliage xml reference as the map i3d gave it
    std::filesystem::path folder;
    std::filesystem::path xml_path;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> files;  // (source, destination)
    std::string xml_text;  // written at xml_path instead of a copy of the source
};

struct RowcropPlan {
    const MapFiles& files;
    StagedTexts staged;
    std::vector<CropCopy> copies;
    std::vector<std::filesystem::path> deletions;
    std::vector<std::filesystem::path> folders_to_clear;
    std::vector<std::string> no_record;
    std::vector<std::string> done;
    std::vector<std::string> notes;
};

inline constexpr std::string_view outside_crop_text =
    "{}: {} lies outside the mod folder, so the crop cannot be changed.";

// The staged text of the path, else the file's text.
Result<std::string> read_through(const RowcropPlan& plan, const std::filesystem::path& path);

Status plan_crop_copy(RowcropPlan& plan, const CropEntry& crop, double width, double pitch);

// Whether the crop's file is a copy this app made of `from`: its folder is one the copy step
// makes (directly in the "foliage" folder beside the map i3d, inside the mod) and its file bears
// the base-game file's name. A mark alone never makes a folder deletable.
bool is_app_copy(const RowcropPlan& plan, const CropEntry& crop, std::string_view from);

Status plan_copy_undo(RowcropPlan& plan, const CropEntry& crop, const Mark& mark);
Status plan_restore(RowcropPlan& plan, const CropEntry& crop, const std::string& text, std::optional<double> pitch);

// Records and writes every file in order: layer rewrites, copies, staged texts, deletions; then
// removes the emptied folders of undone copies.
Status write_rowcrop_plan(Backup& backup, const RowcropPlan& plan, const std::vector<LayerRewrite>& rewrites);

}  // namespace vrn
