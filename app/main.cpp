// The entry point: moves the former data folder, starts the local server and opens the main
// window (or only serves, without one or with --no-window).

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/shell/bridge.hpp"
#include "app/gamelog/gamelog.hpp"
#include "app/shell/instance.hpp"
#include "app/shell/pagelife.hpp"
#include "app/shell/server.hpp"
#include "app/shell/startup.hpp"
#include "app/updates/updatecommands.hpp"
#include "core/base/datadir.hpp"
#include "platform/console.hpp"
#include "platform/env.hpp"
#include "platform/memory.hpp"
#include "platform/signals.hpp"
#include "platform/window.hpp"

namespace {

constexpr const char* serving_only_text = "No window could be opened; serving only. Press Ctrl+C to stop.\n";
constexpr const char* in_browser_text =
    "No window could be opened; the page opened in the default browser. The program ends a while after its last "
    "page is closed, or with Quit in the page.\n";

struct Options {
    int port = 0;
    bool window = true;
};

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--no-window") {
            options.window = false;
        } else if (arg == "--port" && i + 1 < argc) {
            const std::string_view value = argv[++i];
            int port = -1;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
            if (ec != std::errc() || end != value.data() + value.size() || port < 0 || port > 65535) return false;
            options.port = port;
        } else if (arg == "--version") {
            vrn::platform::write_line(stdout, std::string(vrn::product_name) + " " + std::string(vrn::app_version));
            std::exit(0);
        } else {
            return false;
        }
    }
    return true;
}

// Without a window of its own the page opens in the default browser, and the program then ends
// by itself once its pages have gone; where no browser can show it, the program serves only.
void show_page_in_browser(const std::string& url, bool window_failed) {
    if (vrn::open_page_in_browser(url)) {
        vrn::platform::write_text(stderr, in_browser_text);
        vrn::watch_pages_in_browser();
    } else if (window_failed) {
        vrn::platform::write_text(stderr, serving_only_text);
    }
}

// Everything before the server: the allocator, the log, the options and the data folder. The
// exit code when the program ends here.
std::optional<int> prepare_to_run(int argc, char** argv, Options& options) {
    vrn::platform::share_allocator_pools();
    vrn::platform::read_time_zone_once();
    // First of all: on Windows the program has no console of its own to print to.
    if (const auto data = vrn::app_data_dir()) vrn::platform::route_output(*data / "vrn-map-manager.log");
    if (!parse_options(argc, argv, options)) {
        vrn::platform::write_text(stderr, "usage: vrn-map-manager [--port N] [--no-window] [--version]\n");
        return 2;
    }

    vrn::migrate_legacy_data_folder();
    return vrn::claim_data_folder(options.window);
}

// The settings the environment gives the run (the tests set them); gives the page's token.
std::string read_run_settings() {
    if (vrn::platform::env_var("VRN_MM_TEST_COMMANDS").value_or("") == "1") vrn::enable_test_commands();
    const std::string token = vrn::platform::env_var("VRN_MM_TOKEN").value_or(vrn::random_token());
    vrn::read_idle_exit_delay();
    return token;
}

struct WindowChoice {
    bool with_window = false;
    bool failed = false;  // one was wanted and built but the window system could not be reached
};

// Whether a window can open is known before the server starts. A termination request is caught
// from here on, whichever thread it lands on: without a window the main thread waits for it, and a
// window's loop takes it over while it runs.
WindowChoice choose_window(const Options& options) {
    vrn::platform::catch_termination_signals();
    WindowChoice choice;
    choice.with_window = options.window && vrn::native_window_built();
    choice.failed = choice.with_window && !vrn::connect_window_system();
    if (choice.failed) choice.with_window = false;
    return choice;
}

// The page asks for native open dialogs only while the window runs; otherwise it is told so.
void connect_windows_to_server(vrn::ShellServer& server, const std::string& token, const std::string& page_url) {
    server.set_open_dialog(vrn::open_dialog);
    vrn::set_main_window_presenter([page_url] {
        if (!vrn::show_window(vrn::main_window.window, page_url)) return vrn::MainWindowShown::None;
        return vrn::windows_are_browser_pages() ? vrn::MainWindowShown::Page : vrn::MainWindowShown::Window;
    });
    vrn::set_window_opener([&server, &token](std::string_view) {
        return vrn::show_window(vrn::gamelog_window.window, server.base_url() + "gamelog.html?token=" + token);
    });
}

// Runs the main window until it closes; false when none could show the page.
bool run_window(const std::string& url) {
    const auto data = vrn::app_data_dir();
    const std::filesystem::path profile = data ? *data / "EBWebView" : std::filesystem::path("EBWebView");
    // Where the system has no web view for the page, the default browser shows it, and the
    // program then ends once its pages have gone, or with Quit in the page.
    const bool windowed = vrn::run_main_window(vrn::main_window.window, url, profile, [&url] {
        if (!vrn::open_page_in_browser(url)) return false;
        vrn::watch_pages_in_browser();
        return true;
    });
    if (!windowed) vrn::platform::write_text(stderr, serving_only_text);
    return windowed;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto exit_code = prepare_to_run(argc, argv, options)) return *exit_code;
    const std::string token = read_run_settings();
    const WindowChoice window = choose_window(options);

    vrn::ShellServer server(token);
    const auto port = server.bind(options.port);
    if (!port) {
        vrn::platform::write_line(stderr, "error while running VRN Map Manager: " + port.error().message());
        return 1;
    }
    const std::string page_url = server.base_url() + "?token=" + token;
    if (window.with_window) connect_windows_to_server(server, token, page_url);
    vrn::setup_app();
    std::thread serving([&server] { server.serve(); });
    vrn::announce_running_program(*port, token);

    // Said before the address, as a window that cannot open is: the server already serves.
    if (!window.with_window && options.window) show_page_in_browser(page_url, window.failed);
    vrn::platform::write_line(stdout, "listening on " + page_url);
    std::fflush(stdout);
    const bool windowed = window.with_window && run_window(page_url);
    if (!windowed) vrn::platform::wait_for_termination();

    vrn::stop_watching_pages();
    server.stop();
    serving.join();
    return 0;
}
