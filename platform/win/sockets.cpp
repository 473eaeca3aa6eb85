/*
 * Gives the program TCP over the loopback address, plus a Waker that interrupts a wait on sockets.
 * Sockets are made non-blocking before they are handed out, so callers wait with wait_readable and
 * then accept or read, while write_all does its own waiting. Failures come back as negative
 * numbers or false, not as exceptions.
 */
#include "platform/sockets.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>
#include <vector>

// Winsock sockets are handles; the interface keeps them in an int, which holds every socket
// handle Windows gives out (they are kernel handles, whose values fit in 32 bits).
namespace vrn::platform {

namespace {

bool winsock_started() {
    // The static runs WSAStartup once, even when threads race to it. Its result is kept, so a
    // failure is not retried, and Winsock stays started until the process ends.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Going through unsigned int avoids sign extension: an int holding the bits 0x80000010 becomes
// that same value in 64 bits, not 0xffffffff80000010.
SOCKET as_socket(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }
int as_int(SOCKET s) { return static_cast<int>(static_cast<unsigned int>(s)); }

void make_non_blocking(SOCKET s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

// A TCP socket no child program inherits.
SOCKET new_tcp_socket() {
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// Port 0 lets the system choose a free port, which getsockname then tells.
sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

int listen_on_loopback(int port) {
    if (!winsock_started()) return -1;
    const SOCKET s = new_tcp_socket();
    if (s == INVALID_SOCKET) return -1;
    // SO_REUSEADDR on Windows would let another program bind the same port and take over its
    // connections; the exclusive use is what the Linux build gets by default.
    const BOOL yes = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    const sockaddr_in address = loopback_address(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(s, SOMAXCONN) != 0) {
        ::closesocket(s);
        return -1;
    }
    make_non_blocking(s);
    return as_int(s);
}

// Gives the real port after listening on port 0, or 0 when the socket cannot be asked.
int bound_port(int listener) {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(as_socket(listener), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

int connect_to_loopback(int port) {
    if (!winsock_started()) return -1;
    const SOCKET s = new_tcp_socket();
    if (s == INVALID_SOCKET) return -1;
    const sockaddr_in address = loopback_address(port);
    // Still blocking here, so the connection is made or refused before the function returns.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(s);
        return -1;
    }
    make_non_blocking(s);
    // Small writes go out at once instead of waiting for earlier ones to be acknowledged.
    const BOOL yes = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    return as_int(s);
}

int accept_connection(int listener) {
    const SOCKET s = ::accept(as_socket(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        const int code = ::WSAGetLastError();
        // -2 means sockets or buffer space have run out; -1 covers the rest, including no
        // connection waiting.
        return code == WSAEMFILE || code == WSAENOBUFS ? -2 : -1;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    make_non_blocking(s);
    const BOOL yes = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
    return as_int(s);
}

bool peer_closed(int socket) {
    char byte = 0;
    // Peeking leaves the byte for read_some. Unread data therefore counts as open, even if the
    // peer has closed after sending it.
    const int n = ::recv(as_socket(socket), &byte, 1, MSG_PEEK);
    return n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK && ::WSAGetLastError() != WSAEINTR);
}

// Returns the bytes read, 0 once the peer has finished sending, -1 when nothing can be read just
// now and -2 when the connection has failed.
long read_some(int socket, std::span<char> buffer) {
    // recv takes its length as an int, so a 3 GiB buffer is filled by at most 1073741824 bytes a
    // call.
    const int want = static_cast<int>(std::min<std::size_t>(buffer.size(), 1u << 30));
    const int n = ::recv(as_socket(socket), buffer.data(), want, 0);
    if (n >= 0) return n;
    const int code = ::WSAGetLastError();
    return code == WSAEWOULDBLOCK || code == WSAEINTR ? -1 : -2;
}

// The stall limit applies to each wait for room, not to the whole write: a slow peer that keeps
// taking a little can hold the caller much longer. On false, part of the bytes may already have
// been sent.
bool write_all(int socket, std::string_view bytes, std::chrono::milliseconds stall) {
    const SOCKET s = as_socket(socket);
    while (!bytes.empty()) {
        const int want = static_cast<int>(std::min<std::size_t>(bytes.size(), 1u << 30));
        const int n = ::send(s, bytes.data(), want, 0);
        if (n > 0) {
            // send may take only a part: if 4 of 10 bytes go, the next round offers the other 6.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) return false;
        WSAPOLLFD p{s, POLLWRNORM, 0};
        const int ready = ::WSAPoll(&p, 1, static_cast<INT>(stall.count()));
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
}

// Only the sending side ends; the peer's remaining data can still be read.
void shutdown_sending(int socket) { ::shutdown(as_socket(socket), SD_SEND); }

void close_socket(int socket) {
    if (socket >= 0) ::closesocket(as_socket(socket));
}

bool wait_readable(std::span<Watch> watches, std::chrono::milliseconds timeout) {
    std::vector<WSAPOLLFD> polled;
    polled.reserve(watches.size());
    for (const Watch& w : watches) polled.push_back({as_socket(w.socket), POLLRDNORM, 0});
    const int ready = ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), static_cast<INT>(timeout.count()));
    if (ready < 0) return false;
    // Any event counts, errors and hang-ups included, so that the read that follows reports them.
    // After a timeout this marks every watch unreadable and the function still returns true.
    for (std::size_t i = 0; i < watches.size(); ++i) watches[i].readable = polled[i].revents != 0;
    return true;
}

// Windows cannot wait on a pipe and sockets together: the waker is a connected pair of loopback
// sockets, the reading one joining the wait.
Waker::Waker() {
    if (!winsock_started()) return;
    const SOCKET listener = new_tcp_socket();
    if (listener == INVALID_SOCKET) return;
    sockaddr_in address = loopback_address(0);
    int length = sizeof address;
    SOCKET writer = INVALID_SOCKET, reader = INVALID_SOCKET;
    // The order matters: getsockname puts the chosen port into address before connect uses it, and
    // connect completes against the listening queue, so one thread can connect first and accept
    // afterwards.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        (writer = new_tcp_socket()) != INVALID_SOCKET &&
        ::connect(writer, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        reader = ::accept(listener, nullptr, nullptr);
    ::closesocket(listener);
    if (reader == INVALID_SOCKET) {
        if (writer != INVALID_SOCKET) ::closesocket(writer);
        return;
    }
    ::SetHandleInformation(reinterpret_cast<HANDLE>(reader), HANDLE_FLAG_INHERIT, 0);
    // The reader must not block, or drain would hang once empty; nor the writer, or wake would
    // hang on a full buffer.
    make_non_blocking(reader);
    make_non_blocking(writer);
    read_end_ = as_int(reader);
    write_end_ = as_int(writer);
}

Waker::~Waker() {
    close_socket(read_end_);
    close_socket(write_end_);
}

void Waker::wake() {
    const char byte = 1;
    ::send(as_socket(write_end_), &byte, 1, 0);  // a full buffer already wakes
}

// Empties the socket, so any number of wakes since the last drain count as one. Without it the
// next wait would return at once.
void Waker::drain() {
    char sink[256];
    while (::recv(as_socket(read_end_), sink, sizeof sink, 0) > 0) {
    }
}

}  // namespace vrn::platform
