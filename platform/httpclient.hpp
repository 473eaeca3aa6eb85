#pragma once
// HTTP GET for the updater (libcurl on Linux, WinHTTP on Windows): a whole answer as text, or a body handed on in
// pieces. Redirects are not followed, so an answer always comes from the address asked.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vrn {

struct HttpOptions {
    std::string user_agent;
    std::chrono::seconds connect_timeout{15};
    std::optional<std::chrono::seconds> whole_timeout;  // none: no limit on the whole request
    std::optional<std::chrono::seconds> idle_timeout;   // ends a transfer that receives nothing that long
    // An answer whose body is longer is refused as soon as that shows (its stated length, else the
    // bytes that arrived), so an endless answer is never held or read to its end.
    std::optional<std::uint64_t> max_body_bytes;
    std::vector<std::pair<std::string, std::string>> headers;
    // Certificates to trust instead of the system's (tests with their own server); never set by the
    // program itself.
    std::optional<std::filesystem::path> ca_file;
};

// Why a request failed: a time-out, an answer over the body limit, or the library's account of
// anything else.
struct HttpFailure {
    bool timed_out = false;
    std::string cause;
    bool too_large = false;
    std::uint64_t limit = 0;  // the body limit, when too_large
    // The user's message: "The update server didn't answer in time.", "The update server's answer is
    // larger than {limit} bytes." or "Couldn't reach the update server ({cause})."
    std::string message() const;
};

struct HttpAnswer {
    long status = 0;
    std::string body;
};

std::expected<HttpAnswer, HttpFailure> http_get(std::string_view url, const HttpOptions& options);

// Hands the body on in pieces once the status is known; the sink answers false to stop the transfer
// (then the result is the sink's own stop, reported as `stopped_by_sink`).
using BodySink = std::function<bool(std::string_view piece)>;
struct StreamedAnswer {
    long status = 0;
    bool stopped_by_sink = false;
};
std::expected<StreamedAnswer, HttpFailure> http_get_streamed(std::string_view url, const HttpOptions& options,
                                                             const BodySink& sink);

}  // namespace vrn
