// A commit of a zipped map: the plan of changes matched against the map's zip, the rebuilt zip
// put in place by one rename (or kept in the work folder when it cannot be), and the stamp renewed.

#include <zip.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/store/archive/archive.hpp"
#include "core/store/archive/rebuild.hpp"
#include "core/store/library.hpp"
#include "platform/files.hpp"
#include "platform/inuse.hpp"

namespace vrn::archive_parts {

namespace fs = std::filesystem;

namespace {

// One change per lower-cased path; the first spelling wins. A path leaving the map is refused.
Result<CommitPlan> plan_changes(const fs::path& zip, const std::vector<std::string>& changed_paths) {
    CommitPlan plan;
    for (const std::string& path : changed_paths) {
        const auto depth = relative_depth(path);
        if (!depth) return fail_msg(fmt::format(archive_texts.outside_map, path, path_display(zip)));
        if (*depth == 0) continue;  // the map folder itself is no entry
        if (plan.by_lower.emplace(to_lower_unicode(path), plan.changes.size()).second) {
            plan.changes.push_back({path, {}});
        }
    }
    return plan;
}

void take_raw_entries(const RawSource& raw, CommitPlan& plan) {
    plan.names.reserve(raw.dir.records.size());
    plan.declared.reserve(raw.dir.records.size());
    for (const CentralRecord& r : raw.dir.records) {
        plan.names.push_back(r.name);
        plan.declared.push_back(*declared_by(r.bytes));  // read whole: checked by the reader
    }
}

Status take_libzip_entries(zip_t* src, const fs::path& zip, CommitPlan& plan) {
    const auto count = static_cast<std::size_t>(std::max<zip_int64_t>(zip_get_num_entries(src, 0), 0));
    plan.decoded.reserve(count);
    plan.declared.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        auto name = entry_name(src, index);
        zip_stat_t st;
        if (!name || zip_stat_index(src, index, 0, &st) < 0) return fail(zip_error(zip, archive_error_text(src)));
        plan.decoded.push_back(std::move(*name));
        plan.declared.push_back({st.crc, st.size, st.comp_size, st.comp_method});
    }
    plan.names.assign(plan.decoded.begin(), plan.decoded.end());
    return {};
}

Result<MapZip> open_map_zip(const fs::path& zip, CommitPlan& plan) {
    MapZip source;
    source.raw = open_raw_source(zip);
    if (source.raw && std::ranges::all_of(source.raw->dir.records, name_reads_as_it_lies)) {
        take_raw_entries(*source.raw, plan);
        return source;
    }
    auto opened = open_zip_for_copy(zip);
    if (!opened) return fail(std::move(opened.error()));
    source.libzip = std::move(*opened);
    if (auto st = take_libzip_entries(source.archive(), zip, plan); !st) return fail(std::move(st.error()));
    if (source.raw && !records_match_libzip(*source.raw, source.archive(), plan.declared)) source.raw.reset();
    return source;
}

CoreError name_clash(const fs::path& zip, std::string_view first, std::string_view second) {
    if (first == second) return CoreError::msg(fmt::format(archive_texts.same_name_twice, path_display(zip), first));
    return CoreError::msg(fmt::format(archive_texts.same_name_in_two_cases, path_display(zip), first, second));
}

// Finds the entries the changes replace, keeping their own names. A zip holding one file twice,
// in any letter case or separators, is refused before anything is written: the rebuilt zip would
// hold one entry for both (the game looks names up without case) and lose the other's content.
// Each name is lower-cased once, for both: the clash key is then the lower-cased name with "\"
// read as "/", as find_zip_name_clash keys it, and the first clash in the zip's order is told.
Status match_entries(const fs::path& zip, CommitPlan& plan) {
    const std::size_t count = plan.names.size();
    std::unordered_map<std::string, std::size_t> seen;  // clash key -> its first entry
    seen.reserve(count);
    plan.replaced.assign(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = to_lower_unicode(plan.names[i]);
        if (auto hit = plan.by_lower.find(key); hit != plan.by_lower.end()) {
            plan.changes[hit->second].entry_name = std::string(plan.names[i]);
            plan.replaced[i] = true;
        }
        std::ranges::replace(key, '\\', '/');
        if (const auto [first, fresh] = seen.emplace(std::move(key), i); !fresh)
            return fail(name_clash(zip, plan.names[first->second], plan.names[i]));
    }
    return {};
}

// Deletes the temporary zip on every way out unless released.
struct TempZipGuard {
    fs::path path;
    bool armed = true;
    ~TempZipGuard() {
        if (armed) (void)file_ops().remove(path);
    }
};

// A temporary zip left by an earlier commit may be the only complete copy of an update whose
// replace step failed: it is moved aside, never overwritten.
Status set_aside_leftover(const fs::path& temp_zip, const fs::path& work_dir) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(temp_zip, ec))) return {};
    const std::string base = std::string(set_aside_infix) + utc_now_stamp();
    fs::path kept = path_with_suffix(work_dir, base + ".zip");
    for (int n = 2; fs::exists(fs::symlink_status(kept, ec)); ++n) {
        kept = path_with_suffix(work_dir, fmt::format("{}-{}.zip", base, n));
    }
    if (auto err = file_ops().rename(temp_zip, kept)) return fail(io_error(temp_zip, err));
    return {};
}

// Where the map's zip really lies: a link is followed, so the link stays and its target is replaced.
fs::path zip_target(const fs::path& zip) {
    std::error_code ec;
    if (!fs::is_symlink(zip, ec)) return zip;
    fs::path target = fs::canonical(zip, ec);
    return ec ? zip : target;
}

// The new zip takes the permission bits of the one it replaces. Failing that it keeps its own: the
// map's bytes are whole either way, so the commit goes on.
void keep_permissions(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const auto status = fs::status(from, ec);
    if (!ec) (void)file_ops().set_permissions(to, status.permissions());
}

// An error's text as a clause of the commit's own sentence, which ends it: a full disk's text is a
// sentence of its own, whose full stop would stand beside the sentence's.
std::string as_clause(const CoreError& error) {
    std::string text = error.message();
    if (text.ends_with('.')) text.pop_back();
    return text;
}

CoreError not_replaced(const fs::path& zip, const CoreError& why) {
    return CoreError::msg(fmt::format(archive_texts.not_replaced_kept, path_display(zip), as_clause(why)));
}

CoreError not_replaced_nothing_kept(const fs::path& zip, const CoreError& why, const CoreError& keep_failure) {
    return CoreError::msg(
        fmt::format(archive_texts.not_replaced_lost, path_display(zip), as_clause(why), as_clause(keep_failure)));
}

// The new zip could not be written beside the map's zip. It is built in the work folder instead,
// so the update is not lost while the map's zip stays as it was.
CoreError rebuild_in_work_folder(const MapZip& source, const fs::path& zip, const CommitPlan& plan,
                                 const fs::path& work_dir, const CoreError& why) {
    const fs::path kept = path_with_suffix(work_dir, sync_zip_suffix);
    if (auto st = set_aside_leftover(kept, work_dir); !st) return not_replaced_nothing_kept(zip, why, st.error());
    TempZipGuard guard{kept};
    auto built = build_zip(source, zip, plan, work_dir, kept);
    if (!built) return not_replaced_nothing_kept(zip, why, built.error().error);
    if (!rebuilt_is_sound(kept, *built)) {
        return not_replaced_nothing_kept(
            zip, why, CoreError::msg(fmt::format(archive_texts.kept_not_verified, path_display(kept))));
    }
    guard.armed = false;
    return not_replaced(zip, why);
}

// The finished new zip could not be renamed over the map's zip: it moves to the work folder, as
// nothing of this program's may stay beside the map's zip.
CoreError keep_in_work_folder(const fs::path& new_zip, const fs::path& zip, const fs::path& work_dir,
                              const CoreError& why) {
    const fs::path kept = path_with_suffix(work_dir, sync_zip_suffix);
    if (auto st = set_aside_leftover(kept, work_dir); !st) return not_replaced_nothing_kept(zip, why, st.error());
    if (!file_ops().rename(new_zip, kept)) return not_replaced(zip, why);
    if (auto ec = file_ops().copy_file(new_zip, kept)) {
        (void)file_ops().remove(kept);  // a cut copy is no copy
        return not_replaced_nothing_kept(zip, why, io_error(kept, ec));
    }
    return not_replaced(zip, why);
}

}  // namespace

}  // namespace vrn::archive_parts

namespace vrn {

namespace fs = std::filesystem;

fs::path new_zip_path(const fs::path& zip) {
    using namespace archive_parts;
    return path_with_suffix(zip_target(zip), new_zip_suffix);
}

Status commit_map_changes(const WorkLock&, const fs::path& zip, const fs::path& work_dir,
                          const std::vector<std::string>& changed_paths) {
    using namespace archive_parts;
    if (changed_paths.empty()) return {};
    // A big zip takes a while to write back: the page shows how far it is.
    const ScopedJobIfIdle job(fmt::format(archive_texts.commit_job, path_display(zip.filename())));
    // Within a change's job the commit is its last stage.
    if (job.joined()) job_next_stage();
    auto plan = plan_changes(zip, changed_paths);
    if (!plan) return fail(plan.error());
    auto source = open_map_zip(zip, *plan);
    if (!source) return fail(std::move(source.error()));
    if (auto st = match_entries(zip, *plan); !st) return st;

    // Built beside the map's zip, so that one rename on its own drive puts it in place: the old
    // zip stays whole until then, and a big zip is written once.
    const fs::path target = zip_target(zip);
    const fs::path new_zip = new_zip_path(zip);
    TempZipGuard guard{new_zip};
    auto built = build_zip(*source, zip, *plan, work_dir, new_zip);
    if (!built) {
        if (!built.error().at_output) return fail(std::move(built.error().error));
        (void)file_ops().remove(new_zip);
        guard.armed = false;
        return fail(rebuild_in_work_folder(*source, zip, *plan, work_dir, built.error().error));
    }
    source->close();
    if (!rebuilt_is_sound(new_zip, *built)) return fail_msg(fmt::format(archive_texts.not_verified, path_display(zip)));
    job_step(built->progress_total, built->progress_total, "");

    keep_permissions(target, new_zip);
    // Held across the rename, so that freeing the old zip's blocks is left until the commit has
    // reached the disk, and then to a thread of its own.
    platform::HeldFile old_zip = platform::hold_file(target);
    if (auto ec = file_ops().rename(new_zip, target)) {
        // Nothing to keep: the change is made again once the other program lets the zip go.
        if (platform::file_held_open_elsewhere(target))
            return fail_msg(fmt::format(archive_texts.zip_in_use, path_display(zip)));
        return fail(keep_in_work_folder(new_zip, zip, work_dir, io_error(target, ec)));
    }
    guard.armed = false;
    (void)file_ops().sync_folder(target.parent_path());  // the rename itself must survive a power loss
    platform::release_in_background(std::move(old_zip));
    renew_stamp(zip, work_dir);
    return {};
}

std::vector<fs::path> remove_leftover_zips(const fs::path& work_folder, const std::vector<fs::path>& zips) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (fs::directory_iterator it(work_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_utf8(it->path().filename());
        const bool sync_zip = name.ends_with(sync_zip_suffix);
        const bool set_aside = name.ends_with(".zip") && name.find(set_aside_infix) != std::string::npos;
        if (sync_zip || set_aside) candidates.push_back(it->path());
    }
    for (const fs::path& zip : zips) candidates.push_back(new_zip_path(zip));

    std::vector<fs::path> removed;
    for (const fs::path& path : candidates) {
        // Files only: a folder or anything else of that name is not ours.
        if (!fs::is_regular_file(fs::symlink_status(path, ec))) continue;
        if (!file_ops().remove(path)) removed.push_back(path);
    }
    return removed;
}

}  // namespace vrn
