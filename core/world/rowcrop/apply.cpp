/*
 * Sets the crops of a map up for planting in rows, or takes the rows out again, and resizes the
 * map's grids when the resolution changes. apply_rowcrop reads the state, then collects new file
 * texts, copies and deletions in a RowcropPlan, and write_rowcrop_plan carries them out at the
 * end, together with the rewritten layers. An error while planning therefore returns before any
 * planned change is written. Staged texts are kept one to a file, which the planning steps rely on
 * when several crops share a foliage xml.
 */
#include "core/world/rowcrop/apply.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/store/change.hpp"
#include "core/world/rowcrop/apply_plan.hpp"
#include "core/world/rowcrop/foliage.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view no_crop_text = "The map has no crop named {}.";
// The limits are written out in this text as well, so it has to change together with narrowest_row
// and widest_row.
constexpr std::string_view bad_width_text = "{}: the row width must be between 0.05 and 10 m.";
constexpr std::string_view crop_not_found_text = "{}: {} was not found.";
constexpr std::string_view nothing_to_add_text = "Tick at least one crop to plant in rows.";
constexpr std::string_view nothing_to_change_text =
    "No crop of this map is set up for rows, and the resolution stays the same: there is nothing to change.";
constexpr std::string_view rows_line = "{}: rows {} m apart ({})";
// The second placeholder takes no_record_hint or an empty text, so the hint brings its own leading
// space.
constexpr std::string_view no_record_note =
    "Nothing says how {} looked without rows{}, so each pixel now holds one plant. If a crop looks too thin or too "
    "dense, change plantSeparation in its foliage xml.";
constexpr std::string_view no_record_hint = " (with the game folder set in Settings, the base game's spacing is used)";
constexpr std::string_view mod_needed_note =
    "Players need the TH Row Crop System mod (FS25_thRowCropSystem) for the rows; without it the crops grow as a "
    "closed stand.";
constexpr std::string_view no_longer_named_text = "The map i3d no longer names {}.";

constexpr double narrowest_row = 0.05;
constexpr double widest_row = 10.0;

std::string choice_name(std::string_view name) { return std::string(trim_white_space(name)); }

// Ignores case and the white space around the wanted name, so " Wheat " finds WHEAT. The pointer
// leads into state.crops and is good only as long as the state is.
const CropEntry* crop_named(const RowcropState& state, std::string_view name) {
    const std::string wanted = choice_name(name);
    for (const CropEntry& crop : state.crops)
        if (iequals_ascii(crop.name, wanted)) return &crop;
    return nullptr;
}

// Compares normalised paths as text without asking the disk, so maps/./a.xml and maps/a.xml count
// as the same file.
bool is_staged(const StagedTexts& staged, const fs::path& path) {
    const fs::path normal = path.lexically_normal();
    return std::any_of(staged.begin(), staged.end(),
                       [&](const auto& entry) { return entry.first.lexically_normal() == normal; });
}

// Needs crop.local_file to be set. The new text is only staged, and the file on disk stays as it
// is until the plan is written.
Status add_rows_to_map_crop(RowcropPlan& plan, const CropEntry& crop, double width, double pitch) {
    const fs::path& file = *crop.local_file;
    // When two choices lead to the same file, the first one's width holds and the second is passed
    // over without an error or a line in done.
    if (is_staged(plan.staged, file)) return {};
    auto text = read_text(file);
    if (!text) return fail(std::move(text.error()));
    auto rowed = apply_rows_to_foliage_xml(*text, width, pitch, std::nullopt);
    if (!rowed) return fail_msg(fmt::format("{}: {}", crop.xml, rowed.error().message()));
    // The document itself is not needed; parsing only makes sure that the edited text is still
    // well-formed before it is staged.
    if (auto parsed = parse_xml(*rowed, crop.xml); !parsed) return fail(std::move(parsed.error()));
    plan.done.push_back(fmt::format(fmt::runtime(rows_line), crop.name, rounded_number_text(width), crop.xml));
    stage_text(plan.staged, file, std::move(*rowed));
    return {};
}

// Stops at the first choice that cannot be planned, and the caller then drops the whole plan, so a
// request is carried out for all its crops or for none.
Status plan_adding_rows(RowcropPlan& plan, const RowcropState& state, const RowcropRequest& request, double pitch) {
    for (const CropChoice& choice : request.crops) {
        const CropEntry* crop = crop_named(state, choice.name);
        if (!crop) return fail_msg(fmt::format(fmt::runtime(no_crop_text), choice.name));
        // Written as a negated range so that NaN, for which both comparisons are false, is
        // rejected too. 0.05 and 10 themselves are allowed.
        if (!(choice.spacing >= narrowest_row && choice.spacing <= widest_row))
            return fail_msg(fmt::format(fmt::runtime(bad_width_text), crop->name));
        Status planned;
        // A file in the map goes first, whatever the source says. Without one, only a crop of the
        // base game can be used, by way of a copy; the other sources end in an error.
        if (crop->local_file)
            planned = add_rows_to_map_crop(plan, *crop, choice.spacing, pitch);
        else if (crop->source == RowcropSource::Outside)
            planned = fail_msg(fmt::format(fmt::runtime(outside_crop_text), crop->name, crop->xml));
        else if (crop->source != RowcropSource::Game)
            planned = fail_msg(fmt::format(fmt::runtime(crop_not_found_text), crop->name, crop->xml));
        else
            planned = plan_crop_copy(plan, *crop, choice.spacing, pitch);
        if (!planned) return planned;
    }
    if (plan.staged.empty() && plan.copies.empty()) return fail_msg(std::string(nothing_to_add_text));
    // Rows closer than two pixels get a note, once for the whole request. With a pitch of 0.25 m,
    // 0.45 m is too narrow and 0.5 m is not.
    const bool narrow = std::any_of(request.crops.begin(), request.crops.end(),
                                    [&](const CropChoice& choice) { return choice.spacing < 2 * pitch; });
    if (narrow) plan.notes.push_back(fmt::format(fmt::runtime(narrow_rows_note), rounded_number_text(pitch)));
    return {};
}

Status plan_taking_rows_out(RowcropPlan& plan, const RowcropState& state, std::optional<double> pitch) {
    for (const CropEntry& crop : state.crops) {
        if (!crop.tag || !crop.local_file) continue;
        const fs::path& file = *crop.local_file;
        // Crops can share a foliage xml. Once it is staged or due for deletion it has been dealt
        // with, and going on would plan from the old text on disk again.
        if (is_staged(plan.staged, file) ||
            std::find(plan.deletions.begin(), plan.deletions.end(), file) != plan.deletions.end())
            continue;
        auto text = read_text(file);
        if (!text) return fail(std::move(text.error()));
        std::optional<Mark> mark;
        // A file that does not parse gives no mark and so goes to plan_restore, which gets its raw
        // text.
        if (auto doc = parse_xml(*text, crop.xml)) mark = read_row_mark(*doc);
        // plan_copy_undo is used only when the mark names where the file came from and is_app_copy
        // confirms it; a file that is the map's own is restored in place and not treated as a
        // copy.
        Status planned = mark && mark->from && is_app_copy(plan, crop, *mark->from)
                             ? plan_copy_undo(plan, crop, *mark)
                             : plan_restore(plan, crop, *text, pitch);
        if (!planned) return planned;
    }
    return {};
}

// Gathers the names in one note, joined as "A, B", and adds the hint about the game folder only
// when none is set.
void add_no_record_note(RowcropPlan& plan) {
    if (plan.no_record.empty()) return;
    std::string names;
    for (const std::string& name : plan.no_record) names += (names.empty() ? "" : ", ") + name;
    plan.notes.push_back(
        fmt::format(fmt::runtime(no_record_note), names, plan.files.game_dir ? std::string_view() : no_record_hint));
}

}  // namespace

// Replaces the text of a file that is already staged, keeping its place and the path it was first
// staged under, so the list never holds two texts for one file.
void stage_text(StagedTexts& staged, const fs::path& path, std::string text) {
    const fs::path normal = path.lexically_normal();
    for (auto& entry : staged) {
        if (entry.first.lexically_normal() != normal) continue;
        entry.second = std::move(text);
        return;
    }
    staged.emplace_back(path, std::move(text));
}

Result<std::string> repoint_file_refs(std::string_view i3d_text, std::string_view old_ref, std::string_view new_ref) {
    // QuoteMeta makes the dots and the $ of a path match literally. The reference is compared with
    // the raw text of the i3d, case included, and has to stand in double quotes.
    const RE2 pattern("<File\\b[^>]*\\bfilename=\"" + RE2::QuoteMeta(old_ref) + "\"[^>]*>");
    std::vector<std::size_t> starts;
    re2::StringPiece input(i3d_text.data(), i3d_text.size());
    re2::StringPiece match;
    std::size_t position = 0;
    // The whole text is passed with a start position, not a cut-off rest, so match points into
    // i3d_text and its offset comes from subtracting the pointers.
    while (position <= i3d_text.size() && pattern.Match(input, position, i3d_text.size(), RE2::UNANCHORED, &match, 1)) {
        const auto start = static_cast<std::size_t>(match.data() - i3d_text.data());
        starts.push_back(start);
        // Moves on by at least one character, so the loop ends even if a match were empty.
        position = start + std::max<std::size_t>(match.size(), 1);
    }
    if (starts.empty()) return fail_msg(fmt::format(fmt::runtime(no_longer_named_text), old_ref));
    std::string text(i3d_text);
    // Works from the last match to the first, because a new reference of another length shifts
    // everything behind it. With matches at 100 and 400, changing 400 first leaves 100 valid.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) text = set_attribute(text, *it, "filename", new_ref);
    return text;
}

Result<ApplyResult> apply_rowcrop(const MapFiles& files, Backup& backup, const fs::path& converter,
                                  const fs::path& scratch, const RowcropRequest& request) {
    auto state = read_rowcrop_state(files);
    if (!state) return fail(std::move(state.error()));
    auto resolution = resolution_plan(*state, request);
    if (!resolution) return fail(std::move(resolution.error()));

    RowcropPlan plan{files};
    if (request.enable) {
        // Adding rows needs a pixel size, so resolution_plan has to supply a pitch whenever
        // request.enable is set; taking rows out also works without one.
        if (Status added = plan_adding_rows(plan, *state, request, *resolution->pitch); !added)
            return fail(std::move(added.error()));
    } else {
        if (Status removed = plan_taking_rows_out(plan, *state, resolution->pitch); !removed)
            return fail(std::move(removed.error()));
        // Taking rows out may find no crop to change and still be worthwhile for a new resolution,
        // so it fails only when there is neither.
        if (plan.staged.empty() && plan.deletions.empty() && !resolution->resize)
            return fail_msg(std::string(nothing_to_change_text));
        add_no_record_note(plan);
    }
    std::vector<LayerRewrite> rewrites;
    // Comes after the crops are planned, so a wrong crop name or width is reported before the
    // grids are worked on. Its lines follow those of the crops in done and notes.
    if (resolution->resize) {
        auto resized = resize_grids(state->grids, *resolution, converter, scratch);
        if (!resized) return fail(std::move(resized.error()));
        rewrites = std::move(resized->rewrites);
        plan.done.insert(plan.done.end(), resized->done.begin(), resized->done.end());
        plan.notes.insert(plan.notes.end(), resized->notes.begin(), resized->notes.end());
    }
    if (Status written = write_rowcrop_plan(backup, plan, rewrites); !written) return fail(std::move(written.error()));
    // Added only after the plan has been written, and only for adding rows, since a map without
    // rows does not need the mod.
    if (request.enable) plan.notes.emplace_back(mod_needed_note);
    return ApplyResult{std::move(plan.done), std::move(plan.notes)};
}

}  // namespace vrn
