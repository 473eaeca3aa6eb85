#pragma once
// Failures as the program compares and words them.

#include <system_error>

namespace vrn::platform {

// A Windows system code that has a portable counterpart (file or path not found, access denied,
// sharing violation, disk full...) becomes that errno code, so one failure reads alike on every
// system and whichever call reported it. Other codes, and every code on Linux, are kept.
std::error_code portable_error(std::error_code code);

}  // namespace vrn::platform
