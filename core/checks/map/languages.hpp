#pragma once
// Readable names of the game's two-letter language codes, for the map check's texts.

#include <string>
#include <string_view>

namespace vrn {

// "German (de)" for "de"; any other text (another case, length or an unknown code) unchanged.
std::string language_label(std::string_view code);

}  // namespace vrn
