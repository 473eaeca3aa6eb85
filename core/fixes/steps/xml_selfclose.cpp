/*
 * Repairs files that fail to parse because an element was closed too early by its own slash. The
 * candidates are the parse problems found by the prolog scan; each is repaired in memory, then
 * either kept as a repair or noted as skipped when the map does not load it. Planning uses only
 * the notes, while the run repeats both scans and writes the repaired texts through the backup.
 * The run counts elements from the wording of the notes, so the two belong together.
 */
#include "core/fixes/steps/xml_selfclose.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/base/progress.hpp"
#include "core/checks/audit/audit.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/steps/xml_prolog.hpp"
#include "core/formats/xml/xmlrepair.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotLoaded = "the map does not load this file: left alone";
// Takes two values, "it" or "them" and then the paths. It is formatted through fmt::runtime, so a
// wrong placeholder shows up only when the line is logged.
constexpr std::string_view kLeftAloneLine = "  Left alone, as the map does not load {}: {}";

// apply_xml_selfclose counts the "/>" in this note, so each element must contribute exactly one.
std::string reopened_note(const std::vector<ReopenedElement>& reopened) {
    std::string note;
    for (const ReopenedElement& element : reopened) {
        if (!note.empty()) note += ", ";
        note += fmt::format("<{} ... /> on line {}", element.name, element.line);
    }
    return note;
}

// Counts matches that do not overlap. The searched text must not be empty, or the search would
// find the same place forever.
std::uint64_t count_of(std::string_view text, std::string_view what) {
    std::uint64_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

}  // namespace

SelfcloseScan fix_xml_selfclose(const fs::path& map_dir, const GameEnv& env, std::span<const XmlProblem> problems) {
    SelfcloseScan scan{fix_plan_step(kFixXmlSelfclose), {}};
    // The walk runs before any repair and reads references from the text, so the broken files
    // it reaches count as loaded.
    const auto loaded = map_loaded_files(map_dir, env);
    for (const XmlProblem& problem : problems) {
        const fs::path path = map_dir / utf8_path(problem.path);
        auto doc = read_map_file_doc(map_dir, problem.path);
        if (!doc) continue;
        auto repaired = reopen_selfclosing(doc->text);
        // Tested before the load check, so a file is named as left alone only if it could have
        // been repaired.
        if (!repaired) continue;
        // Without a walk result nothing counts as loaded, and every repairable file is skipped.
        if (!loaded || !loaded->contains(problem.path)) {
            scan.step.skipped.push_back({problem.path, std::string(kNotLoaded)});
            continue;
        }
        scan.step.items.push_back({problem.path, reopened_note(repaired->reopened)});
        // Only the text is replaced; the rest of the document as read goes along to the write.
        doc->text = std::move(repaired->text);
        scan.repairs.push_back({path, std::move(*doc)});
    }
    return scan;
}

Result<FixDone> apply_xml_selfclose(const fs::path& map_dir, const GameEnv& env, Backup& backup) {
    // The problems are gathered afresh, as the run has no plan to take them from. This scan writes
    // nothing.
    auto prolog = fix_xml_prolog(map_dir);
    if (!prolog) return fail(std::move(prolog.error()));
    const SelfcloseScan scan = fix_xml_selfclose(map_dir, env, prolog->problems);
    for (const SelfcloseRepair& repair : scan.repairs)
        if (Status written = write_recorded_text(backup, repair.path, repair.doc, repair.doc.text); !written)
            return fail(std::move(written.error()));
    // The views here and in changed point into scan, which has to outlive them and stay
    // unmodified.
    std::vector<std::string_view> left_alone;
    for (const FixNote& item : scan.step.skipped) left_alone.push_back(item.path);
    if (!left_alone.empty())
        job_log("", fmt::format(fmt::runtime(kLeftAloneLine), left_alone.size() == 1 ? "it" : "them",
                                fmt::join(left_alone, ", ")));
    std::uint64_t elements = 0;
    std::vector<std::string_view> changed;
    for (const FixNote& item : scan.step.items) {
        elements += count_of(item.note, "/>");
        changed.push_back(item.path);
    }
    const std::uint64_t files = scan.repairs.size();
    // Comes after the log line, so files left alone are named even when nothing was repaired.
    if (files == 0) return FixDone{};
    // The job's log names the files, so a file that should have been left alone can be seen.
    return FixDone{files, 0,
                   fmt::format("{} reopened in {}: {}", plural_count(elements, "element"), plural_count(files, "file"),
                               fmt::join(changed, ", "))};
}

namespace {

// Goes by the items only: a skipped file is still broken and keeps its entry among the XML errors.
void drop_repaired_problems(std::vector<XmlProblem>& problems, const FixPlanStep& selfclose) {
    std::erase_if(problems, [&](const XmlProblem& problem) {
        return std::ranges::any_of(selfclose.items, [&](const FixNote& item) { return item.path == problem.path; });
    });
}

}  // namespace

FolderPlanned plan_step_xml_selfclose(FixPlanning& planning) {
    SelfcloseScan selfclose = fix_xml_selfclose(planning.work_dir, planning.env, planning.xml_errors);
    // Must follow the scan, which reads this list, and precede the move of the step, whose items
    // it compares.
    drop_repaired_problems(planning.xml_errors, selfclose.step);
    return folder_step_planned(std::move(selfclose.step));
}

Result<FixDone> run_step_xml_selfclose(const FixRunInputs& in) {
    return apply_xml_selfclose(in.work_dir, in.env, in.backup);
}

}  // namespace vrn
