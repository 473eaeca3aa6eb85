#pragma once
// One fill type that a saved store item names, with where a map receiving the item would get it
// from. Shown in the item's list entry as "Takes in", "Puts out" and "Stores or handles".

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vrn {

struct FillUse {
    std::string name;    // ASCII upper case
    std::string status;  // "pack", "base", "library", "missing" or "unknown"
    std::vector<std::pair<std::string, std::string>> from;  // (pack id, pack title)
    bool takes = false;
    bool gives = false;
    bool operator==(const FillUse&) const = default;
};

// {"name", "status", "from": [[id, title], ...], "takes", "gives"}
void to_json(nlohmann::ordered_json& json, const FillUse& use);

}  // namespace vrn
