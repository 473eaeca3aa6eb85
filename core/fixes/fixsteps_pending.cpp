// Planning steps whose fixes are not part of this build yet: each finds nothing to do.

#include "core/fixes/fixrun.hpp"
#include "core/fixes/fixrun_pending.hpp"

namespace vrn {

// Both arguments are ignored and the answer is none, so a caller has to test the optional before
// it reads a split from it.
std::optional<IconSplit> fix_icon_split(const std::filesystem::path&, std::string_view) { return std::nullopt; }
// The braces fill the members of EmptyDirs by position: first the step made for the id, then an
// empty value. Reordering those members would change what this line means.
EmptyDirs fix_empty_dirs(const std::filesystem::path&) { return {fix_plan_step("empty_dirs"), {}}; }
FixPlanStep fix_embedded_game(const FixAudit&) { return fix_plan_step("embedded_game"); }
// The step is made from the id alone. The parameters are unnamed and unread, so neither the audit,
// the test result nor the claimed files can alter it.
FixPlanStep fix_broken_refs(const FixAudit&, const TestResult&, const ClaimedFiles&) {
    return fix_plan_step("broken_refs");
}
FixPlanStep fix_icon_name(const FixAudit&, const ClaimedFiles&) { return fix_plan_step("icon_name"); }
FixPlanStep fix_store_icons(const FixAudit&, std::span<const FilePair>, const ClaimedFiles&) {
    return fix_plan_step("store_icons");
}
FixPlanStep fix_extra_descs(const FixAudit&) { return fix_plan_step("extra_descs"); }
FixPlanStep fix_game_shaders(const FixAudit&, const ClaimedFiles&) { return fix_plan_step("game_shaders"); }
FixPlanStep fix_base_dupes(const FixAudit&, const TestResult&, const ClaimedFiles&) {
    return fix_plan_step("base_dupes");
}
FixPlanStep fix_duplicates(const FixAudit&, std::span<const std::vector<std::string>>, const ClaimedFiles&) {
    return fix_plan_step("duplicates");
}
FixPlanStep fix_unused(const FixAudit&, const TestResult&, const ClaimedFiles&) { return fix_plan_step("unused"); }
FixPlanStep fix_png_sources(const FixAudit&, const TestResult&, const ClaimedFiles&,
                            const std::optional<std::filesystem::path>&) {
    return fix_plan_step("png_sources");
}
FixPlanStep fix_shapes(const std::filesystem::path&, const FixAudit&, const ClaimedPathTest&) {
    return fix_plan_step("shapes");
}
FixPlanStep fix_depth(const FixAudit&, std::uint64_t, const ClaimedFiles&) { return fix_plan_step("depth"); }
FixPlanStep fix_path_names(const FixAudit&, std::span<const std::string>, const ClaimedFiles&) {
    return fix_plan_step("path_names");
}
FixPlanStep fix_resave_map(const std::filesystem::path&, const TestResult&) { return fix_plan_step("resave_map"); }

}  // namespace vrn

// ---- run steps ----

namespace vrn {

// Gives a default FixDone as a success, not an error, whatever id comes in. Nothing is read from
// the inputs or the audit, and no file is touched.
Result<FixDone> run_audited_fix(std::string_view, const FixRunInputs&, const FixAudit&, const ClaimedFiles&) {
    return FixDone{};
}
Result<FixDone> run_pending_direct_fix(std::string_view, const FixRunInputs&) { return FixDone{}; }

}  // namespace vrn
