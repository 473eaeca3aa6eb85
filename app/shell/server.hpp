#pragma once
// The local web server between the windows and the back end: the built-in pages, command calls
// (POST /invoke/<command>) and event streams (GET /events), on the loopback interface only.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "platform/window.hpp"

namespace vrn {

// A fresh random token: 32 bytes as 64 lower-case hex digits.
std::string random_token();

// Equal texts, compared in time that does not depend on where they differ.
bool same_token(std::string_view a, std::string_view b);

// The value of a URL-encoded header or query text ("%41" and "+" decoded).
std::string url_decode(std::string_view text);

// The server's bounds. The program keeps the defaults; tests set small ones to reach them.
struct ServerLimits {
    // Connections kept at once; past it the one that has shown least of a request makes room.
    std::size_t connections = 512;
    // A request's body must be whole this long after its head, however steadily it arrives.
    std::chrono::milliseconds body_time = std::chrono::seconds(60);
    // Past its first body_grace, a body must have come at body_floor_rate bytes a second since:
    // the page's own bodies come at once, a client that drips one out holds a connection.
    std::chrono::milliseconds body_grace = std::chrono::seconds(2);
    std::size_t body_floor_rate = 16 * 1024;
    // Workers that run commands taking the work lock: past them such calls queue without a
    // thread, so the waiting ones never tie up the workers of the other requests.
    std::size_t lock_workers = 8;
    // Workers for every other request: lock-free commands, the dialog, the pages.
    std::size_t free_workers = 48;
};

class ShellServer {
public:
    // Every command call and event stream must carry this token.
    explicit ShellServer(std::string token, ServerLimits limits = {});
    ~ShellServer();
    ShellServer(const ShellServer&) = delete;
    ShellServer& operator=(const ShellServer&) = delete;

    // Answers POST /dialog/open through the native open dialog; set before serve(). Without it,
    // or when the handler shows no dialog, the page is told 404 and asks for the path itself.
    using OpenDialogHandler = std::function<OpenDialogResult(const OpenDialogOptions&)>;
    void set_open_dialog(OpenDialogHandler handler);

    // Binds 127.0.0.1 at the port (0: any free port) and answers the bound port.
    Result<int> bind(int port);
    // Serves until stop(); runs on the calling thread.
    void serve();
    // Ends every event stream and stops serving; safe from any thread.
    void stop();

    int port() const;
    // "http://127.0.0.1:PORT/"
    std::string base_url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vrn
