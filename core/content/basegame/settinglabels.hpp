#pragma once
// Readable labels for the settings that the base-game comparison shows as differences: a fixed
// label for the well-known keys, otherwise the key itself made readable.

#include <string>
#include <string_view>

namespace vrn {

// The label of a setting key: "#" and an attribute name for an attribute of the entry itself, or a
// flattened key such as "harvest#litersPerSqm" (dotted child segments, "#", the attribute).
std::string setting_label(std::string_view key);

// What a difference shows for a setting without a value.
inline constexpr std::string_view not_set_label = "not set";

}  // namespace vrn
