// The run steps of the fixes that work on a fresh file audit: each plans again on the files as the
// fixes before it left them, makes the edits it owns (references, exported pictures) and ends in
// remove_map_files.

#include "core/fixes/run/audited.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/steps/broken_refs.hpp"
#include "core/fixes/steps/cleanup.hpp"
#include "core/fixes/steps/copies.hpp"
#include "core/fixes/steps/depth.hpp"
#include "core/fixes/steps/duplicates.hpp"
#include "core/fixes/steps/icon_names.hpp"
#include "core/fixes/steps/path_names.hpp"
#include "core/fixes/steps/png_sources.hpp"
#include "core/fixes/steps/game_shaders.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/fixremove.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/fixes/run/dds.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"

namespace fs = std::filesystem;

namespace vrn {

namespace {

constexpr std::string_view kChangedWhileFixing = "{} changed while it was being fixed. Nothing was changed; try again.";

// ---- the removal family: the plan step's file plan is all there is to do ----

Result<FixDone> removal_step(const AuditedRun& run, const FixPlanStep& step) {
    // The steps below differ only in the plan they compute and the issue facts they feed it. The
    // plan is built as the argument, so it is complete before the first file is touched.
    return remove_files_step(run.audit, run.in.backup, step);
}

}  // namespace

Result<FixDone> run_step_embedded_game(const AuditedRun& run) {
    return removal_step(run, fix_embedded_game(run.audit, run.claimed));
}
Result<FixDone> run_step_game_shaders(const AuditedRun& run) {
    return removal_step(run, fix_game_shaders(run.audit, run.claimed));
}
Result<FixDone> run_step_base_dupes(const AuditedRun& run) {
    return removal_step(run, fix_base_dupes(run.audit, run.in.result.facts, run.claimed));
}
Result<FixDone> run_step_duplicates(const AuditedRun& run) {
    return removal_step(run, fix_duplicates(run.audit, run.in.result.facts.duplicate_sets, run.claimed));
}
Result<FixDone> run_step_unused(const AuditedRun& run) {
    return removal_step(run, fix_unused(run.audit, run.in.result.facts.unused_files, run.claimed));
}
Result<FixDone> run_step_depth(const AuditedRun& run) {
    // Only an absent depth falls back to kDefaultDepthLimit; a recorded value, even 0, is passed
    // on as it is.
    const std::uint64_t limit = run.in.result.facts.max_directory_depth.value_or(kDefaultDepthLimit);
    return removal_step(run, fix_depth(run.audit, limit, run.claimed));
}
Result<FixDone> run_step_path_names(const AuditedRun& run) {
    return removal_step(run, fix_path_names(run.audit, run.in.result.facts.unused_files, run.claimed));
}

// ---- renames ----

Result<FixDone> run_step_icon_name(const AuditedRun& run) {
    const FixPlanStep step = fix_icon_name(run.audit, run.claimed);
    // An empty plan ends the step with a default FixDone: nothing counted, no summary, and
    // remove_map_files is not called.
    if (step.fix_plan_step_files.empty()) return FixDone{};
    // The renames travel inside the file plan. remove_map_files carries them out and reports how
    // many references it rewrote, so this step edits no reference itself.
    auto counts = remove_map_files(run.audit, run.in.backup, step.fix_plan_step_files);
    if (!counts) return fail(std::move(counts.error()));
    return FixDone{step.fix_plan_step_files.size(), 0,
                   fmt::format("mod icon renamed, {} rewritten", plural_count(counts->rewritten, "reference"))};
}

Result<FixDone> run_step_store_icons(const AuditedRun& run) {
    const FixPlanStep step = fix_store_icons(run.audit, run.in.result.facts.store_icons, run.claimed);
    if (step.fix_plan_step_files.empty()) return FixDone{};
    auto counts = remove_map_files(run.audit, run.in.backup, step.fix_plan_step_files);
    if (!counts) return fail(std::move(counts.error()));
    // Done counts the planned icon files, not the references rewritten along with them; those
    // appear only in the summary.
    const std::uint64_t done = step.fix_plan_step_files.size();
    return FixDone{done, 0,
                   fmt::format("{} renamed, {} rewritten", plural_count(done, "shop icon"),
                               plural_count(counts->rewritten, "reference"))};
}

namespace {

// ---- extra descriptors: references to them are taken out, not rewritten ----

bool is_quote(char c) { return c == '"' || c == '\''; }
// In UTF-8 the bytes after a character's first one have the top bits 10. For C3 A9 the second byte
// gives A9 & C0 = 80 and is a continuation, while the first gives C0 and is not.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Answers an offset into the full text, not a shortened string, so callers can go on reading
// backwards from it. For "id  =" and end 4 the answer is 2. When only white space comes before
// `end` the answer is 0, which callers must test before they look at the character in front of it.
std::size_t end_without_white(std::string_view text, std::size_t end) {
    return trim_end_white_space(text.substr(0, end)).size();
}

// Where the character that ends at `end` begins.
std::size_t previous_char_start(std::string_view text, std::size_t end) {
    // `end` must be at least 1, since 0 would wrap around. With a two-byte character at offsets 3
    // and 4 and `end` 5, the search starts at 4, sees a continuation byte and settles on 3.
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    return start;
}

// Where an attribute name that ends at `name_end` begins: after the nearest white space or "<".
std::size_t attribute_name_start(std::string_view text, std::size_t name_end) {
    std::size_t name_start = name_end;
    // Walks back a whole character at a time, so a multi-byte letter in a name is never split and
    // white space outside ASCII ends the name too. The answer is 0 when neither white space nor
    // "<" turns up, and equals name_end when the name would be empty.
    while (name_start > 0) {
        const std::size_t from = previous_char_start(text, name_start);
        std::size_t length = 0;
        const char32_t cp = decode_utf8(text, from, length);
        if (cp == U'<' || is_white_space(cp)) break;
        name_start = from;
    }
    return name_start;
}

// The range a removed reference takes: the whole attribute with the blank space before it when the
// reference is an attribute's whole value, else the reference text alone.
std::pair<std::size_t, std::size_t> removed_range(std::string_view text, std::size_t start, std::size_t length) {
    // The fallback for every shape that is not `name="reference"`: element text, a list of several
    // paths in one value, or a value with other text beside the reference. Only the reference's
    // own characters go then, and the markup around them stays as it was.
    const std::pair<std::size_t, std::size_t> alone{start, start + length};
    const std::size_t before = end_without_white(text, start);
    const std::size_t after = start + length + leading_white_space(text.substr(start + length));
    // The order of the tests matters: `before` and `after` are checked against the text's bounds
    // before they are used as indexes. Blank space between the quotes and the reference has
    // already been skipped, so a padded value still counts as a whole one.
    if (before == 0 || !is_quote(text[before - 1]) || after >= text.size() || !is_quote(text[after])) return alone;
    const std::size_t equals = end_without_white(text, before - 1);
    if (equals == 0 || text[equals - 1] != '=') return alone;
    const std::size_t name_end = end_without_white(text, equals - 1);
    if (name_end == 0) return alone;
    const std::size_t name_start = attribute_name_start(text, name_end);
    const std::size_t from = end_without_white(text, name_start);
    // Without white space before the name, or without a name at all, cutting the attribute could
    // join pieces of markup that belong apart, so only the reference goes.
    if (from >= name_start || name_start == name_end) return alone;
    // In `<Icon image="a.png"/>` the reference starts at 13 with length 5. The quotes are at 12
    // and 18, the "=" at 11, the name runs from 6 to 11 and the blank before it starts at 5. The
    // range is 5 to 19, which leaves `<Icon/>`.
    return {from, after + 1};
}

CoreError changed_while_fixing(std::string_view path) {
    return CoreError::msg(fmt::format(fmt::runtime(kChangedWhileFixing), path));
}

// Takes out of one holder every reference that reaches a file of the plan; answers how many.
Result<std::uint64_t> remove_references_in(const AuditedRun& run, std::size_t holder, const FilePlan& plan) {
    std::vector<FileRef> gone;
    for (const FileRef& ref : references_held_by(run.audit, holder))
        if (plan.contains(ref.target)) gone.push_back(ref);
    // A holder with no matching reference is neither read nor written, so the caller can run this
    // over all holders.
    if (gone.empty()) return std::uint64_t{0};
    const std::string& path = run.audit.index.files[holder].path;
    auto doc = read_map_file_doc(run.audit.work_dir, path);
    if (!doc) return fail(std::move(doc.error()));
    std::string text = doc->text;
    // Erasing from the last position to the first keeps the positions still to come valid: each
    // cut moves only the text behind it. In ascending order the second erase would already hit the
    // wrong characters.
    std::ranges::stable_sort(gone, std::greater<>{}, &FileRef::position);
    for (const FileRef& ref : gone) {
        // Positions come from the audit while the text was read just now, so each one is checked
        // before it is used. The cuts are made on a copy that is written once after the loop; a
        // mismatch therefore leaves this holder's file as it was.
        if (!text_holds_at(text, ref.position, ref.text)) return fail(changed_while_fixing(path));
        const auto [from, to] = removed_range(text, ref.position, ref.text.size());
        text.erase(from, to - from);
    }
    if (auto written = write_recorded_text(run.in.backup, run.audit.work_dir / utf8_path(path), *doc, text); !written)
        return fail(std::move(written.error()));
    return std::uint64_t{gone.size()};
}

}  // namespace

Result<FixDone> run_step_extra_descs(const AuditedRun& run) {
    const FixPlanStep step = fix_extra_descs(run.audit, run.claimed);
    const FilePlan& plan = step.fix_plan_step_files;
    if (plan.empty()) return FixDone{};
    std::uint64_t references = 0;
    for (const auto& [holder, refs] : run.audit.references) {
        // A holder that is in the plan itself is about to go, so its references need no editing
        // and do not enter the count.
        if (plan.contains(holder)) continue;
        auto removed = remove_references_in(run, holder, plan);
        if (!removed) return fail(std::move(removed.error()));
        references += *removed;
    }
    // Runs only after every remaining holder has let go of the planned files. A failure in the
    // loop above returns before any of them is removed.
    auto counts = remove_map_files(run.audit, run.in.backup, plan);
    if (!counts) return fail(std::move(counts.error()));
    std::string summary = fmt::format("{} removed", plural_count(counts->removed, "file"));
    if (references > 0) summary += fmt::format(", {} removed", plural_count(references, "reference"));
    return FixDone{plan.size(), step.bytes, std::move(summary)};
}

namespace {

// ---- broken references: texts corrected, files nothing loads removed ----

struct RemovedKinds {
    // The three counts need not add up to the plan's size, because .shapes files are counted in
    // none of them.
    std::uint64_t i3d = 0, xml = 0, other = 0;
};

RemovedKinds count_removed_kinds(const FixAudit& audit, const FilePlan& plan) {
    RemovedKinds kinds;
    for (const auto& [file, fate] : plan) {
        // A file without an extension gets the empty string here and so counts as `other`.
        const std::string extension = path_extension_lower(audit.index.files[file].path).value_or("");
        if (extension == "i3d")
            ++kinds.i3d;
        else if (extension == "xml")
            ++kinds.xml;
        else if (extension != "shapes")
            ++kinds.other;
    }
    return kinds;
}

std::string broken_refs_summary(std::uint64_t corrected, std::uint64_t emptied, const RemovedKinds& kinds) {
    std::vector<std::string> parts;
    // Kinds with a count of 0 add no part, so the joined summary has no empty phrases. The pattern
    // is a parameter, not a constant, hence fmt::runtime.
    const auto add = [&](std::uint64_t count, std::string_view noun, std::string_view pattern) {
        if (count > 0) parts.push_back(fmt::format(fmt::runtime(pattern), plural_count(count, noun)));
    };
    add(corrected, "reference", "{} corrected");
    add(kinds.i3d, "i3d file", "{} that nothing loads removed");
    add(kinds.xml, "XML file", "{} that nothing loads removed");
    add(kinds.other, "file", "{} only those used removed");
    add(emptied, "store item", "{} naming a missing file removed");
    return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

Result<FixDone> run_step_broken_refs(const AuditedRun& run) {
    const BrokenRefsPlan plan = fix_broken_refs(run.audit, run.claimed);
    // An edit with an empty new text takes its entry out instead of correcting it. The two sorts
    // are applied together but reported apart: 5 edits done with 2 of them empty read as 3
    // corrected and 2 removed.
    const auto emptied = static_cast<std::uint64_t>(
        std::ranges::count_if(plan.edits, [](const BrokenRefEdit& edit) { return edit.new_text.empty(); }));
    // Texts are edited before files are removed, so a failed edit ends the step while the removal
    // has not begun.
    auto applied = apply_broken_refs(run.audit, run.in.backup, plan.edits);
    if (!applied) return fail(std::move(applied.error()));
    const FilePlan& files = plan.step.fix_plan_step_files;
    const RemovedKinds kinds = count_removed_kinds(run.audit, files);
    if (!files.empty())
        if (auto counts = remove_map_files(run.audit, run.in.backup, files); !counts)
            return fail(std::move(counts.error()));
    const std::uint64_t corrected = applied->done - emptied;
    // Done adds up edits and removed files: 5 edits, 1 i3d file with its .shapes file and 2 XML
    // files give 8, as the .shapes file is not counted.
    return FixDone{applied->done + kinds.i3d + kinds.xml + kinds.other, plan.step.bytes,
                   broken_refs_summary(corrected, emptied, kinds)};
}

namespace {

// ---- picture sources: exported first, removed only when their export worked ----

struct ExportCounts {
    std::uint64_t dds = 0, grle = 0, left = 0;
};

// The converter's channel count for a layer that names none: the bits its largest grey value needs,
// at least 1. A refusal is a reason to leave the picture alone.
Result<std::uint32_t> channels_of_picture(std::string_view png) {
    auto image = decode_png_rgba(png);
    if (!image) return fail_msg(fmt::format("it cannot be read ({})", image.error().message()));
    std::uint8_t largest = 0;
    // Pixels are four bytes, RGBA, and only the first of each is looked at; in a grey picture red,
    // green and blue are the same.
    for (std::size_t at = 0; at < image->pixels.size(); at += 4) largest = std::max(largest, image->pixels[at]);
    // With a largest value of 5 the shifts give 2, 1 and 0, so the answer is 3 bits. A value of 0
    // or 1 stops at once with 1, and the loop never goes past 8.
    std::uint32_t bits = 1;
    while (bits < 8 && (largest >> bits) != 0) ++bits;
    return bits;
}

// The exported file's bytes, or the reason the picture is left alone.
struct ExportAttempt {
    // Empty means the picture was not converted, and only then does `reason` hold a text.
    std::optional<std::string> bytes;
    std::string reason;
};

ExportAttempt attempt_of(Result<std::string> made) {
    // Turns a failed conversion into an ordinary answer, so that the caller moves on to the next
    // picture instead of ending the run.
    if (!made) return {std::nullopt, made.error().message()};
    return {std::move(*made), {}};
}

// Failing to read the source ends the run; a picture that cannot be converted is left alone.
Result<ExportAttempt> exported_bytes(const PictureExport& item, const fs::path& source,
                                     const std::optional<fs::path>& converter) {
    auto bytes = read_file(source);
    if (!bytes) return fail(std::move(bytes.error()));
    // GRLE needs both a converter and a picture planned for it; everything else becomes DDS.
    // export_picture repeats this condition for its counts, so the two must change together.
    if (!(converter && item.to_grle)) return attempt_of(picture_to_dds(*bytes));
    std::uint32_t channels = item.channels;
    // 0 means that the layer names no channel count, so it is worked out from the pixels.
    if (channels == 0) {
        auto counted = channels_of_picture(*bytes);
        if (!counted) return ExportAttempt{std::nullopt, counted.error().message()};
        channels = *counted;
    }
    return attempt_of(resave_png_plain(*converter, source, channels));
}

Status write_export(const AuditedRun& run, const std::string& target, std::string_view bytes) {
    // The target is resolved against the work folder first, and one that leads out of it is
    // refused before anything is written.
    const auto path = inside_map_file(run.audit.work_dir, target);
    if (!path) return fail(CoreError::msg(fmt::format("{} lies outside the map folder.", target)));
    return apply_planned_write(run.in.backup, {*path, std::string(bytes)});
}

Status export_picture(const AuditedRun& run, const PictureExport& item, const std::optional<fs::path>& converter,
                      FilePlan& plan, ExportCounts& counts) {
    // Asked once per picture, so a stop takes effect between two exports and not in the middle of
    // one.
    if (job_cancel_flag.load()) return fail(CoreError::msg("Stopped."));
    const std::string& source_path = run.audit.index.files[item.file].path;
    job_log("", fmt::format("  exporting {} as {}", source_path, item.target));
    auto exported = exported_bytes(item, run.audit.work_dir / utf8_path(source_path), converter);
    if (!exported) return fail(std::move(exported.error()));
    if (!exported->bytes) {
        job_log("", fmt::format("  left alone: {}: {}", source_path, exported->reason));
        // Taking the source out of the file plan is what keeps it: run_step_png_sources later
        // removes whatever is still in there.
        plan.erase(item.file);
        ++counts.left;
        return {};
    }
    if (auto written = write_export(run, item.target, *exported->bytes); !written) return written;
    ++(converter && item.to_grle ? counts.grle : counts.dds);
    return {};
}

}  // namespace

Result<FixDone> run_step_png_sources(const AuditedRun& run) {
    // The same converter goes into the plan and into each export, so the planned target and the
    // format written rest on the same choice.
    const auto converter = existing_converter(run.in.options);
    const IssueFacts& facts = run.in.result.facts;
    PictureSourcesPlan plan =
        fix_png_sources(run.audit, facts.obsolete_files, facts.raw_textures, run.claimed, converter);
    // Moved into a local plan because export_picture shrinks it for each picture left alone.
    FilePlan files = std::move(plan.step.fix_plan_step_files);
    ExportCounts counts;
    for (const PictureExport& item : plan.picture_exports)
        if (auto exported = export_picture(run, item, converter, files, counts); !exported)
            return fail(std::move(exported.error()));
    const std::uint64_t exported = counts.dds + counts.grle;
    if (files.empty() && exported == 0) return FixDone{};
    // Comes after all exports, since they read the sources. An export that ends the run returns
    // above, before any source is removed.
    if (auto removed = remove_map_files(run.audit, run.in.backup, files); !removed)
        return fail(std::move(removed.error()));
    std::string summary = fmt::format("{} removed", plural_count(files.size(), "source picture"));
    if (counts.dds > 0) summary += fmt::format(", {} exported as .dds", counts.dds);
    if (counts.grle > 0) summary += fmt::format(", {} converted to .grle", counts.grle);
    if (counts.left > 0) summary += fmt::format(", {} left alone (see the log)", plural_count(counts.left, "picture"));
    // Pictures written count even when no source could go, so a run that wrote files never reads
    // as nothing done.
    return FixDone{files.empty() ? exported : files.size(), plan.step.bytes, std::move(summary)};
}

}  // namespace vrn
