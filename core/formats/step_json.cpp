#include "core/formats/step_json.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view not_a_step = "invalid type: expected a step object";
    std::string_view no_tag = "missing field `tag`";
    std::string_view tag_type = "invalid type: `tag` must be a string";
    std::string_view attr_value = "invalid value: `attr` must be null or an array of two strings";
    std::string_view not_steps = "invalid type: expected an array of steps";
} step_json_texts;

}  // namespace

nlohmann::ordered_json step_to_json(const Step& step) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["tag"] = step.tag;
    if (step.attr)
        j["attr"] = nlohmann::ordered_json::array({step.attr->first, step.attr->second});
    else
        j["attr"] = nullptr;
    return j;
}

void to_json(nlohmann::ordered_json& json, const Step& step) { json = step_to_json(step); }

Result<Step> step_from_json(const nlohmann::ordered_json& json) {
    if (!json.is_object()) return fail_msg(std::string(step_json_texts.not_a_step));
    const auto tag = json.find("tag");
    if (tag == json.end()) return fail_msg(std::string(step_json_texts.no_tag));
    if (!tag->is_string()) return fail_msg(std::string(step_json_texts.tag_type));
    Step step(tag->get<std::string>());
    const auto attr = json.find("attr");
    if (attr == json.end() || attr->is_null()) return step;
    if (!attr->is_array() || attr->size() != 2 || !(*attr)[0].is_string() || !(*attr)[1].is_string())
        return fail_msg(std::string(step_json_texts.attr_value));
    step.attr = std::pair{(*attr)[0].get<std::string>(), (*attr)[1].get<std::string>()};
    return step;
}

nlohmann::ordered_json steps_to_json(const std::vector<Step>& steps) {
    nlohmann::ordered_json j = nlohmann::ordered_json::array();
    for (const Step& s : steps) j.push_back(step_to_json(s));
    return j;
}

Result<std::vector<Step>> steps_from_json(const nlohmann::ordered_json& json) {
    if (!json.is_array()) return fail_msg(std::string(step_json_texts.not_steps));
    std::vector<Step> steps;
    steps.reserve(json.size());
    for (const auto& item : json) {
        auto step = step_from_json(item);
        if (!step) return fail(std::move(step.error()));
        steps.push_back(std::move(*step));
    }
    return steps;
}

}  // namespace vrn
