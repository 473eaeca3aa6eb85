// Notifications over the session bus (gdbus), which only Linux desktops have.
#ifndef _WIN32

#include "platform/notify.hpp"

#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "support/system/scopedenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;

// A stand-in gdbus: "call" records its arguments and answers notification 7; "monitor" reports
// `signal` for notification 7 a few times, as the service does once the user acts.
void write_fake_gdbus(const test::TempDir& dir, const std::string& signal) {
    // `signal` lands inside a double-quoted shell string, so the single quotes of `'default'` pass
    // through, while a double quote or a `$` in it would change the script.
    const auto script =
        dir.write("bin/gdbus",
                  "#!/bin/sh\n"
                  "case \"$1\" in\n"
                  "  call) printf '%s\\n' \"$@\" > \"" +
                      (dir / "call.txt").string() +
                      "\"; echo '(uint32 7,)';;\n"
                      "  monitor) for i in 1 2 3 4 5 6 7 8 9 10; do sleep 0.2; echo \"/org/freedesktop/Notifications: "
                      "org.freedesktop.Notifications." +
                      signal +
                      "\"; done;;\n"
                      "esac\n");
    ::chmod(script.c_str(), 0755);
}

TEST(DesktopNotification, AClickOnTheShownNotificationComesBack) {
    struct Case {
        const char* signal;
        bool clicked;
    };
    const Case cases[] = {
        {"ActionInvoked (uint32 7, 'default')", true},
        {"ActionInvoked (uint32 8, 'default')", false},  // another program's notification
        {"NotificationClosed (uint32 7, uint32 2)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        test::TempDir dir;
        write_fake_gdbus(dir, c.signal);
        ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere");
        // The callback shares the promise, so it stays valid if it is called or destroyed after
        // this round has ended. The signal is repeated ten times and a second `set_value` would
        // throw, so one click must lead to one call.
        auto clicked = std::make_shared<std::promise<void>>();
        auto future = clicked->get_future();
        const auto error = platform::show_notification("VRN Map Manager", "Version \"2.0\" is out", "Click to read",
                                                       [clicked] { clicked->set_value(); });
        ASSERT_FALSE(error) << error.message();
        // A click is expected after about 0.2 s and gets 10 s on a slow machine. Where none may
        // come, 3 s outlasts the ten signals, which take about 2 s, so each of them had its chance
        // to be mistaken for a click.
        EXPECT_EQ(future.wait_for(c.clicked ? 10s : 3s) == std::future_status::ready, c.clicked);
        const std::string call = test::read_bytes(dir / "call.txt");
        EXPECT_NE(call.find("org.freedesktop.Notifications.Notify"), std::string::npos) << call;
        // gdbus parses its arguments as GVariant text, so the title has to arrive in double quotes
        // with its inner quotes escaped. Sent bare, it would not survive that parsing as one
        // string.
        EXPECT_NE(call.find("\"Version \\\"2.0\\\" is out\""), std::string::npos) << call;
    }
}

TEST(DesktopNotification, NoSessionBusIsAnErrorAndNothingRuns) {
    test::TempDir dir;
    write_fake_gdbus(dir, "ActionInvoked (uint32 7, 'default')");
    ScopedEnv path("PATH", (dir / "bin").string());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
    EXPECT_TRUE(platform::show_notification("VRN Map Manager", "t", "b", [] {}));
    // Only the `call` branch writes this file, so its absence shows that no notification was sent.
    EXPECT_FALSE(std::filesystem::exists(dir / "call.txt"));
}

}  // namespace
}  // namespace vrn

#endif  // _WIN32
