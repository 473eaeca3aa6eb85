/*
 * Runs a blocking HTTP GET on a fresh libcurl handle and gives back either the status or a
 * described failure. http_get gathers the body in one string, while http_get_streamed hands it to
 * a sink piece by piece. Both fill in a Transfer and pass it to perform, which applies the options
 * and runs curl. The callbacks mark in that Transfer why they ended a transfer, and perform reads
 * the marks afterwards, because curl's own code can't tell a sink that had enough from a body over
 * the limit.
 */
#include "platform/httpclient.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <mutex>
#include <utility>

namespace vrn {

namespace {

// curl must be set up before the first handle is made; call_once makes threads that arrive
// together wait until that is done.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reaches the callbacks as a raw pointer, so it must outlive curl_easy_perform. Either whole or
// sink has to be set: receive_body tests whole and otherwise uses sink without a null test.
struct Transfer {
    CURL* curl = nullptr;
    const BodySink* sink = nullptr;
    std::string* whole = nullptr;
    bool stopped = false;
    // The idle watch: when bytes last arrived, and how long nothing may arrive.
    std::optional<std::chrono::seconds> idle_timeout;
    // No real count is -1, so the first call of watch_idle sees a change even at 0 bytes and
    // starts the clock there.
    curl_off_t last_count = -1;
    std::chrono::steady_clock::time_point last_arrival = std::chrono::steady_clock::now();
    bool idled_out = false;
    std::optional<std::uint64_t> limit;
    std::uint64_t received = 0;
    bool too_large = false;
};

// Ends a transfer that has received nothing for the idle time, whatever phase it is in.
int watch_idle(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received != transfer.last_count) {
        transfer.last_count = received;
        transfer.last_arrival = now;
        return 0;
    }
    // With a limit of 30 seconds and the count stuck since second 10, calls before second 40 let
    // the transfer go on and the next one ends it.
    if (now - transfer.last_arrival < *transfer.idle_timeout) return 0;
    transfer.idled_out = true;
    return 1;
}

bool is_success_status(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 200 && status <= 299;
}

std::size_t receive_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // Counted before delivery, so the piece that crosses the limit is dropped whole: with a limit
    // of 10 and 8 received, 4 more make 12 and are refused, while 2 more still pass. A sink may
    // already have been given the earlier pieces.
    transfer.received += bytes;
    if (transfer.limit && transfer.received > *transfer.limit) {
        transfer.too_large = true;
        return 0;  // curl ends the transfer with a write error
    }
    if (transfer.whole) {
        transfer.whole->append(data, bytes);
        return bytes;
    }
    // The body of a refusal is not the caller's; the status says what happened.
    if (!is_success_status(transfer.curl) || !(*transfer.sink)(std::string_view(data, bytes))) {
        // Set for a refused status as well as for a sink that returns false, so a 404 with a body
        // reaches the caller as status 404 with stopped true, not as a failure.
        transfer.stopped = true;
        return 0;  // curl ends the transfer with a write error
    }
    return bytes;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

HeaderList header_list(const HttpOptions& options) {
    curl_slist* list = nullptr;
    for (const auto& [name, value] : options.headers) list = curl_slist_append(list, (name + ": " + value).c_str());
    return HeaderList(list, &curl_slist_free_all);
}

// curl copies its string options, so the temporary URL may go at once. The header list and the
// error buffer are used in place and must live until the transfer is over, which is why perform
// holds both.
void set_options(CURL* curl, std::string_view url, const HttpOptions& options, curl_slist* headers, char* error) {
    curl_easy_setopt(curl, CURLOPT_URL, std::string(url).c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    if (options.whole_timeout)
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options.whole_timeout->count()));
    if (options.ca_file) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file->c_str());
    // Refuses an answer whose stated length is over the limit before its body; the count in
    // receive_body covers answers that state none.
    if (options.max_body_bytes)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*options.max_body_bytes));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Keeps curl from timing out name lookups with a signal, which would disturb other threads of
    // the process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as its 3xx status, and a sink is given none of its body.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive_body);
}

std::expected<long, HttpFailure> perform(std::string_view url, const HttpOptions& options, Transfer& transfer) {
    init_curl_once();
    const Easy curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return std::unexpected(HttpFailure{false, "no connection could be set up"});
    const HeaderList headers = header_list(options);
    char error[CURL_ERROR_SIZE] = {};
    set_options(curl.get(), url, options, headers.get(), error);
    transfer.curl = curl.get();
    transfer.limit = options.max_body_bytes;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &transfer);
    if (options.idle_timeout) {
        transfer.idle_timeout = options.idle_timeout;
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &watch_idle);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    }
    const CURLcode code = curl_easy_perform(curl.get());
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // A stop asked for by receive_body shows up as a write error but counts as an answer. The size
    // limit ends in the same code without stopped, so it falls through to the next test.
    if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.stopped)) return status;
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        HttpFailure failure{false, "the answer is too large"};
        failure.too_large = true;
        failure.limit = options.max_body_bytes.value_or(0);
        return std::unexpected(std::move(failure));
    }
    if (transfer.idled_out)
        return std::unexpected(
            HttpFailure{false, fmt::format("nothing arrived for {} seconds", transfer.idle_timeout->count())});
    // curl leaves the buffer empty when it has no details; the general text for the code stands in
    // then.
    const std::string cause = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
    return std::unexpected(HttpFailure{code == CURLE_OPERATION_TIMEDOUT, cause});
}

}  // namespace

std::expected<HttpAnswer, HttpFailure> http_get(std::string_view url, const HttpOptions& options) {
    HttpAnswer answer;
    Transfer transfer;
    transfer.whole = &answer.body;
    const auto status = perform(url, options, transfer);
    if (!status) return std::unexpected(status.error());
    answer.status = *status;
    return answer;
}

std::expected<StreamedAnswer, HttpFailure> http_get_streamed(std::string_view url, const HttpOptions& options,
                                                             const BodySink& sink) {
    Transfer transfer;
    transfer.sink = &sink;
    const auto status = perform(url, options, transfer);
    if (!status) return std::unexpected(status.error());
    return StreamedAnswer{*status, transfer.stopped};
}

}  // namespace vrn
