#include "app/shell/http.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "core/base/percent.hpp"

namespace vrn::http {

namespace {

// A chunk-size line, and each trailer line, is short in every real client.
constexpr std::size_t chunk_line_limit = 1024;
constexpr std::size_t trailer_line_limit = 8 * 1024;

// The versions this server speaks.
constexpr std::string_view http_1_0 = "HTTP/1.0";
constexpr std::string_view http_1_1 = "HTTP/1.1";

constexpr std::array<std::pair<int, std::string_view>, 15> reasons{{
    {100, "Continue"},
    {200, "OK"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {503, "Service Unavailable"},
}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Appends the items of a comma-separated field value, trimmed; empty items are skipped.
void list_items(std::string_view value, std::vector<std::string_view>& items) {
    while (true) {
        const auto comma = value.find(',');
        const std::string_view item = trim(value.substr(0, comma));
        if (!item.empty()) items.push_back(item);
        if (comma == std::string_view::npos) return;
        value.remove_prefix(comma + 1);
    }
}

// The line before the next "\n" (without "\r"), and where the one after it starts; none when the
// line has not ended yet.
std::optional<std::pair<std::string_view, std::size_t>> next_line(std::string_view text, std::size_t from) {
    const auto nl = text.find('\n', from);
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(from, nl - from);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::pair{line, nl + 1};
}

// A token, as a method or a field name is: no blank, no separator, nothing outside ASCII.
bool is_token(std::string_view text) {
    constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::ranges::all_of(text, [&](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               marks.find(c) != std::string_view::npos;
    });
}

// A target holds no blank or control character: one that did could be split elsewhere than here.
bool is_target(std::string_view text) {
    return !text.empty() && std::ranges::none_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7F;
    });
}

// Empty lines before the request line are skipped, as many as fit within the request line's own
// limit: some clients end a body with a line end it did not count.
std::size_t empty_lines_before(std::string_view buffer) {
    std::size_t at = 0;
    while (at <= request_line_limit) {
        const std::string_view rest = buffer.substr(at);
        if (rest.starts_with("\r\n")) {
            at += 2;
        } else if (rest.starts_with('\n')) {
            at += 1;
        } else {
            break;
        }
    }
    return at;
}

// A field value may hold neither a NUL nor a CR that ends no line: readers behind this one would
// cut the field, or the head, there.
bool is_field_value(std::string_view value) { return value.find_first_of(std::string_view("\0\r", 2)) == value.npos; }

bool starts_with_letters(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_letters(text.substr(0, prefix.size()), prefix);
}

// An absolute-form target ("http://127.0.0.1:PORT/path") names its host itself: its authority is
// kept for the Host check, and what follows it is read as an origin-form target. False when it
// names no host.
bool split_absolute_form(std::string_view& target, std::string& rest, Request& out) {
    constexpr std::string_view scheme = "http://";
    if (!starts_with_letters(target, scheme)) return true;
    const std::string_view after = target.substr(scheme.size());
    const auto end = after.find_first_of("/?");
    const std::string_view authority = after.substr(0, end);
    if (authority.empty()) return false;
    out.authority = std::string(authority);
    rest = end == std::string_view::npos ? std::string_view("/") : after.substr(end);
    if (rest.starts_with('?')) rest.insert(0, "/");
    target = rest;
    return true;
}

// Method, target and version, one space between each: anything else is read one way here and
// another way by whatever passed it on.
bool parse_request_line(std::string_view line, Request& out) {
    const auto first = line.find(' ');
    if (first == std::string_view::npos) return false;
    const auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!is_token(method) || !is_target(target)) return false;
    if (version != http_1_0 && version != http_1_1) return false;
    std::string origin_form;
    if (!split_absolute_form(target, origin_form, out)) return false;
    out.method = std::string(method);
    out.version = std::string(version);
    out.keep_alive = version != http_1_0;
    if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
    const auto question = target.find('?');
    out.path = decode(target.substr(0, question), false);
    if (question == std::string_view::npos) return true;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        if (!pair.empty())
            out.query.emplace_back(decode(pair.substr(0, eq), true),
                                   eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1), true));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return true;
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (same_letters(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

std::optional<std::string_view> Request::param(std::string_view name) const {
    for (const auto& [key, value] : query) {
        if (key == name) return std::string_view(value);
    }
    return std::nullopt;
}

HeadScan scan_head(std::string_view buffer) {
    const std::size_t start = empty_lines_before(buffer);
    if (start > request_line_limit) return {HeadState::LineTooLong, 0};
    const auto request_line = next_line(buffer.substr(0, std::min(buffer.size(), request_line_limit + 2)), start);
    if (!request_line) {
        return {buffer.size() > request_line_limit ? HeadState::LineTooLong : HeadState::Incomplete, 0};
    }
    if (start + request_line->first.size() > request_line_limit) return {HeadState::LineTooLong, 0};
    const std::size_t headers_start = request_line->second;
    std::size_t at = headers_start;
    std::size_t count = 0;
    while (true) {
        const auto line = next_line(buffer, at);
        if (!line) {
            const bool too_large = buffer.size() - headers_start > header_bytes_limit;
            return {too_large ? HeadState::HeadersTooLarge : HeadState::Incomplete, 0};
        }
        if (line->second - headers_start > header_bytes_limit) return {HeadState::HeadersTooLarge, 0};
        if (line->first.empty()) return {HeadState::Complete, line->second};
        if (++count > header_count_limit) return {HeadState::HeadersTooLarge, 0};
        at = line->second;
    }
}

std::optional<Request> parse_head(std::string_view head) {
    Request out;
    auto line = next_line(head, empty_lines_before(head));
    if (!line || !parse_request_line(line->first, out)) return std::nullopt;
    for (line = next_line(head, line->second); line && !line->first.empty(); line = next_line(head, line->second)) {
        const auto colon = line->first.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const std::string_view name = line->first.substr(0, colon);
        const std::string_view value = line->first.substr(colon + 1);
        if (!is_token(name) || !is_field_value(value)) return std::nullopt;
        std::string key(name);
        std::ranges::transform(key, key.begin(), lower);
        out.headers.emplace_back(std::move(key), std::string(trim(value)));
    }
    // Two hosts leave open which one the request is for.
    if (std::ranges::count_if(out.headers, [](const auto& h) { return h.first == "host"; }) > 1) return std::nullopt;
    if (const auto connection = out.header("Connection")) {
        if (same_letters(*connection, "close")) out.keep_alive = false;
        if (same_letters(*connection, "keep-alive")) out.keep_alive = true;
    }
    return out;
}

Addressee addressee(const Request& request, int port) {
    const std::string_view host = request.header("Host").value_or("");
    if (host.empty()) return Addressee::NoHost;
    const std::string p = std::to_string(port);
    auto names_this_server = [&](std::string_view authority) {
        return authority == "127.0.0.1:" + p || authority == "localhost:" + p;
    };
    // An absolute-form target names the host too: both must be this server.
    if (!names_this_server(host) || (request.authority && !names_this_server(*request.authority)))
        return Addressee::Elsewhere;
    if (const auto origin = request.header("Origin")) {
        if (*origin != "http://127.0.0.1:" + p && *origin != "http://localhost:" + p) return Addressee::Elsewhere;
    }
    if (request.header("Sec-Fetch-Site").value_or("") == "cross-site") return Addressee::Elsewhere;
    return Addressee::ThisServer;
}

bool from_this_server(const Request& request, int port) { return addressee(request, port) == Addressee::ThisServer; }

BodyFraming body_framing(const Request& request) {
    // Every line of both fields counts, each a list: a body framed two ways, or framed in a way
    // the version does not know, would be cut where the sender did not cut it.
    std::size_t encodings = 0;  // Transfer-Encoding lines
    std::vector<std::string_view> codings;
    std::vector<std::string_view> lengths;
    for (const auto& [name, value] : request.headers) {
        if (name == "transfer-encoding") {
            ++encodings;
            list_items(value, codings);
        } else if (name == "content-length") {
            const std::size_t before = lengths.size();
            list_items(value, lengths);
            if (lengths.size() == before) return {BodyFraming::Kind::Invalid, 0};
        }
    }
    if (encodings > 0) {
        const bool chunked_once = encodings == 1 && codings.size() == 1 && same_letters(codings.front(), "chunked");
        if (!lengths.empty() || !chunked_once || request.version == http_1_0) return {BodyFraming::Kind::Invalid, 0};
        return {BodyFraming::Kind::Chunked, 0};
    }
    if (lengths.empty()) return {};
    std::optional<std::size_t> length;
    for (const std::string_view text : lengths) {
        std::size_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size() || (length && *length != value))
            return {BodyFraming::Kind::Invalid, 0};
        length = value;
    }
    return {*length == 0 ? BodyFraming::Kind::None : BodyFraming::Kind::Length, *length};
}

ChunkedDecoder::State ChunkedDecoder::size_line(std::string_view line, std::size_t body_size) {
    line = trim(line.substr(0, line.find(';')));
    if (line.empty()) return State::Malformed;
    std::size_t size = 0;
    for (char c : line) {
        const int digit = hex_digit_value(c);
        if (digit < 0) return State::Malformed;
        // A size past the limit is refused before its data arrives.
        if (size > (limit_ - body_size) / 16 + 1) return State::TooLarge;
        size = size * 16 + static_cast<std::size_t>(digit);
    }
    if (size > limit_ - body_size) return State::TooLarge;
    left_ = size;
    phase_ = size == 0 ? Phase::Trailer : Phase::Data;
    return State::More;
}

ChunkedDecoder::State ChunkedDecoder::feed(std::string& input, std::string& body) {
    std::size_t used = 0;
    State state = State::More;
    while (state == State::More && used < input.size()) {
        const std::string_view rest = std::string_view(input).substr(used);
        if (phase_ == Phase::Data) {
            const std::size_t n = std::min(left_, rest.size());
            body.append(rest.substr(0, n));
            used += n;
            left_ -= n;
            if (left_ == 0) phase_ = Phase::DataEnd;
            continue;
        }
        const auto line = next_line(rest, 0);
        const std::size_t line_limit = phase_ == Phase::Trailer ? trailer_line_limit : chunk_line_limit;
        if (!line) {
            if (rest.size() > line_limit + 1) state = State::Malformed;  // room for its "\r"
            break;
        }
        used += line->second;
        // A line past its limit is refused whether it came in one read or in pieces.
        if (line->first.size() > line_limit) {
            state = State::Malformed;
        } else if (phase_ == Phase::Size) {
            state = size_line(line->first, body.size());
        } else if (phase_ == Phase::DataEnd) {
            if (!line->first.empty()) state = State::Malformed;
            phase_ = Phase::Size;
        } else if (line->first.empty()) {
            state = State::Done;
        }
    }
    input.erase(0, used);
    return state;
}

std::string decode(std::string_view text, bool plus_is_space) { return percent_decoded(text, plus_is_space); }

std::string_view reason_phrase(int status) {
    for (const auto& [code, text] : reasons) {
        if (code == status) return text;
    }
    return "Unknown";
}

std::string response_head(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::optional<std::size_t> content_length, bool keep_alive) {
    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, reason_phrase(status));
    for (const auto& [name, value] : headers) out += fmt::format("{}: {}\r\n", name, value);
    if (content_length) out += fmt::format("Content-Length: {}\r\n", *content_length);
    out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return out;
}

std::string chunk(std::string_view data) { return fmt::format("{:x}\r\n{}\r\n", data.size(), data); }

}  // namespace vrn::http
