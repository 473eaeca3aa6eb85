#pragma once
// The life of a program whose page the default browser shows: no window of its own ends it when
// it closes, so the page offers Quit, and the program ends by itself once no page has held an
// event stream for a while. A program with its own window ends with it; one started with
// --no-window serves until it is ended.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/bridge.hpp"

namespace vrn {

// How long the program waits without a page before it ends.
inline constexpr std::chrono::milliseconds idle_exit_delay = std::chrono::minutes(2);
// A test names a shorter wait here, in milliseconds; read once at start-up.
inline constexpr std::string_view idle_exit_variable = "VRN_MM_IDLE_EXIT_MS";

// The wait the variable's text names: a positive whole number of milliseconds; none otherwise.
std::optional<std::chrono::milliseconds> parse_idle_exit_delay(std::string_view text);

// Reads the variable once (before any thread starts); the default delay without it.
void read_idle_exit_delay();

// Opens the page in the desktop's default browser where there is a desktop to show it on (on
// Linux a display named by DISPLAY or WAYLAND_DISPLAY); false when none could be opened.
bool open_page_in_browser(const std::string& url);

// The page is shown in the default browser: the page offers Quit from now on, and the program is
// asked to end (as on Ctrl+C) once no page has listened for the delay.
void watch_pages_in_browser();
// Ends the watching; called by the main thread before it stops the server.
void stop_watching_pages();

// Whether the page offers Quit: the program showed it in the default browser itself.
bool quit_offered();

namespace commands {

struct ProgramSession {
    bool quit = false;  // the page offers Quit
};

ProgramSession app_session();
// Ends the program as on Ctrl+C; the page has answered by then.
void app_quit();

std::span<const CommandRow> page_life_commands();

}  // namespace commands

}  // namespace vrn
