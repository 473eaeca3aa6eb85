#include "core/content/filluse.hpp"

#include <nlohmann/json.hpp>

namespace vrn {

void to_json(nlohmann::ordered_json& json, const FillUse& use) {
    json = nlohmann::ordered_json::object();
    json["name"] = use.name;
    json["status"] = use.status;
    json["from"] = nlohmann::ordered_json::array();
    for (const auto& [id, title] : use.from) json["from"].push_back({id, title});
    json["takes"] = use.takes;
    json["gives"] = use.gives;
}

}  // namespace vrn
