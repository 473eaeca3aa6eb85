#pragma once
// Small pieces of the program's JSON answers.

#include <optional>

#include <nlohmann/json.hpp>

namespace vrn {

// The value, or null when there is none.
template <class T>
nlohmann::ordered_json json_or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace vrn
