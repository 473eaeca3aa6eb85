// The local server's own HTTP/1.1 reader: the head scanned within its limits and parsed, the
// body's framing, a chunked body decoded, and the Host check. Bytes arrive as the network hands
// them, so the reader must come to the same result however the input is cut: a head found whole
// is found at the same place in a buffer that ends with it and is still incomplete before it, and
// a chunked body decodes the same fed at once or a byte at a time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/shell/http.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

// The limit of a chunked body: small, so that inputs can pass it.
constexpr std::size_t body_limit = 4096;

void check_head_cuts(std::string_view buffer, std::size_t head_size) {
    const http::HeadScan exact = http::scan_head(buffer.substr(0, head_size));
    require(exact.state == http::HeadState::Complete && exact.head_size == head_size,
            "a head is not found again in the buffer that ends with it");
    for (const std::size_t cut : {head_size - 1, head_size / 2, std::size_t{1}}) {
        if (cut == 0 || cut >= head_size) continue;
        require(http::scan_head(buffer.substr(0, cut)).state == http::HeadState::Incomplete,
                "the start of a head that is found whole is refused");
    }
}

std::size_t lines_named(const http::Request& request, std::string_view name) {
    std::size_t count = 0;
    for (const auto& header : request.headers) count += header.first == name ? 1 : 0;
    return count;
}

// A length as its digits read without the zeros before them.
std::string_view without_leading_zeros(std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return digits;
}

// One reading of the body: no framing that another reader could cut elsewhere is taken.
void check_framing(const http::Request& request) {
    const http::BodyFraming framing = http::body_framing(request);
    if (framing.kind == http::BodyFraming::Kind::Invalid) return;
    const std::size_t encodings = lines_named(request, "transfer-encoding");
    require(encodings <= 1, "a body framed by two Transfer-Encoding lines is read");
    require(encodings == 0 || request.version == "HTTP/1.1", "Transfer-Encoding is taken on an HTTP/1.0 request");
    require(encodings == 0 || lines_named(request, "content-length") == 0,
            "a body framed by both Transfer-Encoding and Content-Length is read");
    if (framing.kind != http::BodyFraming::Kind::Length) return;
    const std::string length = std::to_string(framing.length);
    for (const auto& [name, value] : request.headers) {
        if (name != "content-length") continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            std::string_view item = rest.substr(0, comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t' || item.back() == '\r'))
                item.remove_suffix(1);
            require(item.empty() || without_leading_zeros(item) == length,
                    "a body is read by one of two different Content-Length values");
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
}

void check_request(const http::Request& request) {
    require(!request.method.empty(), "a request without a method is read");
    for (const char c : request.method)
        require(c > ' ' && c < 0x7F && c != '/' && c != ':', "a method holds a blank or a separator");
    require(request.version == "HTTP/1.0" || request.version == "HTTP/1.1",
            "a version this server does not speak is read");
    require(lines_named(request, "host") <= 1, "a request with two Host lines is read");
    check_framing(request);
    for (const auto& [name, value] : request.headers) {
        for (const char c : name) {
            require(c < 'A' || c > 'Z', "a header name keeps a capital letter");
            require(c > ' ' && c < 0x7F && c != ':' && c != '(' && c != '"', "a header name is not a token");
        }
        require(value.find('\0') == value.npos && value.find('\r') == value.npos,
                "a header value holds a NUL or a bare CR");
        require(request.header(name).has_value(), "a header read is not found by its name");
    }
    // The Host check lets nothing through but this server's own host and port, from its own pages.
    if (http::from_this_server(request, 4711)) {
        const std::string_view host = request.header("Host").value_or("");
        require(host == "127.0.0.1:4711" || host == "localhost:4711", "another host passes the Host check");
        const auto origin = request.header("Origin");
        require(!origin || *origin == "http://127.0.0.1:4711" || *origin == "http://localhost:4711",
                "another origin passes the Host check");
        require(request.header("Sec-Fetch-Site") != "cross-site", "a cross-site call passes the Host check");
        require(!request.authority || *request.authority == "127.0.0.1:4711" || *request.authority == "localhost:4711",
                "an absolute-form target for another host passes the Host check");
    }
}

struct Decoded {
    http::ChunkedDecoder::State state;
    std::string body;
    std::string left;  // the bytes after the body's end, or not yet taken
};

Decoded decode_at_once(std::string_view bytes) {
    http::ChunkedDecoder decoder(body_limit);
    Decoded out{http::ChunkedDecoder::State::More, {}, std::string(bytes)};
    out.state = decoder.feed(out.left, out.body);
    return out;
}

Decoded decode_byte_by_byte(std::string_view bytes) {
    http::ChunkedDecoder decoder(body_limit);
    Decoded out{http::ChunkedDecoder::State::More, {}, {}};
    std::size_t fed = 0;
    while (out.state == http::ChunkedDecoder::State::More && fed < bytes.size()) {
        out.left += bytes[fed++];
        out.state = decoder.feed(out.left, out.body);
    }
    out.left += bytes.substr(fed);
    return out;
}

void check_chunked(std::string_view bytes) {
    const Decoded whole = decode_at_once(bytes);
    const Decoded pieces = decode_byte_by_byte(bytes);
    require(whole.state == pieces.state, "a chunked body ends differently when it arrives in pieces");
    require(whole.body == pieces.body, "a chunked body decodes differently when it arrives in pieces");
    require(whole.body.size() <= body_limit, "a chunked body passes its limit");
    if (whole.state == http::ChunkedDecoder::State::Done)
        require(whole.left == pieces.left, "the bytes after a chunked body differ when it arrives in pieces");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view buffer = fuzz::as_text(data, size);
    (void)http::decode(buffer, true);
    check_chunked(buffer);  // the input as a body alone
    const http::HeadScan scan = http::scan_head(buffer);
    if (scan.state != http::HeadState::Complete) return 0;
    require(scan.head_size > 0 && scan.head_size <= buffer.size(), "a head is found outside its buffer");
    check_head_cuts(buffer, scan.head_size);
    const auto request = http::parse_head(buffer.substr(0, scan.head_size));
    if (!request) return 0;
    check_request(*request);
    const std::string_view rest = buffer.substr(scan.head_size);
    if (http::body_framing(*request).kind == http::BodyFraming::Kind::Chunked) check_chunked(rest);
    return 0;
}
