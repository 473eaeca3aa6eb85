#pragma once
// GIANTS Editor's messages about the map's i3d files, as the TestRunner lists them per i3d in the
// section "faultyI3Ds": each message sorted into an issue code by its element and its words, filed
// as an item, and read for what the fixes need (i3d files to save again, missing textures and
// shapes, pictures loaded as textures, invalid physics, clip distances, unused custom maps).

#include <string_view>

#include "core/editor/testresult/sections.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

void read_faulty_i3ds(XmlNode section, IssueSink& sink);

// The issue code of one message by its element's name and its text.
std::string_view i3d_message_code(std::string_view element_name, std::string_view message);

}  // namespace vrn
