/*
 * Sorts the outcome of making a symbolic link into three cases: an empty string when it worked, a
 * reason to skip for two expected refusals, and an aborted fixture for the rest.
 */
#include "support/system/links.hpp"

#include "core/base/pathtext.hpp"
#include "platform/files.hpp"
#include "support/maps/fixturetools.hpp"

namespace vrn::test {

std::string make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    const std::error_code ec = platform::make_symlink(target, link);
    if (!ec) return {};
    if (ec == std::errc::operation_not_permitted)
        return "this user may not make symbolic links (Windows without developer mode)";
    if (ec == std::errc::operation_not_supported) return "this system makes no symbolic links here (Wine makes none)";
    // No return follows, so abort_fixture has to leave by throwing or ending the process.
    abort_fixture("making a link", path_utf8(link) + ": " + ec.message());
}

}  // namespace vrn::test
