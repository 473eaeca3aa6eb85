#pragma once
// The JSON form of a fix plan and of a run's outcomes, as the front end receives them: objects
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

// {"fixes": [...], "xml_errors": [...]}
nlohmann::ordered_json fix_plan_json(std::span<const FixPlanStep> fixes, std::span<const XmlProblem> xml_errors);

// [{"id", "title", "done", "bytes", "summary"}, ...]
nlohmann::ordered_json fix_outcomes_json(std::span<const FixOutcome> outcomes);

}  // namespace vrn
