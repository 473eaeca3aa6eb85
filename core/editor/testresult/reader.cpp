#include "core/editor/testresult/reader.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "core/base/unicode.hpp"
#include "core/editor/testresult/describe.hpp"
#include "core/editor/testresult/parser.hpp"
#include "core/editor/testresult/repair.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

namespace {

constexpr std::string_view kDocumentName = "TestRunner result";
constexpr std::string_view kSilentNote = "no problems found";

struct EntryKind {
    std::string_view element;
    std::string_view name_attribute;
    std::string_view default_name;
    std::string_view failed_attribute;  // the test failed when it is exactly "False"
};

constexpr std::array<EntryKind, 2> kEntryKinds = {{
    {"datacollectorinfo", "datacollector", "Collector", "successful"},
    {"testGroup", "name", "Test", "passed"},
}};

Result<XmlDocument> parse_or_repair(std::string_view text) {
    std::string rewritten;
    if (may_have_tag_names_to_fix(text)) rewritten = fix_tag_names(text);
    const std::string_view renamed = rewritten.empty() ? text : std::string_view(rewritten);
    auto first = parse_xml(renamed, kDocumentName);
    if (first) return first;
    auto repaired = parse_xml(repair_result_xml(renamed), kDocumentName);
    if (repaired) return repaired;
    return first;
}

// The first element of that local name in document order, the root included.
XmlNode first_element_named(XmlNode root, std::string_view name) {
    if (!root || root.name() == name) return root;
    for (XmlNode node : root.descendants())
        if (node.is_element() && node.name() == name) return node;
    return {};
}

std::vector<std::string> entry_notes(XmlNode entry) {
    std::vector<std::string> notes;
    for (XmlNode node : entry.descendants()) {
        if (node.kind() != XmlNodeKind::Comment) continue;
        const std::string_view note = trim_white_space(node.value());
        if (note.empty() || iequals_ascii(note, kSilentNote)) continue;
        if (std::ranges::find(notes, note) == notes.end()) notes.emplace_back(note);
    }
    return notes;
}

TestCaseResult read_entry(XmlNode entry, const EntryKind& kind, const TestDataContext& context, TestResult& result) {
    TestCaseResult test;
    test.name = std::string(entry.attribute(kind.name_attribute).value_or(kind.default_name));
    test.passed = entry.attribute(kind.failed_attribute) != "False";
    test.notes = entry_notes(entry);
    parse_issue_list(entry, test.name, context, result.findings, result.facts);
    return test;
}

void read_entries(XmlNode results, const TestDataContext& context, TestResult& result) {
    for (XmlNode grouping : results.child_elements()) {
        for (XmlNode entry : grouping.child_elements()) {
            const auto kind = std::ranges::find(kEntryKinds, entry.name(), &EntryKind::element);
            if (kind != kEntryKinds.end()) result.groups.push_back(read_entry(entry, *kind, context, result));
        }
    }
}

int severity_rank(std::string_view severity) {
    if (severity == "error") return 0;
    if (severity == "warning") return 1;
    return 2;
}

}  // namespace

TestDataContext test_data_context(std::string_view test_data_path) {
    std::string path(test_data_path);
    std::ranges::replace(path, '\\', '/');
    while (path.ends_with('/')) path.pop_back();
    TestDataContext context;
    context.path = to_lower_unicode(path);
    const std::size_t slash = context.path.rfind('/');
    std::string_view name =
        slash == std::string::npos ? std::string_view(context.path) : std::string_view(context.path).substr(slash + 1);
    while (name.ends_with(".zip")) name.remove_suffix(4);
    context.name = std::string(name);
    return context;
}

Result<TestResult> parse_test_result(std::string_view text) {
    // The reader is handed decoded text; bytes that are not UTF-8 all the same read as U+FFFD
    // instead of failing both parses.
    const std::string decoded = is_valid_utf8(text) ? std::string() : utf8_lossy(text);
    auto document = parse_or_repair(decoded.empty() ? text : std::string_view(decoded));
    if (!document) return fail(std::move(document.error()));
    const XmlNode root = document->root();

    TestResult result;
    const XmlNode data_path = first_element_named(root, "testdatapath");
    const TestDataContext context = data_path ? test_data_context(testrun::node_text(data_path)) : TestDataContext{};
    const XmlNode results = first_element_named(root, "results");
    if (!results) return result;
    result.outcome = std::string(results.attribute("testrunOutcome").value_or(""));
    read_entries(results, context, result);
    std::ranges::stable_sort(result.findings, {}, [](const TestGroup& group) { return severity_rank(group.severity); });
    return result;
}

}  // namespace vrn
