#include "core/fixes/steps/copies.hpp"

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/editor/testtext.hpp"
#include "core/fixes/steps/duplicates.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr std::string_view kNoGameFolderToCheck =
    "the game folder is not set in Settings, so the game's file cannot be checked";

// Lists one game-file copy as an item (the game has the same file) or as skipped, with the reason.
void plan_game_copy(const FixAudit& audit, std::size_t file, std::string_view game_path, FixPlanStep& step) {
    const ListedFile& listed = audit.index.files[file];
    if (!audit.env.game_dir) {
        step.skipped.push_back({listed.path, std::string(kNoGameFolderToCheck)});
        return;
    }
    if (auto reason = file_use_reason(audit, file)) {
        step.skipped.push_back({listed.path, std::move(*reason)});
        return;
    }
    const auto game_file = game_data_file(audit.env.game_dir, game_path);
    if (!game_file) {
        step.skipped.push_back({listed.path, fmt::format("the game has no data/{}", game_path)});
        return;
    }
    // Only a true copy gives way: a file that differs from the game's is the map's own work.
    if (!files_identical(audit.work_dir / utf8_path(listed.path), game_file->full)) {
        step.skipped.push_back({listed.path, fmt::format("it differs from the game's data/{}", game_file->rel)});
        return;
    }
    const auto users = referrers_of(audit, file).size();
    step.items.push_back({listed.path, fmt::format("$data/{} · {}", game_file->rel, plural_count(users, "reference"))});
    step.bytes += listed.size;
    step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Game, game_file->rel};
}

bool is_extra_descriptor(std::string_view path) {
    const std::string name = ascii_lower(last_path_part(path));
    if (name == "prefabdesc.xml") return true;
    return name == "moddesc.xml" && path.find('/') != std::string_view::npos;
}

// References other files make to the file.
std::size_t references_from_others(const FixAudit& audit, std::size_t file) {
    std::size_t count = 0;
    for (const auto& [holder, refs] : audit.references) {
        if (holder == file) continue;
        for (const FileRef& ref : refs)
            if (ref.target == file) ++count;
    }
    return count;
}

}  // namespace

FixPlanStep fix_embedded_game(const FixAudit& audit, const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixEmbeddedGame);
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        if (claimed_files.contains(file)) continue;
        const auto game_path = game_data_relative_path(audit.index.files[file].path);
        if (!game_path || game_path->empty()) continue;
        plan_game_copy(audit, file, *game_path, step);
    }
    return step;
}

FixPlanStep fix_extra_descs(const FixAudit& audit, const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixExtraDescs);
    if (!find_root_moddesc(audit.index.files)) return step;
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        const ListedFile& listed = audit.index.files[file];
        if (claimed_files.contains(file) || !is_extra_descriptor(listed.path)) continue;
        const auto count = references_from_others(audit, file);
        step.items.push_back({listed.path, count == 0
                                               ? std::string()
                                               : fmt::format("{} removed with it", plural_count(count, "reference"))});
        step.bytes += listed.size;
        step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Removed, {}};
    }
    return step;
}

}  // namespace vrn
