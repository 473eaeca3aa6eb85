/*
 * TCP over IPv4 loopback on plain descriptors. Listening, connecting and accepting all hand out
 * non-blocking sockets, which the caller closes with close_socket; reads therefore report "nothing
 * yet" instead of waiting, and write_all does its own waiting with poll. wait_readable watches
 * many sockets at once, and a Waker is a pipe whose read end stays readable from wake until drain.
 */
#include "platform/sockets.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vrn::platform {

namespace {

void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK); }

}  // namespace

int listen_on_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Lets the port be bound again while connections of an earlier listener linger in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1024) != 0) {
        ::close(fd);
        return -1;
    }
    set_non_blocking(fd);
    return fd;
}

// Tells which port the system chose when the listener was opened with port 0; 0 means the query
// failed.
int bound_port(int listener) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

int connect_to_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is still blocking here, so connect returns with a final outcome; it turns
    // non-blocking only afterwards.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    set_non_blocking(fd);
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    return fd;
}

int accept_connection(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // -2 means descriptors or memory ran out; -1 covers everything else, including no connection
    // waiting.
    if (fd < 0) return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ? -2 : -1;
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    return fd;
}

bool peer_closed(int socket) {
    char byte = 0;
    // Peeking leaves the byte for read_some. While unread data is queued the peer counts as open,
    // even if it has already closed.
    const ssize_t n = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

long read_some(int socket, std::span<char> buffer) {
    while (true) {
        const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR) continue;
        // -1 means nothing to read for now, -2 a failed connection; 0, returned above, is the
        // peer's end of stream.
        return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
    }
}

bool write_all(int socket, std::string_view bytes, std::chrono::milliseconds stall) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE.
        const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{socket, POLLOUT, 0};
        // The limit applies to each wait, not to the whole write: with 5000 ms, a peer that makes
        // room every 4 seconds is never given up.
        const int ready = ::poll(&p, 1, static_cast<int>(stall.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

void shutdown_sending(int socket) { ::shutdown(socket, SHUT_WR); }

void close_socket(int socket) {
    if (socket >= 0) ::close(socket);
}

bool wait_readable(std::span<Watch> watches, std::chrono::milliseconds timeout) {
    std::vector<pollfd> polled;
    polled.reserve(watches.size());
    for (const Watch& w : watches) polled.push_back({w.socket, POLLIN, 0});
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(timeout.count()));
    // An interrupted wait is no failure; the readable flags then keep their earlier values.
    if (ready < 0) return errno == EINTR;
    // Errors and hang-ups count as readable too, so the caller's next read finds them.
    for (std::size_t i = 0; i < watches.size(); ++i) watches[i].readable = polled[i].revents != 0;
    return true;
}

Waker::Waker() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        read_end_ = fds[0];
        write_end_ = fds[1];
    }
}

Waker::~Waker() {
    close_socket(read_end_);
    close_socket(write_end_);
}

void Waker::wake() {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(write_end_, &byte, 1);  // a full pipe already wakes
}

void Waker::drain() {
    char sink[256];
    // Ends when the empty non-blocking pipe makes read fail, so many wakes collapse into one.
    while (::read(read_end_, sink, sizeof(sink)) > 0) {
    }
}

}  // namespace vrn::platform
