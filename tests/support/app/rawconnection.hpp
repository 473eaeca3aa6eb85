#pragma once
// A connection to the local server for requests no ordinary client sends: heads and bodies
// written piece by piece, and answers read as raw bytes.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vrn::test {

class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }

    // False once the server stops taking bytes.
    bool send(std::string_view bytes);

    bool answer_waiting() { return readable(std::chrono::milliseconds(0)); }

    // Sends the pieces one after another until the server answers; the bytes sent.
    std::size_t send_until_answered(std::string_view piece, std::size_t pieces);

    // What the server sends until `done` holds or it closes the connection (30 s at most).
    std::string read(const std::function<bool(const std::string&)>& done);
    std::string read_until_closed();

private:
    bool readable(std::chrono::milliseconds timeout);

    int fd_ = -1;
};

// The status line of a raw answer.
std::string status_line(const std::string& answer);

}  // namespace vrn::test
