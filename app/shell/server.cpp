#include "app/shell/server.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "app/shell/assets.hpp"
#include "app/shell/instance.hpp"
#include "app/shell/bridge.hpp"
#include "app/shell/events.hpp"
#include "app/shell/http.hpp"
#include "app/shell/startup.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/jsonstrict.hpp"
#include "core/base/percent.hpp"
#include "platform/memory.hpp"
#include "platform/sockets.hpp"

namespace vrn {

Status decode_json(const nlohmann::ordered_json& json, FileFilter& out) {
    JsonRecord record(json, "FileFilter");
    record.optional("name", out.name).optional("extensions", out.extensions);
    return record.done();
}

Status decode_json(const nlohmann::ordered_json& json, OpenDialogOptions& out) {
    JsonRecord record(json, "OpenDialogOptions");
    record.optional("directory", out.directory)
        .optional("multiple", out.multiple)
        .optional("title", out.title)
        .optional("filters", out.filters)
        .optional("defaultPath", out.default_path);
    return record.done();
}

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr struct {
    std::string_view wrong_token = "The token is missing or wrong.";
    std::string_view earlier_start = "This page belongs to an earlier start of VRN Map Manager.";
    std::string_view forbidden = "Forbidden.";
    std::string_view no_host = "The request was refused: it names no host (Host). Nothing was changed.";
    std::string_view not_found = "Not found.";
    std::string_view bad_dialog_options = "The dialog options are not valid.";
    std::string_view bad_challenge = "The challenge must be 64 hexadecimal digits.";
    std::string_view body_too_large =
        "The request was refused unread: its body is larger than this command takes ({} bytes at most). Nothing was "
        "changed.";
    std::string_view line_too_long =
        "The request was refused: its address is longer than {} bytes. Nothing was changed.";
    std::string_view headers_too_large =
        "The request was refused: its headers pass {} bytes or {} lines. Nothing was changed.";
    std::string_view unreadable = "The request could not be read as HTTP/1.1. Nothing was changed.";
    std::string_view body_not_taken = "A request for a page or an event stream carries no body. Nothing was changed.";
    std::string_view body_too_slow =
        "The request was refused: its body did not arrive within {} seconds. Nothing was changed.";
    std::string_view body_below_floor =
        "The request was refused: its body arrived slower than {} KiB a second after its first {} seconds. Nothing "
        "was changed.";
    std::string_view too_many_streams =
        "Too many event streams are open ({} at most). Close a window of the program, then reload this one.";
} server_texts;

// Each window holds one event stream, written by a thread of its own.
constexpr std::size_t event_stream_limit = 32;

// Only complete, checked requests reach the workers: a connection waiting for its request, or
// for the rest of a body, costs no thread. A command that takes the work lock runs on a worker of
// its own lane, so calls waiting for the lock never hold the workers of the lock-free ones.

// A kept-alive connection with no new request is closed after idle_time; a request's head must
// be complete head_time after its first byte, its body within the limits' body time after that.
constexpr auto idle_time = 5s;
constexpr auto head_time = 5s;
constexpr auto write_stall = 30s;
// The loop's own short answers go out at once or not at all: it never waits for one client.
constexpr auto loop_stall = 0ms;
// A refused request's connection is closed once the client has read the answer: the bytes it
// still sends meanwhile are dropped, for this long and up to this many.
constexpr auto drain_time = 1s;
constexpr std::size_t drain_bytes = std::size_t{1} << 20;

constexpr std::size_t read_buffer_size = 64 * 1024;
// The most of a head kept before it is refused.
constexpr std::size_t head_limit = http::request_line_limit + http::header_bytes_limit + 4;

constexpr std::string_view token_header = "x-vrn-token";
// Beside a refusal whose error carries a code: the code's name.
constexpr std::string_view error_code_header = "x-vrn-error-code";
// Beside a refusal of one form field: the field's name, percent-encoded (a header is ASCII).
constexpr std::string_view error_field_header = "x-vrn-error-field";
constexpr auto event_heartbeat = std::chrono::seconds(15);
constexpr auto stream_step = std::chrono::milliseconds(1000);

using Headers = std::vector<std::pair<std::string, std::string>>;

// One answer. `stored` is sent as it is, without a copy (a built-in file's gzip bytes).
struct Reply {
    int status = 200;
    Headers headers;
    std::string body;
    std::string_view stored;
    bool close = false;
};

Reply plain(int status, std::string_view text) {
    return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::string(text), {}, false};
}

// A refusal's text, and beside it the code the front end decides on when the error has one.
Reply rejected_reply(const Answer& answer) {
    Reply reply = plain(400, answer.text);
    if (!answer.code.empty()) reply.headers.emplace_back(std::string(error_code_header), std::string(answer.code));
    if (!answer.field.empty())
        reply.headers.emplace_back(std::string(error_field_header), percent_encoded(answer.field));
    return reply;
}

Reply content(int status, std::string body, std::string_view type) {
    return {status, {{"Content-Type", std::string(type)}}, std::move(body), {}, false};
}

bool accepts_gzip(const http::Request& req) {
    return req.header("Accept-Encoding").value_or("").find("gzip") != std::string_view::npos;
}

// One event in the stream's wire form; a payload of several lines becomes several data lines.
std::string sse_frame(const ShellEvent& e) {
    std::string out = "event: " + e.name + "\n";
    std::string_view rest = e.payload;
    while (true) {
        const auto nl = rest.find('\n');
        out += "data: ";
        out += rest.substr(0, nl);
        out += "\n";
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return out + "\n";
}

// The page's dialog options: {directory, multiple, title, filters: [{name, extensions}],
// defaultPath}; a missing or null member keeps its default.
std::optional<OpenDialogOptions> read_dialog_options(const std::string& body) {
    const auto json = parse_json_strict(body.empty() ? std::string_view("{}") : std::string_view(body));
    if (!json || !json->is_object()) return std::nullopt;
    auto options = decode_json_as<OpenDialogOptions>(*json);
    if (!options) return std::nullopt;
    return std::move(*options);
}

// The command name of POST /invoke/<name>; none for another path.
std::optional<std::string_view> invoked_command(const http::Request& req) {
    constexpr std::string_view prefix = "/invoke/";
    if (req.method != "POST" || !std::string_view(req.path).starts_with(prefix)) return std::nullopt;
    const std::string_view name = std::string_view(req.path).substr(prefix.size());
    if (name.find('/') != std::string_view::npos) return std::nullopt;
    return name;
}

bool is_event_stream(const http::Request& req) { return req.method == "GET" && req.path == "/events"; }

}  // namespace

// One client connection, from its request's first byte to the answer. It has linkage because
// ShellServer::Impl holds connections.
struct Connection {
    enum class Phase { Head, Body, Draining };

    int socket = -1;
    std::string input;  // received, not yet taken
    Phase phase = Phase::Head;
    bool head_started = false;
    bool answered_before = false;  // kept alive after an answer: idle between requests
    Clock::time_point deadline;
    Clock::time_point idle_since;
    Clock::time_point body_since;
    std::size_t body_bytes = 0;  // of the body, as received
    http::Request request;
    std::size_t body_limit = default_body_limit;
    std::size_t body_left = 0;
    bool chunked = false;
    http::ChunkedDecoder chunks{0};
    std::size_t drained = 0;

    explicit Connection(int s) : socket(s) { wait_for_request(); }
    ~Connection() { platform::close_socket(socket); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void wait_for_request() {
        phase = Phase::Head;
        head_started = false;
        body_bytes = 0;
        request = {};
        idle_since = Clock::now();
        deadline = idle_since + idle_time;
    }
};

namespace {

using ConnectionPtr = std::unique_ptr<Connection>;

// A body past this size is written after the head, not copied behind it: a layer's values are
// then held once while they are sent.
constexpr std::size_t kBodyCopiedBehindHead = 64 * 1024;

// The bytes sent after the head: a stored body, or a large one.
std::string_view body_after_head(const Reply& reply) {
    if (!reply.stored.empty()) return reply.stored;
    return reply.body.size() > kBodyCopiedBehindHead ? std::string_view(reply.body) : std::string_view();
}

// The head, and the body with it unless it goes after the head.
std::string wire_form(const Reply& reply, bool keep_alive, bool head_only) {
    const std::size_t length = reply.stored.empty() ? reply.body.size() : reply.stored.size();
    std::string out = http::response_head(reply.status, reply.headers, length, keep_alive);
    if (!head_only && body_after_head(reply).empty()) out += reply.body;
    return out;
}

}  // namespace

std::string url_decode(std::string_view text) { return http::decode(text, true); }

std::string random_token() {
    std::random_device rd;
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t word = rd();
        for (int b = 0; b < 4; ++b) {
            const unsigned byte = (word >> (8 * b)) & 0xFF;
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

bool same_token(std::string_view a, std::string_view b) {
    // The length is no secret; the bytes are compared without an early exit.
    if (a.size() != b.size()) return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

// The first frame of every stream: it carries this start's id, which the browser sends back as
// Last-Event-ID when it reconnects, so a page of an earlier start is told apart from a live one.
std::string start_frame(std::string_view start_id) {
    return fmt::format(": connected\n\nid: {}\nevent: program\ndata: {{}}\n\n", start_id);
}

// The last frame at shutdown: the page stops reconnecting.
constexpr std::string_view ended_frame = "event: program-ended\ndata: {}\n\n";

struct ShellServer::Impl {
    std::string token;
    std::string start_id = random_token().substr(0, 16);
    int port = 0;
    int listener = -1;
    platform::Waker waker;
    // A stop that comes before the server listens must still end serve(): see stop().
    std::atomic<bool> serving{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> served{false};
    OpenDialogHandler open_dialog;

    // Complete requests waiting for a worker of their lane, and kept-alive connections handed
    // back to the loop.
    struct Lane {
        std::condition_variable ready;
        std::deque<ConnectionPtr> requests;
        std::vector<std::thread> workers;
    };
    std::mutex queue_mutex;
    Lane free_lane;
    Lane lock_lane;
    std::vector<ConnectionPtr> returned;
    Clock::time_point accept_paused_until;
    ServerLimits limits;

    std::mutex streams_mutex;
    std::condition_variable streams_ended;
    std::size_t streams_open = 0;

    bool token_ok(std::string_view given) const { return !given.empty() && same_token(given, token); }

    // ---- the checks made on a request's head, before any of its body is read ----

    // The refusal of a request, from its head alone; else none, and `limit` is its body's limit.
    std::optional<Reply> screen(const http::Request& req, std::size_t& limit) const {
        // Requests for another host name (DNS rebinding) and cross-origin calls are refused.
        switch (http::addressee(req, port)) {
            case http::Addressee::NoHost: return plain(400, server_texts.no_host);
            case http::Addressee::Elsewhere: return plain(403, server_texts.forbidden);
            case http::Addressee::ThisServer: break;
        }
        limit = default_body_limit;
        if (const auto name = invoked_command(req)) {
            if (!token_ok(req.header(token_header).value_or(""))) return plain(401, server_texts.wrong_token);
            const auto command_limit = command_body_limit(*name);
            if (!command_limit) {
                Call unknown;
                unknown.name = *name;
                return plain(404, dispatch_command(unknown).text);  // answers "not found" at once
            }
            limit = *command_limit;
        } else if (req.method == "POST" && req.path == "/dialog/open") {
            if (!token_ok(req.header(token_header).value_or(""))) return plain(401, server_texts.wrong_token);
        } else if (is_event_stream(req)) {
            std::string_view given = req.param("token").value_or("");
            if (given.empty()) given = req.header(token_header).value_or("");
            if (!token_ok(given)) return plain(401, server_texts.wrong_token);
            // Any answer but 200 ends the browser's reconnecting; the stream is never counted.
            const auto last_id = req.header("last-event-id");
            if (last_id && *last_id != start_id) return plain(410, server_texts.earlier_start);
        } else if (req.method != "GET" && req.method != "HEAD") {
            return plain(404, server_texts.not_found);
        }
        // Only a call reads a body: a page or event stream that declares one is refused unread.
        if (req.method != "POST" && http::body_framing(req).kind != http::BodyFraming::Kind::None)
            return plain(400, server_texts.body_not_taken);
        return std::nullopt;
    }

    // ---- the accept loop: heads and bodies are read here, without blocking ----

    void run_loop() {
        std::vector<ConnectionPtr> open;
        std::vector<platform::Watch> watches;
        while (!stopping) {
            take_returned(open);
            watches.assign(1, {waker.socket()});
            // Out of file descriptors, the listener waits a moment instead of waking the loop at once.
            watches.push_back({Clock::now() < accept_paused_until ? -1 : listener});
            for (const auto& c : open) watches.push_back({c->socket});
            if (!platform::wait_readable(watches, next_wait(open))) break;
            if (watches[0].readable) waker.drain();
            // Only the connections there before this wait have an entry; new ones come after them.
            const std::size_t watched = open.size();
            if (watches[1].readable) accept_waiting(open);
            for (std::size_t i = 0; i < watched; ++i) {
                if (open[i] && watches[i + 2].readable && !receive(open[i])) open[i].reset();
            }
            expire(open);
            std::erase(open, nullptr);
        }
    }

    std::chrono::milliseconds next_wait(const std::vector<ConnectionPtr>& open) const {
        auto wait = std::chrono::milliseconds(1000);
        const auto now = Clock::now();
        for (const auto& c : open) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(c->deadline - now);
            wait = std::clamp(left, std::chrono::milliseconds(0), wait);
        }
        return wait;
    }

    void take_returned(std::vector<ConnectionPtr>& open) {
        std::vector<ConnectionPtr> back;
        {
            std::lock_guard lock(queue_mutex);
            back.swap(returned);
        }
        // A client may have sent its next request already.
        for (auto& c : back) {
            if (advance(c)) open.push_back(std::move(c));
        }
    }

    void accept_waiting(std::vector<ConnectionPtr>& open) {
        while (true) {
            const int socket = platform::accept_connection(listener);
            if (socket == -2 && !make_room(open)) accept_paused_until = Clock::now() + 100ms;
            if (socket < 0) return;
            const auto live = std::ranges::count_if(open, [](const ConnectionPtr& c) { return c != nullptr; });
            if (static_cast<std::size_t>(live) >= limits.connections && !make_room(open)) {
                platform::close_socket(socket);
                continue;
            }
            open.push_back(std::make_unique<Connection>(socket));
        }
    }

    // How readily a connection gives up its place, lower first: a refused one already answered;
    // then one idle between requests (longest first); then one whose head is still arriving, the
    // one that has sent least of it first (a slow attacker's head grows by the byte, a page's
    // comes whole); then one accepted and not heard from yet (oldest first: the newest may well be
    // a page's call whose head is not read yet). A body is read only after its head showed the
    // token: it keeps its place while it arrives no slower than the floor rate.
    struct RoomRank {
        int group = 0;
        std::size_t sent = 0;
        Clock::time_point since;
        auto operator<=>(const RoomRank&) const = default;
    };
    std::optional<RoomRank> room_rank(const Connection& c, Clock::time_point now) const {
        switch (c.phase) {
            case Connection::Phase::Draining: return RoomRank{0, 0, c.deadline};
            case Connection::Phase::Head:
                if (!c.input.empty()) return RoomRank{2, c.input.size(), c.deadline};
                return RoomRank{c.answered_before ? 1 : 3, 0, c.idle_since};
            case Connection::Phase::Body:
                if (body_behind_floor(c, now)) return RoomRank{4, c.body_bytes, c.body_since};
                return std::nullopt;
        }
        return std::nullopt;
    }

    // Whether a body has fallen behind the floor rate, its grace time past: held open by a client
    // that sends a byte now and then, it would keep the page's own calls out.
    bool body_behind_floor(const Connection& c, Clock::time_point now) const {
        if (c.phase != Connection::Phase::Body || now - c.body_since <= limits.body_grace) return false;
        const double seconds = std::chrono::duration<double>(now - c.body_since - limits.body_grace).count();
        return static_cast<double>(c.body_bytes) < seconds * static_cast<double>(limits.body_floor_rate);
    }

    // Makes room for a new connection by closing the one that gives up its place first. Its entry
    // stays, empty, until the loop's round ends.
    bool make_room(std::vector<ConnectionPtr>& open) const {
        const auto now = Clock::now();
        ConnectionPtr* chosen = nullptr;
        std::optional<RoomRank> chosen_rank;
        for (auto& c : open) {
            const auto rank = c ? room_rank(*c, now) : std::nullopt;
            if (rank && (!chosen_rank || *rank < *chosen_rank)) {
                chosen = &c;
                chosen_rank = rank;
            }
        }
        if (!chosen) return false;
        chosen->reset();
        return true;
    }

    // A body late past its time, or behind the floor rate, is answered; any other connection past
    // its deadline is closed.
    void expire(std::vector<ConnectionPtr>& open) {
        const auto now = Clock::now();
        for (auto& c : open) {
            if (!c) continue;
            if (body_behind_floor(*c, now)) {
                (void)refuse(*c, below_floor());
                continue;
            }
            if (c->deadline > now) continue;
            if (c->phase == Connection::Phase::Body) {
                (void)refuse(*c, too_slow());
            } else {
                c.reset();
            }
        }
    }

    // Reads what arrived and moves the request on; false when the loop is done with the connection.
    bool receive(ConnectionPtr& c) {
        char buffer[read_buffer_size];
        for (int reads = 0; reads < 16; ++reads) {
            std::size_t room = read_buffer_size;
            // A head is never kept past its limit.
            if (c->phase == Connection::Phase::Head)
                room = std::min(room, head_limit + 1 - std::min(c->input.size(), head_limit));
            const long n = platform::read_some(c->socket, std::span(buffer, room));
            if (n == -1) return true;
            if (n <= 0) return false;
            if (c->phase == Connection::Phase::Draining) {
                c->drained += static_cast<std::size_t>(n);
                if (c->drained > drain_bytes) return false;
                continue;
            }
            c->input.append(buffer, static_cast<std::size_t>(n));
            if (!advance(c)) return false;
        }
        return true;
    }

    // Moves the request on with the bytes at hand: its head, then its body, then to a worker.
    // False when the loop is done with the connection (handed over or closed).
    bool advance(ConnectionPtr& c) {
        if (c->phase == Connection::Phase::Head && !read_head(*c)) return true;
        if (c->phase != Connection::Phase::Body)
            return c->phase != Connection::Phase::Draining || c->drained <= drain_bytes;
        if (!read_body(*c)) return true;
        if (c->phase == Connection::Phase::Draining) return true;
        hand_over(std::move(c));
        return false;
    }

    // True once the head is read and accepted: the connection is then in its body phase (or
    // draining after a refusal, answered here).
    bool read_head(Connection& c) {
        if (c.input.empty()) return false;
        const http::HeadScan scan = http::scan_head(c.input);
        switch (scan.state) {
            case http::HeadState::Incomplete:
                if (!c.head_started) c.deadline = Clock::now() + head_time;
                c.head_started = true;
                return false;
            case http::HeadState::LineTooLong:
                return refuse(c, plain(414, fmt::format(server_texts.line_too_long, http::request_line_limit)));
            case http::HeadState::HeadersTooLarge:
                return refuse(c, plain(431, fmt::format(server_texts.headers_too_large, http::header_bytes_limit,
                                                        http::header_count_limit)));
            case http::HeadState::Malformed: return refuse(c, plain(400, server_texts.unreadable));
            case http::HeadState::Complete: break;
        }
        auto request = http::parse_head(std::string_view(c.input).substr(0, scan.head_size));
        c.input.erase(0, scan.head_size);
        if (!request) return refuse(c, plain(400, server_texts.unreadable));
        c.request = std::move(*request);
        if (auto refusal = screen(c.request, c.body_limit)) return refuse(c, std::move(*refusal));
        return start_body(c);
    }

    bool start_body(Connection& c) {
        const http::BodyFraming framing = http::body_framing(c.request);
        if (framing.kind == http::BodyFraming::Kind::Invalid) return refuse(c, plain(400, server_texts.unreadable));
        if (framing.length > c.body_limit) return refuse(c, too_large(c));
        c.body_left = framing.length;
        c.chunked = framing.kind == http::BodyFraming::Kind::Chunked;
        c.chunks = http::ChunkedDecoder(c.body_limit);
        c.phase = Connection::Phase::Body;
        // One deadline for the whole body: bytes that keep trickling in do not extend it.
        c.body_since = Clock::now();
        c.deadline = c.body_since + limits.body_time;
        const bool has_body = framing.kind != http::BodyFraming::Kind::None;
        if (has_body && c.request.header("Expect").value_or("") == "100-continue") {
            if (!platform::write_all(c.socket, "HTTP/1.1 100 Continue\r\n\r\n", loop_stall)) c.deadline = Clock::now();
        }
        return true;
    }

    static Reply too_large(const Connection& c) {
        return plain(413, fmt::format(server_texts.body_too_large, c.body_limit));
    }
    Reply below_floor() const {
        return plain(408, fmt::format(server_texts.body_below_floor, limits.body_floor_rate / 1024,
                                      std::chrono::duration<double>(limits.body_grace).count()));
    }
    Reply too_slow() const {
        return plain(408,
                     fmt::format(server_texts.body_too_slow, std::chrono::duration<double>(limits.body_time).count()));
    }

    // True once the body is complete (or refused: then the connection is draining).
    bool read_body(Connection& c) {
        if (c.chunked) {
            const std::size_t before = c.input.size();
            const auto state = c.chunks.feed(c.input, c.request.body);
            c.body_bytes += before - c.input.size();
            switch (state) {
                case http::ChunkedDecoder::State::More: return false;
                case http::ChunkedDecoder::State::Done: return true;
                case http::ChunkedDecoder::State::TooLarge: return refuse(c, too_large(c));
                case http::ChunkedDecoder::State::Malformed: return refuse(c, plain(400, server_texts.unreadable));
            }
        }
        const std::size_t take = std::min(c.body_left, c.input.size());
        if (c.request.body.empty() && take == c.input.size()) {
            c.request.body.swap(c.input);
        } else {
            c.request.body.append(c.input, 0, take);
            c.input.erase(0, take);
        }
        if (c.request.body.capacity() < c.request.body.size() + c.body_left - take) {
            c.request.body.reserve(c.request.body.size() + c.body_left - take);
        }
        c.body_left -= take;
        c.body_bytes += take;
        return c.body_left == 0;
    }

    // Answers a refused request and closes its connection once the client has read the answer;
    // its body is never read.
    bool refuse(Connection& c, Reply reply) {
        reply.close = true;
        if (!platform::write_all(c.socket, wire_form(reply, false, false), loop_stall)) c.drained = drain_bytes + 1;
        platform::shutdown_sending(c.socket);
        c.phase = Connection::Phase::Draining;
        c.input.clear();
        c.request.body.clear();
        c.deadline = Clock::now() + drain_time;
        return true;
    }

    // ---- answering: on the workers, or an event stream's own thread ----

    void hand_over(ConnectionPtr c) {
        if (is_event_stream(c->request)) {
            start_event_stream(std::move(c));
            return;
        }
        Lane& lane = takes_work_lock(c->request) ? lock_lane : free_lane;
        {
            std::lock_guard lock(queue_mutex);
            lane.requests.push_back(std::move(c));
        }
        lane.ready.notify_one();
    }

    static bool takes_work_lock(const http::Request& req) {
        const auto name = invoked_command(req);
        return name && command_lock(*name).value_or(Lock::None) != Lock::None;
    }

    void work(Lane& lane) {
        while (true) {
            ConnectionPtr c;
            {
                std::unique_lock lock(queue_mutex);
                lane.ready.wait(lock, [&] { return stopping || !lane.requests.empty(); });
                if (lane.requests.empty()) return;
                c = std::move(lane.requests.front());
                lane.requests.pop_front();
            }
            answer(std::move(c));
        }
    }

    void start_workers() {
        for (std::size_t i = 0; i < limits.free_workers; ++i)
            free_lane.workers.emplace_back([this] { work(free_lane); });
        for (std::size_t i = 0; i < limits.lock_workers; ++i)
            lock_lane.workers.emplace_back([this] { work(lock_lane); });
    }

    void stop_workers() {
        {
            std::lock_guard lock(queue_mutex);
            stopping = true;
        }
        for (Lane* lane : {&free_lane, &lock_lane}) {
            lane->ready.notify_all();
            for (auto& worker : lane->workers) worker.join();
            lane->workers.clear();
            lane->requests.clear();
        }
    }

    void answer(ConnectionPtr c) {
        const Reply reply = route(c->request);
        const bool keep_alive = c->request.keep_alive && !reply.close && !stopping;
        const bool head_only = c->request.method == "HEAD";
        bool sent = platform::write_all(c->socket, wire_form(reply, keep_alive, head_only), write_stall);
        const std::string_view after = body_after_head(reply);
        if (sent && !head_only && !after.empty()) sent = platform::write_all(c->socket, after, write_stall);
        if (!sent || !keep_alive) return;
        c->wait_for_request();
        c->answered_before = true;
        {
            std::lock_guard lock(queue_mutex);
            returned.push_back(std::move(c));
        }
        waker.wake();
    }

    Reply route(http::Request& req) {
        if (const auto name = invoked_command(req)) return invoke(req, *name);
        if (req.method == "POST") return dialog_open(req);
        if (req.path == instance_proof_path) return proof(req);
        return asset(req);
    }

    // A later start's challenge, answered with the proof that this program holds the token.
    Reply proof(const http::Request& req) const {
        const auto answer = instance_proof(token, port, req.param("challenge").value_or(""));
        if (!answer) return plain(400, server_texts.bad_challenge);
        return plain(200, *answer);
    }

    // The request's body is the command's to drop once read: the connection would otherwise keep
    // it until the answer is written.
    Reply invoke(http::Request& req, std::string_view name) {
        Call call;
        call.name = name;
        call.body = req.body;
        call.body_storage = &req.body;
        if (const auto window = req.param("window")) call.window = std::string(*window);
        if (const auto map = req.header("x-map")) call.raw_map_header = std::string(*map);
        if (const auto layer = req.header("x-layer")) call.raw_layer_header = std::string(*layer);
        if (const auto type = req.header("content-type")) call.raw_content_type = std::string(*type);
        Answer answer = dispatch_command(call);
        // Map work frees what it read once it ends; without this the allocator would keep it.
        if (command_lock(name).value_or(Lock::None) != Lock::None) platform::return_free_memory();
        switch (answer.kind) {
            case Answer::Kind::Ok: return content(200, std::move(answer.text), "application/json");
            case Answer::Kind::Rejected: return rejected_reply(answer);
            case Answer::Kind::NotFound: return plain(404, answer.text);
            case Answer::Kind::Failed: return plain(500, answer.text);
            case Answer::Kind::Binary:
                return content(200, std::move(answer.text),
                               answer.content_type.empty() ? kOctetStream : answer.content_type);
        }
        return plain(500, answer.text);
    }

    // Answers null when cancelled, else one path, or the list of paths when `multiple` was asked;
    // while another dialog is open (brought to the front), 409 with {"dialogOpen": true}.
    Reply dialog_open(const http::Request& req) {
        if (!open_dialog) return plain(404, server_texts.not_found);
        const auto options = read_dialog_options(req.body);
        if (!options) return plain(400, server_texts.bad_dialog_options);
        const OpenDialogResult result = open_dialog(*options);
        if (result.already_open) return content(409, R"({"dialogOpen":true})", "application/json");
        if (!result.shown) return plain(404, server_texts.not_found);
        nlohmann::json answer;  // null
        if (options->multiple && !result.paths.empty()) {
            answer = result.paths;
        } else if (!result.paths.empty()) {
            answer = result.paths.front();
        }
        return content(200, answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
    }

    Reply asset(const http::Request& req) const {
        std::string_view path = req.path;
        while (path.starts_with('/')) path.remove_prefix(1);
        if (path.empty()) path = main_window.page;
        const EmbeddedAsset* file = find_asset(path);
        if (!file) return plain(404, server_texts.not_found);
        const std::string type(asset_mime_type(file->path));
        Reply reply{200, {{"Content-Type", type}}, {}, {}, false};
        if (type.starts_with("text/html")) {
            reply.headers.emplace_back("Content-Security-Policy",
                                       fmt::format("{} http://127.0.0.1:{}", content_security_policy, port));
        }
        reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
        // The page's address holds the token; it must not travel anywhere as a referrer.
        reply.headers.emplace_back("Referrer-Policy", "no-referrer");
        reply.headers.emplace_back("Cache-Control", "no-cache");
        reply.headers.emplace_back("Vary", "Accept-Encoding");
        if (accepts_gzip(req)) {
            reply.headers.emplace_back("Content-Encoding", "gzip");
            reply.stored = std::string_view(reinterpret_cast<const char*>(file->gzip.data()), file->gzip.size());
        } else {
            reply.body = inflate_asset(*file);
        }
        return reply;
    }

    // ---- event streams: open for as long as the page lives, each written by its own thread ----

    void start_event_stream(ConnectionPtr c) {
        {
            std::lock_guard lock(streams_mutex);
            if (streams_open < event_stream_limit) {
                ++streams_open;
                std::thread([this, c = std::move(c)]() mutable { stream_events(std::move(c)); }).detach();
                return;
            }
        }
        const Reply refused = plain(503, fmt::format(server_texts.too_many_streams, event_stream_limit));
        (void)platform::write_all(c->socket, wire_form(refused, false, false), loop_stall);
    }

    void stream_events(ConnectionPtr c) {
        const std::string window(c->request.param("window").value_or("main"));
        {
            // Subscribed before the answer starts, so no event sent from now on is missed.
            EventStream stream(window);
            const Headers headers{{"Content-Type", "text/event-stream"},
                                  {"Cache-Control", "no-cache"},
                                  {"X-Accel-Buffering", "no"},
                                  {"Transfer-Encoding", "chunked"}};
            bool open = platform::write_all(
                c->socket, http::response_head(200, headers, std::nullopt, false) + http::chunk(start_frame(start_id)),
                write_stall);
            // Waits in short steps, so a closed page ends its stream soon.
            auto written = Clock::now();
            while (open) {
                const auto event = stream.next(stream_step);
                if (platform::peer_closed(c->socket)) break;
                if (stream.closed()) {
                    open = platform::write_all(c->socket, http::chunk(ended_frame), write_stall);
                    break;
                }
                if (!event && Clock::now() - written < event_heartbeat) continue;
                open =
                    platform::write_all(c->socket, http::chunk(event ? sse_frame(*event) : ": ping\n\n"), write_stall);
                written = Clock::now();
            }
            if (open) (void)platform::write_all(c->socket, "0\r\n\r\n", write_stall);
        }
        c.reset();
        std::lock_guard lock(streams_mutex);
        --streams_open;
        streams_ended.notify_all();
    }

    void wait_for_streams() {
        std::unique_lock lock(streams_mutex);
        streams_ended.wait(lock, [&] { return streams_open == 0; });
    }
};

ShellServer::ShellServer(std::string token, ServerLimits limits) : impl_(std::make_unique<Impl>()) {
    impl_->token = std::move(token);
    impl_->limits = limits;
}

ShellServer::~ShellServer() {
    stop();
    platform::close_socket(impl_->listener);
}

void ShellServer::set_open_dialog(OpenDialogHandler handler) { impl_->open_dialog = std::move(handler); }

Result<int> ShellServer::bind(int port) {
    const int listener = platform::listen_on_loopback(port);
    const int bound = listener < 0 ? 0 : platform::bound_port(listener);
    if (bound <= 0) {
        platform::close_socket(listener);
        return fail_msg(fmt::format("Could not listen on 127.0.0.1:{}.", port));
    }
    impl_->listener = listener;
    impl_->port = bound;
    return bound;
}

void ShellServer::serve() {
    Impl& s = *impl_;
    s.serving = true;
    if (!s.stopping && s.listener >= 0) {
        s.start_workers();
        s.run_loop();
        s.stop_workers();
        s.returned.clear();
        close_event_streams();
        s.wait_for_streams();
    }
    s.served = true;
}

void ShellServer::stop() {
    impl_->stopping = true;
    close_event_streams();
    impl_->waker.wake();
    if (!impl_->serving) return;
    while (!impl_->served) {
        impl_->waker.wake();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ShellServer::port() const { return impl_->port; }

std::string ShellServer::base_url() const { return fmt::format("http://127.0.0.1:{}/", impl_->port); }

}  // namespace vrn
