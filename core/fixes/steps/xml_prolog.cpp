/*
 * Finds XML and i3d files with white space in front of their "<?xml" and cuts it out. Plan and run
 * share one test, misplaced_prolog, but each lists the folder and reads the files itself, so the
 * run goes by what it finds then and not by the plan's items. The scan also collects parse errors,
 * which the plan step leaves in the shared FixPlanning for the self-closing elements fix. An
 * unreadable file is passed over in the scan but ends the run.
 */
#include "core/fixes/steps/xml_prolog.hpp"

#include <charconv>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/readonce.hpp"
#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fileindex.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_xml_or_i3d(std::string_view path) {
    const auto extension = path_extension_lower(path);
    return extension && (*extension == "xml" || *extension == "i3d");
}

// XML's four white space characters and the form feed. A file with any other character before the
// declaration is not matched.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Where the bytes from "<?xml" begin when white space stands before it (after a byte-order mark).
std::optional<std::size_t> misplaced_prolog(std::string_view bytes) {
    const std::size_t first = bytes.starts_with(kBom) ? kBom.size() : 0;
    // With a byte-order mark and two line feeds in front, first is 3 and at stops at 5, so 5 is
    // returned: the offset counts the mark.
    std::size_t at = first;
    while (at < bytes.size() && ascii_space(bytes[at])) ++at;
    // No white space, or white space followed by something other than a declaration, is not this
    // fix's case. In a file of white space only, substr gives an empty view at the end, which also
    // differs.
    if (at == first || bytes.substr(at, 5) != "<?xml") return std::nullopt;
    return at;
}

std::uint64_t number_after(std::string_view text, std::string_view label) {
    // The last occurrence counts, since a path or a quoted name earlier in the message may hold
    // the same words.
    const std::size_t at = text.rfind(label);
    if (at == std::string_view::npos) return 0;
    std::uint64_t value = 0;
    const char* begin = text.data() + at + label.size();
    // from_chars leaves value untouched when there is no digit or the number overflows, so both
    // give 0, just as a missing label does.
    std::from_chars(begin, text.data() + text.size(), value);
    return value;
}

// The reader's message "{path}: {what} at line {}, column {}" taken apart.
XmlProblem problem_of(std::string_view path, std::string_view error) {
    std::string_view what = error;
    if (what.starts_with(path) && what.substr(path.size()).starts_with(": ")) what.remove_prefix(path.size() + 2);
    const std::size_t at_line = what.rfind(" at line ");
    const std::uint64_t line = number_after(what, " at line ");
    const std::uint64_t column = number_after(what, ", column ");
    if (at_line != std::string_view::npos) what = what.substr(0, at_line);
    return {std::string(path), line, column, std::string(what)};
}

}  // namespace

Result<XmlPrologScan> fix_xml_prolog(const fs::path& map_dir) {
    auto listing = list_files(map_dir);
    if (!listing) return fail(std::move(listing.error()));
    XmlPrologScan scan{fix_plan_step(kFixXmlProlog), {}};
    for (const ListedFile& file : listing->files) {
        if (!is_xml_or_i3d(file.path)) continue;
        const fs::path path = map_dir / utf8_path(file.path);
        // The text as read for editing keeps the white space in front; only its BOM is gone.
        const auto as_read = read_text_doc_once(path);
        if (!as_read) continue;
        // The two tests are independent: one file can be listed as an item and as a problem.
        if (misplaced_prolog((*as_read)->text))
            scan.step.items.push_back({file.path, "white space before <?xml removed"});
        if (auto parsed = read_xml_once(path, file.path); !parsed)
            scan.problems.push_back(problem_of(file.path, parsed.error().text));
    }
    return scan;
}

Result<FixDone> apply_xml_prolog(const fs::path& map_dir, Backup& backup) {
    auto listing = list_files(map_dir);
    if (!listing) return fail(std::move(listing.error()));
    std::uint64_t done = 0;
    for (const ListedFile& file : listing->files) {
        if (!is_xml_or_i3d(file.path)) continue;
        const fs::path path = map_dir / utf8_path(file.path);
        auto bytes = read_file(path, ReadKind::Text);
        // Files corrected before this one are already written at this point; the backup holds
        // their records.
        if (!bytes) return fail(std::move(bytes.error()));
        const auto from = misplaced_prolog(*bytes);
        // Files that need nothing are neither recorded nor written, so a second run counts 0.
        if (!from) continue;
        const std::string_view bom = bytes->starts_with(kBom) ? kBom : std::string_view{};
        // Everything before from is dropped, the mark included, so the mark has to be put back in
        // front.
        const std::string fixed = std::string(bom) + bytes->substr(*from);
        if (Status written = apply_planned_write(backup, {path, fixed}); !written)
            return fail(std::move(written.error()));
        ++done;
    }
    return FixDone{done, 0, fmt::format("{} corrected", plural_count(done, "file"))};
}

FolderPlanned plan_step_xml_prolog(FixPlanning& planning) {
    auto prolog = fix_xml_prolog(planning.work_dir);
    if (!prolog) return fail(std::move(prolog.error()));
    // plan_step_xml_selfclose takes its candidates from this list, so this step has to be planned
    // before it.
    planning.xml_errors = std::move(prolog->problems);
    return folder_step_planned(std::move(prolog->step));
}

Result<FixDone> run_step_xml_prolog(const FixRunInputs& in) { return apply_xml_prolog(in.work_dir, in.backup); }

}  // namespace vrn
