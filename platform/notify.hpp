#pragma once
// Desktop notifications through the session bus's org.freedesktop.Notifications service, with a
// click coming back to the program. The Windows build shows a balloon of a notification-area
// icon, which Windows 10 and 11 turn into a toast.

#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace vrn::platform {

// Shows a notification; `on_click` runs on a thread of its own when the user clicks it. The error
// says why it could not be shown (no session bus, no notification service).
std::error_code show_notification(std::string_view app_name, std::string_view title, std::string_view body,
                                  std::function<void()> on_click);

}  // namespace vrn::platform
