#pragma once
// Events from the back end to the windows, delivered through the event streams the windows hold
// open (Server-Sent Events).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vrn {

struct ShellEvent {
    std::string name;     // for example "map-changed", "update", "update-notes"
    std::string payload;  // JSON text
};

// Sends an event to every open stream of the window; an empty window means every window.
void emit_event(std::string_view window, std::string_view name, std::string_view payload_json);

// One open stream of one window: events sent after it was opened, in order.
class EventStream {
public:
    explicit EventStream(std::string window);
    ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    // The next event; none when the wait ran out or every stream was closed.
    std::optional<ShellEvent> next(std::chrono::milliseconds wait);
    bool closed() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Whether a page of that window holds an open stream: the window is open.
bool window_listening(std::string_view window);
// Whether a page of any window holds an open stream.
bool any_window_listening();

// Ends every open stream (at shutdown), and every stream opened afterwards.
void close_event_streams();
// Lets streams open again after close_event_streams (a server started after another one ended).
void reopen_event_streams();

}  // namespace vrn
