#pragma once
// Calls a command in-process with a JSON body, for tests that build their arguments as JSON.

#include <string_view>

#include <nlohmann/json.hpp>

#include "support/app/command_call.hpp"

namespace vrn::test {

inline Answer call_with_json(std::string_view name, const nlohmann::ordered_json& body) {
    return call(name, body.dump());
}

}  // namespace vrn::test
