// The server's HTTP/1.1 reader: heads within their limits, bodies by length or in chunks counted
// as they arrive.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/shell/http.hpp"

namespace http = vrn::http;

namespace {

// Sizes are built from the reader's own limits, so the cases follow when a limit changes. The scan
// has to tell a head that may still become whole (Incomplete) from one that can no longer be
// accepted, even when no line end has arrived yet.
TEST(HttpHeadTest, HeadsAreCutOffAtTheirLimits) {
    const std::string long_line = "GET /" + std::string(http::request_line_limit, 'a') + " HTTP/1.1\r\n";
    std::string many_lines = "GET / HTTP/1.1\r\n";
    // Running up to and including the limit gives one line too many. No blank line follows, so the
    // count has to be refused before the head is complete.
    for (std::size_t i = 0; i <= http::header_count_limit; ++i) many_lines += "X-A: b\r\n";
    const std::string big_header = "GET / HTTP/1.1\r\nX-A: " + std::string(http::header_bytes_limit, 'b') + "\r\n\r\n";
    struct Case {
        const char* what;
        std::string buffer;
        http::HeadState state;
    };
    // "GET /" is 5 bytes, so limit - 5 letters fill the line exactly to the limit and it may still
    // end well. One byte more, still without a line end, is already LineTooLong. Cutting 4 bytes
    // off big_header takes away both of its closing line ends.
    const Case cases[] = {
        {"complete", "GET / HTTP/1.1\r\nHost: a\r\n\r\nrest", http::HeadState::Complete},
        {"bare line ends", "GET / HTTP/1.1\nHost: a\n\n", http::HeadState::Complete},
        {"half a head", "GET / HTTP/1.1\r\nHost: a\r\n", http::HeadState::Incomplete},
        {"a request line at the limit, unended", "GET /" + std::string(http::request_line_limit - 5, 'a'),
         http::HeadState::Incomplete},
        {"a request line past the limit, unended", long_line.substr(0, http::request_line_limit + 1),
         http::HeadState::LineTooLong},
        {"a request line past the limit, ended", long_line, http::HeadState::LineTooLong},
        {"too many header lines", many_lines, http::HeadState::HeadersTooLarge},
        {"a header past the limit", big_header, http::HeadState::HeadersTooLarge},
        {"headers past the limit, unended", big_header.substr(0, big_header.size() - 4),
         http::HeadState::HeadersTooLarge},
    };
    for (const Case& c : cases) EXPECT_EQ(http::scan_head(c.buffer).state, c.state) << c.what;
    // The head size counts the blank line but not what follows it: "rest" is 4 bytes, and those
    // belong to the body or the next request.
    EXPECT_EQ(http::scan_head(cases[0].buffer).head_size, cases[0].buffer.size() - 4);
}

// Decoding differs by part: the path and the query are percent-decoded, "+" means a space in the
// query, and header values are only trimmed. A caller that expects an encoded header has to decode
// it itself.
TEST(HttpHeadTest, TheHeadIsReadIntoPathQueryAndHeaders) {
    const auto req = http::parse_head(
        "POST /invoke/a%20b?window=game+log&token=x%2By&flag HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-Map:  m%201 \r\n"
        "CONNECTION: Close\r\n\r\n");
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "POST");
    EXPECT_EQ(req->path, "/invoke/a b");
    EXPECT_EQ(req->param("window"), "game log");
    // The plus sign has to be turned into a space before percent-decoding. In the other order
    // "x%2By" would become "x+y" and then "x y".
    EXPECT_EQ(req->param("token"), "x+y");
    // A name without "=" is present with an empty value, which a caller can tell from a name that
    // is not there at all.
    EXPECT_EQ(req->param("flag"), "");
    EXPECT_EQ(req->param("none"), std::nullopt);
    EXPECT_EQ(req->header("x-map"), "m%201");
    // Both the header's name and its value are matched without regard to case. Without the header,
    // the version decides: 1.1 keeps the connection, 1.0 does not.
    EXPECT_FALSE(req->keep_alive);
    EXPECT_TRUE(http::parse_head("GET / HTTP/1.1\r\n\r\n")->keep_alive);
    EXPECT_FALSE(http::parse_head("GET / HTTP/1.0\r\n\r\n")->keep_alive);
    // The refusals cover the request line (no version, a foreign or unknown version, two blanks, a
    // method that is no token, a tab in the target) and the headers (no colon, a blank in the
    // name, two hosts even when they agree).
    for (const char* bad : {"GET /\r\n\r\n", "GET / SPDY/3\r\n\r\n", "GET / HTTP/1.1\r\nno colon\r\n\r\n",
                            "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", " /0ffGET /0ff HTTP/1.10.0\r\n\r\n",
                            "GET / HTTP/1.2\r\n\r\n", "GET  / HTTP/1.1\r\n\r\n", "G(T / HTTP/1.1\r\n\r\n",
                            "GET /a\tb HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n"}) {
        EXPECT_FALSE(http::parse_head(bad)) << bad;
    }
}

// Binary mode keeps carriage returns and NUL bytes as they are in the file. A file that can't be
// opened gives an empty string, which the caller has to check for.
std::string corpus_file(const char* name) {
    std::ifstream in(std::filesystem::path(VRN_SOURCE_DIR) / "tests/fuzz/corpus/http" / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The requests of the reader's fuzz corpus, each for a server on port 4711: read as the HTTP
// rules have it, or refused as unreadable (none), and whom they are for.
TEST(HttpHeadTest, CorpusRequestsAreReadByTheLetter) {
    using http::Addressee;
    struct Case {
        const char* file;
        std::optional<Addressee> addressee;  // none: the head is refused as unreadable
        const char* path = "";
    };
    // A missing or empty Host still parses and is reported as NoHost, but an absolute address
    // without a Host header is refused by the parser. An absolute address that holds only a query
    // gets the path "/".
    const Case cases[] = {
        {"page.txt", Addressee::ThisServer, "/"},
        {"rebinding.txt", Addressee::Elsewhere, "/events"},
        {"blank_line_before.txt", Addressee::ThisServer, "/"},
        {"blank_lines_before_bare.txt", Addressee::ThisServer, "/index.html"},
        {"absolute_form.txt", Addressee::ThisServer, "/index.html"},
        {"absolute_form_query_only.txt", Addressee::ThisServer, "/"},
        {"absolute_form_elsewhere.txt", Addressee::Elsewhere, "/"},
        {"absolute_form_no_host.txt", std::nullopt},
        {"no_host.txt", Addressee::NoHost, "/invoke/job_live"},
        {"empty_host.txt", Addressee::NoHost, "/"},
        {"nul_in_value.txt", std::nullopt},
        {"bare_cr_in_value.txt", std::nullopt},
        {"bare_cr_ending_value.txt", std::nullopt},
        {"name_not_token.txt", std::nullopt},
        {"framing_two_hosts.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string bytes = corpus_file(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        const http::HeadScan scan = http::scan_head(bytes);
        ASSERT_EQ(scan.state, http::HeadState::Complete) << c.file;
        // The parser is given the head alone, as measured by the scan. The scan finds the refused
        // files Complete too, so their refusal comes from parse_head.
        const auto request = http::parse_head(std::string_view(bytes).substr(0, scan.head_size));
        ASSERT_EQ(request.has_value(), c.addressee.has_value()) << c.file;
        if (!request) continue;
        EXPECT_EQ(http::addressee(*request, 4711), *c.addressee) << c.file;
        EXPECT_EQ(request->path, c.path) << c.file;
    }
    // Empty lines before the request line count towards its limit.
    EXPECT_EQ(http::scan_head(std::string(http::request_line_limit + 2, '\n')).state, http::HeadState::LineTooLong);
    EXPECT_EQ(http::parse_head("GET http://127.0.0.1:4711/a?b=c HTTP/1.1\r\n\r\n")->param("b"), "c");
}

// Framing is judged apart from parsing: the heads here parse, and a contradiction about the body
// only shows as Kind::Invalid. A caller therefore has to look at the kind before it trusts the
// length.
TEST(HttpBodyTest, TheFramingIsReadFromTheHeaders) {
    struct Case {
        const char* head;
        http::BodyFraming::Kind kind;
        std::size_t length;
    };
    // Repeated lengths are compared as numbers, so 5 and 05 agree while 5 and 6 don't. A length
    // too big for the type is Invalid instead of wrapping round, and a length of 0 counts as no
    // body.
    const Case cases[] = {
        {"", http::BodyFraming::Kind::None, 0},
        {"Content-Length: 0\r\n", http::BodyFraming::Kind::None, 0},
        {"Content-Length: 12\r\n", http::BodyFraming::Kind::Length, 12},
        {"Content-Length: 99999999999999999999999\r\n", http::BodyFraming::Kind::Invalid, 0},
        {"Content-Length: -1\r\n", http::BodyFraming::Kind::Invalid, 0},
        {"Transfer-Encoding: chunked\r\n", http::BodyFraming::Kind::Chunked, 0},
        {"Transfer-Encoding: gzip\r\n", http::BodyFraming::Kind::Invalid, 0},
        {"Transfer-Encoding: chunked\r\nContent-Length: 3\r\n", http::BodyFraming::Kind::Invalid, 0},
        {"Content-Length: 5\r\ncontent-length: 05\r\n", http::BodyFraming::Kind::Length, 5},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", http::BodyFraming::Kind::Invalid, 0},
        {"Content-Length: 5, 6\r\n", http::BodyFraming::Kind::Invalid, 0},
        {"Content-Length: 5\r\nContent-Length: \r\n", http::BodyFraming::Kind::Invalid, 0},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", http::BodyFraming::Kind::Invalid, 0},
        {"Transfer-Encoding: chunked, chunked\r\n", http::BodyFraming::Kind::Invalid, 0},
        {"Transfer-Encoding: gzip, chunked\r\n", http::BodyFraming::Kind::Invalid, 0},
    };
    for (const Case& c : cases) {
        const auto req = http::parse_head(std::string("POST / HTTP/1.1\r\n") + c.head + "\r\n");
        ASSERT_TRUE(req) << c.head;
        const auto framing = http::body_framing(*req);
        EXPECT_EQ(framing.kind, c.kind) << c.head;
        EXPECT_EQ(framing.length, c.length) << c.head;
    }
    // HTTP/1.0 knows no Transfer-Encoding.
    EXPECT_EQ(http::body_framing(*http::parse_head("POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n")).kind,
              http::BodyFraming::Kind::Invalid);
}

TEST(HttpBodyTest, ChunksAreDecodedAsTheyArriveAndRefusedPastTheLimit) {
    using State = http::ChunkedDecoder::State;
    // The two chunks hold 4 + 5 = 9 bytes, exactly the limit given to the decoders below. The
    // extension after the first size and the trailer line are read over and don't reach the body.
    const std::string wire = "4;ext=1\r\nWiki\r\n5\r\npedia\r\n0\r\nTrailer: x\r\n\r\nGET /next";
    // Byte by byte, the body comes out whole and the next request stays.
    {
        http::ChunkedDecoder decoder(9);
        std::string input, body;
        State state = State::More;
        for (std::size_t i = 0; i < wire.size() && state == State::More; ++i) {
            input += wire[i];
            state = decoder.feed(input, body);
        }
        EXPECT_EQ(state, State::Done);
        EXPECT_EQ(body, "Wikipedia");
        // The decoder takes what it has used out of the input. The loop stops at Done, before the
        // first byte of the next request is added, so nothing is left over.
        EXPECT_EQ(input, "");
    }
    {
        http::ChunkedDecoder decoder(9);
        std::string input = wire, body;
        EXPECT_EQ(decoder.feed(input, body), State::Done);
        EXPECT_EQ(input, "GET /next");
    }
    struct Case {
        const char* what;
        std::string input;
        State state;
    };
    // With a limit of 9, 4 bytes taken and 6 declared make 10, which is refused at the size line
    // before the data comes. Twenty hex digits need 80 bits, so the size must be caught as too
    // large and not wrap to a small one. The size line has a bound of its own, as 2000 digits
    // without an end are Malformed.
    const Case cases[] = {
        {"data past the limit", "4\r\nWiki\r\n6\r\n", State::TooLarge},
        {"a declared size past the limit, before its data", "ffffffffffffffffffff\r\n", State::TooLarge},
        {"a size that is not hex", "4x\r\n", State::Malformed},
        {"an empty size", "\r\n", State::Malformed},
        {"data longer than its size", "2\r\nabc\r\n", State::Malformed},
        {"an endless size line", std::string(2000, '1'), State::Malformed},
        {"a body not ended yet", "4\r\nWi", State::More},
    };
    for (const Case& c : cases) {
        // A decoder carries its state from one feed to the next, so a case needs a fresh one.
        // Whatever the verdict, the body may not have grown past the limit.
        http::ChunkedDecoder decoder(9);
        std::string input = c.input, body;
        EXPECT_EQ(decoder.feed(input, body), c.state) << c.what;
        EXPECT_LE(body.size(), 9u) << c.what;
    }
}

}  // namespace
