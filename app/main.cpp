// The entry point: moves the former data folder, starts the local server and opens the main
// window (or only serves, without one or with --no-window).

#include <charconv>
#include <cstdio>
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
            std::printf("%.*s %.*s\n", static_cast<int>(vrn::product_name.size()), vrn::product_name.data(),
                        static_cast<int>(vrn::app_version.size()), vrn::app_version.data());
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
        std::fputs(in_browser_text, stderr);
        vrn::watch_pages_in_browser();
    } else if (window_failed) {
        std::fputs(serving_only_text, stderr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    vrn::platform::share_allocator_pools();
    vrn::platform::read_time_zone_once();
    // First of all: on Windows the program has no console of its own to print to.
    if (const auto data = vrn::app_data_dir()) vrn::platform::route_output(*data / "vrn-map-manager.log");
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr, "usage: vrn-map-manager [--port N] [--no-window] [--version]\n");
        return 2;
    }

    vrn::migrate_legacy_data_folder();
    if (const auto handed_over = vrn::claim_data_folder(options.window)) return *handed_over;

    if (vrn::platform::env_var("VRN_MM_TEST_COMMANDS").value_or("") == "1") vrn::enable_test_commands();
    const std::string token = vrn::platform::env_var("VRN_MM_TOKEN").value_or(vrn::random_token());
    vrn::read_idle_exit_delay();

    // Whether a window can open is known before any thread starts: without one the program runs
    // until it is asked to end, and that request is taken by the main thread only, which holds
    // only while the signals are blocked before any other thread exists.
    bool with_window = options.window && vrn::native_window_built();
    const bool window_failed = with_window && !vrn::connect_window_system();
    if (window_failed) with_window = false;
    if (with_window) {
        vrn::platform::ignore_broken_pipes();
    } else {
        vrn::platform::block_termination_signals();
    }

    vrn::ShellServer server(token);
    const auto port = server.bind(options.port);
    if (!port) {
        std::fprintf(stderr, "error while running VRN Map Manager: %s\n", port.error().message().c_str());
        return 1;
    }
    // The page asks for native open dialogs only while the window runs; otherwise it is told so.
    if (with_window) server.set_open_dialog(vrn::open_dialog);
    const std::string page_url = server.base_url() + "?token=" + token;
    if (with_window) {
        vrn::set_main_window_presenter([page_url] { return vrn::show_window(vrn::main_window.window, page_url); });
        vrn::set_window_opener([&server, &token](std::string_view) {
            return vrn::show_window(vrn::gamelog_window.window, server.base_url() + "gamelog.html?token=" + token);
        });
    }
    vrn::setup_app();
    std::thread serving([&server] { server.serve(); });
    vrn::announce_running_program(*port, token);

    const std::string& url = page_url;
    // Said before the address, as a window that cannot open is: the server already serves.
    if (!with_window && options.window) show_page_in_browser(url, window_failed);
    std::printf("listening on %s\n", url.c_str());
    std::fflush(stdout);

    bool windowed = false;
    if (with_window) {
        const auto data = vrn::app_data_dir();
        const std::filesystem::path profile = data ? *data / "EBWebView" : std::filesystem::path("EBWebView");
        // Where the system has no web view for the page, the default browser shows it, and the
        // program then ends once its pages have gone, or with Quit in the page.
        windowed = vrn::run_main_window(vrn::main_window.window, url, profile, [&url] {
            if (!vrn::open_page_in_browser(url)) return false;
            vrn::watch_pages_in_browser();
            return true;
        });
        if (!windowed) {
            std::fputs(serving_only_text, stderr);
            vrn::platform::block_termination_signals();
        }
    }
    if (!windowed) vrn::platform::wait_for_termination();

    vrn::stop_watching_pages();
    server.stop();
    serving.join();
    return 0;
}
