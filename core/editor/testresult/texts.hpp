#pragma once
// The issue table of the TestRunner tab: for every issue code the TestRunner reports, its
// severity, title, explanation and the fix that cures it, and the filing of each issue into the
// result's groups (one group per test and issue code, at most kTestGroupItemLimit items each).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/editor/testresult/model.hpp"

namespace vrn {

// The code of a light outside its component, written lower-case and compared without case: the
// issue table and the facts the stray-lights fix reads take it under this one name.
inline constexpr std::string_view kStrayLightCode = "outsidecomponentlight";

struct IssueKind {
    std::string_view code;
    bool any_case;  // compared after ASCII lower-casing; the code is written lower-case
    std::string_view severity;
    std::string_view fix;  // empty when no fix cures it
    std::string_view title;
    std::string_view help;
};

// Every issue code the table knows, sorted by code.
std::span<const IssueKind> issue_kinds();
// The row that takes the code, if any.
const IssueKind* find_issue_kind(std::string_view code);

// Files one issue of a test under its group, making the group when it is the first of its test
// and code. "filenotfound" is filed under the code that says what is really missing.
void issue_text(std::vector<TestGroup>& groups, std::string_view group_name, std::string_view code, std::string file,
                std::string text);

// The key written as lower-case words: dependencyNotFound gives "dependency not found", XMLFile
// "xml file", store_item "store item".
std::string key_label(std::string_view key);

}  // namespace vrn
