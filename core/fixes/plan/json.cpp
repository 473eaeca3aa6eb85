/*
 * Builds the JSON for fix plans, outcomes and the fix list. The to_json overloads are found by the
 * JSON library through the argument's namespace, so assigning or pushing one of these structs, or
 * a vector of them, converts it without a direct call. ordered_json keeps keys in the order they
 * are inserted, so moving a line changes the output's key order.
 */
#include "core/fixes/plan/json.hpp"

#include <nlohmann/json.hpp>

#include "core/fixes/fixtable.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const FixNote& note) {
    // Assigning a fresh object drops whatever the target held before, so no old keys remain.
    json = nlohmann::ordered_json::object();
    json["path"] = note.path;
    json["note"] = note.note;
}

void to_json(nlohmann::ordered_json& json, const FixPlanStep& step) {
    json = nlohmann::ordered_json::object();
    json["id"] = step.id;
    json["title"] = step.title;
    json["detail"] = step.detail;
    // Both note lists are converted element by element through the FixNote overload.
    json["items"] = step.items;
    json["skipped"] = step.skipped;
    json["bytes"] = step.bytes;
}

void to_json(nlohmann::ordered_json& json, const XmlProblem& problem) {
    json = nlohmann::ordered_json::object();
    json["path"] = problem.path;
    json["line"] = problem.line;
    json["column"] = problem.column;
    json["message"] = problem.message;
}

void to_json(nlohmann::ordered_json& json, const FixOutcome& outcome) {
    json = nlohmann::ordered_json::object();
    json["id"] = outcome.id;
    json["title"] = outcome.title;
    json["done"] = outcome.done;
    json["bytes"] = outcome.bytes;
    json["summary"] = outcome.summary;
    json["not_done"] = outcome.not_done;
}

namespace {

// Each fix's kind, for every fix of the table: the page tells by it what a step will do (open
// GIANTS Editor; change the files its items name), also for a fix the plan no longer offers.
nlohmann::ordered_json fix_kinds_json() {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const FixTableRow& row : kFixTable) {
        // inputs is a set of bit flags: the mask picks out kNeedsEditor whatever other flags the
        // row has, and the comparison makes it a true or false in the JSON.
        json[std::string(row.id)] = {{"needs_editor", (row.inputs & kNeedsEditor) != 0},
                                     {"items_are_files", row.items == FixItems::ChangedFiles}};
    }
    return json;
}

}  // namespace

nlohmann::ordered_json fix_plan_json(std::span<const FixPlanStep> fixes, std::span<const XmlProblem> xml_errors) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // The arrays are created before the loops so that an empty span gives [] and not null.
    json["fixes"] = nlohmann::ordered_json::array();
    for (const FixPlanStep& step : fixes) json["fixes"].push_back(step);
    json["xml_errors"] = nlohmann::ordered_json::array();
    for (const XmlProblem& problem : xml_errors) json["xml_errors"].push_back(problem);
    json["kinds"] = fix_kinds_json();
    return json;
}

nlohmann::ordered_json fix_outcomes_json(std::span<const FixOutcome> outcomes) {
    // Starting from an array keeps a run without outcomes at [].
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const FixOutcome& outcome : outcomes) json.push_back(outcome);
    return json;
}

nlohmann::ordered_json fix_list_json() {
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const FixTableRow& row : kFixTable)
        json.push_back({{"id", row.id}, {"title", row.title}, {"ticked", row.ticked_by_default}});
    return json;
}

}  // namespace vrn
