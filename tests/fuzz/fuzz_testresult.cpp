// TestRunner result reader: the tag-name rewrite, the repair of damaged texts and the reading of a
// result into tests, findings and facts. A rewritten text needs no second rewrite, the groups keep
// their bounds and their order by severity, and a result always has its JSON form.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/editor/testresult/reader.hpp"
#include "core/editor/testresult/repair.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

int severity_rank(std::string_view severity) { return severity == "error" ? 0 : severity == "warning" ? 1 : 2; }

void check_result(const TestResult& result) {
    int last_rank = 0;
    for (const TestGroup& group : result.findings) {
        require(group.total >= 1 && group.items.size() <= kTestGroupItemLimit, "a group's items exceed its bounds");
        require(group.items.size() == std::min<std::uint64_t>(group.total, kTestGroupItemLimit),
                "a group keeps the wrong number of items");
        const int rank = severity_rank(group.severity);
        require(rank >= last_rank, "the findings are not sorted by severity");
        last_rank = rank;
    }
    for (const TestCaseResult& test : result.groups)
        for (const std::string& note : test.notes) require(!note.empty(), "a test has an empty note");
    (void)nlohmann::ordered_json(result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const std::string renamed = fix_tag_names(text);
    require(fix_tag_names(renamed) == renamed, "a rewritten text still has tag names to rewrite");
    (void)repair_result_xml(renamed);
    if (auto result = parse_test_result(text)) check_result(*result);
    return 0;
}
