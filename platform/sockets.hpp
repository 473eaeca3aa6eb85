#pragma once
// TCP sockets on the loopback interface for the local web server: a listening socket, accepted
// connections that never block the thread that watches them, a wait for readiness over many of
// them at once, and a pipe that wakes that wait from another thread.

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

namespace vrn::platform {

// A listening socket on 127.0.0.1 at the port (0: any free port); -1 when it cannot be had.
// No SO_REUSEPORT: a second process must not share the port and take over its connections.
int listen_on_loopback(int port);
// The port a listening socket is bound to; 0 when unknown.
int bound_port(int listener);

// A connection to 127.0.0.1 at the port, made non-blocking with Nagle's delay off once it stands,
// for a client that speaks to the server byte by byte; -1 when it cannot be made.
int connect_to_loopback(int port);

// The next waiting connection, made non-blocking with Nagle's delay off; -1 when none waits,
// -2 when one waits but cannot be taken now (no file descriptor left).
int accept_connection(int listener);

// True when the peer has ended the connection (or it broke), without taking any byte it sent.
bool peer_closed(int socket);

// Reads what has arrived, at most `buffer.size()` bytes: the count, 0 at the peer's end of
// sending, -1 when nothing is there yet, -2 on a broken connection.
long read_some(int socket, std::span<char> buffer);

// Writes every byte; false when the connection broke or made no progress for `stall`.
bool write_all(int socket, std::string_view bytes, std::chrono::milliseconds stall);

// Ends sending (the peer reads its end), keeping the reading side open.
void shutdown_sending(int socket);
void close_socket(int socket);

// One entry of a readiness wait.
struct Watch {
    int socket = -1;
    bool readable = false;  // out: data, an end of sending or an error is waiting
};

// Waits up to `timeout` for any of the sockets to become readable; false on an error of the wait.
bool wait_readable(std::span<Watch> watches, std::chrono::milliseconds timeout);

// A pipe whose reading end joins a readiness wait; wake() may be called from any thread.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    int socket() const { return read_end_; }
    void wake();
    // Empties the pipe after a wake-up was seen.
    void drain();

private:
    int read_end_ = -1;
    int write_end_ = -1;
};

}  // namespace vrn::platform
