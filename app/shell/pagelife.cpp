#include "app/shell/pagelife.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "app/shell/events.hpp"
#include "platform/env.hpp"
#include "platform/opener.hpp"
#include "platform/signals.hpp"

namespace vrn {

namespace {

using Clock = std::chrono::steady_clock;

// The watch looks this often at most, so a short test delay still ends the program soon after.
constexpr std::chrono::milliseconds longest_look = std::chrono::seconds(1);
constexpr std::chrono::milliseconds shortest_look{20};

struct PageWatch {
    std::mutex mutex;
    std::condition_variable stop_asked;
    bool stopping = false;
    bool offered = false;
    std::chrono::milliseconds delay = idle_exit_delay;
    std::thread thread;
};

PageWatch& page_watch() {
    static PageWatch w;
    return w;
}

// Asks the program to end once no page has listened for the delay; the time before the first
// page counts too, so a browser that never showed the page does not keep the program for good.
void watch_pages(PageWatch& w) {
    std::unique_lock lock(w.mutex);
    const auto look = std::clamp(w.delay / 4, shortest_look, longest_look);
    auto last_seen = Clock::now();
    while (!w.stopping) {
        if (any_window_listening()) last_seen = Clock::now();
        if (Clock::now() - last_seen >= w.delay) {
            platform::request_termination();
            return;
        }
        w.stop_asked.wait_for(lock, look, [&] { return w.stopping; });
    }
}

}  // namespace

std::optional<std::chrono::milliseconds> parse_idle_exit_delay(std::string_view text) {
    long long ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc() || end != text.data() + text.size() || ms <= 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

void read_idle_exit_delay() {
    const auto text = platform::env_var(idle_exit_variable);
    if (!text) return;
    if (const auto delay = parse_idle_exit_delay(*text)) page_watch().delay = *delay;
}

bool open_page_in_browser(const std::string& url) { return platform::can_show_pages() && !platform::open_address(url); }

void watch_pages_in_browser() {
    PageWatch& w = page_watch();
    std::lock_guard lock(w.mutex);
    if (w.offered) return;
    w.offered = true;
    w.thread = std::thread(watch_pages, std::ref(w));
}

void stop_watching_pages() {
    PageWatch& w = page_watch();
    {
        std::lock_guard lock(w.mutex);
        w.stopping = true;
    }
    w.stop_asked.notify_all();
    if (w.thread.joinable()) w.thread.join();
}

bool quit_offered() {
    PageWatch& w = page_watch();
    std::lock_guard lock(w.mutex);
    return w.offered;
}

namespace commands {

void to_json(nlohmann::ordered_json& json, const ProgramSession& session) {
    json = nlohmann::ordered_json::object();
    json["quit"] = session.quit;
}

ProgramSession app_session() { return {quit_offered()}; }

void app_quit() { platform::request_termination(); }

namespace {

constexpr CommandRow page_life_rows[] = {
    command<&app_quit>("app_quit", {}, Lock::None),
    command<&app_session>("app_session", {}, Lock::None),
};

}  // namespace

std::span<const CommandRow> page_life_commands() { return page_life_rows; }

}  // namespace commands

}  // namespace vrn
