#include "core/fixes/steps/resave_map.hpp"

#include <system_error>
#include <unordered_set>

#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/files.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutsideNote = "it lies outside the map folder";
constexpr std::string_view kGoneNote = "it is not in the map any more";
constexpr std::string_view kMapI3dNote = "the map i3d: saved again with its terrain files";
constexpr std::string_view kResavedNote = "saved again";

// The run's i3d findings in order: missing attributes or shapes, then files that do not parse.
std::vector<std::string> resave_candidates(const IssueFacts& facts) {
    std::vector<std::string> candidates;
    std::unordered_set<std::string> seen;
    for (const auto* list : {&facts.resave_i3ds, &facts.editor_error_i3ds, &facts.parse_error_i3ds})
        for (const std::string& path : *list)
            if (seen.insert(ascii_lower(slash_path(path))).second) candidates.push_back(slash_path(path));
    return candidates;
}

// The map path of the map's own i3d when it lies in the folder; empty otherwise.
std::string own_map_i3d(const fs::path& work_dir) {
    const auto files = locate_map_files(work_dir, std::nullopt, std::nullopt);
    if (!files || !files->map_i3d_inside) return {};
    return generic_path_utf8(files->map_i3d.lexically_normal().lexically_relative(work_dir.lexically_normal()));
}

}  // namespace

ResaveMapPlan fix_resave_map(const fs::path& work_dir, const IssueFacts& facts) {
    ResaveMapPlan plan{fix_plan_step(kFixResaveMap), std::nullopt, {}};
    const std::string map_i3d = own_map_i3d(work_dir);
    for (std::string& path : resave_candidates(facts)) {
        const auto full = inside_map_file(work_dir, path);
        if (!full) {
            plan.step.skipped.push_back({path, std::string(kOutsideNote)});
            continue;
        }
        if (!path_is_regular_file(*full)) {
            plan.step.skipped.push_back({path, std::string(kGoneNote)});
            continue;
        }
        const bool is_map_i3d = !map_i3d.empty() && iequals_ascii(path, map_i3d);
        plan.step.items.push_back({path, std::string(is_map_i3d ? kMapI3dNote : kResavedNote)});
        if (is_map_i3d)
            plan.map_i3d = std::move(path);
        else
            plan.others.push_back(std::move(path));
    }
    return plan;
}

}  // namespace vrn
