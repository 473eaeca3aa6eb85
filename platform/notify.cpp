/*
 * Shows a desktop notification and listens for a click on it by running the gdbus command twice: a
 * monitor that prints the service's signals, and a call that shows the notification and returns
 * its id. A shared ClickWatch joins the two, matching the monitor's lines against that id. A
 * detached thread keeps the monitor alive until the watch is done, the listening time is over or
 * the monitor ends.
 */
#include "platform/notify.hpp"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/env.hpp"
#include "platform/opener.hpp"
#include "platform/process.hpp"

namespace vrn::platform {

namespace {

constexpr std::string_view kService = "org.freedesktop.Notifications";
constexpr std::string_view kObject = "/org/freedesktop/Notifications";
// How long a click on a notification is listened for.
constexpr auto kListenFor = std::chrono::hours(12);

// A GVariant string literal.
std::string variant_string(std::string_view text) {
    // gdbus parses these arguments as GVariant text, so an unescaped quote would end the literal
    // early: say "hi" becomes "say \"hi\"".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// "(uint32 7,)" -> 7; 0 (which the service never hands out) when the reply has no number.
std::uint32_t notification_id(std::string_view reply) {
    const auto start = reply.find("uint32 ");
    if (start == std::string_view::npos) return 0;
    std::uint32_t id = 0;
    // The 7 skips "uint32 " itself; parsing stops at the comma, and without digits id stays 0.
    std::from_chars(reply.data() + start + 7, reply.data() + reply.size(), id);
    return id;
}

// Watches the service's signals until the notification is clicked or closed.
struct ClickWatch {
    // Atomic because show_notification writes it while the monitor's reader thread may be in
    // line().
    std::atomic<std::uint32_t> id{0};  // set once the service answered
    std::function<void()> on_click;
    std::atomic<bool> done{false};

    void line(std::string_view text) {
        const std::uint32_t shown = id;
        if (done || shown == 0) return;
        // The parenthesis and the comma keep id 7 from matching 17 or 70.
        const std::string tag = "(uint32 " + std::to_string(shown) + ",";
        if (text.find(tag) == std::string_view::npos) return;
        if (text.find("ActionInvoked") != std::string_view::npos) {
            // Set before the call, so a later signal for the same id can't run on_click again.
            // on_click runs on the thread that reads the monitor's output.
            done = true;
            on_click();
        } else if (text.find("NotificationClosed") != std::string_view::npos) {
            done = true;
        }
    }
};

}  // namespace

std::error_code show_notification(std::string_view app_name, std::string_view title, std::string_view body,
                                  std::function<void()> on_click) {
    if (env_var("DBUS_SESSION_BUS_ADDRESS").value_or("").empty()) return std::make_error_code(std::errc::not_connected);
    const auto gdbus = find_on_path("gdbus");
    if (!gdbus) return std::make_error_code(std::errc::no_such_file_or_directory);

    // The monitor starts first, so that a quick click is not missed.
    auto watch = std::make_shared<ClickWatch>();
    watch->on_click = std::move(on_click);
    ProcessSpec monitor;
    monitor.program = *gdbus;
    monitor.args = {"monitor", "--session", "--dest", std::string(kService), "--object-path", std::string(kObject)};
    auto watcher = StartedProcess::start(monitor, [watch](std::string_view line) { watch->line(line); }, {});
    // From here on, an early return destroys the watcher, which kills the monitor.
    if (!watcher) return watcher.error();

    ProcessSpec notify;
    notify.program = *gdbus;
    // After the method come its arguments in order: 0 replaces no earlier notification, the empty
    // string names no icon, "default" is the action for a click on the notification itself, and -1
    // leaves the expiry to the service.
    notify.args = {"call",
                   "--session",
                   "--dest",
                   std::string(kService),
                   "--object-path",
                   std::string(kObject),
                   "--method",
                   "org.freedesktop.Notifications.Notify",
                   variant_string(app_name),
                   "0",
                   "\"\"",
                   variant_string(title),
                   variant_string(body),
                   "[\"default\", \"Show\"]",
                   "{}",
                   "-1"};
    notify.time_limit = std::chrono::seconds(5);
    const auto reply = run_process(notify);
    if (!reply) return reply.error();
    if (!reply->success()) return std::make_error_code(std::errc::connection_refused);
    watch->id = notification_id(reply->out);

    // The thread owns the process from here, so the caller gets its result while listening goes
    // on. Each wait lasts a second at most, which bounds how long the monitor outlives a click.
    std::thread([process = std::shared_ptr<StartedProcess>(std::move(*watcher)), watch] {
        const auto until = std::chrono::steady_clock::now() + kListenFor;
        while (!watch->done && std::chrono::steady_clock::now() < until && process->running())
            process->wait_for(std::chrono::seconds(1));
        process->kill_group();
    }).detach();
    return {};
}

}  // namespace vrn::platform
