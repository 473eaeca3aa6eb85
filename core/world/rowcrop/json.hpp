#pragma once
// The JSON form of the row-crop records: the status and the apply result written, the request
// read. Included only by the command layer and the tests: it brings in the JSON library.

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/world/rowcrop/apply.hpp"
#include "core/world/rowcrop/resolution.hpp"
#include "core/world/rowcrop/status.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const CropInfo& crop);
void to_json(nlohmann::ordered_json& json, const GridInfo& grid);
void to_json(nlohmann::ordered_json& json, const RowcropStatus& status);
void to_json(nlohmann::ordered_json& json, const ApplyResult& result);

Status decode_json(const nlohmann::ordered_json& json, CropChoice& out);
Status decode_json(const nlohmann::ordered_json& json, RowcropRequest& out);

}  // namespace vrn
