/*
 * Holds one loopback socket from constructor to destructor and reads it by polling in short waits,
 * so that a silent server cannot hold up a test for good.
 */
#include "support/app/rawconnection.hpp"

#include <span>

#include "platform/sockets.hpp"

namespace vrn::test {

RawConnection::RawConnection(int port) : fd_(platform::connect_to_loopback(port)) {}

RawConnection::~RawConnection() { platform::close_socket(fd_); }

bool RawConnection::send(std::string_view bytes) { return platform::write_all(fd_, bytes, std::chrono::seconds(10)); }

std::size_t RawConnection::send_until_answered(std::string_view piece, std::size_t pieces) {
    std::size_t sent = 0;
    // The order of the conditions matters: a waiting answer stops the loop before another piece is
    // written, and a piece whose send fails is not counted.
    for (std::size_t i = 0; i < pieces && !answer_waiting() && send(piece); ++i) sent += piece.size();
    return sent;
}

std::string RawConnection::read(const std::function<bool(const std::string&)>& done) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // done is asked first with an empty string, then again after each chunk or idle wait of 200
    // ms.
    while (!done(got) && std::chrono::steady_clock::now() < end) {
        if (!readable(std::chrono::milliseconds(200))) continue;
        char buffer[4096];
        const long n = platform::read_some(fd_, buffer);
        // -1 means try again; 0 or another negative value ends the reading, and what came so far
        // is returned.
        if (n == -1) continue;
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

std::string RawConnection::read_until_closed() {
    return read([](const std::string&) { return false; });
}

bool RawConnection::readable(std::chrono::milliseconds timeout) {
    platform::Watch watch{fd_};
    return platform::wait_readable(std::span(&watch, 1), timeout) && watch.readable;
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

}  // namespace vrn::test
