#pragma once
// The file audit the file fixes share: every file of a map's folder, the references between them
// (each with where it stands and how it is written), the scripts and name prefixes that name
// files without referencing them, and what the map's file audit finds unused. It is a snapshot:
// a run makes a new one before each fix that reads it. Nothing is written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/checks/audit/lookups.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixrefs.hpp"
#include "core/map/fileindex.hpp"

namespace vrn {

// One reference of a map file that reaches a listed file.
struct FileRef {
    std::string text;          // exactly as written
    ReferenceForm form;        // how it reaches its file
    std::size_t position = 0;  // byte offset of `text` in the holder's text (byte-order mark left out)
    std::size_t target = 0;    // file number of the file it reaches

    friend bool operator==(const FileRef&, const FileRef&) = default;
};

struct FixAudit {
    // Every file of the work folder; a file's position in `index.files` is its file number.
    FileIndex index;
    // XML and i3d files with at least one reference that reaches a listed file: file number and
    // its references in text order; by file number.
    std::vector<std::pair<std::size_t, std::vector<FileRef>>> references;
    // Every .lua file that could be read, its text lower-cased.
    std::vector<ScriptText> scripts;
    // filenamePrefix values, lower-cased, without a leading folder variable or "/", "_" added.
    std::vector<std::string> name_prefixes;
    std::filesystem::path work_dir;
    GameEnv env;
    // File number -> the other files whose references reach it, ascending, each once.
    std::unordered_map<std::size_t, std::vector<std::size_t>> referrers;
    // Lower-cased file names of the references that reach no file (in the map or the game).
    std::unordered_set<std::string> unresolved_names;
    // The file audit's unused files: map path -> its hint.
    std::unordered_map<std::string, std::optional<std::string>> unused;
    // Per file number: its last-write time when it was listed (see file_write_time_in).
    std::vector<std::optional<std::int64_t>> write_times;
};

// Audits the work folder (the map's folder or a zipped map's working copy). Fails with the file
// audit's error ("No modDesc.xml in the map folder.") or the listing's.
Result<FixAudit> audit_for_fixes(const std::filesystem::path& work_dir, const GameEnv& env);

// The file number of the map path, letter case ignored (Unicode lower case).
std::optional<std::size_t> find_audit_file(const FixAudit& audit, std::string_view path);

// The references the file holds; empty when none.
std::span<const FileRef> references_held_by(const FixAudit& audit, std::size_t file);
// The files whose references reach the file; empty when none.
std::span<const std::size_t> referrers_of(const FixAudit& audit, std::size_t file);

// Why the file counts as in use although nothing references it: its name (or a name the game
// takes for it) in a script, or an XML file named by a filenamePrefix; none otherwise.
std::optional<std::string> file_use_reason(const FixAudit& audit, std::size_t file);

// Why the file must not be merged into an identical one; none when it may be.
std::optional<std::string> duplicate_keep_reason(const FixAudit& audit, std::size_t file);

// The listed path of the descriptor at the top of the map ("modDesc.xml", ASCII case ignored).
std::optional<std::string> find_root_moddesc(std::span<const ListedFile> files);

// The files earlier steps of a plan take, by file number; a run leaves it empty.
using ClaimedFiles = std::unordered_set<std::size_t>;

// Adds the files of the step's file plan to the claimed files.
void claim_files(ClaimedFiles& claimed_files, const FixPlanStep& step);

// Whether a fix planned before this one already changes the file at that map path.
using ClaimedPathTest = std::function<bool(std::string_view)>;

// Whether the map path is a listed file that an earlier step already takes.
bool is_claimed_path(const FixAudit& audit, const ClaimedFiles& claimed_files, std::string_view path);

// The candidate when a file whose references reach it is in neither set (the first such file
// decides nothing but that one exists); none otherwise.
std::optional<std::size_t> first_remaining_user(
    const std::unordered_map<std::size_t, std::vector<std::size_t>>& referrers,
    const std::unordered_set<std::size_t>& leaving, const std::unordered_set<std::size_t>& kept_out,
    std::size_t candidate);

// Whether an unused file may go: no use reason, and not the descriptor at the map's top.
bool removable_unused_file(const FixAudit& audit, std::size_t file);

// Whether the file's map path, lower-cased, is the lower-cased folder or lies below it.
bool path_at_or_under(const FixAudit& audit, std::string_view lower_folder, std::size_t file);

}  // namespace vrn
