#pragma once
// Repair of a common hand-editing fault: an element written self-closing although an end tag
// further down was meant to close it, which leaves the file unreadable (mismatched tag).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vrn {

struct ReopenedElement {
    std::string name;  // as written after its '<', prefix included
    std::size_t line;  // 1-based line of the removed '/' in the input
};

struct ReopenResult {
    std::string text;                       // the input with one '/' removed per reopened element, nothing else changed
    std::vector<ReopenedElement> reopened;  // in text order
};

// Removes the '/' of each self-closed start tag that a later unmatched end tag of the same
// name was meant to close. Gives nothing when the text can already be read, when the fault
// is of another kind, or when the repaired text still cannot be read ("read" meaning parse_xml
// accepts it with its leading white space left out).
std::optional<ReopenResult> reopen_selfclosing(std::string_view text);

}  // namespace vrn
