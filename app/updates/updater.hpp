#pragma once
// The updater: one process-wide state filled by update checks (by hand, and every 30 minutes on a
// thread of its own), sent to every window as the event "update" after each change, and the
// installation of a newer release the user asked for (download, checks, then the installer).
//
// The state's lock is held only while the record is read or written; requests, file work and
// notifications run outside it, and the event goes out after it is released.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/updates/updatefeed.hpp"

namespace vrn {

enum class UpdateStatus : std::uint8_t { Idle, Checking, Available, Current, Error, Downloading, Installing };
std::string_view status_text(UpdateStatus status);

enum class FeedFailureKind : std::uint8_t { Unreachable, Refused };

struct UpdateState {
    UpdateStatus status = UpdateStatus::Idle;
    std::optional<ReleaseInfo> latest;
    std::optional<std::uint64_t> checked_at;  // milliseconds since 1970 UTC
    std::optional<std::string> error;
    // Why the last check failed, when it did: the page words an unreachable server plainly and
    // keeps the client's own text behind it.
    std::optional<FeedFailureKind> error_kind;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;  // bytes done, in total
};

using ProgressReport = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Why a check found no offer. A refusal (a record that breaks a rule or is not the maker's) takes
// back the offer of every earlier check; a feed that could not be reached leaves it.
struct FeedFailure {
    FeedFailureKind kind = FeedFailureKind::Unreachable;
    std::string message;
    bool operator==(const FeedFailure&) const = default;
};
using FeedResult = std::expected<std::optional<ReleaseInfo>, FeedFailure>;

// What the updater asks of the rest of the program; the program's own are made by app_updater().
struct UpdaterHooks {
    std::string current_version;
    std::function<FeedResult()> fetch_release;
    std::function<void(const nlohmann::ordered_json& snapshot)> send_state;  // the event "update"
    std::function<void(std::string_view version)> announce;                  // once per version
    std::function<bool()> auto_check_enabled;
    // The installer in its folder, checked against the release's size and checksum.
    std::function<std::expected<std::filesystem::path, std::string>(const ReleaseInfo&, const ProgressReport&)>
        download;
    // Why the release must not be downloaded (its signature), or none; asked before the download.
    std::function<std::optional<std::string>(const ReleaseInfo&)> refuse_release;
    // Waits for the work lock; it stays held until the program ends, or until unlock_work when the
    // installer cannot be started.
    std::function<void()> lock_work;
    std::function<void()> unlock_work;
    std::function<std::error_code(const std::filesystem::path&)> start_installer;
    std::function<void()> exit_app;
    // Between the installer's start and the end of the program.
    std::chrono::milliseconds exit_delay{1500};
};

class Updater {
public:
    explicit Updater(UpdaterHooks hooks) : hooks_(std::move(hooks)) {}

    // The snapshot every window receives; "auto" is read from the settings now.
    nlohmann::ordered_json snapshot() const;
    // One check. A failed manual check answers its message; otherwise the snapshot.
    std::expected<nlohmann::ordered_json, std::string> check(bool manual);
    // Downloads, checks and starts the newer release; on success the program ends.
    std::expected<void, std::string> install();

private:
    void send_state() const;
    // The failure a check found before this one, put back when a failed automatic check keeps it.
    struct EarlierError {
        std::optional<std::string> text;
        std::optional<FeedFailureKind> kind;
    };
    void record_check(bool manual, UpdateStatus before, EarlierError error_before, FeedResult outcome);
    std::string fail(std::string message);

    UpdaterHooks hooks_;
    mutable std::mutex mutex_;
    UpdateState state_;
};

// The program's updater, talking to the real feed, windows and notification service.
Updater& app_updater();
// Starts the thread that checks 4 seconds after start-up and then every 30 minutes.
void spawn_update_checker();

}  // namespace vrn
