// What a failed request says to the user, the same whichever client made the request.
#include "platform/httpclient.hpp"

#include <fmt/format.h>

namespace vrn {

std::string HttpFailure::message() const {
    if (timed_out) return "The update server didn't answer in time.";
    if (too_large) return fmt::format("The update server's answer is larger than {} bytes.", limit);
    return fmt::format("Couldn't reach the update server ({}).", cause);
}

}  // namespace vrn
