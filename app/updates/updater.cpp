/*
 * Moves one shared UpdateState through checking, offering, downloading and installing. check marks
 * the state busy, asks the feed without the lock and lets record_check decide what the outcome
 * changes; install claims the state, runs the download and hands over to the installer. Both may
 * overlap, so record_check leaves the state alone once an installation owns it. Each change is
 * followed by send_state, which takes the mutex again through snapshot and so must be called with
 * it released.
 */
#include "app/updates/updater.hpp"

#include <chrono>
#include <thread>

namespace vrn {

namespace {

constexpr std::string_view kNothingToInstall = "There's no newer version to install. Click Check now first.";

// A system clock set before 1970 gives a negative count, which would wrap to a huge unsigned
// number; it becomes 0 instead.
std::uint64_t now_millis() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return millis < 0 ? 0 : static_cast<std::uint64_t>(millis);
}

bool is_busy(UpdateStatus status) {
    return status == UpdateStatus::Checking || status == UpdateStatus::Downloading ||
           status == UpdateStatus::Installing;
}

// The part of a release the windows get. The address, file name, checksum and signature are left
// out.
nlohmann::ordered_json release_json(const ReleaseInfo& release) {
    nlohmann::ordered_json json;
    json["version"] = release.version;
    json["date"] = release.date ? nlohmann::ordered_json(*release.date) : nlohmann::ordered_json(nullptr);
    json["notes"] = release.notes;
    json["size"] = release.size;
    return json;
}

// Runs the work on a thread of its own and waits for it, as the feed request and the download do.
template <class Work>
auto run_on_own_thread(Work work) {
    // The result type needs a default value to be assigned over. The work must report failure
    // through its return value, because an exception leaving the thread's function ends the
    // program. Joining at once keeps the captured references valid.
    decltype(work()) result;
    std::thread([&] { result = work(); }).join();
    return result;
}

}  // namespace

std::string_view status_text(UpdateStatus status) {
    // Indexed by the enumerator's value, so the order must follow UpdateStatus: Current is 3 and
    // gives "current". A new status needs its text at the same position.
    constexpr std::string_view texts[] = {"idle",  "checking",    "available", "current",
                                          "error", "downloading", "installing"};
    return texts[static_cast<std::size_t>(status)];
}

nlohmann::ordered_json Updater::snapshot() const {
    // Asked before the lock is taken, so the hook's own work doesn't run under the mutex. Without
    // a hook, automatic checks count as enabled.
    const bool auto_check = hooks_.auto_check_enabled ? hooks_.auto_check_enabled() : true;
    const std::lock_guard lock(mutex_);
    nlohmann::ordered_json json;
    json["status"] = status_text(state_.status);
    json["current"] = hooks_.current_version;
    json["latest"] = state_.latest ? release_json(*state_.latest) : nlohmann::ordered_json(nullptr);
    // Worked out from the versions, not the status, so it stays true while a newer release is
    // downloading or after a failed check that kept the offer.
    json["newer"] = state_.latest && is_newer(state_.latest->version, hooks_.current_version);
    json["checked_at"] =
        state_.checked_at ? nlohmann::ordered_json(*state_.checked_at) : nlohmann::ordered_json(nullptr);
    json["error"] = state_.error ? nlohmann::ordered_json(*state_.error) : nlohmann::ordered_json(nullptr);
    json["error_kind"] = !state_.error_kind                               ? nlohmann::ordered_json(nullptr)
                         : *state_.error_kind == FeedFailureKind::Refused ? nlohmann::ordered_json("refused")
                                                                          : nlohmann::ordered_json("unreachable");
    json["progress"] = state_.progress
                           ? nlohmann::ordered_json::array({state_.progress->first, state_.progress->second})
                           : nlohmann::ordered_json(nullptr);
    json["can_install"] = true;
    json["auto"] = auto_check;
    return json;
}

void Updater::send_state() const {
    if (hooks_.send_state) hooks_.send_state(snapshot());
}

std::expected<nlohmann::ordered_json, std::string> Updater::check(bool manual) {
    UpdateStatus before = UpdateStatus::Idle;
    std::optional<std::string> error_before;
    std::optional<FeedFailureKind> kind_before;
    bool busy = false;
    {
        const std::lock_guard lock(mutex_);
        busy = is_busy(state_.status);
        if (!busy) {
            before = state_.status;
            // Cleared for the time of the check but remembered, since record_check may have to put
            // both back.
            error_before = std::exchange(state_.error, std::nullopt);
            kind_before = std::exchange(state_.error_kind, std::nullopt);
            state_.status = UpdateStatus::Checking;
        }
    }
    // Returned outside the block above, because snapshot locks the same mutex, which isn't
    // recursive. A second check during a running one, manual or not, sends no request.
    if (busy) return snapshot();
    send_state();
    FeedResult outcome = run_on_own_thread([this] { return hooks_.fetch_release(); });
    const bool failed = !outcome.has_value();
    // Copied now, because outcome is moved into record_check below.
    std::string message = failed ? outcome.error().message : std::string();
    record_check(manual, before, {std::move(error_before), kind_before}, std::move(outcome));
    send_state();
    std::optional<std::string> announced;
    {
        const std::lock_guard lock(mutex_);
        // A failed automatic check can restore Available, so the failure is tested too, or the old
        // offer would be announced again. An installation that took over shows another status and
        // isn't announced.
        if (state_.status == UpdateStatus::Available && !failed) announced = state_.latest->version;
    }
    if (announced && hooks_.announce) hooks_.announce(*announced);
    if (failed && manual) return std::unexpected(message);
    return snapshot();
}

// Takes the lock itself, so the caller must not hold it.
void Updater::record_check(bool manual, UpdateStatus before, EarlierError error_before, FeedResult outcome) {
    const std::lock_guard lock(mutex_);
    // An installation that began while the feed was asked owns the state until it ends: the
    // release it downloads stays the one offered.
    if (state_.status == UpdateStatus::Downloading || state_.status == UpdateStatus::Installing) return;
    if (!outcome) {
        const bool refused = outcome.error().kind == FeedFailureKind::Refused;
        // An automatic check that can't reach the server doesn't disturb a good result: before
        // Available, it goes back to Available with its earlier error, and checked_at keeps the
        // time of the last recorded check. From Idle or Error, or by hand, the same failure shows
        // as Error.
        const bool keep_good_state =
            !manual && !refused && (before == UpdateStatus::Available || before == UpdateStatus::Current);
        if (keep_good_state) {
            state_.status = before;
            state_.error = std::move(error_before.text);
            state_.error_kind = error_before.kind;
            return;
        }
        // A refused record withdraws the earlier offer, so nothing is installed from it.
        if (refused) state_.latest.reset();
        state_.status = UpdateStatus::Error;
        state_.error = std::move(outcome.error().message);
        state_.error_kind = outcome.error().kind;
        state_.checked_at = now_millis();
        return;
    }
    // An empty outcome, the feed having no release, clears the earlier offer and ends as Current.
    state_.latest = std::move(*outcome);
    state_.checked_at = now_millis();
    const bool newer = state_.latest && is_newer(state_.latest->version, hooks_.current_version);
    state_.status = newer ? UpdateStatus::Available : UpdateStatus::Current;
}

std::string Updater::fail(std::string message) {
    {
        const std::lock_guard lock(mutex_);
        // install gets here only after finding a newer release, and that offer is still there, so
        // the user can try again. The error kind is cleared because it describes failed checks,
        // not installations.
        state_.status = UpdateStatus::Available;
        state_.error = message;
        state_.error_kind.reset();
        state_.progress.reset();
    }
    send_state();
    return message;
}

std::expected<void, std::string> Updater::install() {
    ReleaseInfo release;
    {
        const std::lock_guard lock(mutex_);
        // Judged by the stored release, not the status, so an offer kept through a failed check
        // can still be installed, even while another check runs.
        if (!state_.latest || !is_newer(state_.latest->version, hooks_.current_version))
            return std::unexpected(std::string(kNothingToInstall));
        // A second request during an installation succeeds without starting another. Test and
        // change happen under one lock, so two callers can't both go on.
        if (state_.status == UpdateStatus::Downloading || state_.status == UpdateStatus::Installing) return {};
        state_.status = UpdateStatus::Downloading;
        state_.error.reset();
        state_.progress = {0, state_.latest->size};
        // A copy, so the signature check and the download can use the release without holding the
        // lock.
        release = *state_.latest;
    }
    send_state();
    if (auto refusal = hooks_.refuse_release(release)) return std::unexpected(fail(std::move(*refusal)));
    // Called from the download's thread while this one waits in join; holding the mutex across
    // that wait would deadlock at the first report.
    const ProgressReport report = [this](std::uint64_t done, std::uint64_t total) {
        {
            const std::lock_guard lock(mutex_);
            state_.progress = {done, total};
        }
        send_state();
    };
    const auto installer = run_on_own_thread([&] { return hooks_.download(release, report); });
    if (!installer) return std::unexpected(fail(installer.error()));
    {
        const std::lock_guard lock(mutex_);
        state_.status = UpdateStatus::Installing;
    }
    send_state();
    // Taken before the installer starts, so that no other work holding this lock is under way when
    // the program ends. A failed start gives it back; a successful one keeps it.
    hooks_.lock_work();
    if (const std::error_code ec = hooks_.start_installer(*installer)) {
        hooks_.unlock_work();
        return std::unexpected(fail("Couldn't start the installer: " + ec.message()));
    }
    std::this_thread::sleep_for(hooks_.exit_delay);
    hooks_.exit_app();
    // Reached only when exit_app returns, as a hook that merely asks for the exit would.
    return {};
}

}  // namespace vrn
