// The local server in-process, with small bounds: slow and hostile clients, and calls waiting for
// the work lock, must leave the page's own calls an answer.

#include <gtest/gtest.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/bridge.hpp"
#include "app/shell/server.hpp"
#include "core/store/worklock.hpp"
#include "support/app/rawconnection.hpp"

namespace {

using namespace std::chrono_literals;
using vrn::test::RawConnection;
using vrn::test::status_line;

constexpr const char* server_token = "5e1f5e1f5e1f5e1f";

// A server on a free port, serving on its own thread for the test's lifetime.
class Served {
public:
    explicit Served(vrn::ServerLimits limits) : server_(server_token, limits) {
        port_ = server_.bind(0).value_or(0);
        thread_ = std::thread([this] { server_.serve(); });
    }
    ~Served() {
        server_.stop();
        thread_.join();
    }

    int port() const { return port_; }
    std::string host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

    // A call with the token, answered or not within the time.
    httplib::Result invoke(const std::string& name, std::chrono::seconds wait = 30s) const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(wait);
        c.set_read_timeout(wait);
        return c.Post(("/invoke/" + name).c_str(), {{"x-vrn-token", server_token}}, "{}", "application/json");
    }

private:
    vrn::ServerLimits limits_;
    vrn::ShellServer server_;
    int port_ = 0;
    std::thread thread_;
};

// Sends one byte to each connection in turn, as often as it can, until it is stopped.
class Dripper {
public:
    explicit Dripper(std::vector<std::unique_ptr<RawConnection>>& conns)
        : thread_([this, &conns] {
              while (!stop_) {
                  for (auto& conn : conns) (void)conn->send(" ");
                  std::this_thread::sleep_for(50ms);
              }
          }) {}
    ~Dripper() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// More clients than the server keeps connections, each sending a page request with a body and
// then a byte of it now and then: they must neither be read nor crowd out the page.
TEST(ServerLimitTest, ClientsDrippingBodiesLeaveRoomForThePage) {
    vrn::ServerLimits limits;
    limits.connections = 16;
    Served s(limits);
    ASSERT_GT(s.port(), 0);
    // Each asks to be told to go on, so its head is known to be read before the next comes.
    const std::string declared = "Content-Length: 100000\r\nExpect: 100-continue\r\n\r\n";
    const std::string heads[] = {
        "GET / HTTP/1.1\r\n" + s.host() + declared,
        "GET /index.html HTTP/1.1\r\n" + s.host() + declared,
        "HEAD /index.html HTTP/1.1\r\n" + s.host() + declared,
    };
    std::vector<std::unique_ptr<RawConnection>> drippers;
    for (std::size_t i = 0; i < limits.connections + 4; ++i) {
        auto conn = std::make_unique<RawConnection>(s.port());
        ASSERT_TRUE(conn->send(heads[i % std::size(heads)])) << i;
        const std::string answer =
            conn->read([](const std::string& got) { return got.find("\r\n\r\n") != std::string::npos; });
        // Refused from its head, or closed to make room: never told to send its body.
        if (!answer.empty()) {
            EXPECT_EQ(status_line(answer), "HTTP/1.1 400 Bad Request") << i;
        }
        (void)conn->send("1");
        drippers.push_back(std::move(conn));
    }
    Dripper drip(drippers);
    for (const char* name : {"job_live", "job_cancel", "test_live"}) {
        const auto res = s.invoke(name);
        ASSERT_TRUE(res) << name << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200) << name;
        // What they answer depends on jobs other tests left behind; that they answer is the point.
        EXPECT_FALSE(res->body.empty()) << name;
    }
}

// Clients with the token that drip their bodies fall behind the floor rate and are dropped: the
// page's call gets a connection long before their bodies' time is up.
TEST(ServerLimitTest, BodiesDrippedWithTheTokenAreDroppedForThePage) {
    vrn::ServerLimits limits;
    limits.connections = 8;
    limits.body_grace = 200ms;
    Served s(limits);
    ASSERT_GT(s.port(), 0);
    std::vector<std::unique_ptr<RawConnection>> drippers;
    for (std::size_t i = 0; i < limits.connections + 2; ++i) {
        auto conn = std::make_unique<RawConnection>(s.port());
        ASSERT_TRUE(conn->send("POST /invoke/job_live HTTP/1.1\r\n" + s.host() + "x-vrn-token: " + server_token +
                               "\r\nContent-Length: 100000\r\n\r\n{"));
        drippers.push_back(std::move(conn));
    }
    Dripper drip(drippers);
    // Well within the bodies' 60 s; a call made while the drippers still hold every place is
    // closed unanswered, so the page tries again.
    const auto until = std::chrono::steady_clock::now() + 20s;
    int status = 0;
    while (status == 0 && std::chrono::steady_clock::now() < until) {
        if (const auto res = s.invoke("job_live", 5s)) status = res->status;
    }
    EXPECT_EQ(status, 200);
    std::size_t dropped = 0;
    for (auto& conn : drippers) dropped += status_line(conn->read_until_closed()) == "HTTP/1.1 408 Request Timeout";
    EXPECT_GT(dropped, 0u);
}

// When room is made, heads that have come part of the way give theirs up before a connection
// just accepted, which may be the page's call whose head is not read yet.
TEST(ServerLimitTest, PartSentHeadsMakeRoomBeforeANewConnection) {
    vrn::ServerLimits limits;
    limits.connections = 8;
    Served s(limits);
    ASSERT_GT(s.port(), 0);
    const std::string part = "POST /invoke/job_live HTTP/1.1\r\n" + s.host();
    const std::string call = part + "x-vrn-token: " + server_token + "\r\nContent-Length: 2\r\n\r\n{}";
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (std::size_t i = 0; i + 1 < limits.connections; ++i) {
        slow.push_back(std::make_unique<RawConnection>(s.port()));
        ASSERT_TRUE(slow.back()->send(part));
    }
    // A call answered after them: the server has read what the slow heads sent before it.
    RawConnection probe(s.port());
    ASSERT_TRUE(probe.send(call));
    ASSERT_EQ(status_line(probe.read([](const std::string& got) { return got.ends_with("null"); })), "HTTP/1.1 200 OK");
    // Every place taken: the page's connection comes, then another slow head needs a place.
    RawConnection page(s.port());
    slow.push_back(std::make_unique<RawConnection>(s.port()));
    ASSERT_TRUE(slow.back()->send(part));
    ASSERT_TRUE(page.send(call));
    EXPECT_EQ(status_line(page.read([](const std::string& got) { return got.ends_with("null"); })), "HTTP/1.1 200 OK");
}

// What the HTTP rules ask of a server: an empty line before the request line is skipped, an
// absolute-form target is taken and its host checked, a request without Host and a field that
// could be cut elsewhere are malformed.
TEST(ServerLimitTest, RequestsAreAnsweredByTheLetter) {
    Served s(vrn::ServerLimits{});
    ASSERT_GT(s.port(), 0);
    const std::string port = std::to_string(s.port());
    const std::string tail =
        std::string("x-vrn-token: ") + server_token + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    const std::string line = "POST /invoke/job_live HTTP/1.1\r\n";
    struct Case {
        const char* what;
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"the call as it should be", line + s.host() + tail, "HTTP/1.1 200 OK"},
        {"an empty line before it", "\r\n" + line + s.host() + tail, "HTTP/1.1 200 OK"},
        {"an absolute-form target", "POST http://127.0.0.1:" + port + "/invoke/job_live HTTP/1.1\r\n" + s.host() + tail,
         "HTTP/1.1 200 OK"},
        {"an absolute-form target for another host",
         "POST http://rebound.example:" + port + "/invoke/job_live HTTP/1.1\r\n" + s.host() + tail,
         "HTTP/1.1 403 Forbidden"},
        {"no Host", line + tail, "HTTP/1.1 400 Bad Request"},
        {"a NUL in a value", line + s.host() + std::string("X-Map: a\0b\r\n", 12) + tail, "HTTP/1.1 400 Bad Request"},
        {"a bare CR in a value", line + s.host() + "X-Map: a\rb\r\n" + tail, "HTTP/1.1 400 Bad Request"},
        {"a name that is no token", line + s.host() + "X\"Map: a\r\n" + tail, "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        RawConnection conn(s.port());
        ASSERT_TRUE(conn.send(c.request)) << c.what;
        EXPECT_EQ(status_line(conn.read_until_closed()), c.status) << c.what;
    }
}

TEST(ServerLimitTest, ABodyMustBeWholeWithinItsTimeHoweverSteadily) {
    vrn::ServerLimits limits;
    limits.body_time = 1s;
    Served s(limits);
    ASSERT_GT(s.port(), 0);
    RawConnection conn(s.port());
    ASSERT_TRUE(conn.send("POST /invoke/job_live HTTP/1.1\r\n" + s.host() + "x-vrn-token: " + server_token +
                          "\r\nContent-Length: 400\r\n\r\n{"));
    // A byte every 50 ms keeps any pause short, while the whole body would take 20 s.
    std::size_t sent = 1;
    while (sent < 399 && !conn.answer_waiting() && conn.send(" ")) {
        ++sent;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_LT(sent, 399u);
    EXPECT_EQ(status_line(conn.read_until_closed()), "HTTP/1.1 408 Request Timeout");
}

TEST(ServerLimitTest, LockFreeCallsAnswerWhileManyCallsWaitForTheLock) {
    vrn::enable_test_commands();
    vrn::ServerLimits limits;
    limits.lock_workers = 2;
    limits.free_workers = 4;
    Served s(limits);
    ASSERT_GT(s.port(), 0);
    std::unique_lock held(vrn::work_lock_mutex());
    // More calls waiting for the lock than the server has workers of either kind.
    std::vector<std::unique_ptr<RawConnection>> waiting;
    const std::string body = R"({"ms": 0})";
    for (std::size_t i = 0; i < 2 * (limits.lock_workers + limits.free_workers); ++i) {
        auto conn = std::make_unique<RawConnection>(s.port());
        ASSERT_TRUE(conn->send("POST /invoke/debug_hold_lock HTTP/1.1\r\n" + s.host() + "x-vrn-token: " + server_token +
                               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        waiting.push_back(std::move(conn));
    }
    for (const char* name : {"job_live", "job_cancel", "test_live", "settings_get"}) {
        const auto res = s.invoke(name, 20s);
        ASSERT_TRUE(res) << name << " was not answered while the lock was held";
        EXPECT_EQ(res->status, 200) << name;
    }
    held.unlock();
    for (auto& conn : waiting) {
        const std::string answer = conn->read([](const std::string& got) { return got.ends_with("null"); });
        EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK") << answer;
    }
}

}  // namespace
