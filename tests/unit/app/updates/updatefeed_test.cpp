/*
 * Hands made-up answers of the update server to release_from_feed and checks what comes out: a
 * release, no release, or a message for the user. Most cases start from one record that passes,
 * change a member and go through read(), which passes the JSON on as text with status 200 and the
 * feed's address. That address matters, because it decides which schemes and hosts a download may
 * use. Results have two layers: the outer one tells success from failure, the inner one whether
 * there is a release. Version comparison, the choice of feed address and the host helpers are
 * called directly.
 */
#include "app/updates/updatefeed.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/system/scopedenv.hpp"

namespace vrn {
namespace {

// Plain http with a port, on the loopback. good_feed() places its download on the same host and
// port, so changing this address means changing that record and the wrong-port case with it.
const std::string kOverrideFeed = "http://localhost:8080/feed";

// Each build takes its own system's installer: the NSIS installer on Windows, the ".run" program elsewhere.
#ifdef _WIN32
const std::string kInstaller = "VRN-Map-Manager-1.2.4-setup.exe";
const std::string kOtherSystemsInstaller = "VRN-Map-Manager-1.2.4.run";
// The stem has to keep its five letters: the case with a space cuts it off with substr(5), which
// turns "Setup.EXE" into "Set up.EXE".
const std::string kUpperCaseInstaller = "Setup.EXE";
#else
const std::string kInstaller = "VRN-Map-Manager-1.2.4.run";
const std::string kOtherSystemsInstaller = "VRN-Map-Manager-1.2.4-setup.exe";
const std::string kUpperCaseInstaller = "Setup.RUN";
#endif

// A feed record that passes every rule; each case changes one member.
nlohmann::json good_feed() {
    // The signature is 88 Base64 characters, 86 plus two of padding, which decode to 64 bytes. The
    // capitals in the checksum and the empty, numeric and padded notes are accepted but not kept
    // as they stand, so the stored form can be told from the sent one.
    return {{"version", "1.2.4"},
            {"file", kInstaller},
            {"url", "http://localhost:8080/files/" + kInstaller},
            {"size", 2097152},
            {"sha512", std::string(128, 'A')},
            {"signature", std::string(86, 'A') + "=="},
            {"notes", {"Faster layers", "", 7, "  Fixes  "}},
            {"date", "2025-06-05"}};
}

std::expected<std::optional<ReleaseInfo>, std::string> read(const nlohmann::json& feed,
                                                            const std::string& address = kOverrideFeed) {
    return release_from_feed(200, feed.dump(), address);
}

TEST(UpdateFeedTest, VersionsParseOnlyInTheirThreeNumberForm) {
    // Spaces around the text and a small leading "v" are dropped, while a capital "V" is refused
    // below.
    EXPECT_EQ(parse_version(" v1.2.3 "), (ParsedVersion{1, 2, 3, std::nullopt}));
    EXPECT_EQ(parse_version("1.2.3-beta.2"), (ParsedVersion{1, 2, 3, "beta.2"}));
    // The last entry has the right form, but its third number is too large for a 64-bit integer,
    // so overflow has to count as a failed parse.
    for (const char* bad : {"1.2", "1.2.3.4", "1.2.3-", "1.2.3+build", "1.2.3-beta+build", "V1.2.3", "1..3", "",
                            "1.2.99999999999999999999"})
        EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdateFeedTest, NewerComparesNumbersThenPreReleaseRuns) {
    struct Case {
        const char* latest;
        const char* current;
        bool newer;
    };
    // A pre-release text is split into runs of digits and runs of other characters. "beta.10"
    // becomes "beta." and "10", so 10 is compared with 2 as a number; as plain text it would sort
    // before "beta.2". A finished version beats its own pre-release. "Beta" and "beta" rank equal,
    // hence false in both orders, and a version that can't be parsed is not newer.
    const Case cases[] = {
        {"1.2.4", "1.2.3", true},
        {"1.2.3", "1.2.3", false},
        {"1.10.0", "1.9.9", true},
        {"1.2.3", "1.2.3-beta", true},
        {"1.2.3-beta", "1.2.3", false},
        {"1.2.3-beta.10", "1.2.3-beta.2", true},
        {"1.2.3-rc1", "1.2.3-beta5", true},
        {"1.2.3-beta.1", "1.2.3-beta", true},
        {"1.2.3-Beta", "1.2.3-beta", false},
        {"1.2.3-beta", "1.2.3-Beta", false},
        {"v1.2.4", "1.2.3", true},
        {"bad", "1.2.3", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_newer(c.latest, c.current), c.newer) << c.latest << " vs " << c.current;
    EXPECT_EQ(pre_release_parts("beta.10"), (std::vector<std::string>{"beta.", "10"}));
    EXPECT_EQ(pre_release_parts("rc1"), (std::vector<std::string>{"rc", "1"}));
}

TEST(UpdateFeedTest, AGoodRecordKeepsItsValuesInTheirStoredForm) {
    const auto release = read(good_feed());
    // Both layers are tested before the value is used, since a success may still hold an empty
    // optional.
    ASSERT_TRUE(release && *release) << (release ? "" : release.error());
    EXPECT_EQ((*release)->version, "1.2.4");
    EXPECT_EQ((*release)->sha512, std::string(128, 'a'));
    EXPECT_EQ((*release)->signature.size(), 64u);
    EXPECT_EQ((*release)->notes, (std::vector<std::string>{"Faster layers", "Fixes"}));
    EXPECT_EQ((*release)->date, "2025-06-05");
    // A 404 means that nothing has been released yet: a success without a release, not an error.
    const auto none = release_from_feed(404, "", kOverrideFeed);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(UpdateFeedTest, EachMemberIsRefusedWithItsOwnMessage) {
    struct Case {
        const char* name;
        const char* key;
        // Null takes the member out of the record; it is not sent as a JSON null.
        nlohmann::json value;
        std::string message;  // empty: accepted
    };
    const std::string big_note(500, 'n');
    // The size limits are inclusive: 1048576 and 1073741824 pass, one byte beyond either is
    // refused. For addresses the scheme is judged before the site. http to example.org is told to
    // use https, while http to localhost:9090 gets past that rule and fails because its port isn't
    // the feed's 8080.
    const Case cases[] = {
        {"version as a number", "version", 2, "The update feed has a bad version number (2)."},
        {"no version", "version", nullptr, "The update feed has a bad version number (none)."},
        {"file in upper case", "file", kUpperCaseInstaller, ""},
        {"file with a space", "file", "Set up" + kUpperCaseInstaller.substr(5),
         "The update feed names a bad installer file."},
        {"file ending in a space", "file", kInstaller + " ", "The update feed names a bad installer file."},
        {"another kind of file", "file", "setup.msi", "The update feed names a bad installer file."},
        {"the other system's installer", "file", kOtherSystemsInstaller, "The update feed names a bad installer file."},
        {"not an address", "url", "::not a url", "The update feed has a bad download address."},
        {"http on another port", "url", "http://localhost:9090/x.run",
         "The update download points at another site (localhost:9090)."},
        {"http elsewhere", "url", "http://example.org/x.run", "The update download must use https."},
        {"https on the site", "url", "https://vrnmaps.app/dl/x.run", ""},
        {"another https site", "url", "https://evil.example/x.run",
         "The update download points at another site (evil.example)."},
        {"smallest size", "size", 1048576, ""},
        {"largest size", "size", 1073741824, ""},
        {"too small", "size", 1048575, "The update feed has a bad installer size."},
        {"too large", "size", 1073741825, "The update feed has a bad installer size."},
        {"size as text", "size", "2097152", "The update feed has a bad installer size."},
        {"size with a fraction", "size", 2097152.5, "The update feed has a bad installer size."},
        {"negative size", "size", -2097152, "The update feed has a bad installer size."},
        {"127 digits", "sha512", std::string(127, 'a'), "The update feed has no valid SHA-512 checksum."},
        {"129 digits", "sha512", std::string(129, 'a'), "The update feed has no valid SHA-512 checksum."},
        {"no signature", "signature", nullptr, "The update feed has no valid signature."},
        {"short signature", "signature", "AAAA", "The update feed has no valid signature."},
        {"a short date", "date", "2025-1-5", ""},
        {"a long note", "notes", nlohmann::json::array({big_note}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json feed = good_feed();
        if (c.value.is_null())
            feed.erase(c.key);
        else
            feed[c.key] = c.value;
        const auto release = read(feed);
        if (c.message.empty())
            EXPECT_TRUE(release && *release) << (release ? "" : release.error());
        else
            EXPECT_EQ(release, std::unexpected(c.message));
    }
    // The table shows that these two records are accepted, not what became of the values. The date
    // without two-digit month and day is left empty, and the note of 500 letters is cut to 400.
    auto dated = good_feed();
    dated["date"] = "2025-1-5";
    EXPECT_FALSE((*read(dated))->date);
    auto noted = good_feed();
    noted["notes"] = nlohmann::json::array({big_note});
    EXPECT_EQ((*read(noted))->notes, std::vector<std::string>{std::string(400, 'n')});
}

TEST(UpdateFeedTest, TheAnswerItselfMustBeARecord) {
    // The status takes precedence over the body, which is empty here and would not parse. "[1]" is
    // valid JSON but not an object, and "{" is not JSON at all.
    EXPECT_EQ(release_from_feed(500, "", kOverrideFeed),
              std::unexpected(std::string("The update server answered 500.")));
    EXPECT_EQ(release_from_feed(200, "[1]", kOverrideFeed),
              std::unexpected(std::string("The update feed didn't return release details.")));
    EXPECT_FALSE(release_from_feed(200, "{", kOverrideFeed));
    // With the built-in feed, http is refused even on the loopback.
    EXPECT_EQ(read(good_feed(), built_in_feed_url()),
              std::unexpected(std::string("The update download must use https.")));
}

TEST(UpdateFeedTest, TheFeedAddressCanBeOverriddenButNotByAnEmptyText) {
    {
        // A variable that is set but empty counts as not set, so the built-in address is used.
        const test::ScopedEnv feed("VRN_MM_UPDATE_FEED", "");
        EXPECT_EQ(feed_url(), "https://vrnmaps.app/api/latest");
    }
    {
        const test::ScopedEnv feed("VRN_MM_UPDATE_FEED", "http://127.0.0.1:1/x");
        EXPECT_EQ(feed_url(), "http://127.0.0.1:1/x");
    }
    // The whole host has to match: this name merely begins with "localhost" and can belong to any
    // machine.
    EXPECT_FALSE(is_loopback_host("localhost.example"));
}

TEST(UpdateFeedTest, AnIpv6LoopbackAddressKeepsItsBracketsAndPort) {
    // An IPv6 address has colons of its own, so the brackets are what tells the port from the
    // address. The loopback test has to accept the bracketed form, as that is what url_host
    // returns.
    EXPECT_EQ(url_host("http://[::1]:8080/x"), "[::1]:8080");
    EXPECT_TRUE(is_loopback_host("[::1]"));
}

}  // namespace
}  // namespace vrn
