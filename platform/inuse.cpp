/*
 * Answers false for every path, a missing file included, without touching the disk.
 */
#include "platform/inuse.hpp"

namespace vrn::platform {

bool file_held_open_elsewhere(const std::filesystem::path&) { return false; }

}  // namespace vrn::platform
