#pragma once
// The XML prolog fix: XML and i3d files with white space before their "<?xml" declaration, which
// the game refuses. Its scan also reports every XML and i3d file of the map that does not parse,
// for the plan's list of XML errors and for the self-closing elements fix.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/base/error.hpp"
#include "core/fixes/fixplan.hpp"
#include "core/fixes/fixtable.hpp"
#include "core/map/fixids.hpp"
#include "core/store/backup.hpp"

namespace vrn {

struct XmlPrologScan {
    FixPlanStep step;                  // id xml_prolog: one item per file with white space before "<?xml"
    std::vector<XmlProblem> problems;  // files that do not parse, in listing order
};

// Fails only when the folder cannot be listed.
Result<XmlPrologScan> fix_xml_prolog(const std::filesystem::path& map_dir);

// Removes the white space before "<?xml" (a byte-order mark stays), each file recorded first.
Result<FixDone> apply_xml_prolog(const std::filesystem::path& map_dir, Backup& backup);

// The row of each fix of this file in the fix table, with its id and the plan and run it names.
Result<std::optional<FixPlanStep>> plan_step_xml_prolog(FixPlanning& planning);
Result<FixDone> run_step_xml_prolog(const FixRunInputs& in);
inline constexpr FixTableRow kXmlPrologRow{
    kFixXmlProlog,
    FixPhase::Direct,
    0,
    true,
    "Remove what stands before <?xml",
    "An XML file must start with its <?xml ... ?> line. Empty lines and spaces before it are removed; nothing else in the file changes.",
    plan_step_xml_prolog,
    run_step_xml_prolog};

}  // namespace vrn
