#pragma once
// JSON form of a picture for the front end: {"url", "width", "height", "format"} in that order.
// Kept apart from core/picture.hpp so the JSON library's declarations stay out of it.

#include <nlohmann/json_fwd.hpp>

#include "core/formats/picture/picture.hpp"

namespace vrn {

nlohmann::ordered_json picture_to_json(const PictureData& picture);

// Lets `json["picture"] = picture` write it directly.
void to_json(nlohmann::ordered_json& json, const PictureData& picture);

}  // namespace vrn
