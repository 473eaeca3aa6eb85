/*
 * Starts at the map's descriptor, follows references from file to file and marks the listed files
 * it reaches; what stays unmarked is unused. One AuditRun carries the state: the walk fills in the
 * marks, missing references, case mismatches and files that could not be followed, and a callback
 * then turns them into the answer. The full audit makes a second pass over the listing for script
 * texts and notes before building its report, while the set of loaded files needs the marks alone.
 * Files are handled by their position in the listing, so it must not change during a run.
 */
#include "core/checks/audit/audit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/formats/readonce.hpp"
#include "core/checks/audit/lookups.hpp"
#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoModDesc = "No modDesc.xml in the map folder.";
constexpr std::string_view kUnusedReferrerNote = "only referenced by unused file {}";
constexpr std::string_view kLowerModDesc = "moddesc.xml";
constexpr std::string_view kMissingI3d = "the file is missing";
constexpr std::string_view kUnfollowedHint = "{} could not be read, so this file may be used through it";

struct ModTally {
    std::string name;  // as first written
    std::uint64_t references = 0;
};

// Everything one run works with; dropped when the run ends.
struct AuditRun {
    // `used` takes its size from `index`, not from `files`, which has been moved from by then.
    // Members are initialised in the order they are declared, so `index` has to stay declared
    // before `used`.
    AuditRun(const fs::path& dir, const GameEnv& game_env, FileIndex files)
        : map_dir(dir),
          env(game_env),
          index(std::move(files)),
          used(index.files.size(), false),
          installed(env.mods_dirs) {
        if (env.game_dir) data_folder.emplace(*env.game_dir / "data");
    }

    // This and `env` refer to the caller's objects, which must outlive the run.
    const fs::path& map_dir;
    const GameEnv& env;
    FileIndex index;
    // Parallel to index.files: used[i] tells whether the walk reached files[i].
    std::vector<bool> used;
    // Positions marked as used whose own references are still to be read.
    std::deque<std::size_t> queue;
    std::vector<MissingReference> missing;
    std::unordered_set<std::string> reported;  // from path, '\n', lower-cased reference
    std::vector<CaseMismatch> mismatches;
    // Keeps the outcome per path, so a texture named by fifty files is looked up once. The empty
    // state also stands for every path when no game folder is set.
    std::unordered_map<std::string, std::optional<bool>> game_paths;  // present, absent, unknown
    std::optional<CaseResolver> data_folder;
    std::map<std::string, ModTally> mods;  // by lower-cased name
    InstalledMods installed;
    std::vector<ScriptText> scripts;
    std::unordered_map<std::size_t, std::string> notes;  // unreached file -> first note
    // In order of discovery; the first entry is the one named in the hints of unused files.
    std::vector<UnfollowedFile> unfollowed;
    std::unordered_set<std::string> unfollowed_keys;  // lower-cased paths
    bool tells = false;                               // tells the running job how far it is
};

// The audit looks at the map's files in two passes, the walk from the descriptor and the look at
// every file for scripts and notes: the running job is told how many of those looks are done, the
// files the walk never reaches counting as done when it ends.
void tell_step(const AuditRun& run, std::size_t done, std::string_view what) {
    // With 100 files the walk counts from 0 and the second pass from 100 up to 200. A walk that
    // reaches 60 files stops at 59, and the count then jumps to 100.
    if (run.tells) job_step(done, 2 * run.index.files.size(), what);
}

bool is_i3d_path(std::string_view path) { return to_lower_unicode(path).ends_with(".i3d"); }

void note_unfollowed(AuditRun& run, std::string path, std::string reason, bool lfs_pointer = false) {
    // The key is made before `path` is moved away. A path noted twice, in whatever letter case,
    // keeps its first reason.
    if (run.unfollowed_keys.insert(to_lower_unicode(path)).second)
        run.unfollowed.push_back({std::move(path), std::move(reason), lfs_pointer});
}

// A reached i3d that cannot be read as XML hides what it names: the scan of its text may miss it.
void check_i3d_followable(AuditRun& run, std::size_t position) {
    const std::string& path = run.index.files[position].path;
    if (!is_i3d_path(path)) return;
    const auto syntax = read_xml_syntax_error_once(run.map_dir / utf8_path(path));
    // Tested before the general failure below, which would also catch it and lose the pointer
    // flag.
    if (!syntax && syntax.error().code == ErrorCode::LfsPointer)
        return note_unfollowed(run, path, lfs_pointer_text(path), true);
    if (!syntax) return note_unfollowed(run, path, syntax.error().message());
    // Two levels: the outer result says whether the file could be read, the inner optional holds a
    // syntax error if there is one. A well-formed file leaves it empty and is not noted.
    if (*syntax)
        note_unfollowed(
            run, path, fmt::format("{} at line {}, column {}", (*syntax)->message, (*syntax)->line, (*syntax)->column));
}

void mark(AuditRun& run, std::size_t position) {
    // Ends the walk on circular references: two files naming each other are queued once each.
    if (run.used[position]) return;
    run.used[position] = true;
    run.queue.push_back(position);
}

// maps/map.i3d reaches maps/map.i3d.shapes and every other file named after it with a dot.
void mark_scene_companions(AuditRun& run, std::size_t position) {
    const std::string& lower = run.index.lower[position];
    if (!lower.ends_with(".i3d")) return;
    // The added dot keeps out names that merely begin alike: maps/map.i3d.shapes matches,
    // maps/map.i3dx does not.
    for (std::size_t companion : positions_with_lower_prefix(run.index, lower + ".")) mark(run, companion);
}

// `prefix` must not be empty, since every text starts with an empty one and the loop would not
// end. The result is a view into `text`, which has to stay alive.
std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

// A filenamePrefix counts from the map's top folder: translations/translation reaches
// translations/translation_en.xml and every other XML file completing it.
void mark_prefix_family(AuditRun& run, std::string_view value) {
    std::string text(value);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string_view rest = strip_repeated(strip_repeated(text, kMapDirMarker), kModDirMarker);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    // The underscore ends the shared part of the name, so translations/translation_de.xml matches
    // and translations/translations.xml does not.
    const std::string prefix = to_lower_unicode(rest) + "_";
    for (std::size_t position : positions_with_lower_prefix(run.index, prefix))
        if (run.index.lower[position].ends_with(".xml")) mark(run, position);
}

// Once per reference text (any letter case) per file, whatever the location.
void report_missing(AuditRun& run, std::size_t from, const RefCandidate& ref, MissingLocation location) {
    const std::string& from_path = run.index.files[from].path;
    // The line break keeps path and reference apart, so two different pairs cannot run together
    // into one key. The entry keeps the line of the first occurrence.
    std::string key = from_path;
    key += '\n';
    key += to_lower_unicode(ref.value);
    if (!run.reported.insert(std::move(key)).second) return;
    run.missing.push_back({from_path, ref.line, ref.value, location});
}

void treat_game_data(AuditRun& run, std::size_t from, const RefCandidate& ref, const std::string& path,
                     bool is_script) {
    // The path is entered even when there is no data folder to look in, so that the report can
    // count it as unchecked.
    auto [entry, is_new] = run.game_paths.try_emplace(path, std::nullopt);
    if (!run.data_folder) return;
    if (is_new) entry->second = game_data_file_exists(*run.data_folder, path);
    // An unknown state is empty and does not equal false, so a path that could not be judged is
    // never reported as missing. The check runs for known paths too, as another file may name the
    // same absent one.
    if (entry->second == false && !is_script) report_missing(run, from, ref, MissingLocation::Game);
}

bool mod_holds_file(const ModFileSet& files, std::string_view path) {
    // A path whose dot parts cannot be collapsed counts as not held by the mod.
    const auto collapsed = collapse_dot_segments(path);
    if (!collapsed) return false;
    for (const std::string& variant : file_variants(*collapsed))
        if (files.contains(to_lower_unicode(variant))) return true;
    return false;
}

void treat_other_mod(AuditRun& run, std::size_t from, const RefCandidate& ref, const RefLookup& lookup) {
    // The first spelling of the name is kept for display. Every reference counts here, including
    // repeats that the list of missing references folds into one.
    auto [entry, is_new] = run.mods.try_emplace(to_lower_unicode(lookup.name), ModTally{lookup.name, 0});
    ++entry->second.references;
    // Without a mods folder nothing can be said about the mod, so its references are counted but
    // not reported.
    if (run.env.mods_dirs.empty()) return;
    const std::optional<ModFileSet>& files = run.installed.installed_mod_files(lookup.name);
    // Also taken when the mod is there as a zip that cannot be read, because its file set is empty
    // then as well.
    if (!files) return report_missing(run, from, ref, MissingLocation::ModMissing);
    if (!mod_holds_file(*files, lookup.path)) report_missing(run, from, ref, MissingLocation::Mod);
}

void treat_reference(AuditRun& run, std::size_t from, const RefCandidate& ref, bool is_script) {
    // A prefix names a family of files rather than one file, so it skips the lookup and is not
    // reported when nothing completes it.
    if (ref.is_prefix) return mark_prefix_family(run, ref.value);
    const RefLookup lookup = normalize_reference(run.index, run.env, ref.value, run.index.files[from].path);
    switch (lookup.kind) {
        case RefLookup::Kind::Found:
            // The file still counts as used. Mismatches are not merged: each reference with the
            // wrong letter case gets its own entry.
            if (!lookup.exact)
                run.mismatches.push_back(
                    {run.index.files[from].path, ref.line, ref.value, run.index.files[lookup.index].path});
            return mark(run, lookup.index);
        case RefLookup::Kind::NotFound:
            // References taken from a script can mark files, but those that find nothing are
            // dropped here and in the game data and other mod cases.
            if (is_script) return;
            report_missing(run, from, ref, MissingLocation::Map);
            // What a missing scene would have named is unknown, so it weakens the verdict on
            // unused files just as an unreadable one does.
            if (is_i3d_path(ref.value))
                note_unfollowed(run, std::string(trim_white_space(ref.value)), std::string(kMissingI3d));
            return;
        case RefLookup::Kind::GameFile: return treat_game_data(run, from, ref, lookup.path, is_script);
        case RefLookup::Kind::OtherMod:
            if (!is_script) treat_other_mod(run, from, ref, lookup);
            return;
        case RefLookup::Kind::Ignored: return;
    }
}

void walk_from_descriptor(AuditRun& run, std::size_t descriptor) {
    mark(run, descriptor);
    std::size_t walked = 0;
    // Terminates because mark() queues each position at most once. Files are taken in the order
    // they were reached, which also sets the order of mismatches and of unfollowed files.
    while (!run.queue.empty()) {
        const std::size_t position = run.queue.front();
        run.queue.pop_front();
        tell_step(run, walked++, run.index.files[position].path);
        // Done before the references are read, since a scene whose text cannot be read still
        // brings its companion files along.
        mark_scene_companions(run, position);
        check_i3d_followable(run, position);
        const auto refs = references_of_file(run.index, run.map_dir, position);
        if (!refs) continue;
        for (const RefCandidate& ref : refs->candidates) treat_reference(run, position, ref, refs->is_script);
    }
}

void keep_script_text(AuditRun& run, std::size_t position) {
    const std::string& path = run.index.files[position].path;
    // Scripts are kept whether reached or not, because the hints for unused files search all of
    // them.
    if (path_extension_lower(path) != "lua") return;
    auto text = read_text(run.map_dir / utf8_path(path));
    if (text) run.scripts.push_back({path, to_lower_unicode(*text)});
}

// An unreached file names other unreached files: they are only needed if it is.
void note_files_named_by_unreached(AuditRun& run, std::size_t position) {
    const auto refs = references_of_file(run.index, run.map_dir, position);
    if (!refs) return;
    const std::string& path = run.index.files[position].path;
    for (const RefCandidate& ref : refs->candidates) {
        const RefLookup lookup = normalize_reference(run.index, run.env, ref.value, path);
        // A file naming itself explains nothing, and a reached file needs no note.
        if (lookup.kind != RefLookup::Kind::Found || lookup.index == position || run.used[lookup.index]) continue;
        // The first unreached file to name it, in listing order, gives the note. The format text
        // is not checked at compile time, so its single placeholder must match the one argument.
        run.notes.try_emplace(lookup.index, fmt::format(fmt::runtime(kUnusedReferrerNote), path));
    }
}

// Must run after the walk has ended: notes depend on the final marks.
void gather_scripts_and_notes(AuditRun& run) {
    const std::size_t count = run.index.files.size();
    for (std::size_t position = 0; position < count; ++position) {
        tell_step(run, count + position, run.index.files[position].path);
        keep_script_text(run, position);
        if (!run.used[position]) note_files_named_by_unreached(run, position);
    }
    tell_step(run, 2 * count, "");
}

std::optional<std::string> note_of(const AuditRun& run, std::size_t position) {
    const auto hit = run.notes.find(position);
    return hit == run.notes.end() ? std::nullopt : std::optional<std::string>(hit->second);
}

void list_files_and_unused(AuditRun& run, AuditReport& report) {
    for (std::size_t position = 0; position < run.index.files.size(); ++position) {
        const ListedFile& file = run.index.files[position];
        // Pointers are left out of the totals, so total_files is always used_files plus the number
        // of unused entries. Of 10 files with 2 pointers and 5 used, the report says 8 in total
        // and 3 unused.
        if (file_is_lfs_pointer(run.map_dir / utf8_path(file.path), file.size)) {
            report.lfs_pointers.push_back(file.path);
            report.lfs_pointer_bytes += file.size;
            continue;
        }
        report.total_files += 1;
        report.total_bytes += file.size;
        if (run.used[position]) {
            report.used_files += 1;
            continue;
        }
        // One unfollowed file is enough to replace the hint of every unused file, as any of them
        // might be named in it.
        auto hint =
            run.unfollowed.empty()
                ? unused_file_hint(file.path, run.scripts, note_of(run, position))
                : std::optional<std::string>(fmt::format(fmt::runtime(kUnfollowedHint), run.unfollowed.front().path));
        report.unused.push_back({file.path, file.size, std::move(hint)});
        report.unused_bytes += file.size;
    }
}

void list_mods(AuditRun& run, AuditReport& report) {
    for (const auto& [key, tally] : run.mods) {
        std::optional<bool> installed;
        // Stays empty, meaning unknown, when no mods folder is set. Otherwise the answer comes
        // from the cache the walk filled.
        if (!run.env.mods_dirs.empty()) installed = run.installed.installed_mod_files(tally.name).has_value();
        report.mod_dependencies.push_back({tally.name, tally.references, installed});
    }
}

AuditReport put_report_together(AuditRun& run) {
    AuditReport report;
    // Must come before run.unfollowed is moved out below, because the hints read its first entry.
    list_files_and_unused(run, report);
    report.missing = std::move(run.missing);
    // Grouped by location in the order of the enum, then by file and line. Being stable, the sort
    // leaves references on the same line in the order they were found.
    std::ranges::stable_sort(report.missing, [](const MissingReference& a, const MissingReference& b) {
        if (a.location != b.location) return a.location < b.location;
        if (a.from != b.from) return a.from < b.from;
        return a.line < b.line;
    });
    report.case_mismatches = std::move(run.mismatches);
    // Tests whether the state is known, not whether the file exists: one present, one absent and
    // one unknown path give 2 checked and 1 unchecked.
    for (const auto& [path, state] : run.game_paths)
        (state ? report.game_refs_checked : report.game_refs_unchecked) += 1;
    report.game_dir_used = run.env.game_dir.has_value();
    list_mods(run, report);
    report.unfollowed = std::move(run.unfollowed);
    return report;
}

Result<std::size_t> descriptor_position(const FileIndex& index) {
    const auto descriptor = index.by_lower.find(std::string(kLowerModDesc));
    if (descriptor == index.by_lower.end()) return fail_msg(std::string(kNoModDesc));
    return descriptor->second;
}

// Lists the map's files and walks its references from the descriptor, then hands the walked run
// to `then`, which makes the answer.
template <typename Then>
auto walk_map_references(const fs::path& map_dir, const GameEnv& env, bool tells, Then&& then)
    -> decltype(then(std::declval<AuditRun&>())) {
    auto index = list_files(map_dir);
    if (!index) return fail(std::move(index.error()));
    // Looked up before the listing is moved into the run; the position stays valid because the
    // move keeps the order of the files.
    const auto descriptor = descriptor_position(*index);
    if (!descriptor) return fail(std::move(descriptor.error()));

    AuditRun run(map_dir, env, std::move(*index));
    run.tells = tells;
    walk_from_descriptor(run, *descriptor);
    // The run is destroyed on return, so `then` must hand back data of its own and no reference
    // into it.
    return then(run);
}

}  // namespace

Result<AuditReport> audit_map_run(const fs::path& map_dir, const GameEnv& env) {
    // The audit of a big map takes a while: the page shows how far it is.
    const ScopedJobIfIdle job(audit_job_title);
    return walk_map_references(map_dir, env, true, [](AuditRun& run) -> Result<AuditReport> {
        // Has to precede the report, which takes its hints from the scripts and notes gathered
        // here.
        gather_scripts_and_notes(run);
        return put_report_together(run);
    });
}

Result<std::unordered_set<std::string>> map_loaded_files(const fs::path& map_dir, const GameEnv& env) {
    return walk_map_references(map_dir, env, false, [](AuditRun& run) -> Result<std::unordered_set<std::string>> {
        std::unordered_set<std::string> loaded;
        // Needs the marks alone, so the pass for scripts and notes is skipped. The paths keep the
        // letter case of the listing.
        for (std::size_t position = 0; position < run.index.files.size(); ++position)
            if (run.used[position]) loaded.insert(run.index.files[position].path);
        return loaded;
    });
}

}  // namespace vrn
