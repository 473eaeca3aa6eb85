/*
 * Connects the updater to the program and the front end: it fills the hooks that the shared
 * Updater works through and offers that updater's operations as commands. A detached thread asks
 * for a check on a timer and a command asks for one at once, and both reach the same instance.
 * Snapshots go out as "update" events. An announced version also becomes a notification, whose
 * click presents the main window and sends "update-notes". The presenter is the state shared here,
 * and a mutex guards it.
 */
#include "app/updatecommands.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/command.hpp"
#include "app/events.hpp"
#include "app/startup.hpp"
#include "app/updateinstall.hpp"
#include "app/updater.hpp"
#include "core/base/datadir.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/store/settings.hpp"
#include "core/store/worklock.hpp"
#include "platform/notify.hpp"
#include "platform/opener.hpp"
#include "platform/signals.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

struct SitePage {
    std::string_view key;
    std::string_view path;
};
// Paths start with a slash because they are appended unchanged to the site's base address: "faq"
// gives the base followed by "/faq/".
constexpr SitePage kSitePages[] = {
    {"home", "/"},           {"docs", "/docs/"},         {"faq", "/faq/"},           {"terms", "/legal/terms/"},
    {"privacy", "/legal/privacy/"}, {"download", "/download/"}, {"changelog", "/download/#changes"},
};

constexpr auto kFirstCheckAfter = std::chrono::seconds(4);
// Counted from the end of one check to the start of the next, so a check that takes 10 seconds
// moves the following one back by as much.
constexpr auto kCheckEvery = std::chrono::minutes(30);

// Held for each read and write of main_window_presenter, which may be set on one thread while a
// click arrives on another.
std::mutex presenter_mutex;
std::function<void()> main_window_presenter;

void on_notification_click() {
    std::function<void()> present;
    {
        // Only the copy is made under the lock. The call comes after its release, so a presenter
        // that sets a new presenter does not wait for a mutex its own thread holds.
        const std::lock_guard lock(presenter_mutex);
        present = main_window_presenter;
    }
    if (present) present();
    emit_event("", "update-notes", "null");
}

// The version is claimed before the notification is shown, so one that fails to appear is not
// tried again while the record names that version. Without a data folder nothing is announced.
void announce_release(std::string_view version) {
    const auto data = app_data_dir();
    if (!data || !claim_update_announcement(*data, version)) return;
    const auto shown = platform::show_notification(product_name, fmt::format("{} {} is available", product_name, version),
                                                   "Click to see what's new and install it.", &on_notification_click);
    if (shown) std::fprintf(stderr, "notification: %s\n", shown.message().c_str());
}

// With no data folder there are no settings to ask, and automatic checks count as switched on.
bool auto_check_enabled() {
    const auto data = app_data_dir();
    return data ? load_settings(*data).update_check : true;
}

std::string user_agent() { return fmt::format("VRN-Map-Manager/{} (Linux)", app_version); }

FeedResult fetch_release() {
    // Read once, so that the request and the check of the answer against the feed's address use
    // the same value.
    const std::string address = feed_url();
    HttpOptions options;
    options.user_agent = user_agent();
    options.whole_timeout = std::chrono::seconds(15);
    options.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-store"}};
    const auto answer = http_get(address, options);
    // Only a request without an answer ends here; an answer with an error status goes on to
    // release_from_feed, which judges it.
    if (!answer) return std::unexpected(answer.error().message());
    return release_from_feed(answer->status, answer->body, address);
}

std::expected<fs::path, std::string> download_release(const ReleaseInfo& release, const ProgressReport& report) {
    HttpOptions options;
    options.user_agent = user_agent();
    // No limit on the whole download, but one that receives nothing for a minute has stalled.
    options.idle_timeout = std::chrono::seconds(60);
    return download_installer(release, update_folder(), options, report);
}

UpdaterHooks program_hooks() {
    UpdaterHooks hooks;
    hooks.current_version = std::string(app_version);
    hooks.fetch_release = &fetch_release;
    hooks.send_state = [](const nlohmann::ordered_json& snapshot) { emit_event("", "update", snapshot.dump()); };
    hooks.announce = &announce_release;
    hooks.auto_check_enabled = &auto_check_enabled;
    hooks.download = &download_release;
    hooks.refuse_installer = [](const fs::path& installer, const ReleaseInfo& release) {
        return installer_refusal(installer, release, release_public_key);
    };
    // Two separate hooks, with no guard object between them: whoever calls the first must call the
    // second on every way out, or the work lock stays held.
    hooks.lock_work = [] { work_lock_mutex().lock(); };
    hooks.unlock_work = [] { work_lock_mutex().unlock(); };
    hooks.start_installer = &start_installer;
    hooks.exit_app = [] { platform::request_termination(); };
    return hooks;
}

}  // namespace

// Remembers one version, the last claimed. With "0.4.5" and a line break in the file, claiming
// "0.4.5" gives false, as the text is trimmed first; claiming "0.4.6" overwrites it and gives
// true.
bool claim_update_announcement(const fs::path& data_dir, std::string_view version) {
    if (const auto text = read_text(data_dir / "update-notified.txt"); text && trim_white_space(*text) == version)
        return false;
    std::error_code ignored;
    fs::create_directories(data_dir, ignored);
    std::ofstream(data_dir / "update-notified.txt", std::ios::binary | std::ios::trunc) << version;
    return true;
}

std::optional<std::string> site_page_address(std::string_view page) {
    for (const SitePage& row : kSitePages)
        if (row.key == page) return std::string(site_base_address) + std::string(row.path);
    return std::nullopt;
}

void set_main_window_presenter(std::function<void()> present) {
    const std::lock_guard lock(presenter_mutex);
    main_window_presenter = std::move(present);
}

Updater& app_updater() {
    // Built at the first call, which the language makes thread-safe, so the timer thread and a
    // command may race to be first.
    static Updater updater(program_hooks());
    return updater;
}

// The thread has no end condition and runs until the process ends. The setting is asked in each
// round: switching it off skips checks but leaves the thread waiting, and switching it on needs no
// restart.
void spawn_update_checker() {
    std::thread([] {
        std::this_thread::sleep_for(kFirstCheckAfter);
        for (;;) {
            if (auto_check_enabled()) (void)app_updater().check(false);
            std::this_thread::sleep_for(kCheckEvery);
        }
    }).detach();
}

}  // namespace vrn

namespace vrn::commands {

namespace {

nlohmann::ordered_json update_state() { return app_updater().snapshot(); }

Result<nlohmann::ordered_json> update_check() {
    auto checked = app_updater().check(true);
    if (!checked) return std::unexpected(CoreError::msg(checked.error()));
    return std::move(*checked);
}

Status update_install() {
    auto installed = app_updater().install();
    if (!installed) return std::unexpected(CoreError::msg(installed.error()));
    return {};
}

Status open_site(const std::string& page) {
    // The front end sends a key, not an address, so what reaches xdg-open comes from the table.
    const auto address = site_page_address(page);
    if (!address) return std::unexpected(CoreError::msg("Unknown page."));
    if (const auto ec = platform::spawn_detached("xdg-open", {*address}))
        return std::unexpected(CoreError::msg(ec.message()));
    return {};
}

constexpr CommandRow update_rows[] = {
    command<&update_state>("update_state", {}, Lock::None),
    command<&update_check>("update_check", {}, Lock::None),
    command<&update_install>("update_install", {}, Lock::None),
    command<&open_site>("open_site", {"page"}, Lock::None),
};

}  // namespace

std::span<const CommandRow> update_commands() { return update_rows; }

}  // namespace vrn::commands
