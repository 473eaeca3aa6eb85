// Finding and rewriting references to the game's files written in a form that works on one PC.

#include "core/fixes/steps/game_paths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

#include "core/base/unicode.hpp"
#include "core/checks/casepaths.hpp"
#include "core/editor/testtext.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/map/refscan.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// 64 MiB, or 67,108,864 bytes. A file of exactly this size is still scanned, one byte more and
// is_scanned passes it over.
constexpr std::uint64_t kLargestScannedFile = 64ull * 1024 * 1024;

// Rewrite keeps its reason as a view, so a reason has to be text that lives as long as the
// program, as these literals do.
constexpr std::string_view kWrongCase = "upper/lower case as the game's file";
constexpr std::string_view kOtherInstall = "path from the game folder into another game install";
constexpr std::string_view kAbsolute = "absolute path into a game install";
constexpr std::string_view kLeavesMap = "path that leaves the map into a game install";
constexpr std::string_view kMissingCopy = "copy of a game file the map does not have";

struct Rewrite {
    std::string value;
    std::string_view reason;
};

// Half-open: start belongs to the range, end is the first offset after it.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
};

// Finds the XML comments by plain text search, before anything is parsed. The ranges come out
// ascending and do not overlap.
std::vector<Range> comment_ranges(std::string_view text) {
    std::vector<Range> ranges;
    for (std::size_t from = 0;;) {
        const std::size_t open = text.find("<!--", from);
        if (open == std::string_view::npos) return ranges;
        const std::size_t close = text.find("-->", open);
        // A comment that is never closed covers the rest of the text. The next search then starts
        // at the end, finds nothing and ends the loop.
        const std::size_t end = close == std::string_view::npos ? text.size() : close + 3;
        ranges.push_back({open, end});
        from = end;
    }
}

bool in_comment(const std::vector<Range>& comments, std::size_t offset) {
    return std::any_of(comments.begin(), comments.end(),
                       [&](const Range& r) { return r.start <= offset && offset < r.end; });
}

// Starts of "$data/" and of "farming simulator" / "farmingsimulator" in any ASCII letter case.
std::vector<std::size_t> candidate_offsets(std::string_view text) {
    // The offsets only choose which lines are worth scanning; the references themselves come from
    // scan_file_references.
    std::vector<std::size_t> found;
    for (std::size_t at = text.find(kGameFilePrefix); at != std::string_view::npos;
         at = text.find(kGameFilePrefix, at + 1))
        found.push_back(at);
    // Offsets found in the lower-cased copy are used on the original text, so the lowering must
    // keep every byte in its place.
    const std::string lower = ascii_lower(text);
    for (std::size_t at = lower.find("farming"); at != std::string::npos; at = lower.find("farming", at + 1)) {
        // Steps over the 7 letters of "farming" and at most one space. At the end of the text next
        // equals the size, which compare still accepts; one further and it would throw.
        std::size_t next = at + 7;
        if (next < lower.size() && lower[next] == ' ') ++next;
        if (lower.compare(next, 9, "simulator") == 0) found.push_back(at);
    }
    // The two searches append one after the other, but references_on_candidate_lines needs
    // ascending offsets to tell which line it has already scanned.
    std::sort(found.begin(), found.end());
    return found;
}

struct FoundRef {
    std::string value;
    std::size_t offset = 0;  // in the whole text
    bool is_prefix = false;
};

// Scans each line that holds a candidate outside comments once, and returns all references of that
// line, not just the one at the candidate.
std::vector<FoundRef> references_on_candidate_lines(std::string_view text, const std::vector<Range>& comments) {
    std::vector<FoundRef> refs;
    std::size_t scanned_to = 0;
    bool any = false;
    for (const std::size_t at : candidate_offsets(text)) {
        // Two candidates on one line would otherwise give its references twice, and so two edits
        // of the same span.
        if ((any && at < scanned_to) || in_comment(comments, at)) continue;
        // At offset 0 there is nothing before the candidate, and at - 1 would wrap around.
        const std::size_t nl = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
        const std::size_t start = nl == std::string_view::npos ? 0 : nl + 1;
        // On a last line without a newline find gives npos, which min turns into the text size.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        // The scanner's offsets count from the line's start, so start is added. Comments are
        // checked again because a line can hold both a live reference and a commented one.
        for (RefCandidate& ref : scan_file_references(text.substr(start, end - start), false))
            if (!in_comment(comments, start + ref.offset))
                refs.push_back({std::move(ref.value), start + ref.offset, ref.is_prefix});
        scanned_to = end;
        any = true;
    }
    return refs;
}

// Made anew for each file and owns nothing: the index, the resolver and the path must outlive it.
struct FileContext {
    const FileIndex& index;
    CaseResolver& game;
    std::string_view rel;  // the referencing file's map path
};

// Takes a path relative to the game's "data" folder and answers with the spelling found on disk,
// or with none when the game lacks the file, so that no reference is pointed at a missing file.
std::optional<Rewrite> in_game(FileContext& ctx, std::string_view data_rel, std::string_view reason) {
    const auto found = resolve_path_ignoring_case(ctx.game, data_rel);
    if (!found) return std::nullopt;
    return Rewrite{std::string(kGameFilePrefix) + *found, reason};
}

// Expects forward slashes, which judge_reference has put in. "C:/x" and "/x" are absolute, "C:x"
// is not.
bool is_absolute_value(std::string_view value) {
    if (value.starts_with('/')) return true;
    return value.size() >= 3 && value[1] == ':' && value[2] == '/' &&
           ((value[0] >= 'A' && value[0] <= 'Z') || (value[0] >= 'a' && value[0] <= 'z'));
}

bool map_has(const FileIndex& index, const std::optional<std::string>& path) {
    return path && find_listed_file(index, *path).has_value();
}

// Judges a value that does not begin with "$data/". The order matters: "$" values and URLs are
// settled first, then absolute paths, and only what remains is looked up in the map.
std::optional<Rewrite> judge_plain(FileContext& ctx, const std::string& value) {
    if (value.starts_with('$')) {
        // Of the values with a "$", only those that climb out with "$../" are considered; any
        // other is left as it is.
        if (value.size() < 4 || value.compare(1, 3, "../") != 0) return std::nullopt;
        const auto data_rel = game_data_relative_path(std::string_view(value).substr(1));
        return data_rel ? in_game(ctx, *data_rel, kOtherInstall) : std::nullopt;
    }
    if (value.find("://") != std::string::npos) return std::nullopt;
    const auto data_rel = game_data_relative_path(value);
    if (!data_rel) return std::nullopt;
    if (is_absolute_value(value)) return in_game(ctx, *data_rel, kAbsolute);
    const std::size_t slash = ctx.rel.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view() : ctx.rel.substr(0, slash));
    // A relative path may be meant from the referencing file's folder or from the map's top. From
    // "maps/a.xml", "data/x.dds" is tried as "maps/data/x.dds" and as "data/x.dds"; if the map
    // lists either, the reference works and stays.
    const auto beside = collapse_dot_segments(folder + "/" + value);
    const auto from_top = collapse_dot_segments(value);
    if (map_has(ctx.index, beside) || map_has(ctx.index, from_top)) return std::nullopt;
    // No collapsed path beside the file means that the value climbs out of the map; otherwise it
    // stays inside and names a file the map lacks.
    return in_game(ctx, *data_rel, beside ? kMissingCopy : kLeavesMap);
}

std::optional<Rewrite> judge_reference(FileContext& ctx, const FoundRef& ref) {
    // A value with '&' may hold an XML entity, so its raw text need not be the file's name.
    if (ref.is_prefix || ref.value.find('&') != std::string::npos) return std::nullopt;
    if (ref.value.starts_with(kGameFilePrefix)) {
        const std::string_view rest = std::string_view(ref.value).substr(kGameFilePrefix.size());
        if (rest.find('\\') != std::string_view::npos) return std::nullopt;
        const auto found = resolve_path_ignoring_case(ctx.game, rest);
        // A path already spelled as on disk needs no edit. "$data/Shaders/a.xml" becomes
        // "$data/shaders/a.xml" when the folder is named "shaders".
        if (!found || *found == rest) return std::nullopt;
        return Rewrite{std::string(kGameFilePrefix) + *found, kWrongCase};
    }
    // Only the copy is converted. ref.value stays as written, because rewrites_of_file compares it
    // with the text and takes the edit's length from it.
    std::string converted = ref.value;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return judge_plain(ctx, converted);
}

using Triple = std::tuple<std::string, std::string, std::string>;

// The map's order sorts the items by old value, new value and reason. A rewrite met three times
// gives one item ending in ", 3 references"; a single one gets no count.
std::vector<FixNote> rewrite_items(std::string_view rel, const std::map<Triple, std::size_t>& counted) {
    std::vector<FixNote> items;
    for (const auto& [triple, count] : counted) {
        const auto& [old_value, new_value, reason] = triple;
        const std::string times = count == 1 ? std::string() : fmt::format(", {} references", count);
        items.push_back({std::string(rel), fmt::format("{} → {} ({}{})", old_value, new_value, reason, times)});
    }
    return items;
}

std::optional<PathRewrites> rewrites_of_file(FileContext& ctx, std::string_view text) {
    PathRewrites rewrites;
    std::map<Triple, std::size_t> counted;
    for (const FoundRef& ref : references_on_candidate_lines(text, comment_ranges(text))) {
        const auto rewrite = judge_reference(ctx, ref);
        // The edit replaces value.size() bytes at the offset, so the text there must be exactly
        // the value.
        if (!rewrite || text.substr(ref.offset, ref.value.size()) != ref.value) continue;
        rewrites.edits.push_back({ref.offset, ref.offset + ref.value.size(), escape_attr(rewrite->value)});
        ++counted[{ref.value, rewrite->value, std::string(rewrite->reason)}];
    }
    // Parsing comes last, so files without edits are spared it. A file that does not parse gets no
    // rewrites at all.
    if (rewrites.edits.empty() || !parse_xml(text, ctx.rel)) return std::nullopt;
    rewrites.items = rewrite_items(ctx.rel, counted);
    return rewrites;
}

bool is_scanned(const ListedFile& file) {
    const auto ext = path_extension_lower(file.path);
    return ext && (*ext == "xml" || *ext == "i3d") && file.size <= kLargestScannedFile;
}

}  // namespace

std::map<std::string, PathRewrites> fix_game_paths(const fs::path& map_dir, const std::optional<fs::path>& game_dir) {
    std::map<std::string, PathRewrites> result;
    if (!game_dir || !path_is_folder(*game_dir / "data")) return result;
    const auto index = list_files(map_dir);
    if (!index) return result;
    // One resolver, rooted at "data", serves all files of the run.
    CaseResolver game(*game_dir / "data");
    for (const ListedFile& file : index->files) {
        if (!is_scanned(file)) continue;
        const auto read = read_text_doc(map_dir / utf8_path(file.path));
        if (!read) continue;
        FileContext ctx{*index, game, file.path};
        if (auto rewrites = rewrites_of_file(ctx, read->text)) result.emplace(file.path, std::move(*rewrites));
    }
    return result;
}

FixPlanStep plan_game_paths(const fs::path& map_dir, const std::optional<fs::path>& game_dir) {
    FixPlanStep step = fix_plan_step(kFixGamePaths);
    if (!game_dir) {
        step.skipped.push_back({"game folder", "set the game folder in Settings so the app can find the game's files"});
        return step;
    }
    // A game folder without "data" leaves the step empty, with no skipped entry.
    for (auto& [rel, rewrites] : fix_game_paths(map_dir, game_dir))
        step.items.insert(step.items.end(), rewrites.items.begin(), rewrites.items.end());
    return step;
}

// The edits' offsets come from the read inside fix_game_paths and are applied to a second read, so
// the file must not change in between. An error ends the run at once, with the files before it
// already written.
Result<std::uint64_t> apply_game_paths(const fs::path& map_dir, const std::optional<fs::path>& game_dir,
                                       Backup& backup) {
    std::uint64_t count = 0;
    for (auto& [rel, rewrites] : fix_game_paths(map_dir, game_dir)) {
        const fs::path path = map_dir / utf8_path(rel);
        auto read = read_text_doc(path);
        if (!read) return fail(std::move(read.error()));
        // Counted before the edits are moved away on the next line.
        count += rewrites.edits.size();
        const std::string text = apply_text_edits(read->text, std::move(rewrites.edits));
        if (Status written = write_edited_xml(backup, path, rel, *read, text); !written)
            return fail(std::move(written.error()));
    }
    return count;
}

namespace {

std::vector<FixNote> game_path_items(const fs::path& work_dir, const std::optional<fs::path>& game_dir) {
    std::vector<FixNote> items;
    for (auto& [rel, rewrites] : fix_game_paths(work_dir, game_dir))
        for (auto& item : rewrites.items) items.push_back(std::move(item));
    return items;
}

}  // namespace

FolderPlanned plan_step_game_paths(FixPlanning& planning) {
    std::vector<FixNote> no_game;
    // Without a game folder game_path_items comes back empty, so this note is all the step shows.
    if (!planning.env.game_dir)
        no_game.push_back({"game folder", "set the game folder in Settings so the app can find the game's files"});
    return folder_step_planned(
        fix_plan_step(kFixGamePaths, game_path_items(planning.work_dir, planning.env.game_dir), std::move(no_game)));
}

// The count is of references, so it can exceed the number of items planned, which are distinct
// rewrites.
Result<FixDone> run_step_game_paths(const FixRunInputs& in) {
    return counted_direct(apply_game_paths(in.work_dir, in.env.game_dir, in.backup), "path", "{} rewritten");
}

}  // namespace vrn
