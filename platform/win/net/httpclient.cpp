/*
 * Fetches a web address with one blocking GET and gives the body back either as one string or
 * piece by piece to a caller's sink. Both entry points fill a Reading with their options and
 * destination and pass it to the same routine, which takes the address apart, opens session,
 * connection and request, sets the limits, sends, and reads the status before the body. Any HTTP
 * status counts as an answer, a 404 as much as a 200; a failure means that no complete exchange
 * took place or that a limit was passed.
 */
#include "platform/httpclient.hpp"

#include <windows.h>
#include <winhttp.h>

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "platform/win/text.hpp"

// HTTP GET through WinHTTP, the system's client: its TLS and its certificate store. Redirects
// are not followed, as on Linux.
namespace vrn {

namespace {

// Closes its handle at the end of the scope. It cannot be copied, since two copies would close the
// same handle twice.
struct InternetHandle {
    HINTERNET h = nullptr;
    explicit InternetHandle(HINTERNET handle) : h(handle) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (h != nullptr) ::WinHttpCloseHandle(h);
    }
};

// WinHTTP's own account of its errors lives in its library, not the system's table.
std::string winhttp_cause(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE
                                                                                  : FORMAT_MESSAGE_FROM_SYSTEM);
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text and stores its address
    // in text, hence the cast; LocalFree has to release it.
    const DWORD length = ::FormatMessageW(flags, ::GetModuleHandleW(L"winhttp.dll"), code, 0,
                                          reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string cause;
    if (length > 0) {
        // This first call only measures: the UTF-8 text can be longer than the UTF-16 one, so the
        // string is sized before the conversion.
        const int size =
            ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        cause.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), cause.data(), size, nullptr, nullptr);
    }
    ::LocalFree(text);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == '\r' || cause.back() == ' ')) cause.pop_back();
    // A code without a text still gives the caller something to show.
    return cause.empty() ? fmt::format("error {}", code) : cause;
}

// Where a request goes, taken apart by WinHTTP.
struct Target {
    std::wstring host;
    std::wstring path;
    INTERNET_PORT port = 0;
    bool secure = false;
};

std::optional<Target> crack(std::string_view url) {
    const std::wstring wide = platform::win::to_utf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 asks for a pointer into the address itself instead of a copy into a buffer.
    // The pointers are valid only as long as wide is, and the parts are not null-terminated, so
    // each is copied out with its length.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = parts.dwSchemeLength =
        static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return std::nullopt;
    Target target;
    target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query belongs to what is asked for: "/a" and "?b=1" become "/a?b=1".
    target.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.path.empty()) target.path = L"/";
    target.port = parts.nPort;
    target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return target;
}

// What one request needs to know while it reads.
struct Reading {
    const HttpOptions* options = nullptr;
    // One of sink and whole must be set: read_body appends to whole when it is not null, and
    // otherwise calls sink without testing it.
    const BodySink* sink = nullptr;
    std::string* whole = nullptr;
    // The largest time point stands for no deadline, so the check in the loop needs no special
    // case.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    long status = 0;
    bool stopped = false;
};

HttpFailure too_large_failure(const HttpOptions& options) {
    HttpFailure failure{false, "the answer is too large"};
    failure.too_large = true;
    failure.limit = options.max_body_bytes.value_or(0);
    return failure;
}

// The failure of a call that WinHTTP refused; a time-out is an idle one when only the idle limit was set.
HttpFailure failure_of(DWORD code, const HttpOptions& options, bool reading) {
    // Only a time-out during the body, with an idle limit set, is reported as idle, and its flag
    // is false. Any other time-out sets the flag to true, including one while waiting for the
    // response headers.
    if (code == ERROR_WINHTTP_TIMEOUT && reading && options.idle_timeout)
        return HttpFailure{false, fmt::format("nothing arrived for {} seconds", options.idle_timeout->count())};
    return HttpFailure{code == ERROR_WINHTTP_TIMEOUT, winhttp_cause(code)};
}

std::expected<void, HttpFailure> read_body(HINTERNET request, Reading& r) {
    const HttpOptions& options = *r.options;
    wchar_t length_text[32] = {};
    DWORD size = sizeof length_text;
    // Refuses an oversized body before reading it, when the server announces its length. Without
    // that header, or if it understates the size, the count in the loop below decides.
    if (options.max_body_bytes &&
        ::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length_text, &size,
                              WINHTTP_NO_HEADER_INDEX) &&
        std::wcstoull(length_text, nullptr, 10) > *options.max_body_bytes)
        return std::unexpected(too_large_failure(options));
    const bool success = r.status >= 200 && r.status <= 299;
    std::uint64_t received = 0;
    std::string piece(65536, '\0');
    for (;;) {
        // Looked at between pieces only; a wait inside WinHTTP is ended by the receive time-out
        // from apply_options.
        if (std::chrono::steady_clock::now() >= r.deadline)
            return std::unexpected(HttpFailure{true, "the request took too long"});
        // Only what has arrived is read: a read of more waits for the rest (Wine's does), and
        // when the idle limit ends that wait, the bytes that had come are lost with it.
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request, &available))
            return std::unexpected(failure_of(::GetLastError(), options, true));
        if (available == 0) return {};
        DWORD got = 0;
        const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(piece.size()));
        if (!::WinHttpReadData(request, piece.data(), want, &got))
            return std::unexpected(failure_of(::GetLastError(), options, true));
        if (got == 0) return {};
        // Counted before the bytes are passed on, so the piece that crosses the limit never
        // reaches the caller. With a limit of 100000, pieces of 65536 and 34464 bytes are
        // accepted, and one byte more fails.
        received += got;
        if (options.max_body_bytes && received > *options.max_body_bytes)
            return std::unexpected(too_large_failure(options));
        const std::string_view bytes(piece.data(), got);
        if (r.whole != nullptr) {
            r.whole->append(bytes);
        } else if (!success || !(*r.sink)(bytes)) {
            r.stopped = true;  // the body of a refusal is not the caller's; the status says what happened
            return {};
        }
    }
}

void apply_options(HINTERNET request, const HttpOptions& options) {
    const int connect_ms = static_cast<int>(options.connect_timeout.count() * 1000);
    // The idle limit wins when both are set, and the whole limit is then kept by the deadline
    // alone. The options count seconds and WinHTTP milliseconds: 20 becomes 20000.
    const auto waiting = options.idle_timeout ? options.idle_timeout : options.whole_timeout;
    const int receive_ms = waiting ? static_cast<int>(waiting->count() * 1000) : 0;  // 0: no limit
    // On the request itself: a request takes its session's time-outs when it is opened, so limits
    // set on the session afterwards would never reach it.
    ::WinHttpSetTimeouts(request, connect_ms, connect_ms, connect_ms, receive_ms);
    // Has to be set before the request is sent. A 3xx answer then comes back to the caller with
    // its own status.
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    ::WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects);
    for (const auto& [name, value] : options.headers) {
        const std::wstring line = platform::win::to_utf16(name + ": " + value);
        ::WinHttpAddRequestHeaders(request, line.c_str(), static_cast<DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD);
    }
}

std::expected<long, HttpFailure> perform(std::string_view url, const HttpOptions& options, Reading& r) {
    const auto target = crack(url);
    if (!target) return std::unexpected(HttpFailure{false, "the address is not a web address"});
    // The clock starts before the connection is made, so connecting and waiting for the headers
    // use up the same allowance as the body.
    if (options.whole_timeout) r.deadline = std::chrono::steady_clock::now() + *options.whole_timeout;
    // The last argument, 0, leaves the session synchronous: each call below blocks this thread
    // until it is done. The three handles are closed in reverse order, the request first.
    const InternetHandle session(::WinHttpOpen(platform::win::to_utf16(options.user_agent).c_str(),
                                               WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.h == nullptr) return std::unexpected(HttpFailure{false, winhttp_cause(::GetLastError())});
    const InternetHandle connection(::WinHttpConnect(session.h, target->host.c_str(), target->port, 0));
    if (connection.h == nullptr) return std::unexpected(failure_of(::GetLastError(), options, false));
    const InternetHandle request(::WinHttpOpenRequest(connection.h, L"GET", target->path.c_str(), nullptr,
                                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                      target->secure ? WINHTTP_FLAG_SECURE : 0));
    if (request.h == nullptr) return std::unexpected(failure_of(::GetLastError(), options, false));
    apply_options(request.h, options);
    if (!::WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.h, nullptr))
        return std::unexpected(failure_of(::GetLastError(), options, false));
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    // Must be stored before read_body runs, which uses it to decide whether the sink may see the
    // body.
    r.status = static_cast<long>(status);
    if (auto body = read_body(request.h, r); !body) return std::unexpected(std::move(body.error()));
    return r.status;
}

}  // namespace

// The body is gathered whatever the status, so the text of an error page is returned too. On a
// failure the part already read is dropped.
std::expected<HttpAnswer, HttpFailure> http_get(std::string_view url, const HttpOptions& options) {
    HttpAnswer answer;
    Reading reading;
    reading.options = &options;
    reading.whole = &answer.body;
    const auto status = perform(url, options, reading);
    if (!status) return std::unexpected(status.error());
    answer.status = *status;
    return answer;
}

// The sink runs on the calling thread and gets a view into a buffer that the next piece
// overwrites, so it must copy what it keeps. A failure can still follow after pieces were
// delivered. The stopped flag is set when the sink returns false and also when a status outside
// 200 to 299 came with a body.
std::expected<StreamedAnswer, HttpFailure> http_get_streamed(std::string_view url, const HttpOptions& options,
                                                             const BodySink& sink) {
    Reading reading;
    reading.options = &options;
    reading.sink = &sink;
    const auto status = perform(url, options, reading);
    if (!status) return std::unexpected(status.error());
    return StreamedAnswer{*status, reading.stopped};
}

}  // namespace vrn
