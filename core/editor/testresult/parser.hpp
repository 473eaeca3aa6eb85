#pragma once
// The issue list of one TestRunner test entry: every section (child element) read into items,
// filed under the test and issue code, and into the facts the fixes use. Sections with a layout of
// their own go to their handlers; the rest are read the same way, the section's name being the
// issue code.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/editor/testresult/model.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

void parse_issue_list(XmlNode entry, std::string_view test_name, const TestDataContext& context,
                      std::vector<TestGroup>& findings, IssueFacts& facts);

// An i3d named in an "invalidFileReferences" entry, with the other values found beside it.
struct I3dReferenceEntry {
    std::string i3d;
    std::vector<std::string> values;
};
std::optional<I3dReferenceEntry> i3d_reference_entry(XmlNode element, const TestDataContext& context);

// Records the element a "missingExpectedElement" issue names as missing from its file.
void record_missing_element(std::string_view code, std::string_view file, std::string_view text, IssueFacts& facts);

// The issue code of a section read the common way.
std::string_view generic_issue_code(std::string_view section_name);

}  // namespace vrn
