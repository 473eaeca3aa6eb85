#include "platform/errors.hpp"

namespace vrn::platform {

// Linux codes are errno codes already.
std::error_code portable_error(std::error_code code) { return code; }

}  // namespace vrn::platform
