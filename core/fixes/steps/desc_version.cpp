/*
 * Compares the descVersion of the root modDesc.xml with a target version and rewrites that one
 * attribute when needed. fix_desc_version does the detection and hands back the text with the
 * position and version to set. plan_desc_version turns that into a plan entry, while
 * apply_desc_version detects again and writes. Both treat an empty result as nothing to do and
 * pass errors on.
 */
#include "core/fixes/steps/desc_version.hpp"

#include "core/fixes/fixaudit.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/fileindex.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// from_run records where the version came from, since needs_change is stricter with a version
// taken from a run.
struct TargetVersion {
    std::string text;
    bool from_run = false;
};

TargetVersion target_version(const TestResult& result) {
    const auto& accepted = result.facts.desc_version_max;
    // An empty version in the facts is treated like a missing one and falls back to the built-in
    // version.
    if (accepted && !accepted->empty()) return {*accepted, true};
    return {std::string(kBuiltInDescVersion), false};
}

// Decimal digits after at most one "+", no sign, fitting 32 bits unsigned.
std::optional<std::uint32_t> whole_number(std::string_view text) {
    const auto value = read_plain_unsigned(text, UINT32_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

// A version from a run replaces any other value, even a higher one, and is added where the
// attribute is missing. The built-in version only raises an older whole number: "92" changes,
// while "120", "abc" and a missing attribute stay as they are.
bool needs_change(std::optional<std::string_view> current, const TargetVersion& target) {
    if (!current) return target.from_run;
    const std::string_view value = trim_white_space(*current);
    if (value == target.text) return false;
    if (target.from_run) return true;
    const auto number = whole_number(value);
    // The bound is the number in kBuiltInDescVersion, so the two have to change together.
    return number && *number < 116;
}

}  // namespace

Result<std::optional<DescVersionChange>> fix_desc_version(const fs::path& map_dir, const TestResult& result) {
    const TargetVersion target = target_version(result);
    auto listing = list_files(map_dir);
    if (!listing) return fail(std::move(listing.error()));
    const auto found = find_root_moddesc(listing->files);
    // A folder without a root descriptor is not an error; there is just nothing to fix.
    if (!found) return std::nullopt;
    const fs::path path = map_dir / utf8_path(*found);
    auto doc = read_text_doc_once(path);
    if (!doc) return fail(std::move(doc.error()));
    auto xml = read_xml_for_editing_once(path, "modDesc.xml");
    if (!xml) return fail(std::move(xml.error()));
    const XmlNode root = (*xml)->root();
    if (!needs_change(root.attribute("descVersion"), target)) return std::nullopt;
    // root.start() comes from the parsed copy but is applied to the text in doc, so both reads
    // have to see the same content.
    return DescVersionChange{path, **doc, root.start(), target.text};
}

Result<std::optional<FixPlanStep>> plan_desc_version(const fs::path& map_dir, const TestResult& result) {
    auto change = fix_desc_version(map_dir, result);
    if (!change) return fail(std::move(change.error()));
    if (!*change) return std::nullopt;
    FixPlanStep step = fix_plan_step(kFixDescVersion);
    step.items.push_back({"modDesc.xml", fmt::format("descVersion=\"{}\"", (*change)->version)});
    return step;
}

Result<FixDone> apply_desc_version(const fs::path& map_dir, const TestResult& result, Backup& backup) {
    auto change = fix_desc_version(map_dir, result);
    if (!change) return fail(std::move(change.error()));
    if (!*change) return FixDone{};
    const DescVersionChange& c = **change;
    // The edit is made on the full text at the root tag's position, and the original doc goes
    // along to the write so the backup can be recorded first.
    const std::string text = set_attribute(c.doc.text, c.root_start, "descVersion", c.version);
    if (Status written = write_recorded_text(backup, c.path, c.doc, text); !written)
        return fail(std::move(written.error()));
    return FixDone{1, 0, fmt::format("descVersion set to {}", c.version)};
}

FolderPlanned plan_step_desc_version(FixPlanning& planning) {
    return plan_desc_version(planning.work_dir, planning.result);
}

Result<FixDone> run_step_desc_version(const FixRunInputs& in) {
    return apply_desc_version(in.work_dir, in.result, in.backup);
}

}  // namespace vrn
