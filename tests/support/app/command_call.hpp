#pragma once
// Calls a command in-process the way the bridge does for a request. Inline: the command table lives
// in the program's libraries, which the support library does not link.

#include <string_view>

#include "app/shell/bridge.hpp"

namespace vrn::test {

inline Answer call(std::string_view name, std::string_view body) {
    Call c;
    c.name = name;
    c.body = body;
    return dispatch_command(c);
}

}  // namespace vrn::test
