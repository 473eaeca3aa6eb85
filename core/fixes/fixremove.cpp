/*
 * Carries out a file plan in two halves: everything that can be refused is worked out in memory
 * first, then the writes are recorded in the backup and applied. remove_map_files drives it: the
 * plan becomes a list of PlannedFile sorted by file number, destinations and unchanged files are
 * checked, and the audit's references give the new bytes of each holder. Those bytes and the
 * planned files are then turned into one ordered list of writes. The steps share the audit's file
 * numbers, so the plan and the audit must belong together.
 */
#include "core/fixes/fixremove.hpp"

#include <algorithm>
#include <map>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/base/nametaken.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/fixes/fixrefs.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/map/refs.hpp"
#include "core/store/change.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// These texts are formatted at run time, so the compiler does not check them against their
// arguments: the number and order of the "{}" must stay as the calls pass them.
constexpr std::string_view kDestinationTaken = "{} cannot move to {}: there is a file there already.";
constexpr std::string_view kSameDestination = "{} and {} cannot both move to {}.";
constexpr std::string_view kDestinationOutside = "{} cannot move to {}: that is not a path inside the map folder.";
constexpr std::string_view kMergeTargetGone = "{} cannot be merged into {}: that is not a file of the map that stays.";
constexpr std::string_view kGamePathOutside =
    "{} cannot give way to $data/{}: that is not a path of the game's data folder.";
constexpr std::string_view kNotListed = "File number {} is not in the map's file list.";

// One planned file with its fate's path made safe: a collapsed path inside the map (Moved), the
// listed path of the file it merges into (Merged), a collapsed data path (Game).
struct PlannedFile {
    // The number in the audit's file list, which is also the sort key that planned relies on.
    std::size_t file = 0;
    // Where the file is now, as listed; fate.path says where it or its references go.
    std::string path;
    FileFate fate;
};

// One replacement in a holder. The position is a byte offset in the holder's text before any edit
// is applied to it.
struct RefEdit {
    std::size_t position = 0;
    std::string old_text;
    std::string new_text;
};

// Holder file number -> its new bytes, references rewritten.
using RewrittenFiles = std::map<std::size_t, std::string>;

// Binary search by file number, so the list must be sorted by it, as planned_files leaves it.
// Gives null for a file the plan does not touch.
const PlannedFile* planned(const std::vector<PlannedFile>& files, std::size_t file) {
    const auto found = std::ranges::lower_bound(files, file, {}, &PlannedFile::file);
    return found != files.end() && found->file == file ? &*found : nullptr;
}

// A path read from a fix's plan, with "\" read as "/" and dot segments collapsed; none when it is
// empty, absolute, names a drive or climbs above the top.
std::optional<std::string> path_inside_top(std::string_view text) {
    std::string slashed(text);
    std::ranges::replace(slashed, '\\', '/');
    // Tested after the separators are turned, so "\maps" counts as absolute just as "/maps" does.
    // A colon is refused anywhere in the path, which covers drive names such as "C:".
    if (slashed.starts_with('/') || contains_colon(slashed)) return std::nullopt;
    auto collapsed = collapse_dot_segments(slashed);
    if (!collapsed || collapsed->empty()) return std::nullopt;
    return collapsed;
}

// Replaces the fate's path with its checked form or fails with a message that quotes the path as
// the plan gave it. A Removed fate has no path to check.
Status make_fate_safe(const FixAudit& audit, const FilePlan& plan, PlannedFile& entry) {
    using Kind = FileFate::Kind;
    const std::string& given = entry.fate.path;
    if (entry.fate.kind == Kind::Removed) return {};
    const auto safe = path_inside_top(given);
    if (entry.fate.kind == Kind::Moved) {
        if (!safe) return fail_msg(fmt::format(fmt::runtime(kDestinationOutside), entry.path, given));
        entry.fate.path = *safe;
    } else if (entry.fate.kind == Kind::Game) {
        if (!safe) return fail_msg(fmt::format(fmt::runtime(kGamePathOutside), entry.path, given));
        entry.fate.path = *safe;
    } else {
        // References are rewritten to the kept file where it is now: it has to stay there.
        const auto into = safe ? find_audit_file(audit, *safe) : std::nullopt;
        // A merge target has to be listed, differ from the file itself and be absent from the
        // plan, whatever fate it would have there. Otherwise references could be pointed at a file
        // that this same run moves or deletes.
        if (!into || *into == entry.file || plan.contains(*into))
            return fail_msg(fmt::format(fmt::runtime(kMergeTargetGone), entry.path, given));
        // Takes the listed spelling, so that rewritten references match the name of the file on
        // disk even if the plan wrote it in another letter case.
        entry.fate.path = audit.index.files[*into].path;
    }
    return {};
}

Result<std::vector<PlannedFile>> planned_files(const FixAudit& audit, const FilePlan& plan) {
    std::vector<PlannedFile> files;
    for (const auto& [file, fate] : plan) {
        // Checked before the number is used: later steps index the file list and the write times
        // with it unchecked.
        if (file >= audit.index.files.size()) return fail_msg(fmt::format(fmt::runtime(kNotListed), file));
        files.push_back({file, audit.index.files[file].path, fate});
    }
    // The plan is an unordered map. Sorting gives planned its search order and makes the first
    // failure and the order of the writes the same from run to run.
    std::ranges::sort(files, {}, &PlannedFile::file);
    for (PlannedFile& entry : files)
        if (Status safe = make_fate_safe(audit, plan, entry); !safe) return fail(std::move(safe.error()));
    return files;
}

// A destination must be free on disk and, letter case ignored, of every listed file and every
// other move: on the game's Windows two such names are one file.
Status check_destinations(const FixAudit& audit, const std::vector<PlannedFile>& files) {
    std::unordered_map<std::string, const PlannedFile*> destinations;
    for (const PlannedFile& entry : files) {
        if (entry.fate.kind != FileFate::Kind::Moved) continue;
        const std::string& to = entry.fate.path;
        // The list is asked as well as the disk, and a listed file blocks the move even if the
        // plan moves it away too. Chains such as a to b with b to c are therefore refused.
        if (find_audit_file(audit, to) || name_taken(audit.work_dir / utf8_path(to)))
            return fail_msg(fmt::format(fmt::runtime(kDestinationTaken), entry.path, to));
        // A failed emplace leaves the earlier entry in place, so the message can name both files.
        // The map points into the list of planned files, which must not grow meanwhile.
        const auto [other, added] = destinations.emplace(to_lower_unicode(to), &entry);
        if (!added) return fail_msg(fmt::format(fmt::runtime(kSameDestination), other->second->path, entry.path, to));
    }
    return {};
}

// Every planned file must still be the file the audit listed: same size, same write time. A
// question that fails fails the change: an unknown time is no proof of an unchanged file.
Status check_unchanged(const FixAudit& audit, const std::vector<PlannedFile>& files) {
    for (const PlannedFile& entry : files) {
        const fs::path path = audit.work_dir / utf8_path(entry.path);
        std::uintmax_t size = 0;
        fs::file_time_type time;
        // The time is asked only if the size could be read, so the first error is the one that is
        // kept.
        std::error_code ec = file_ops().file_size(path, size);
        if (!ec) ec = file_ops().write_time(path, time);
        // A file gone since the audit has changed; any other failed question fails the change.
        if (ec && ec != std::errc::no_such_file_or_directory) return fail(io_error(path, ec));
        const bool same = !ec && size == audit.index.files[entry.file].size &&
                          audit.write_times[entry.file] == write_time_ticks(time);
        if (!same) return fail_msg(fmt::format(fmt::runtime(kChangedWhileFixing), entry.path));
    }
    return {};
}

// Works out the new text of each reference in one holder. It matters in two cases: the target is
// in the plan, or the holder itself moves and reaches an unplanned target by a relative path.
std::vector<RefEdit> reference_edits(const FixAudit& audit, const std::vector<PlannedFile>& files,
                                     std::span<const FileRef> refs, std::string_view holder_after, bool holder_moves) {
    std::vector<RefEdit> edits;
    for (const FileRef& ref : refs) {
        const std::string& target_path = audit.index.files[ref.target].path;
        std::string new_text;
        if (const PlannedFile* target = planned(files, ref.target)) {
            // No other file takes the place of a removed one, so references to it stay as written.
            if (target->fate.kind == FileFate::Kind::Removed) continue;
            new_text = make_reference(ref.text, ref.form, target_path, holder_after, target->fate);
        } else if (holder_moves && ref.form.kind == ReferenceForm::Kind::Relative) {
            // The target stays, but the way to it changes. If "maps/a.i3d" moves to
            // "maps/sub/a.i3d", its "b.dds" becomes "../b.dds". Handing over the target's own path
            // as a move yields that text; the other two forms do not depend on the holder's
            // folder.
            new_text =
                make_reference(ref.text, ref.form, target_path, holder_after, {FileFate::Kind::Moved, target_path});
        } else {
            continue;
        }
        // A text can come out the same, for instance when holder and target move into one folder
        // together. Leaving it out keeps it from being counted, and a holder without edits is not
        // read or written.
        if (new_text != ref.text) edits.push_back({ref.position, ref.text, std::move(new_text)});
    }
    return edits;
}

// In UTF-8 the bytes inside a character have the form 10xxxxxx, so a position on one of them would
// split a character. The end of the text counts as a boundary; a position beyond it must not be
// passed.
bool on_character_boundary(std::string_view text, std::size_t at) {
    return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// The edits applied from the last position to the first, each checked to still find its old text.
Result<std::string> edited_text(std::string text, std::vector<RefEdit> edits, std::string_view holder) {
    // Working backwards keeps the remaining positions right: with edits at 10 and 50, a longer
    // text put in at 50 leaves 10 where it was, while the other order would shift 50.
    std::ranges::stable_sort(edits, std::ranges::greater{}, &RefEdit::position);
    for (const RefEdit& edit : edits) {
        // The order of the tests matters. Once the position is known to lie within the text, the
        // subtraction cannot wrap below zero, and only then are the bytes at both ends looked at.
        const bool holds = edit.position <= text.size() && edit.old_text.size() <= text.size() - edit.position &&
                           on_character_boundary(text, edit.position) &&
                           on_character_boundary(text, edit.position + edit.old_text.size()) &&
                           text.compare(edit.position, edit.old_text.size(), edit.old_text) == 0;
        if (!holds) return fail_msg(fmt::format(fmt::runtime(kChangedWhileFixing), holder));
        text.replace(edit.position, edit.old_text.size(), edit.new_text);
    }
    return text;
}

// Produces new bytes only for holders with at least one edit and adds their edits to the caller's
// count. Nothing is written here, so a holder that cannot be read, no longer matches or cannot be
// encoded stops the run with the map untouched.
Result<RewrittenFiles> rewritten_holders(const FixAudit& audit, const std::vector<PlannedFile>& files,
                                         std::uint64_t& rewritten) {
    RewrittenFiles out;
    for (const auto& [holder, refs] : audit.references) {
        const PlannedFile* own = planned(files, holder);
        if (own && own->fate.kind != FileFate::Kind::Moved) continue;  // going away: its references do not matter
        const std::string& path = audit.index.files[holder].path;
        // A moving holder is read at its old path, but its references are built as seen from the
        // new one.
        const std::string& after = own ? own->fate.path : path;
        auto edits = reference_edits(audit, files, refs, after, after != path);
        if (edits.empty()) continue;
        // Taken before the edits are moved into edited_text.
        const std::size_t count = edits.size();
        auto doc = read_text_doc(audit.work_dir / utf8_path(path));
        if (!doc) return fail(std::move(doc.error()));
        auto text = edited_text(doc->text, std::move(edits), path);
        if (!text) return fail(std::move(text.error()));
        auto bytes = encode_text_doc(*doc, *text, path);
        if (!bytes) return fail(std::move(bytes.error()));
        out.emplace(holder, std::move(*bytes));
        rewritten += count;
    }
    return out;
}

std::string fate_line(const PlannedFile& entry) {
    switch (entry.fate.kind) {
        case FileFate::Kind::Moved: return fmt::format("  moved {} → {}", entry.path, entry.fate.path);
        case FileFate::Kind::Merged:
            return fmt::format("  removed {} (references now point at {})", entry.path, entry.fate.path);
        case FileFate::Kind::Game:
            return fmt::format("  removed {} (references now point at $data/{})", entry.path, entry.fate.path);
        case FileFate::Kind::Removed: break;
    }
    return fmt::format("  removed {}", entry.path);
}

// A rewritten holder that is itself in the plan gets no line of its own, since its fate line
// already names it.
void log_removal(const FixAudit& audit, const std::vector<PlannedFile>& files, const RewrittenFiles& rewritten) {
    std::vector<std::string> lines;
    for (const auto& [holder, bytes] : rewritten)
        if (!planned(files, holder))
            lines.push_back(fmt::format("  references rewritten in {}", audit.index.files[holder].path));
    for (const PlannedFile& entry : files) lines.push_back(fate_line(entry));
    // Sorting whole lines groups them by their first word, then by path: moved, references,
    // removed.
    std::ranges::stable_sort(lines);
    for (const std::string& line : lines) job_log("", line);
}

// Holders first, then each planned file: a moved one written or copied to its destination, then
// every planned file deleted with the folders it leaves empty.
std::vector<PlannedWrite> planned_writes(const FixAudit& audit, const std::vector<PlannedFile>& files,
                                         RewrittenFiles& rewritten) {
    std::vector<PlannedWrite> writes;
    for (auto& [holder, bytes] : rewritten)
        if (!planned(files, holder))
            writes.push_back({audit.work_dir / utf8_path(audit.index.files[holder].path), std::move(bytes)});
    for (const PlannedFile& entry : files) {
        const fs::path from = audit.work_dir / utf8_path(entry.path);
        if (entry.fate.kind == FileFate::Kind::Moved) {
            const fs::path to = audit.work_dir / utf8_path(entry.fate.path);
            // A moved file whose own references changed is written with its new bytes at the
            // destination; a plain copy would carry the old texts along.
            const auto own = rewritten.find(entry.file);
            if (own != rewritten.end())
                writes.push_back({to, std::move(own->second)});
            else
                writes.push_back(PlannedWrite::copy_of(from, to));
        }
        // Comes after the write to the destination because the copy still needs its source.
        // Merged, Game and Removed files get just this deletion.
        writes.push_back(PlannedWrite::deletion(from));
    }
    return writes;
}

}  // namespace

Result<RemovalCounts> remove_map_files(const FixAudit& audit, Backup& backup, const FilePlan& plan) {
    RemovalCounts counts;
    // An empty plan succeeds with all counts at zero and leaves the backup alone.
    if (plan.empty()) return counts;
    auto files = planned_files(audit, plan);
    if (!files) return fail(std::move(files.error()));
    if (Status free = check_destinations(audit, *files); !free) return fail(std::move(free.error()));
    // Covers the planned files only. A holder outside the plan is checked by edited_text instead,
    // which looks for the old texts at their positions.
    if (Status same = check_unchanged(audit, *files); !same) return fail(std::move(same.error()));
    auto rewritten = rewritten_holders(audit, *files, counts.rewritten);
    if (!rewritten) return fail(std::move(rewritten.error()));
    log_removal(audit, *files, *rewritten);
    const std::vector<PlannedWrite> writes = planned_writes(audit, *files, *rewritten);
    // The backup must know every file before the first one is touched: if a write fails halfway,
    // the caller can roll back only what was recorded.
    if (Status recorded = record_planned_writes(backup, writes); !recorded) return fail(std::move(recorded.error()));
    if (Status written = apply_planned_writes(backup, writes); !written) return fail(std::move(written.error()));
    for (const PlannedFile& entry : *files)
        ++(entry.fate.kind == FileFate::Kind::Moved ? counts.moved : counts.removed);
    return counts;
}

// The done count comes from the size of the plan, so a step with no planned files reports 0.
Result<FixDone> remove_files_step(const FixAudit& audit, Backup& backup, const FixPlanStep& step) {
    auto counts = remove_map_files(audit, backup, step.fix_plan_step_files);
    if (!counts) return fail(std::move(counts.error()));
    std::string summary = counts->moved != 0 ? fmt::format("{} moved", plural_count(counts->moved, "file"))
                                             : fmt::format("{} removed", plural_count(counts->removed, "file"));
    if (counts->rewritten != 0) summary += fmt::format(", {} rewritten", plural_count(counts->rewritten, "reference"));
    return FixDone{step.fix_plan_step_files.size(), step.bytes, std::move(summary)};
}

}  // namespace vrn
