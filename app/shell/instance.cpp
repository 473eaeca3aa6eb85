#include "app/shell/instance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <expected>
#include <thread>

#include "app/shell/server.hpp"
#include "platform/updatetools.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "platform/console.hpp"
#include "platform/instancelock.hpp"
#include "platform/opener.hpp"
#include "platform/sockets.hpp"

namespace vrn {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr struct {
    std::string_view shown = "VRN Map Manager already runs on this data folder; its window was brought forward.";
    std::string_view page_opened =
        "VRN Map Manager already runs on this data folder; its page was opened in the browser.";
    std::string_view serving_at = "VRN Map Manager already runs on this data folder at http://127.0.0.1:{}/?token={}";
    std::string_view unreachable =
        "VRN Map Manager already runs on this data folder ({}), but it could not be reached: {}. End that "
        "program, then start again.";
    // The placeholders are the lock file and why it could not be taken.
    std::string_view not_locked =
        "VRN Map Manager cannot start: it could not take its lock file {} ({}), without which a second program "
        "could change the same maps at the same time. Remove whatever stands at that name, so that the program "
        "can make the file there, then start again.";
    std::string_view not_announced = "warning: later starts cannot find this program: {}";
    std::string_view no_note = "it has not said where it listens";
    std::string_view no_connection = "nothing listens on port {}";
    std::string_view not_sent = "the request could not be sent";
    std::string_view no_answer = "it did not answer";
    std::string_view refused = "it answered {}";
    std::string_view page_not_opened = "Its page could not be opened in the browser ({}); open the address above.";
    std::string_view not_proven =
        "the program listening on port {} did not show that it is the one holding the data folder, so it was not "
        "given the folder's token";
} instance_texts;

// The running program writes its note right after it starts serving; a start that finds the
// folder held waits this long for it to say where it is and answer.
constexpr auto hand_over_time = std::chrono::seconds(20);
constexpr auto retry_every = milliseconds(100);
// A holder makes its file right after locking the folder: a file missing for longer was taken away,
// and no note can come.
constexpr auto note_gone_after = milliseconds(1000);
constexpr auto answer_time = milliseconds(5000);
constexpr std::size_t note_limit = 4096;
constexpr std::size_t answer_limit = 64 * 1024;

constexpr std::string_view show_command = "main_window_show";

// A data folder moved away right after it was locked is tried again this often.
constexpr int folder_swap_tries = 5;

// Held until the program ends, when the system lets go of the file.
std::optional<platform::InstanceLock>& held_instance_lock() {
    static std::optional<platform::InstanceLock> lock;
    return lock;
}

bool is_token_text(std::string_view token) {
    if (token.empty()) return false;
    for (const char c : token)
        if (c <= ' ' || c >= 0x7F) return false;
    return true;
}

// ---- the request to the running program ----

// Socket closed when it goes.
struct Connection {
    int fd;
    ~Connection() {
        if (fd >= 0) platform::close_socket(fd);
    }
};

// The headers' end and the stated body length, once both are known; the whole answer is there
// when its bytes reach them. Without a length the answer ends when the program closes.
bool answer_complete(std::string_view got) {
    const std::size_t end = got.find("\r\n\r\n");
    if (end == std::string_view::npos) return false;
    constexpr std::string_view length_header = "\r\ncontent-length:";
    const std::string head = ascii_lower(got.substr(0, end));
    const std::size_t at = head.find(length_header);
    if (at == std::string::npos) return false;
    std::string_view value = std::string_view(head).substr(at + length_header.size());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    std::size_t length = 0;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    return ec == std::errc() && ptr != value.data() && got.size() >= end + 4 + length;
}

std::expected<std::string, std::string> read_answer(int fd) {
    std::string got;
    std::array<char, 4096> buffer{};
    while (got.size() < answer_limit && !answer_complete(got)) {
        platform::Watch watch{fd};
        if (!platform::wait_readable(std::span(&watch, 1), answer_time) || !watch.readable)
            return std::unexpected(std::string(instance_texts.no_answer));
        const long n = platform::read_some(fd, buffer);
        if (n == -1) continue;
        if (n <= 0) break;
        got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (got.empty()) return std::unexpected(std::string(instance_texts.no_answer));
    return got;
}

// Why the running program was not reached. A program still starting has not written its note
// or does not listen yet, which passes; an answer other than the expected one stays so.
struct Unreached {
    std::string why;
    bool lasting = false;
    bool note_gone = false;  // no file at the lock file's name
};

std::unexpected<Unreached> passing(std::string why) { return std::unexpected(Unreached{std::move(why), false}); }

// A note whose file is something else than a file, or one this user may not read, can never be
// read: that lasts. A missing file passes for a moment, as its holder may have only just locked the
// folder.
std::unexpected<Unreached> note_unread(const std::error_code& error) {
    Unreached unreached{std::string(instance_texts.no_note)};
    unreached.lasting = error == std::errc::invalid_argument || error == std::errc::permission_denied;
    unreached.note_gone = error == std::errc::no_such_file_or_directory;
    return std::unexpected(std::move(unreached));
}

// Sends one request to the port and answers the body of its 200 answer.
std::expected<std::string, Unreached> ask_once(int port, std::string_view request) {
    const Connection connection{platform::connect_to_loopback(port)};
    if (connection.fd < 0) return passing(fmt::format(instance_texts.no_connection, port));
    if (!platform::write_all(connection.fd, request, answer_time)) return passing(std::string(instance_texts.not_sent));
    auto answer = read_answer(connection.fd);
    if (!answer) return passing(answer.error());
    const std::string_view text = *answer;
    const std::string_view status_line = text.substr(0, text.find("\r\n"));
    if (!status_line.starts_with("HTTP/1.1 200 ") && !status_line.starts_with("HTTP/1.0 200 "))
        return std::unexpected(Unreached{fmt::format(instance_texts.refused, status_line), true});
    const std::size_t body = text.find("\r\n\r\n");
    return std::string(trim_white_space(text.substr(body + 4)));
}

// Whether the listener on the note's port is the program holding the folder: it answers a fresh
// challenge with the proof that only the token's holder can make, before the token goes to it.
std::expected<void, Unreached> check_listener(const RunningProgram& running) {
    const std::string challenge = random_token();
    const auto expected = instance_proof(running.token, running.port, challenge);
    const std::string request =
        fmt::format("GET {}?challenge={} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nConnection: close\r\n\r\n",
                    instance_proof_path, challenge, running.port);
    const auto proof = ask_once(running.port, request);
    if (!proof && !proof.error().lasting) return std::unexpected(proof.error());
    if (!proof || !expected || !same_token(*proof, *expected))
        return std::unexpected(Unreached{fmt::format(instance_texts.not_proven, running.port), true});
    return {};
}

enum class Shown { None, Window, Page };

// Asks the running program to show its main window: whether it brought a window forward, opened
// its page in the browser, or has neither.
std::expected<Shown, Unreached> ask_to_show_window(const RunningProgram& running) {
    if (auto checked = check_listener(running); !checked) return std::unexpected(checked.error());
    const std::string request = fmt::format(
        "POST /invoke/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nx-vrn-token: {}\r\nContent-Type: application/json\r\n"
        "Content-Length: 2\r\nConnection: close\r\n\r\n{{}}",
        show_command, running.port, running.token);
    const auto answer = ask_once(running.port, request);
    if (!answer) return std::unexpected(answer.error());
    // An earlier version answers true for a window it showed.
    if (*answer == "\"window\"" || *answer == "true") return Shown::Window;
    if (*answer == "\"page\"") return Shown::Page;
    return Shown::None;
}

int print_address(const RunningProgram& running) {
    platform::write_line(stdout, fmt::format(instance_texts.serving_at, running.port, running.token));
    return 0;
}

// What a later start that wants a window does once the running program has answered: a page is
// said to be open only when the desktop's opener reported that it opened one.
int finish_hand_over(const RunningProgram& running, Shown shown) {
    if (shown == Shown::Window) {
        platform::write_line(stdout, instance_texts.shown);
        return 0;
    }
    if (shown == Shown::Page) {
        platform::write_line(stdout, instance_texts.page_opened);
        return 0;
    }
    const std::string page = fmt::format("http://127.0.0.1:{}/?token={}", running.port, running.token);
    if (const std::error_code failed = platform::open_address(page)) {
        print_address(running);
        platform::write_line(stderr, fmt::format(instance_texts.page_not_opened, failed.message()));
        return 0;
    }
    platform::write_line(stdout, instance_texts.page_opened);
    return 0;
}

// One try at reaching the program that holds the folder. A start that wants no window (or has no
// display to show one) is given the address, as the first program gives it when it serves only.
std::expected<int, Unreached> try_hand_over(const fs::path& lock_file, bool want_window) {
    const auto note = platform::read_instance_note(lock_file, note_limit);
    if (!note) return note_unread(note.error());
    const auto running = parse_instance_note(*note);
    if (!running) return passing(std::string(instance_texts.no_note));
    if (!want_window) {
        if (auto checked = check_listener(*running); !checked) return std::unexpected(checked.error());
        return print_address(*running);
    }
    const auto shown = ask_to_show_window(*running);
    if (!shown) return std::unexpected(shown.error());
    return finish_hand_over(*running, *shown);
}

// Whether the data folder's path still leads to the folder whose lock file was just taken; then
// that folder is held for as long as the program runs (check_data_folder).
bool holds_named_folder(const platform::InstanceLock& lock, const fs::path& data_dir) {
    platform::FileIdentity locked;
    platform::FileIdentity named;
    if (lock.folder_identity(locked) || platform::file_identity(data_dir, named) || locked != named) return false;
    hold_data_folder(data_dir, locked);
    return true;
}

}  // namespace

std::optional<std::string> instance_proof(std::string_view token, int port, std::string_view challenge) {
    const bool hex = challenge.size() == 64 && std::all_of(challenge.begin(), challenge.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    if (!hex) return std::nullopt;
    return hmac_sha256_hex(token, fmt::format("vrn-instance-proof\n{}\n{}", port, challenge));
}

std::string instance_note(const RunningProgram& running) {
    return fmt::format("{}\n{}\n", running.port, running.token);
}

std::optional<RunningProgram> parse_instance_note(std::string_view note) {
    const std::size_t first = note.find('\n');
    if (first == std::string_view::npos || !note.ends_with('\n')) return std::nullopt;
    const std::string_view port_text = note.substr(0, first);
    std::string_view token = note.substr(first + 1);
    token.remove_suffix(token.empty() ? 0 : 1);
    RunningProgram running;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), running.port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || running.port < 1 || running.port > 65535)
        return std::nullopt;
    if (!is_token_text(token)) return std::nullopt;
    running.token = std::string(token);
    return running;
}

std::optional<int> claim_data_folder(bool want_window) {
    const auto data = app_data_dir();
    if (!data) return std::nullopt;  // no folder, nothing two programs could share
    const fs::path lock_file = *data / utf8_path(instance_lock_name);
    const auto give_up = std::chrono::steady_clock::now() + hand_over_time;
    constexpr auto never = std::chrono::steady_clock::time_point::max();
    auto gone_since = never;  // since when the lock file is missing
    for (int swapped = 0;;) {
        (void)file_ops().create_directories(*data);
        platform::InstanceLockTry tried = platform::take_instance_lock(lock_file);
        if (tried.lock && holds_named_folder(*tried.lock, *data)) {
            held_instance_lock() = std::move(tried.lock);
            return std::nullopt;
        }
        // A folder moved away while it was locked: the one at its path now is locked instead.
        if (tried.lock && ++swapped < folder_swap_tries) continue;
        if (tried.lock) tried.error = std::make_error_code(std::errc::resource_unavailable_try_again);
        if (!tried.held_elsewhere) {
            // A folder, a FIFO, a link or an unreadable file at its name: some other program could
            // be serving the folder beside this one, unseen.
            platform::write_line(
                stderr, fmt::format(instance_texts.not_locked, path_display(lock_file), tried.error.message()));
            return 1;
        }
        auto handed = try_hand_over(lock_file, want_window && platform::can_show_pages());
        if (handed) return *handed;
        const auto now = std::chrono::steady_clock::now();
        if (!handed.error().note_gone)
            gone_since = never;
        else if (gone_since == never)
            gone_since = now;
        const bool gone = gone_since != never && now - gone_since >= note_gone_after;
        if (handed.error().lasting || gone || now >= give_up) {
            platform::write_line(stderr,
                                 fmt::format(instance_texts.unreachable, path_display(*data), handed.error().why));
            return 1;
        }
        std::this_thread::sleep_for(retry_every);
    }
}

void announce_running_program(int port, std::string_view token) {
    auto& lock = held_instance_lock();
    if (!lock) return;
    if (const std::error_code failed = lock->write_note(instance_note({port, std::string(token)})))
        platform::write_line(stderr, fmt::format(instance_texts.not_announced, failed.message()));
}

}  // namespace vrn
