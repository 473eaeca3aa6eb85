#pragma once
// A plan step's notes as one line each, to compare with a table in the fixes' tests.

#include <string>
#include <vector>

#include "core/fixes/fixplan.hpp"

namespace vrn::test {

// "path | note" of each note.
std::vector<std::string> path_bar_notes(const std::vector<FixNote>& notes);
// "path: note" of each note.
std::vector<std::string> path_colon_notes(const std::vector<FixNote>& notes);
// The notes' texts alone.
std::vector<std::string> note_texts(const std::vector<FixNote>& notes);

}  // namespace vrn::test
