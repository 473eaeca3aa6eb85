#pragma once
// The regular expressions with which a TestRunner result is read: tag names and entity
// references of the result XML, and the details of its issue texts. Each is compiled the first
// time a thread uses it and kept for that thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vrn {

enum class TestResultPattern : std::size_t {
    TagName,          // group 1 the "/" of an end tag or empty, group 2 the tag name
    EntityReference,  // an entity or character reference at the start of the text
    RawTexture,       // group 1 a picture file loaded as a texture
    InvalidPhysics,   // group 1 a node's name, group 2 its index path ("-1|3|5")
    ClipDistance,     // group 1 a node's name
    UnusedCustommap,  // groups 1 to 3 the material, the custom map, the shader variation
    TextureAbove,     // groups 1 and 2 the width and height of a size limit
    StoreIcon,        // group 1 a shop icon's file
    I3dParseError,    // group 1 an i3d the TestRunner could not read
    XmlFile,          // group 1 the XML file named after "xmlfile:"
    RequiredPixels,   // group 1 a picture's file, groups 2 and 3 its required width and height
    DdsMips,          // group 1 a .dds file, group 2 the number of mipmaps allowed
    HasToBeSize,      // groups 1 and 2 a required width and height
    AllowedMips,      // group 1 the number of mipmaps allowed
};

// The pattern's text, as handed to the engine.
std::string_view test_result_pattern_text(TestResultPattern pattern);

// The first match in the text: the whole match, then every group (a group that took no part is
// an empty view with a null data pointer). Nothing when the pattern does not match.
std::optional<std::vector<std::string_view>> search_test_result_pattern(TestResultPattern pattern,
                                                                        std::string_view text);
// Whether the pattern matches at the start of the text.
bool test_result_pattern_matches_at_start(TestResultPattern pattern, std::string_view text);
// Calls `visit` for every match in the text, left to right and not overlapping, with its groups as
// above.
void for_each_test_result_match(TestResultPattern pattern, std::string_view text,
                                const std::function<void(std::span<const std::string_view>)>& visit);

}  // namespace vrn
