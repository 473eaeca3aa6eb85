#include "app/server.hpp"

#include <httplib.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <thread>
#include <chrono>
#include <optional>
#include <random>

#include "app/assets.hpp"
#include "app/bridge.hpp"
#include "app/events.hpp"
#include "app/startup.hpp"
#include "core/base/jsonread.hpp"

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

// Command bodies run on the server's workers, and one waiting for the work lock blocks its
// worker; event streams and idle keep-alive connections hold one each too. The pool is far
// larger than the map operations the front end can have waiting at once, so the lock-free
// commands are always answered.
constexpr std::size_t worker_threads = 64;

constexpr std::string_view token_header = "x-vrn-token";
constexpr auto event_heartbeat = std::chrono::seconds(15);

void plain(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    res.set_content(std::string(text), "text/plain; charset=utf-8");
}

bool accepts_gzip(const httplib::Request& req) {
    const std::string enc = req.get_header_value("Accept-Encoding");
    return enc.find("gzip") != std::string::npos;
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
    const auto json = nlohmann::ordered_json::parse(body.empty() ? std::string("{}") : body, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto options = decode_json_as<OpenDialogOptions>(json);
    if (!options) return std::nullopt;
    return std::move(*options);
}

}  // namespace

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
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

struct ShellServer::Impl {
    std::string token;
    int port = 0;
    httplib::Server server;
    // A stop that comes before the server listens must still end serve(): see stop().
    std::atomic<bool> serving{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> served{false};
    OpenDialogHandler open_dialog;

    bool token_ok(std::string_view given) const { return !given.empty() && same_token(given, token); }

    // Requests for another host name (DNS rebinding) and cross-origin calls are refused.
    bool host_ok(const httplib::Request& req) const {
        const std::string host = req.get_header_value("Host");
        const std::string p = std::to_string(port);
        if (host != "127.0.0.1:" + p && host != "localhost:" + p) return false;
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return false;
        }
        return req.get_header_value("Sec-Fetch-Site") != "cross-site";
    }

    void invoke(const httplib::Request& req, httplib::Response& res) {
        if (!token_ok(req.get_header_value(std::string(token_header)))) {
            plain(res, 401, "The token is missing or wrong.");
            return;
        }
        Call call;
        const std::string name = req.matches[1];
        call.name = name;
        call.body = req.body;
        if (req.has_param("window")) call.window = req.get_param_value("window");
        if (req.has_header("x-map")) call.raw_map_header = req.get_header_value("x-map");
        if (req.has_header("x-layer")) call.raw_layer_header = req.get_header_value("x-layer");
        Answer answer = dispatch_command(call);
        switch (answer.kind) {
            case Answer::Kind::Ok:
                res.status = 200;
                res.set_content(std::move(answer.text), "application/json");
                break;
            case Answer::Kind::Rejected: plain(res, 400, answer.text); break;
            case Answer::Kind::NotFound: plain(res, 404, answer.text); break;
            case Answer::Kind::Failed: plain(res, 500, answer.text); break;
            case Answer::Kind::Binary:
                res.status = 200;
                res.set_content(std::move(answer.text), "application/octet-stream");
                break;
        }
    }

    // Answers null when cancelled, else one path, or the list of paths when `multiple` was asked.
    void dialog_open(const httplib::Request& req, httplib::Response& res) {
        if (!token_ok(req.get_header_value(std::string(token_header)))) {
            plain(res, 401, "The token is missing or wrong.");
            return;
        }
        if (!open_dialog) {
            plain(res, 404, "Not found.");
            return;
        }
        const auto options = read_dialog_options(req.body);
        if (!options) {
            plain(res, 400, "The dialog options are not valid.");
            return;
        }
        const OpenDialogResult result = open_dialog(*options);
        if (!result.shown) {
            plain(res, 404, "Not found.");
            return;
        }
        nlohmann::json answer;  // null
        if (options->multiple && !result.paths.empty()) {
            answer = result.paths;
        } else if (!result.paths.empty()) {
            answer = result.paths.front();
        }
        res.status = 200;
        res.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
    }

    void events(const httplib::Request& req, httplib::Response& res) {
        std::string given = req.get_param_value("token");
        if (given.empty()) given = req.get_header_value(std::string(token_header));
        if (!token_ok(given)) {
            plain(res, 401, "The token is missing or wrong.");
            return;
        }
        const std::string window = req.has_param("window") ? req.get_param_value("window") : "main";
        // Subscribed before the answer starts, so no event sent from now on is missed.
        auto stream = std::make_shared<EventStream>(window);
        res.set_header("Cache-Control", "no-cache");
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream", [stream, first = true](std::size_t, httplib::DataSink& sink) mutable {
                if (first) {
                    first = false;
                    const std::string hello = ": connected\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                const auto event = stream->next(event_heartbeat);
                if (stream->closed() || !sink.is_writable()) {
                    sink.done();
                    return true;
                }
                const std::string frame = event ? sse_frame(*event) : std::string(": ping\n\n");
                return sink.write(frame.data(), frame.size());
            });
    }

    void asset(const httplib::Request& req, httplib::Response& res) {
        std::string_view path = req.path;
        while (path.starts_with('/')) path.remove_prefix(1);
        if (path.empty()) path = main_window.page;
        const EmbeddedAsset* file = find_asset(path);
        if (!file) {
            plain(res, 404, "Not found.");
            return;
        }
        const std::string type(asset_mime_type(file->path));
        if (type.starts_with("text/html")) {
            res.set_header("Content-Security-Policy",
                           fmt::format("{} http://127.0.0.1:{}", content_security_policy, port));
        }
        res.set_header("X-Content-Type-Options", "nosniff");
        // The page's address holds the token; it must not travel anywhere as a referrer.
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-cache");
        res.set_header("Vary", "Accept-Encoding");
        if (accepts_gzip(req)) {
            res.set_header("Content-Encoding", "gzip");
            // A provider of known length: the server sends the stored bytes as they are.
            res.set_content_provider(file->gzip.size(), type,
                                     [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                         return sink.write(reinterpret_cast<const char*>(file->gzip.data()) + offset, length);
                                     });
        } else {
            res.set_content(inflate_asset(*file), type);
        }
    }
};

ShellServer::ShellServer(std::string token) : impl_(std::make_unique<Impl>()) {
    impl_->token = std::move(token);
    httplib::Server& s = impl_->server;
    s.new_task_queue = [] { return new httplib::ThreadPool(worker_threads); };
    s.set_keep_alive_timeout(5);
    s.set_read_timeout(60, 0);
    s.set_payload_max_length(std::size_t{2} << 30);
    s.set_tcp_nodelay(true);
    // No SO_REUSEPORT (the library's default): a second process must not share the port and
    // take over connections meant for this one.
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
    });
    Impl* self = impl_.get();
    s.set_pre_routing_handler([self](const httplib::Request& req, httplib::Response& res) {
        if (self->host_ok(req)) return httplib::Server::HandlerResponse::Unhandled;
        plain(res, 403, "Forbidden.");
        return httplib::Server::HandlerResponse::Handled;
    });
    s.Post(R"(/invoke/([^/]*))", [self](const httplib::Request& req, httplib::Response& res) { self->invoke(req, res); });
    s.Post("/dialog/open", [self](const httplib::Request& req, httplib::Response& res) { self->dialog_open(req, res); });
    s.Get("/events", [self](const httplib::Request& req, httplib::Response& res) { self->events(req, res); });
    s.Get(R"(/.*)", [self](const httplib::Request& req, httplib::Response& res) { self->asset(req, res); });
}

ShellServer::~ShellServer() { stop(); }

void ShellServer::set_open_dialog(OpenDialogHandler handler) { impl_->open_dialog = std::move(handler); }

Result<int> ShellServer::bind(int port) {
    httplib::Server& s = impl_->server;
    int bound = -1;
    if (port == 0) {
        bound = s.bind_to_any_port("127.0.0.1");
    } else if (s.bind_to_port("127.0.0.1", port)) {
        bound = port;
    }
    if (bound <= 0) return fail_msg(fmt::format("Could not listen on 127.0.0.1:{}.", port));
    impl_->port = bound;
    return bound;
}

void ShellServer::serve() {
    impl_->serving = true;
    if (!impl_->stopping) impl_->server.listen_after_bind();
    impl_->served = true;
}

void ShellServer::stop() {
    impl_->stopping = true;
    close_event_streams();
    if (!impl_->serving) return;
    // The library ignores a stop that comes before its accept loop runs, so it is repeated until
    // serve() has returned.
    while (!impl_->served) {
        impl_->server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int ShellServer::port() const { return impl_->port; }

std::string ShellServer::base_url() const { return fmt::format("http://127.0.0.1:{}/", impl_->port); }

}  // namespace vrn
