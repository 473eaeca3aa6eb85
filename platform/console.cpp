#include "platform/console.hpp"

namespace vrn::platform {

void route_output(const std::filesystem::path&) {}

}  // namespace vrn::platform
