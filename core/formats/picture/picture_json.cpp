/*
 * Copies a picture's fields into an ordered JSON object, whose keys keep the order of the
 * assignments; to_json delegates to picture_to_json.
 */
#include "core/formats/picture/picture_json.hpp"

#include <nlohmann/json.hpp>

namespace vrn {

nlohmann::ordered_json picture_to_json(const PictureData& picture) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["url"] = picture.url;
    j["width"] = picture.width;
    j["height"] = picture.height;
    j["format"] = picture.format;
    return j;
}

void to_json(nlohmann::ordered_json& json, const PictureData& picture) { json = picture_to_json(picture); }

}  // namespace vrn
