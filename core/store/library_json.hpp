#pragma once
// JSON forms of the library records, for the modules that answer them as JSON. Keys are the
// field names in field order; an absent optional text is null.

#include <nlohmann/json_fwd.hpp>

#include "core/store/library.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const MapEntry& entry);
void to_json(nlohmann::ordered_json& json, const Library& library);
void to_json(nlohmann::ordered_json& json, const LibraryReport& report);

}  // namespace vrn
