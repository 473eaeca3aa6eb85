/*
 * Writes the parsed results as ordered JSON for the front end and reads a single item back. One
 * field table serves an item in both directions, while groups, tests and the whole result are
 * written only, each nesting the forms of the records it holds. The facts are left out of a
 * result's JSON.
 */
#include "core/editor/testresult/model.hpp"

#include <nlohmann/json.hpp>

#include "core/base/jsonfields.hpp"
#include "core/base/jsonwrite.hpp"

namespace vrn {

namespace {

constexpr auto test_group_item_fields = json_object_fields<TestGroupItem>(
    "TestGroupItem", json_required("file", &TestGroupItem::file), json_required("text", &TestGroupItem::text));

}  // namespace

void to_json(nlohmann::ordered_json& json, const TestGroupItem& item) {
    json = write_json_fields(item, test_group_item_fields);
}

Status decode_json(const nlohmann::ordered_json& json, TestGroupItem& item) {
    return read_json_fields(json, item, test_group_item_fields);
}

void to_json(nlohmann::ordered_json& json, const TestGroup& group) {
    // The fix is a view, so it is copied into an owning string first; an absent one stays absent.
    const std::optional<std::string> fix = group.fix ? std::optional<std::string>(*group.fix) : std::nullopt;
    // "total" may exceed the number of "items", since a group keeps at most 400.
    json =
        nlohmann::ordered_json{{"group", group.group}, {"kind", group.kind},  {"severity", std::string(group.severity)},
                               {"title", group.title}, {"help", group.help},  {"fix", json_or_null(fix)},
                               {"total", group.total}, {"items", group.items}};
}

void to_json(nlohmann::ordered_json& json, const TestCaseResult& test) {
    json = nlohmann::ordered_json{{"name", test.name}, {"passed", test.passed}, {"notes", test.notes}};
}

void to_json(nlohmann::ordered_json& json, const TestResult& result) {
    json =
        nlohmann::ordered_json{{"outcome", result.outcome}, {"groups", result.groups}, {"findings", result.findings}};
}

}  // namespace vrn
