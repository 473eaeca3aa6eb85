#include "core/fixes/steps/shapes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/files.hpp"
#include "core/checks/layer/check.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/fixes/run/editor.hpp"
#include "core/fixes/run/plan.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kShapesSuffix = ".shapes";
constexpr std::string_view kOutdatedNote =
    "its shapes file is version {}, an older game's format: saved again as version {}";
constexpr std::string_view kNoI3dNote = "the i3d it belongs to is not in the map";
constexpr std::string_view kUnreadableNote = "its head cannot be read as a shapes file";

// Whether a listed file is an .i3d.shapes file, and the position of the listed i3d it belongs to
// (by name, letter case ignored, as Windows finds it).
struct ShapesOwner {
    bool is_shapes = false;
    std::optional<std::size_t> i3d;
};

ShapesOwner shapes_owner_of(const FileIndex& files, std::size_t position) {
    const std::string& lower = files.lower[position];
    if (!lower.ends_with(".i3d.shapes")) return {};
    const auto found = files.by_lower.find(lower.substr(0, lower.size() - kShapesSuffix.size()));
    if (found == files.by_lower.end()) return {true, std::nullopt};
    return {true, found->second};
}

std::optional<std::uint32_t> listed_shapes_version(const fs::path& work_dir, std::string_view path) {
    const auto full = inside_map_file(work_dir, path);
    if (!full) return std::nullopt;
    return shapes_file_version(read_head_of_file(*full, 4).value_or(""));
}

}  // namespace

FixPlanStep fix_shapes(const fs::path& work_dir, const FileIndex& files, const ClaimedPathTest& claimed) {
    FixPlanStep step = fix_plan_step(kFixShapes);
    for (std::size_t position = 0; position < files.files.size(); ++position) {
        const ShapesOwner owner = shapes_owner_of(files, position);
        if (!owner.is_shapes) continue;
        const std::string& shapes = files.files[position].path;
        const std::string* i3d = owner.i3d ? &files.files[*owner.i3d].path : nullptr;
        if (claimed && (claimed(shapes) || (i3d && claimed(*i3d)))) continue;
        const auto version = listed_shapes_version(work_dir, shapes);
        if (!version) {
            step.skipped.push_back({shapes, std::string(kUnreadableNote)});
        } else if (*version >= kCurrentShapesVersion) {
            continue;
        } else if (!i3d) {
            step.skipped.push_back({shapes, std::string(kNoI3dNote)});
        } else if (std::ranges::none_of(step.items, [&](const FixNote& item) { return item.path == *i3d; })) {
            // Two shapes files in two letter cases belong to one i3d: it is saved once.
            step.items.push_back({*i3d, fmt::format(kOutdatedNote, *version, kCurrentShapesVersion)});
        }
    }
    return step;
}

FixPlanStep fix_shapes(const fs::path& work_dir, const FixAudit& audit, const ClaimedPathTest& claimed) {
    return fix_shapes(work_dir, audit.index, claimed);
}

namespace {

// The i3d files the plan's step lists, as the plan lists them: the files other fixes' steps claim
// are theirs, here as in the plan, so the run saves no file the plan did not show, and counts the
// same ones. Without an editor the plan lists them as skipped for want of one.
Result<std::vector<std::string>> planned_i3ds(const FixRunInputs& in) {
    auto plan = plan_fixes(in.work_dir, in.env, &in.result, in.options);
    if (!plan) return fail(std::move(plan.error()));
    std::vector<std::string> i3ds;
    for (const FixPlanStep& step : plan->fixes) {
        if (step.id != kFixShapes) continue;
        for (const FixNote& item : step.items) i3ds.push_back(item.path);
        for (const FixNote& item : step.skipped)
            if (item.note == kNeedsEditorNote) i3ds.push_back(item.path);
    }
    return i3ds;
}

Result<FixDone> run_shapes(const FixRunInputs& in) {
    auto planned = planned_i3ds(in);
    if (!planned) return fail(std::move(planned.error()));
    const std::vector<std::string>& i3ds = *planned;
    if (i3ds.empty()) return FixDone{};
    if (!in.options.editor) return left_without_editor(i3ds.size());
    auto saved = apply_fixes_step(in.work_dir, in.backup, i3ds, *in.options.editor);
    if (!saved) return fail(std::move(saved.error()));
    const std::uint64_t done = saved->saved == 0 && !saved->notes.empty() ? 1 : saved->saved;
    return FixDone{done, 0,
                   fmt::format("{} saved again in GIANTS Editor{}", plural_count(saved->saved, "i3d file"),
                               not_saved_suffix(", ", saved->notes))};
}

}  // namespace

FixPlanStep plan_step_shapes(const FixAudit& audit, FixPlanning& planning) {
    return editor_step(planning, fix_shapes(planning.work_dir, audit, claimed_path_test(audit, planning)));
}

Result<FixDone> run_step_shapes(const FixRunInputs& in) { return run_shapes(in); }

}  // namespace vrn
