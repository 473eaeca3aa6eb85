/*
 * Repairs references in XML and i3d files that reach nothing, in two passes. Planning scans each
 * unclaimed holder, looks for the one file clearly meant and notes the position, old text and new
 * text of each correction; what has no clear answer is listed as skipped. Applying groups those
 * edits by holder, reads each holder again and writes it once. Between the passes only the edits
 * carry over, so every position is checked against the old text before it is replaced.
 */
#include "core/fixes/filefix2_brokenrefs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "core/base/unicode.hpp"
#include "core/fixes/filefix_common.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/formats/xmledit.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refscan.hpp"

namespace vrn {

namespace {

constexpr std::string_view kNothingMeant = "{}: no file of the map or the game is clearly meant";

std::string_view folder_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The only listed file other than the holder that satisfies the test; none for none or several.
template <class Test>
std::optional<std::size_t> only_file(const FixAudit& audit, std::size_t holder, Test test) {
    // Stops at the second match: a reference is corrected only when a single file fits, never by
    // picking the first of several.
    std::optional<std::size_t> found;
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        if (file == holder || !test(audit.index.files[file].path)) continue;
        if (found) return std::nullopt;
        found = file;
    }
    return found;
}

// The new text for a reference that reaches nothing; none when nothing is clearly meant.
std::optional<std::string> meant_reference(const FixAudit& audit, std::size_t holder, std::string_view value) {
    std::string forward(value);
    std::ranges::replace(forward, '\\', '/');
    const std::string lower_name = to_lower_unicode(name_of(forward));
    const std::string& holder_path = audit.index.files[holder].path;
    // The same file name anywhere in the map is tried first, in lower case, so a moved file is
    // found whatever its folder. With two files of that name this answers none and the search goes
    // on below.
    if (const auto same_name = only_file(audit, holder, [&](std::string_view path) { return to_lower_unicode(name_of(path)) == lower_name; }))
        return relative_reference(holder_path, audit.index.files[*same_name].path);
    const std::string joined =
        std::filesystem::path(fmt::format("{}/{}", folder_of(holder_path), forward)).lexically_normal().generic_string();
    const std::string wanted_folder = to_lower_unicode(folder_of(joined));
    // Next comes a slip in the name. If maps/map.i3d names "textures/gras.dds", the wanted folder
    // is maps/textures; "grass.dds" there is one edit away, so the answer is "textures/grass.dds".
    // A second name one edit away would make it none.
    const auto slip = only_file(audit, holder, [&](std::string_view path) {
        return to_lower_unicode(folder_of(path)) == wanted_folder && edit_distance(to_lower_unicode(name_of(path)), lower_name) == 1;
    });
    if (slip) return relative_reference(holder_path, audit.index.files[*slip].path);
    // The game's files are the last resort and need a known game folder; a hit is written with
    // "$data/" in front instead of as a relative path.
    if (audit.env.game_dir)
        if (auto game = resolve_broken_reference(*audit.env.game_dir, forward)) return fmt::format("$data/{}", *game);
    return std::nullopt;
}

void plan_holder(const FixAudit& audit, std::size_t holder, BrokenRefsPlan& plan) {
    const std::string& path = audit.index.files[holder].path;
    auto doc = read_map_file_doc(audit.work_dir, path);
    if (!doc) return;
    for (const RefCandidate& candidate : scan_file_references(doc->text, false)) {
        const std::string_view value = candidate.value;
        // A prefix is only the beginning of file names, a value starting with "$" is not relative
        // to the holder, and "://" marks a web address; none of these can be corrected by a
        // relative path.
        if (candidate.is_prefix || value.starts_with('$') || value.find("://") != std::string_view::npos) continue;
        if (resolve_ref_from_file(audit.index, audit.env.mod_name, value, path)) continue;
        // The edit later replaces value.size() bytes at this offset, so the raw text must equal
        // the value. For "a&amp;b.dds" the value is "a&b.dds", which differs from the bytes in the
        // file, and the reference is left alone without a note.
        if (std::string_view(doc->text).substr(candidate.offset, value.size()) != value) continue;  // written with entities
        auto meant = meant_reference(audit, holder, value);
        if (!meant) {
            plan.step.skipped.push_back({path, fmt::format(fmt::runtime(kNothingMeant), value)});
            continue;
        }
        plan.step.items.push_back({path, fmt::format("{} -> {}", value, *meant)});
        plan.edits.push_back({holder, candidate.offset, std::string(value), std::move(*meant)});
    }
}

}  // namespace

// Climbs from the holder's folder until that folder contains the target, adding "../" for each
// step. From maps/a/b.i3d to maps/tex/x.dds, "maps/a" does not fit and "maps" does, giving
// "../tex/x.dds". The test for "/" after the folder keeps "maps/te" from passing as a parent of
// "maps/tex/x.dds". Letter case counts here, and with no common folder the climb ends at the top
// of the map.
std::string relative_reference(std::string_view holder, std::string_view target) {
    std::string_view from = folder_of(holder);
    std::string up;
    while (!from.empty() && !(target.starts_with(from) && target.size() > from.size() && target[from.size()] == '/')) {
        up += "../";
        from = folder_of(from);
    }
    return up + std::string(from.empty() ? target : target.substr(from.size() + 1));
}

BrokenRefsPlan fix_broken_refs(const FixAudit& audit, const ClaimedFiles& claimed_files) {
    BrokenRefsPlan plan{fix_plan_step("broken_refs"), {}};
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        const auto extension = path_extension_lower(audit.index.files[file].path);
        // A file an earlier step takes is left out, since that step may change or remove it and
        // the offsets noted here would no longer hold. A file without an extension fails both
        // comparisons and is left out too.
        if (claimed_files.contains(file) || (extension != "xml" && extension != "i3d")) continue;
        plan_holder(audit, file, plan);
    }
    return plan;
}

namespace {

// Applies one holder's corrections from its last position to its first, each checked against the
// text the audit saw, then writes the holder once.
Status correct_references_in(const FixAudit& audit, Backup& backup, std::size_t holder,
                             std::vector<const BrokenRefEdit*> edits) {
    const std::string& path = audit.index.files[holder].path;
    auto doc = read_map_file_doc(audit.work_dir, path);
    if (!doc) return fail(std::move(doc.error()));
    std::string text = doc->text;
    // A replacement of another length shifts only the text behind it, so going backwards keeps the
    // remaining offsets valid. With edits at 40 and 90, changing 90 first leaves 40 where it was.
    std::ranges::stable_sort(edits, std::greater<>{}, &BrokenRefEdit::offset);
    for (const BrokenRefEdit* edit : edits) {
        if (!text_holds_at(text, edit->offset, edit->old_text))
            return fail(CoreError::msg(fmt::format(fmt::runtime(kChangedWhileFixing), path)));
        // The new text is a plain path, so characters with a meaning in XML must be escaped before
        // it goes into the attribute.
        text.replace(edit->offset, edit->old_text.size(), escape_attr(edit->new_text));
    }
    return write_recorded_text(backup, audit.work_dir / std::filesystem::path(path), *doc, text);
}

}  // namespace

Result<FixDone> apply_broken_refs(const FixAudit& audit, Backup& backup, const std::vector<BrokenRefEdit>& edits) {
    // Grouping is needed for correctness as well as speed: writing a holder after one edit would
    // shift the offsets of its later ones. The pointers refer into `edits`, which outlives this
    // map.
    std::map<std::size_t, std::vector<const BrokenRefEdit*>> by_holder;
    for (const BrokenRefEdit& edit : edits) by_holder[edit.holder].push_back(&edit);
    for (auto& [holder, holder_edits] : by_holder)
        if (Status written = correct_references_in(audit, backup, holder, std::move(holder_edits)); !written)
            return fail(std::move(written.error()));
    return FixDone{edits.size(), 0, fmt::format("{} repaired", plural_count(edits.size(), "reference"))};
}

}  // namespace vrn
