#pragma once
// HTTP/1.1 as the local server reads it: the request's head read within fixed limits, its body
// read by declared length or in chunks counted as they arrive, and the answer's wire form.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrn::http {

// Limits of a request's head; a head past them is refused before more of it is kept.
inline constexpr std::size_t request_line_limit = 8 * 1024;
inline constexpr std::size_t header_bytes_limit = 64 * 1024;
inline constexpr std::size_t header_count_limit = 100;

struct Request {
    std::string method;
    std::string version;                                       // "HTTP/1.0" or "HTTP/1.1"
    std::string path;                                          // decoded, without the query
    std::optional<std::string> authority;                      // host and port of an absolute-form target
    std::vector<std::pair<std::string, std::string>> query;    // decoded, in order
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    bool keep_alive = true;
    std::string body;

    // The first header of that name (any letter case); none when absent.
    std::optional<std::string_view> header(std::string_view name) const;
    std::optional<std::string_view> param(std::string_view name) const;
};

// How far the head in a buffer has come.
enum class HeadState {
    Incomplete,  // more bytes are needed
    Complete,    // `head_size` bytes hold the request line, the headers and the empty line
    LineTooLong,
    HeadersTooLarge,
    Malformed,
};

struct HeadScan {
    HeadState state = HeadState::Incomplete;
    std::size_t head_size = 0;
};

// Looks for the end of the head at the start of `buffer`, checking the limits on the way. Empty
// lines before the request line (a client's line end after its last body) are part of the head.
HeadScan scan_head(std::string_view buffer);

// The request line and headers of a complete head; none when they do not parse, when the version
// is not HTTP/1.0 or HTTP/1.1, when a field name is not a token or a field value holds a NUL or a
// bare CR, or when two Host lines leave open which host is meant.
std::optional<Request> parse_head(std::string_view head);

// Whom a request is for.
enum class Addressee {
    ThisServer,  // this server's host and port, from no page or from one of its own
    NoHost,      // no Host line, or an empty one: a malformed request
    Elsewhere,   // another host name (as DNS rebinding makes), another port, or a cross-origin call
};
Addressee addressee(const Request& request, int port);

// Whether the request names this server, listening on `port`, as its host and comes from no page
// or from one of its own.
bool from_this_server(const Request& request, int port);

// How a request's body arrives. Framing that could be read two ways is Invalid: lengths that
// differ, Transfer-Encoding beside Content-Length, any coding but one "chunked", or
// Transfer-Encoding on an HTTP/1.0 request.
struct BodyFraming {
    enum class Kind { None, Length, Chunked, Invalid } kind = Kind::None;
    std::size_t length = 0;
};
BodyFraming body_framing(const Request& request);

// Decodes a chunked body as its bytes arrive, refusing it the moment its data passes `limit`.
class ChunkedDecoder {
public:
    enum class State { More, Done, TooLarge, Malformed };

    explicit ChunkedDecoder(std::size_t limit) : limit_(limit) {}

    // Takes bytes from the front of `input` (consumed ones are removed), appending data to `body`;
    // bytes after the body's end stay in `input`.
    State feed(std::string& input, std::string& body);

private:
    enum class Phase { Size, Data, DataEnd, Trailer };
    State size_line(std::string_view line, std::size_t body_size);

    std::size_t limit_;
    Phase phase_ = Phase::Size;
    std::size_t left_ = 0;
};

// A URL-encoded text with "%41" decoded, and "+" as a space when `plus_is_space`.
std::string decode(std::string_view text, bool plus_is_space);

// The reason phrase of a status the server answers.
std::string_view reason_phrase(int status);

// An answer's status line and headers, ending with the empty line; Content-Length is added when
// `content_length` is given.
std::string response_head(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::optional<std::size_t> content_length, bool keep_alive);

// One chunk of a chunked answer.
std::string chunk(std::string_view data);

}  // namespace vrn::http
