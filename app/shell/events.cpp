/*
 * Fans events out to per-stream queues that readers drain by blocking with a timeout. A
 * process-wide hub lists the streams' shared states; emitting picks the matching ones under the
 * hub's lock, then fills each queue under that state's own lock and wakes its reader. Closing
 * marks the hub as well as the listed states, so streams constructed later start closed until the
 * hub is reopened.
 */
#include "app/shell/events.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace vrn {

struct EventStream::State {
    std::string window;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<ShellEvent> queue;
    bool closed = false;
};

namespace {

// A window that stops reading must not make the back end hold its events without bound.
constexpr std::size_t max_queued_events = 1024;

struct Hub {
    std::mutex mutex;
    // Weak, so the hub keeps no state alive: once its stream is gone the entry expires, and the
    // next emit_event erases it.
    std::vector<std::weak_ptr<EventStream::State>> streams;
    bool closed = false;
};

Hub& hub() {
    static Hub h;
    return h;
}

void close_state(EventStream::State& state) {
    {
        // Setting the flag under the mutex keeps a reader that has just tested it from missing the
        // wake-up.
        std::lock_guard lock(state.mutex);
        state.closed = true;
    }
    state.ready.notify_all();
}

}  // namespace

void emit_event(std::string_view window, std::string_view name, std::string_view payload_json) {
    std::vector<std::shared_ptr<EventStream::State>> targets;
    {
        Hub& h = hub();
        std::lock_guard lock(h.mutex);
        std::erase_if(h.streams, [](const auto& w) { return w.expired(); });
        for (const auto& w : h.streams) {
            if (auto s = w.lock(); s && (window.empty() || s->window == window)) targets.push_back(std::move(s));
        }
    }
    for (const auto& s : targets) {
        {
            std::lock_guard lock(s->mutex);
            if (s->closed) continue;
            // The oldest event gives way: after 1025 unread events, the 2nd to the 1025th remain.
            if (s->queue.size() >= max_queued_events) s->queue.pop_front();
            s->queue.push_back({std::string(name), std::string(payload_json)});
        }
        s->ready.notify_one();
    }
}

namespace {

// Whether an open stream is held by a page of the window; an empty window stands for any.
bool listening(std::string_view window) {
    Hub& h = hub();
    std::lock_guard lock(h.mutex);
    for (const auto& w : h.streams) {
        if (auto s = w.lock(); s && (window.empty() || s->window == window)) {
            // Both locks are held here, the hub's first; taking them in the opposite order
            // elsewhere could deadlock.
            std::lock_guard state_lock(s->mutex);
            if (!s->closed) return true;
        }
    }
    return false;
}

}  // namespace

bool window_listening(std::string_view window) { return !window.empty() && listening(window); }

bool any_window_listening() { return listening({}); }

EventStream::EventStream(std::string window) : state_(std::make_shared<State>()) {
    state_->window = std::move(window);
    Hub& h = hub();
    std::lock_guard lock(h.mutex);
    // Checked under the same lock as the listing, so a concurrent close_event_streams either finds
    // this stream or has already set the flag.
    if (h.closed) state_->closed = true;
    h.streams.push_back(state_);
}

EventStream::~EventStream() = default;

std::optional<ShellEvent> EventStream::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, wait, [&] { return state_->closed || !state_->queue.empty(); });
    // Closing wins over the queue: events still waiting are not delivered.
    if (state_->closed || state_->queue.empty()) return std::nullopt;
    ShellEvent e = std::move(state_->queue.front());
    state_->queue.pop_front();
    return e;
}

bool EventStream::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

void reopen_event_streams() {
    Hub& h = hub();
    std::lock_guard lock(h.mutex);
    // Streams already closed stay closed.
    h.closed = false;
}

void close_event_streams() {
    std::vector<std::shared_ptr<EventStream::State>> open;
    {
        Hub& h = hub();
        std::lock_guard lock(h.mutex);
        h.closed = true;
        for (const auto& w : h.streams) {
            if (auto s = w.lock()) open.push_back(std::move(s));
        }
        h.streams.clear();
    }
    for (const auto& s : open) close_state(*s);
}

}  // namespace vrn
