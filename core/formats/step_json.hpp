#pragma once
// JSON form of an element-path step: {"tag": "...", "attr": null | [name, value]}, written with
// "tag" first and both keys always. Included only where steps are stored (the content library),
// so the JSON library's declarations stay out of widely included headers.
//
// Reading: "tag" is required and must be a string; "attr" missing or null means no filter,
// otherwise it must be an array of exactly two strings; other keys are ignored. A key given twice
// is refused by the strict JSON reader before a step is read, not here.

#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

nlohmann::ordered_json step_to_json(const Step& step);
Result<Step> step_from_json(const nlohmann::ordered_json& json);

// An element path: a JSON array of steps.
nlohmann::ordered_json steps_to_json(const std::vector<Step>& steps);
Result<std::vector<Step>> steps_from_json(const nlohmann::ordered_json& json);

// Lets `json["path"] = steps` write steps directly.
void to_json(nlohmann::ordered_json& json, const Step& step);

}  // namespace vrn
