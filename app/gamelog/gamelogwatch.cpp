// Reading the game's log for the game-log window and following it while the game writes.

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/shell/events.hpp"
#include "app/gamelog/gamelog.hpp"
#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the window has been given of which file; no path when no watcher should run.
struct LogWatch {
    // Guards path and offset. The generation counter is atomic and is also read without it.
    std::mutex mutex;
    std::optional<fs::path> path;
    // Counted in bytes of the file, not of the converted text, because it is compared with the
    // file size and used as a seek position.
    std::uint64_t offset = 0;
};

LogWatch& watch() {
    static LogWatch state;
    return state;
}

// Every start and stop moves it on; a watcher runs only while it still holds the value it began with.
std::atomic<std::uint64_t> watch_generation{0};
// Loaded before each sleep, so a new interval counts from the sleep after the one under way.
std::atomic<std::int64_t> look_interval_ms{1000};

// Bytes before an incomplete character at the very end; all of them otherwise.
std::size_t complete_prefix(std::string_view bytes) {
    std::size_t start = bytes.size();
    // Three bytes back are enough: a UTF-8 character has at most four, so an unfinished one has at
    // most three.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            start = bytes.size() - back;
            break;
        }
    }
    // No lead byte was found: the input is empty, or it ends in continuation bytes only, as after
    // a whole four-byte character. Nothing is held back.
    if (start == bytes.size()) return bytes.size();
    const auto lead = static_cast<unsigned char>(bytes[start]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // For "abc" followed by E2 82, start is 3 and need is 3 with only 2 bytes there, so 3 is
    // returned and E2 82 waits for its last byte. Bytes are held back only if the text before them
    // is valid UTF-8 and the lead can begin a character; otherwise a log in another encoding could
    // lose its ending.
    const bool incomplete =
        need > bytes.size() - start && is_valid_utf8(bytes.substr(0, start)) && lead >= 0xC2 && lead <= 0xF4;
    return incomplete ? start : bytes.size();
}

std::optional<std::uint64_t> file_size_of(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

// dump() throws on text that is not UTF-8; what is sent here has gone through utf8_lossy in
// read_log_from.
void send(std::string_view event, std::string_view key, const std::string& text) {
    nlohmann::ordered_json payload;
    payload[std::string(key)] = text;
    emit_event(gamelog_window_label, event, payload.dump());
}

// One look: true while the watcher should go on.
bool look_at_log(const fs::path& path, std::uint64_t generation) {
    if (watch_generation != generation) return false;
    if (!window_listening(gamelog_window_label)) {
        // Called before the mutex is taken: stop_log_watcher locks it too, and it is not
        // recursive.
        stop_log_watcher();
        return false;
    }
    const auto size = file_size_of(path);
    // A file that is missing for the moment does not end the watch; the next look tries again.
    if (!size) return true;
    std::uint64_t offset = 0;
    {
        const std::lock_guard lock(watch().mutex);
        if (!watch().path || *watch().path != path) return false;
        offset = watch().offset;
    }
    if (*size == offset) return true;
    // A file shorter than the offset was cleared or begun anew. With offset 500 and size 120,
    // reading restarts at 0 and the window is told to replace its content.
    const bool shrunk = *size < offset;
    const LogText read = read_log_from(path, shrunk ? 0 : offset);
    {
        const std::lock_guard lock(watch().mutex);
        // Checked again because the file was read without the lock: after a stop or restart in the
        // meantime, this text belongs to an old watch and is dropped.
        if (watch_generation != generation || !watch().path) return false;
        // Moves on by what was consumed, not to the file size. If 40 bytes follow offset 100 and
        // the last 2 are an unfinished character, the offset becomes 138, and those 2 are read
        // again next time.
        watch().offset = shrunk ? read.consumed : offset + read.consumed;
    }
    // A reset is sent even with empty text, so that a cleared log empties the window too.
    if (shrunk)
        send("gamelog:reset", "content", read.text);
    else if (!read.text.empty())
        send("gamelog:append", "text", read.text);
    return true;
}

}  // namespace

// Any failure gives empty text and zero consumed, which leaves the offset of a growing file where
// it was. The consumed count is taken before the conversion, which can change the length.
LogText read_log_from(const fs::path& path, std::uint64_t offset) {
    // The log is named by the user: only a regular file is followed, and only so much of it.
    auto opened = open_regular_file(path);
    // The seek takes a signed offset; a larger value would turn negative in the cast.
    if (!opened || offset > static_cast<std::uint64_t>(INT64_MAX)) return {};
    if (platform::seek_file(opened->file.get(), static_cast<std::int64_t>(offset), SEEK_SET) != 0) return {};
    auto read = read_opened_file(path, *opened, read_limit(ReadKind::Text));
    if (!read) return {};
    std::string bytes = std::move(*read);
    bytes.resize(complete_prefix(bytes));
    return {utf8_lossy(bytes), bytes.size()};
}

void start_log_watcher(const fs::path& path, std::uint64_t offset) {
    // Raised first, so that an earlier watcher finds its number outdated at its next look and
    // ends.
    const std::uint64_t generation = ++watch_generation;
    {
        const std::lock_guard lock(watch().mutex);
        watch().path = path;
        watch().offset = offset;
    }
    // The detached thread owns copies of the path and generation. It sleeps before its first look,
    // as the caller supplies the offset already reached.
    std::thread([path, generation] {
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(look_interval_ms.load()));
        } while (look_at_log(path, generation));
    }).detach();
}

// Does not wait for the thread, which may still be asleep and ends when it next looks.
void stop_log_watcher() {
    ++watch_generation;
    const std::lock_guard lock(watch().mutex);
    watch().path.reset();
}

void set_log_watch_interval(std::chrono::milliseconds interval) { look_interval_ms = interval.count(); }

void to_json(nlohmann::ordered_json& json, const LogRead& read) {
    to_json(json, read.info);
    json["content"] = read.content;
}

LogRead read_game_log() {
    LogRead result{log_info(), {}};
    stop_log_watcher();
    if (!result.info.path) return result;
    const fs::path path = utf8_path(*result.info.path);
    std::uint64_t offset = 0;
    if (result.info.found) {
        LogText read = read_log_from(path, 0);
        result.content = std::move(read.text);
        offset = read.consumed;
    }
    // Starts exactly where the returned content ends, so nothing is repeated or skipped. If the
    // log does not exist yet, the watch begins at 0 and its text arrives as appends.
    start_log_watcher(path, offset);
    return result;
}

Status clear_game_log() {
    const LogInfo info = log_info();
    if (!info.path || !info.found) return fail_msg("There is no log file to clear.");
    const fs::path path = utf8_path(*info.path);
    std::error_code ec;
    fs::resize_file(path, 0, ec);
    if (ec) return fail_msg(fmt::format("Could not clear {}: {}", *info.path, ec.message()));
    const std::lock_guard lock(watch().mutex);
    // With the offset at 0 the emptied file does not look shrunk, and whatever the game writes
    // next is sent from the start. A watch on another path is left alone.
    if (watch().path && *watch().path == path) watch().offset = 0;
    return {};
}

}  // namespace vrn
