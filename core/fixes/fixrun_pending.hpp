#pragma once
// The planning steps of the file fixes that move, merge or remove map files, of the mod icon
// split and of the empty folders. Each hands back its plan step with the files it takes.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/editor/testresult_model.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/filefix_textures.hpp"

namespace vrn {

// Which picture gets its own copy when the mod icon and the map preview share one.
struct IconSplit {
    bool icon_gets_copy = true;  // false: the map preview gets it
    std::string shared;          // map-relative path of the shared picture
    std::string copy;            // map-relative path of the copy
};
std::optional<IconSplit> fix_icon_split(const std::filesystem::path& work_dir, std::string_view mod_name);

struct EmptyDirs {
    FixPlanStep step;
    std::vector<std::filesystem::path> folders;
};
EmptyDirs fix_empty_dirs(const std::filesystem::path& work_dir);

FixPlanStep fix_embedded_game(const FixAudit& audit);
FixPlanStep fix_broken_refs(const FixAudit& audit, const TestResult& result, const ClaimedFiles& claimed);
FixPlanStep fix_icon_name(const FixAudit& audit, const ClaimedFiles& claimed);
FixPlanStep fix_store_icons(const FixAudit& audit, std::span<const FilePair> store_icons, const ClaimedFiles& claimed);
FixPlanStep fix_extra_descs(const FixAudit& audit);
FixPlanStep fix_game_shaders(const FixAudit& audit, const ClaimedFiles& claimed);
FixPlanStep fix_base_dupes(const FixAudit& audit, const TestResult& result, const ClaimedFiles& claimed);
FixPlanStep fix_duplicates(const FixAudit& audit, std::span<const std::vector<std::string>> duplicate_sets,
                           const ClaimedFiles& claimed);
FixPlanStep fix_unused(const FixAudit& audit, const TestResult& result, const ClaimedFiles& claimed);
FixPlanStep fix_png_sources(const FixAudit& audit, const TestResult& result, const ClaimedFiles& claimed,
                            const std::optional<std::filesystem::path>& converter);
FixPlanStep fix_shapes(const std::filesystem::path& work_dir, const FixAudit& audit, const ClaimedPathTest& free_file);
FixPlanStep fix_depth(const FixAudit& audit, std::uint64_t depth_limit, const ClaimedFiles& claimed);
FixPlanStep fix_path_names(const FixAudit& audit, std::span<const std::string> unused_files,
                           const ClaimedFiles& claimed);
FixPlanStep fix_resave_map(const std::filesystem::path& work_dir, const TestResult& result);

}  // namespace vrn
