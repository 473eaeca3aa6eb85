/*
 * Builds the snapshot that the file fixes plan from and answers questions about it.
 * audit_for_fixes runs the map's own audit for the unused files, lists the folder, then reads the
 * scripts, XML and i3d files to collect references, script texts and name prefixes. A file's
 * position in that listing is its number in all the tables, so the index must not be reordered
 * afterwards. The remaining functions only read the snapshot, apart from claim_files, which fills
 * the set that keeps two steps off the same file. Where use is uncertain, the answers lean towards
 * keeping a file.
 */
#include "core/fixes/fixaudit.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/formats/readonce.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/audit/audit.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/map/refs.hpp"
#include "core/map/refscan.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScriptReason = "its name appears in the script {}";
constexpr std::string_view kTranslationReason = "it is a translation file, found by its name";
constexpr std::string_view kNotMergedKind =
    "only textures, sounds, info layers and XML files that name no other file are merged";
constexpr std::string_view kTerrainLayer = "a terrain layer of an i3d: identical now, but painted separately";
constexpr std::string_view kLoadedByName = "in use, but loaded by its name rather than by a reference";

// Files that may be merged into an identical copy, besides info layers.
constexpr std::array<std::string_view, 11> kMergeableExtensions = {"dds", "png", "tga", "jpg", "jpeg", "ogg",
                                                                   "wav", "mp3", "hdr", "bmp", "xml"};
// Pictures an i3d may paint as terrain layers.
constexpr std::array<std::string_view, 3> kTerrainLayerExtensions = {"png", "gdm", "grle"};

// Brings a prefix into the form of a lower-cased map path, so file_use_reason can compare
// beginnings. "$moddir$l10n/Text" becomes "l10n/text_", which matches l10n/text_en.xml but not
// l10n/texts.xml.
std::string normalised_name_prefix(std::string_view value) {
    std::string text(value);
    std::ranges::replace(text, '\\', '/');
    std::string_view rest = text;
    while (rest.starts_with("$mapdir$")) rest.remove_prefix(8);
    while (rest.starts_with("$moddir$")) rest.remove_prefix(8);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    return to_lower_unicode(rest) + "_";
}

// The lower-cased name a reference that reaches nothing names, unless it is a game file that is
// there; none then.
std::optional<std::string> unresolved_name(const FixAudit& audit, std::string_view value, std::string_view holder) {
    // Without a known game folder a game file cannot be confirmed, so its name is still answered
    // as unresolved.
    const RefLookup lookup = normalize_reference(audit.index, audit.env, value, holder);
    if (lookup.kind == RefLookup::Kind::GameFile && audit.env.game_dir &&
        game_data_file_exists(*audit.env.game_dir, lookup.path) == true)
        return std::nullopt;
    std::string text(value);
    std::ranges::replace(text, '\\', '/');
    // One closing "/" is dropped first, or the last part would be empty: "Textures\Old\" gives
    // "old".
    std::string_view trimmed = text;
    if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    return to_lower_unicode(last_path_part(trimmed));
}

// Sorts each candidate into one of three places: prefixes, references that reach a listed file, or
// names that reach nothing. Must be called in ascending file number, because references_held_by
// searches audit.references by halving.
void add_xml_references(FixAudit& audit, std::size_t file, const std::vector<RefCandidate>& candidates) {
    const std::string& holder = audit.index.files[file].path;
    std::vector<FileRef> refs;
    for (const RefCandidate& candidate : candidates) {
        if (candidate.is_prefix) {
            audit.name_prefixes.push_back(normalised_name_prefix(candidate.value));
            continue;
        }
        if (auto hit = resolve_ref_from_file(audit.index, audit.env.mod_name, candidate.value, holder)) {
            // A file that names itself keeps the reference in its own list but does not count as
            // its own user; otherwise it would look used with nothing else pointing to it.
            if (hit->index != file) audit.referrers[hit->index].push_back(file);
            refs.push_back({candidate.value, std::move(hit->form), candidate.offset, hit->index});
            continue;
        }
        // Only unresolved "$" values get this far; they add no name, while those that reach a
        // listed file were recorded above.
        if (candidate.value.starts_with('$')) continue;
        if (auto name = unresolved_name(audit, candidate.value, holder))
            audit.unresolved_names.insert(std::move(*name));
    }
    if (!refs.empty()) audit.references.emplace_back(file, std::move(refs));
}

// Reads every script, XML and i3d file once; unreadable ones add nothing.
void read_map_files(FixAudit& audit) {
    for (std::size_t file = 0; file < audit.index.files.size(); ++file) {
        const std::string& path = audit.index.files[file].path;
        const auto ext = path_extension_lower(path);
        if (!ext || (*ext != "lua" && *ext != "xml" && *ext != "i3d")) continue;
        const fs::path full = audit.work_dir / utf8_path(path);
        const auto doc = read_text_doc_once(full);
        if (!doc) continue;
        if (*ext == "lua")
            audit.scripts.push_back({path, to_lower_unicode((*doc)->text)});
        else
            add_xml_references(audit, file, *file_references_once(full, text_of(*doc), false));
    }
}

bool is_referenced_by_i3d(const FixAudit& audit, std::size_t file) {
    return std::ranges::any_of(referrers_of(audit, file), [&](std::size_t holder) {
        return path_extension_lower(audit.index.files[holder].path) == "i3d";
    });
}

bool is_mergeable_kind(const FixAudit& audit, std::size_t file) {
    const std::string& path = audit.index.files[file].path;
    // Names such as map.i3d.shapes belong to the i3d they are named after, so they are refused
    // before their extension is looked at.
    if (to_lower_unicode(path).find(".i3d.") != std::string::npos) return false;
    if (iequals_ascii(last_path_part(path), "modDesc.xml")) return false;
    const auto ext = path_extension_lower(path);
    // Relative references in an XML file depend on its folder, so identical text in two folders
    // can mean different files.
    if (ext == "xml" && !references_held_by(audit, file).empty()) return false;
    if (is_info_layer_file(path)) return true;
    return ext && std::ranges::find(kMergeableExtensions, *ext) != kMergeableExtensions.end();
}

}  // namespace

// Fails before any map file is read here if the audit or the listing fails. The index, work folder
// and environment must be set before read_map_files, which uses all three.
Result<FixAudit> audit_for_fixes(const fs::path& work_dir, const GameEnv& env) {
    auto report = audit_map_run(work_dir, env);
    if (!report) return fail(std::move(report.error()));
    auto index = list_files(work_dir);
    if (!index) return fail(std::move(index.error()));
    FixAudit audit;
    audit.index = std::move(*index);
    audit.work_dir = work_dir;
    audit.env = env;
    // Where the audit could not follow a scene, no file is known to be unused.
    if (report->unfollowed.empty())
        for (UnusedFile& unused : report->unused) audit.unused.emplace(std::move(unused.path), std::move(unused.hint));
    // One entry per listed file in the same order, so a file number indexes this list as well.
    audit.write_times.reserve(audit.index.files.size());
    for (const ListedFile& listed : audit.index.files)
        audit.write_times.push_back(file_write_time_in(work_dir, listed.path));
    read_map_files(audit);
    // A holder that names a file twice was added twice. Sorting brings equal numbers together and
    // unique then drops the repeats: 3, 3, 7 becomes 3, 7.
    for (auto& [target, holders] : audit.referrers) {
        std::ranges::sort(holders);
        const auto repeated = std::ranges::unique(holders);
        holders.erase(repeated.begin(), repeated.end());
    }
    return audit;
}

std::optional<std::size_t> find_audit_file(const FixAudit& audit, std::string_view path) {
    const auto found = audit.index.by_lower.find(to_lower_unicode(path));
    if (found == audit.index.by_lower.end()) return std::nullopt;
    return found->second;
}

// The span points into the audit and is valid only while its references stay unchanged.
std::span<const FileRef> references_held_by(const FixAudit& audit, std::size_t file) {
    const auto found =
        std::ranges::lower_bound(audit.references, file, {}, [](const auto& entry) { return entry.first; });
    if (found == audit.references.end() || found->first != file) return {};
    return found->second;
}

std::span<const std::size_t> referrers_of(const FixAudit& audit, std::size_t file) {
    const auto found = audit.referrers.find(file);
    if (found == audit.referrers.end()) return {};
    return found->second;
}

// Scripts are searched for the bare file name, not the path, and as plain text: "tree.i3d" is also
// found within "bigtree.i3d". A chance match therefore keeps a file rather than letting it go. An
// unknown file number gives none.
std::optional<std::string> file_use_reason(const FixAudit& audit, std::size_t file) {
    if (file >= audit.index.files.size()) return std::nullopt;
    const std::string& path = audit.index.files[file].path;
    std::vector<std::string> names = file_variants(to_lower_unicode(last_path_part(path)));
    for (std::string& name : names) name = to_lower_unicode(name);
    for (const ScriptText& script : audit.scripts)
        for (const std::string& name : names)
            if (script.lower_text.find(name) != std::string::npos)
                return fmt::format(fmt::runtime(kScriptReason), script.path);
    const std::string lower = to_lower_unicode(path);
    if (lower.ends_with(".xml") &&
        std::ranges::any_of(audit.name_prefixes, [&](const std::string& prefix) { return lower.starts_with(prefix); }))
        return std::string(kTranslationReason);
    return std::nullopt;
}

// The order of the tests decides which reason is shown; the file's kind comes first and needs no
// look at the scripts.
std::optional<std::string> duplicate_keep_reason(const FixAudit& audit, std::size_t file) {
    if (file >= audit.index.files.size()) return std::nullopt;
    const std::string& path = audit.index.files[file].path;
    if (!is_mergeable_kind(audit, file)) return std::string(kNotMergedKind);
    const auto ext = path_extension_lower(path);
    // Info layers are exempt here, so a png that an i3d references is held back only if it is not
    // one.
    if (ext && std::ranges::find(kTerrainLayerExtensions, *ext) != kTerrainLayerExtensions.end() &&
        !is_info_layer_file(path) && is_referenced_by_i3d(audit, file))
        return std::string(kTerrainLayer);
    if (auto reason = file_use_reason(audit, file)) return reason;
    // No reference reaches the file, yet the audit does not call it unused, so something must load
    // it by name. When a scene could not be followed the unused list is empty, and every
    // unreferenced file that gets this far is kept.
    if (referrers_of(audit, file).empty() && !audit.unused.contains(path)) return std::string(kLoadedByName);
    return std::nullopt;
}

// Compares the whole path, so a modDesc.xml in a subfolder does not match. The answer keeps the
// listed spelling.
std::optional<std::string> find_root_moddesc(std::span<const ListedFile> files) {
    for (const ListedFile& listed : files)
        if (iequals_ascii(listed.path, "modDesc.xml")) return listed.path;
    return std::nullopt;
}

// Claims each file of the plan whatever its fate, even one the step may leave as it is.
void claim_files(ClaimedFiles& claimed_files, const FixPlanStep& step) {
    for (const auto& [file, fate] : step.fix_plan_step_files) claimed_files.insert(file);
}

bool is_claimed_path(const FixAudit& audit, const ClaimedFiles& claimed_files, std::string_view path) {
    const auto file = find_audit_file(audit, path);
    return file && claimed_files.contains(*file);
}

// Answers the candidate, not the user that was found. If files 2 and 9 reference file 5 and only 2
// is leaving, 9 remains and the answer is 5; with 2 leaving and 9 kept out it is none.
std::optional<std::size_t> first_remaining_user(
    const std::unordered_map<std::size_t, std::vector<std::size_t>>& referrers,
    const std::unordered_set<std::size_t>& leaving, const std::unordered_set<std::size_t>& kept_out,
    std::size_t candidate) {
    const auto found = referrers.find(candidate);
    if (found == referrers.end()) return std::nullopt;
    const bool used = std::ranges::any_of(
        found->second, [&](std::size_t holder) { return !leaving.contains(holder) && !kept_out.contains(holder); });
    if (!used) return std::nullopt;
    return candidate;
}

// Does not look at audit.unused, so callers must pass a file already known to be unused. An
// unknown file number is not removable.
bool removable_unused_file(const FixAudit& audit, std::size_t file) {
    if (file >= audit.index.files.size() || file_use_reason(audit, file)) return false;
    return !iequals_ascii(audit.index.files[file].path, "moddesc.xml");
}

// The folder must come lower-cased and without a closing "/". The check of the next character
// separates neighbours: "maps/tex" holds maps/tex/a.dds but not maps/textures/a.dds, where a "t"
// follows. An empty folder matches nothing.
bool path_at_or_under(const FixAudit& audit, std::string_view lower_folder, std::size_t file) {
    if (file >= audit.index.files.size()) return false;
    const std::string lower = to_lower_unicode(audit.index.files[file].path);
    return lower == lower_folder ||
           (lower.starts_with(lower_folder) && lower.size() > lower_folder.size() && lower[lower_folder.size()] == '/');
}

}  // namespace vrn
