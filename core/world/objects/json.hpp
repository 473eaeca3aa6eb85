#pragma once
// The JSON form of the object clip scan and apply. Included only by the command layer and the
// tests: it brings in the JSON library.

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/world/objects/apply.hpp"
#include "core/world/objects/scan.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const ObjectRow& row);
void to_json(nlohmann::ordered_json& json, const ObjectClipScan& scan);
void to_json(nlohmann::ordered_json& json, const ObjectClipResult& result);

// From {object, to} or [object, to].
Status decode_json(const nlohmann::ordered_json& json, ObjectChange& out);

}  // namespace vrn
