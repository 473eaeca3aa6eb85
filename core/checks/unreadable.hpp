#pragma once
// The one finding of a check that cannot read or parse a file it is to check: it names the file and
// the reader's words, so that nothing in the file passes in silence.

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/checks/finding.hpp"

namespace vrn {

// An error of the area about `shown` (the map-relative path), with the reader's message.
MapCheckFinding unreadable_file_finding(std::string_view area, const std::string& shown, const CoreError& error);

// The finding's text alone, for checks that add findings their own way.
std::string unreadable_file_text(std::string_view shown, const CoreError& error);

// Whether the finding is one of these: several checks read the same file, and it is named once.
bool names_unreadable_file(const MapCheckFinding& finding);

}  // namespace vrn
