#pragma once
// TestRunner result files for the result reader's tests: a result around test entries, entries of
// both kinds, a sample with a section of every kind the reader knows, damaged texts the repair must
// mend, and a run of the issue list reader over one entry's sections.
//
//   std::string xml = test_result_xml("C:/mods/MyMap", "FAIL", test_group_entry("Store", "False", "<unusedFiles/>"));
//   IssueListRun run = run_issue_list("<myCheck file=\"data/a.i3d\"/>");

#include <string>
#include <string_view>
#include <vector>

#include "core/editor/testresult/model.hpp"

namespace vrn::test {

// <testRunResult> with its <testdatapath> (left out when the path is empty) and a <results>
// element whose one grouping element <tests> holds the entries.
std::string test_result_xml(std::string_view test_data_path, std::string_view outcome, std::string_view entries);
// A <datacollectorinfo> entry; an empty name or successful leaves that attribute out.
std::string collector_entry(std::string_view name, std::string_view successful, std::string_view body);
// A <testGroup> entry; an empty name or passed leaves that attribute out.
std::string test_group_entry(std::string_view name, std::string_view passed, std::string_view body);

// A well-formed result of the map "MyMap" tested in C:\mods\MyMap with one section of each kind
// the reader has a layout for, and generic sections, spread over three entries.
std::string sample_test_result();

// A large result of "MyMap" in C:/mods/MyMap listing `issues` issues, a fifth of each kind, each
// about a file of its own: unused files, textures too large, textures in a wrong format (the same
// files again, as the TestRunner lists them), missing textures of an i3d and a generic issue.
std::string many_issue_result(int issues);

struct DamagedResult {
    std::string what;
    std::string text;
};
// Results that are not well-formed but that the repair mends; each holds one test entry named
// "Store" with one "unusedFiles" issue for "maps/a.dds".
std::vector<DamagedResult> damaged_test_results();

struct IssueListRun {
    std::vector<TestGroup> findings;
    IssueFacts facts;
};
// parse_issue_list over an entry <testGroup name="T"> holding the sections; the sections must be
// well-formed.
IssueListRun run_issue_list(std::string_view sections, const TestDataContext& context = {});

}  // namespace vrn::test
