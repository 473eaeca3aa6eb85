#pragma once
// The JSON form of a fix plan, of a run's outcomes and of the fix list, as the front end receives them: objects
// with snake_case keys in a fixed order. A step's file plan stays on the back end. Included only
// by the commands that answer them, so the JSON library's declarations stay out of widely
// included headers.

#include <span>

#include <nlohmann/json_fwd.hpp>

#include "core/fixes/fixplan.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const FixNote& note);
void to_json(nlohmann::ordered_json& json, const FixPlanStep& step);
void to_json(nlohmann::ordered_json& json, const XmlProblem& problem);
void to_json(nlohmann::ordered_json& json, const FixOutcome& outcome);

// {"fixes": [...], "xml_errors": [...], "kinds": {id: {"needs_editor", "items_are_files"}, ...}}, the
// kinds naming every fix of the table.
nlohmann::ordered_json fix_plan_json(std::span<const FixPlanStep> fixes, std::span<const XmlProblem> xml_errors);

// [{"id", "title", "done", "bytes", "summary"}, ...]
nlohmann::ordered_json fix_outcomes_json(std::span<const FixOutcome> outcomes);

// Every fix of the fix table in run order: [{"id", "title", "ticked"}, ...], "ticked" false for a
// fix offered only when the user asks for it.
nlohmann::ordered_json fix_list_json();

}  // namespace vrn
