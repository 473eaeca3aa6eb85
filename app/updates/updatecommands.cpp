/*
 * Joins the updater to the shell: hooks give the shared Updater its network, signature, lock and
 * exit functions, and a command table opens it to the front end. Checks start from a detached
 * timer thread or from a command and meet in the same instance, which reports through "update"
 * events and notifications. A notification click and the "main_window_show" command both bring the
 * window forward through one presenter, kept under a mutex. The address of the feed also decides
 * which public key a release is checked with.
 */
#include "app/updates/updatecommands.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/shell/command.hpp"
#include "app/shell/events.hpp"
#include "app/shell/startup.hpp"
#include "app/updates/updateinstall.hpp"
#include "app/updates/updater.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/store/settings.hpp"
#include "core/store/worklock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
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
// The key is what the front end sends; the path is joined to the base address as it stands, so it
// needs its leading slash.
constexpr SitePage kSitePages[] = {
    {"home", "/"},
    {"docs", "/docs/"},
    {"faq", "/faq/"},
    {"terms", "/legal/terms/"},
    {"privacy", "/legal/privacy/"},
    {"download", "/download/"},
    {"changelog", "/download/#changes"},
};

constexpr auto kFirstCheckAfter = std::chrono::seconds(4);
// The pause begins when a check has returned, so checks never overlap on the timer thread and the
// real spacing is 30 minutes plus the length of the check.
constexpr auto kCheckEvery = std::chrono::minutes(30);

// Guards main_window_presenter between the thread that sets it and those that show the window.
std::mutex presenter_mutex;
std::function<MainWindowShown()> main_window_presenter;

// The event is sent whatever the presenter answered, so pages that listen for it get the notes
// even when no window could be shown.
void on_notification_click() {
    (void)main_window_show();
    emit_event("", "update-notes", "null");
}

void announce_release(std::string_view version) {
    const auto data = app_data_dir();
    // Claiming comes first and has a lasting effect: once the record is written, this version is
    // not announced again, even if the notification below fails.
    if (!data || !claim_update_announcement(*data, version)) return;
    const auto shown =
        platform::show_notification(product_name, fmt::format("{} {} is available", product_name, version),
                                    "Click to see what's new and install it.", &on_notification_click);
    if (shown) platform::write_line(stderr, "notification: " + shown.message());
}

// Checks are on by default when there is no data folder to load settings from.
bool auto_check_enabled() {
    const auto data = app_data_dir();
    return data ? load_settings(*data).update_check : true;
}

#ifdef _WIN32
constexpr std::string_view kSystemName = "Windows";
#else
constexpr std::string_view kSystemName = "Linux";
#endif

std::string user_agent() { return fmt::format("VRN-Map-Manager/{} ({})", app_version, kSystemName); }

constexpr std::string_view kTestKeyVariable = "VRN_MM_UPDATE_KEY";

// The key releases must be signed with: the maker's, or, only for a feed overridden to this
// machine (a test's own feed), the key named in hexadecimal by the test-key variable.
Ed25519PublicKey update_release_key(std::string_view feed_address) {
    // getenv needs a terminated string, which a string_view does not promise, hence the
    // std::string copy.
    const char* value = std::getenv(std::string(kTestKeyVariable).c_str());
    // Both conditions are needed: the built-in address keeps the built-in key, and so does an
    // override whose host is not this machine. The host is compared without its port, so a test
    // feed may listen on any port.
    const bool local_feed = feed_address != built_in_feed_url() && is_loopback_host(url_host_name(feed_address));
    if (!value || !local_feed) return release_public_key;
    const std::string_view hex(value);
    Ed25519PublicKey key{};
    // Two digits for each of the 32 bytes, so exactly 64 characters. Any malformed value falls
    // back to the built-in key instead of reporting an error.
    if (hex.size() != key.size() * 2) return release_public_key;
    for (std::size_t i = 0; i < key.size(); ++i) {
        unsigned byte = 0;
        const auto [end, ec] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, byte, 16);
        // The end is compared as well because from_chars stops quietly at the first character it
        // cannot use: "1f" gives 31, while "1g" would give 1 with one character left over.
        if (ec != std::errc() || end != hex.data() + 2 * i + 2) return release_public_key;
        key[i] = static_cast<unsigned char>(byte);
    }
    return key;
}

FeedResult fetch_release() {
    // One reading serves both the request and the choice of key, so the two cannot disagree.
    const std::string address = feed_url();
    HttpOptions options;
    options.user_agent = user_agent();
    options.whole_timeout = std::chrono::seconds(15);
    options.headers = {{"Accept", "application/json"}, {"Cache-Control", "no-store"}};
    return fetch_checked_release(address, options, update_release_key(address));
}

// A folder only the user can enter: in the data folder, else a new one under the temporary folder.
std::expected<fs::path, std::string> download_folder() {
    if (const auto data = app_data_dir()) return update_folder(*data);
    fs::path made;
    if (const std::error_code ec = platform::make_private_temp_folder("vrn-map-manager-update", made))
        return std::unexpected(fmt::format("Couldn't save the update: {}", ec.message()));
    return made;
}

std::expected<fs::path, std::string> download_release(const ReleaseInfo& release, const ProgressReport& report) {
    HttpOptions options;
    options.user_agent = user_agent();
    // No limit on the whole download, but one that receives nothing for a minute has stalled.
    options.idle_timeout = std::chrono::seconds(60);
    const auto folder = download_folder();
    if (!folder) return std::unexpected(folder.error());
    auto installer = download_installer(release, *folder, options, report);
    // Noted only after download_installer has succeeded, so a failed download leaves no note of
    // its version.
    if (installer) note_downloaded_release(*folder, release.version);
    return installer;
}

UpdaterHooks program_hooks() {
    UpdaterHooks hooks;
    hooks.current_version = std::string(app_version);
    hooks.fetch_release = &fetch_release;
    hooks.send_state = [](const nlohmann::ordered_json& snapshot) { emit_event("", "update", snapshot.dump()); };
    hooks.announce = &announce_release;
    hooks.auto_check_enabled = &auto_check_enabled;
    hooks.download = &download_release;
    // The key is chosen when the hook runs, from the feed address in force at that moment, by the
    // same rule as in fetch_release.
    hooks.refuse_release = [](const ReleaseInfo& release) {
        return release_signature_refusal(release, update_release_key(feed_url()));
    };
    // The caller has to pair these two itself; a path that skips the second leaves the work lock
    // held for everyone else.
    hooks.lock_work = [] { work_lock_mutex().lock(); };
    hooks.unlock_work = [] { work_lock_mutex().unlock(); };
    hooks.start_installer = &start_installer;
    hooks.exit_app = [] { platform::request_termination(); };
    return hooks;
}

}  // namespace

bool claim_update_announcement(const fs::path& data_dir, std::string_view version) {
    // Trimming lets a record that ends in a line break still match. Only the latest claimed
    // version is kept, so a different one, even an older one, is claimed anew.
    if (const auto text = read_text(data_dir / "update-notified.txt"); text && trim_white_space(*text) == version)
        return false;
    // A note that cannot be saved only means the update is announced again at the next start.
    const FileOps& ops = file_ops();
    // create_directories answers with an error, so the file is written only when that answer is
    // empty.
    if (!ops.create_directories(data_dir)) (void)ops.write_file(data_dir / "update-notified.txt", version);
    return true;
}

std::optional<std::string> site_page_address(std::string_view page) {
    for (const SitePage& row : kSitePages)
        if (row.key == page) return std::string(site_base_address) + std::string(row.path);
    return std::nullopt;
}

MainWindowShown main_window_show() {
    std::function<MainWindowShown()> present;
    {
        const std::lock_guard lock(presenter_mutex);
        // Copied under the lock and called outside it: showing a window may take long or set
        // another presenter, and neither should happen with the mutex held.
        present = main_window_presenter;
    }
    return present ? present() : MainWindowShown::None;
}

std::string main_window_show_answer() {
    // Without a default label the compiler can warn when an enumerator is added and not handled.
    // None leaves the switch for the shared last return.
    switch (main_window_show()) {
        case MainWindowShown::Window: return "window";
        case MainWindowShown::Page: return "page";
        case MainWindowShown::None: break;
    }
    return "none";
}

// Replaces the earlier presenter; an empty function takes it away, after which main_window_show
// answers None.
void set_main_window_presenter(std::function<MainWindowShown()> present) {
    const std::lock_guard lock(presenter_mutex);
    main_window_presenter = std::move(present);
}

Updater& app_updater() {
    // A function-local static: made at the first call, by one thread even if several arrive
    // together, and the same object from then on.
    static Updater updater(program_hooks());
    return updater;
}

// Nothing stops or joins this thread; it lasts as long as the process. The result of a check is
// dropped here because nobody waits for it, and a failed round is simply followed by the next.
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

// Passes true where the timer passes false, and hands the updater's message to the front end as a
// CoreError.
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

// An unknown key is refused before anything is opened, so the front end can reach only the
// addresses in kSitePages.
Status open_site(const std::string& page) {
    const auto address = site_page_address(page);
    if (!address) return std::unexpected(CoreError::msg("Unknown page."));
    if (const auto ec = platform::open_address(*address)) return std::unexpected(CoreError::msg(ec.message()));
    return {};
}

// Each row binds a function to the name the front end calls; the braces name its arguments in
// order, as "page" for open_site.
constexpr CommandRow update_rows[] = {
    command<&update_state>("update_state", {}, Lock::None),
    command<&update_check>("update_check", {}, Lock::None),
    command<&update_install>("update_install", {}, Lock::None),
    command<&open_site>("open_site", {"page"}, Lock::None),
    // A second start of the program on the same data folder hands its window over through this.
    command<&main_window_show_answer>("main_window_show", {}, Lock::None),
};

}  // namespace

std::span<const CommandRow> update_commands() { return update_rows; }

}  // namespace vrn::commands
