#pragma once
// What every fix step hands back: the step as a plan shows it (what changes, what is left alone and
// why), the fate of each map file it takes, the outcome line of a run, the XML files that do not
// parse, and the words every fix uses: its title and explanation (counted nouns come from
// core/base/plural.hpp).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/plural.hpp"

namespace vrn {

// One line of a plan step: a map-relative path ("/" separators) or a label such as "modDesc.xml"
// or "game folder", and what happens to it.
struct FixNote {
    std::string path;
    std::string note;
};

// What a fix does to one map file. `path` is the new map path (Moved), the map path of the file it
// is merged into (Merged) or the game's file below its "data" folder (Game); empty for Removed.
struct FileFate {
    enum class Kind { Moved, Merged, Game, Removed };
    Kind kind = Kind::Removed;
    std::string path;

    friend bool operator==(const FileFate&, const FileFate&) = default;
};

// File index (position in the fix audit's file list) to what happens to that file.
using FilePlan = std::unordered_map<std::size_t, FileFate>;

// One offered fix in a plan. The file plan is not shown; the runner carries it out.
struct FixPlanStep {
    std::string id;
    std::string title;
    std::string detail;
    std::vector<FixNote> items;
    std::vector<FixNote> skipped;
    std::uint64_t bytes = 0;
    FilePlan fix_plan_step_files;
};

// What a run step did: how many things, the bytes saved, and one summary line, and how many it
// had to leave undone. Zero of both means there was nothing to do.
struct FixDone {
    std::uint64_t done = 0;
    std::uint64_t bytes = 0;
    std::string summary;
    std::uint64_t not_done = 0;
};

// One fix of a run that changed something, or that failed at some of what it had to do.
struct FixOutcome {
    std::string id;
    std::string title;
    std::uint64_t done = 0;
    std::uint64_t bytes = 0;
    std::string summary;
    std::uint64_t not_done = 0;
};

// An XML or i3d file of the map that does not parse.
struct XmlProblem {
    std::string path;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    std::string message;
};

struct FixText {
    std::string_view title;
    std::string_view detail;
};

// The title and explanation of a fix id (compared byte for byte); two empty texts for an unknown id.
FixText fix_text(std::string_view id);

// The fix ids in the order a run walks them.
std::vector<std::string_view> fix_ids_in_order();

// A plan step of the fix id with its title and explanation filled in.
FixPlanStep fix_plan_step(std::string_view id);
// The same with its items and skipped notes.
FixPlanStep fix_plan_step(std::string_view id, std::vector<FixNote> items, std::vector<FixNote> skipped = {});

}  // namespace vrn
