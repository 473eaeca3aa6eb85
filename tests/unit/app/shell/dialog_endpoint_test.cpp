// The open-dialog endpoint of the local server, with a stand-in for the native dialog: what the
// page's options become, and how the chosen paths are answered.

#include <gtest/gtest.h>

#include <httplib.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/server.hpp"

namespace {

constexpr const char* dialog_token = "feedc0de";

// A server on a free port, serving on its own thread for the test's lifetime.
class DialogServed {
public:
    explicit DialogServed(std::optional<vrn::ShellServer::OpenDialogHandler> handler) : server_(dialog_token) {
        if (handler) server_.set_open_dialog(std::move(*handler));
        port_ = server_.bind(0).value_or(0);
        thread_ = std::thread([this] { server_.serve(); });
    }
    ~DialogServed() {
        server_.stop();
        thread_.join();
    }

    httplib::Result open(const std::string& body, httplib::Headers headers = {{"x-vrn-token", dialog_token}}) {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(30, 0);
        return c.Post("/dialog/open", headers, body, "application/json");
    }
    int port() const { return port_; }

private:
    vrn::ShellServer server_;
    int port_ = 0;
    std::thread thread_;
};

// Records the options it is given and answers with fixed paths.
struct StandIn {
    std::mutex mutex;
    std::vector<vrn::OpenDialogOptions> seen;
    vrn::OpenDialogResult answer{true, {}};

    vrn::ShellServer::OpenDialogHandler handler() {
        return [this](const vrn::OpenDialogOptions& o) {
            std::lock_guard lock(mutex);
            seen.push_back(o);
            return answer;
        };
    }
};

TEST(DialogEndpointTest, PageOptionsReachTheDialog) {
    StandIn dialog;
    DialogServed s(dialog.handler());
    const auto res =
        s.open(R"({"directory":false,"multiple":true,"title":"Pick PNGs","defaultPath":"/maps/a",)"
               R"("filters":[{"name":"Pictures","extensions":["png","dds"]},{"name":"All","extensions":["*"]}]})");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_EQ(dialog.seen.size(), 1u);
    const vrn::OpenDialogOptions& o = dialog.seen[0];
    EXPECT_FALSE(o.directory);
    EXPECT_TRUE(o.multiple);
    EXPECT_EQ(o.title, "Pick PNGs");
    EXPECT_EQ(o.default_path, "/maps/a");
    ASSERT_EQ(o.filters.size(), 2u);
    EXPECT_EQ(o.filters[0].name, "Pictures");
    EXPECT_EQ(o.filters[0].extensions, (std::vector<std::string>{"png", "dds"}));
    EXPECT_EQ(o.filters[1].extensions, (std::vector<std::string>{"*"}));

    // Missing and null members keep their defaults, as the page leaves most of them out.
    ASSERT_EQ(s.open(R"({"directory":true,"title":null,"defaultPath":null,"filters":null})")->status, 200);
    ASSERT_EQ(s.open("")->status, 200);
    ASSERT_EQ(dialog.seen.size(), 3u);
    EXPECT_TRUE(dialog.seen[1].directory);
    EXPECT_FALSE(dialog.seen[1].multiple);
    EXPECT_TRUE(dialog.seen[1].title.empty());
    EXPECT_TRUE(dialog.seen[1].filters.empty());
    EXPECT_FALSE(dialog.seen[2].directory);
}

TEST(DialogEndpointTest, AnswerIsNullOnePathOrAList) {
    struct Case {
        const char* what;
        bool multiple;
        std::vector<std::string> chosen;
        const char* body;
    };
    const Case cases[] = {
        {"cancelled", false, {}, "null"},
        {"cancelled, several allowed", true, {}, "null"},
        {"one file", false, {"/maps/Åsa map.zip"}, R"("/maps/Åsa map.zip")"},
        {"several allowed, one chosen", true, {"/a.png"}, R"(["/a.png"])"},
        {"several chosen", true, {"/a.png", "/b \"q\".png"}, R"(["/a.png","/b \"q\".png"])"},
    };
    for (const Case& c : cases) {
        StandIn dialog;
        dialog.answer.paths = c.chosen;
        DialogServed s(dialog.handler());
        const auto res = s.open(c.multiple ? R"({"multiple":true})" : "{}");
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, 200) << c.what;
        EXPECT_EQ(res->body, c.body) << c.what;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << c.what;
    }
}

TEST(DialogEndpointTest, RefusalsLeaveTheDialogClosed) {
    StandIn dialog;
    DialogServed s(dialog.handler());
    const std::string port = std::to_string(s.port());
    struct Case {
        const char* what;
        std::string body;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"no token", "{}", {}, 401},
        {"wrong token", "{}", {{"x-vrn-token", "feedc0df"}}, 401},
        {"foreign origin", "{}", {{"x-vrn-token", dialog_token}, {"Origin", "http://example.com"}}, 403},
        {"foreign host", "{}", {{"x-vrn-token", dialog_token}, {"Host", "example.com:" + port}}, 403},
        {"not JSON", "{", {{"x-vrn-token", dialog_token}}, 400},
        {"not an object", "[]", {{"x-vrn-token", dialog_token}}, 400},
        {"flag as text", R"({"multiple":"yes"})", {{"x-vrn-token", dialog_token}}, 400},
        {"title as number", R"({"title":3})", {{"x-vrn-token", dialog_token}}, 400},
        {"filters as object", R"({"filters":{"name":"x"}})", {{"x-vrn-token", dialog_token}}, 400},
        {"extension as number", R"({"filters":[{"name":"x","extensions":[1]}]})", {{"x-vrn-token", dialog_token}}, 400},
    };
    for (const Case& c : cases) {
        const auto res = s.open(c.body, c.headers);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
    }
    EXPECT_TRUE(dialog.seen.empty());
}

// A second request while a dialog is open is told so in a field the page reads, not as a path or a
// cancel, and not as a missing dialog (which would send the page to its own path dialog for good).
TEST(DialogEndpointTest, ADialogAlreadyOpenIsAnsweredAsSuch) {
    StandIn dialog;
    dialog.answer.already_open = true;
    DialogServed s(dialog.handler());
    const auto res = s.open("{}");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 409);
    EXPECT_EQ(res->body, R"({"dialogOpen":true})");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
}

// The page falls back to its own path dialog on 404: without a window, or when the window
// cannot show a dialog (it has closed or never opened).
TEST(DialogEndpointTest, NoNativeDialogAnswersNotFound) {
    {
        DialogServed s(std::nullopt);
        EXPECT_EQ(s.open("{}")->status, 404);
        EXPECT_EQ(s.open("{}", {})->status, 401);
    }
    StandIn dialog;
    dialog.answer.shown = false;
    DialogServed s(dialog.handler());
    EXPECT_EQ(s.open("{}")->status, 404);
    EXPECT_EQ(dialog.seen.size(), 1u);
}

}  // namespace
