/*
 * Checks a JSON reader that accepts one complete value and refuses what would be ambiguous or too
 * costly: repeated keys, broken UTF-8, trailing text, deep nesting and trees that outgrow a memory
 * limit. Its result is an ordered nlohmann tree or an error with a message. Repeated keys are
 * either refused during parsing or, with RepeatedKeys::Keep, left in the tree for
 * repeated_json_key to find afterwards. Both ways are tried on small and on large objects, as
 * these are checked differently.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/jsonstrict.hpp"

using namespace vrn;
using Json = nlohmann::ordered_json;

TEST(JsonStrictTest, RefusesWhatPlainJsonReadersLetThrough) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason;  // a part of the refusal's text
    };
    const Case cases[] = {
        {"repeated key", R"({"a":1,"a":2})", "duplicate key \"a\""},
        {"repeated key, nested", R"({"x":[{"k":1},{"b":{"k":1,"k":1}}]})", "duplicate key \"k\""},
        {"repeated empty key", R"({"":1,"":2})", "duplicate key \"\""},
        {"byte-order mark", "\xEF\xBB\xBF{}", "byte-order mark"},
        {"invalid UTF-8 in a string", "{\"a\":\"\xC3\"}", "not valid UTF-8"},
        {"overlong encoding", "[\"\xC0\xAF\"]", "not valid UTF-8"},
        {"lone surrogate escape", R"(["\uD800"])", "surrogate"},
        {"text after the value", "{} x", "end of input"},
        {"second value", "{}{}", "end of input"},
        {"empty input", "", "unexpected end of input"},
        {"blanks only", "  \n", "unexpected end of input"},
        {"comment", "{} // note", "end of input"},
        {"trailing comma", "[1,]", "syntax error"},
        {"single quotes", "{'a':1}", "syntax error"},
        {"NaN", "[NaN]", "syntax error"},
    };
    for (const auto& c : cases) {
        auto r = parse_json_strict(c.text);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().kind, CoreError::Kind::Msg) << c.name;
        EXPECT_NE(r.error().message().find(c.reason), std::string::npos) << c.name << ": " << r.error().message();
        // nlohmann's own exception texts open with this tag, which must be taken off before the
        // message is passed on.
        EXPECT_FALSE(r.error().message().starts_with("[json.exception")) << c.name;
    }
}

TEST(JsonStrictTest, KeepsNumberFormsAndMemberOrder) {
    auto r = parse_json_strict(
        " \r\n\t{\"z\":600,\"a\":-1,\"m\":600.0,\"e\":6e2,\"big\":18446744073709551615,"
        "\"over\":18446744073709551616,\"s\":\"\xC3\xA9\\u00e9\",\"n\":null,\"l\":[true,{}]}\n ");
    ASSERT_TRUE(r) << r.error().message();
    const Json& j = *r;
    std::string order;
    for (auto it = j.begin(); it != j.end(); ++it) order += it.key() + ",";
    // The order of the text, not of the alphabet: the tree is an ordered_json, where the plain
    // nlohmann type would sort the keys.
    EXPECT_EQ(order, "z,a,m,e,big,over,s,n,l,");
    EXPECT_TRUE(j["z"].is_number_unsigned());
    // is_number_integer is true for unsigned numbers as well, so the second test is what shows
    // that -1 was stored as signed.
    EXPECT_TRUE(j["a"].is_number_integer() && !j["a"].is_number_unsigned());
    EXPECT_TRUE(j["m"].is_number_float());
    EXPECT_TRUE(j["e"].is_number_float());
    EXPECT_EQ(j["big"].get<std::uint64_t>(), UINT64_MAX);
    // One more than the largest 64-bit unsigned number: it becomes a float and so loses exactness,
    // but is not refused.
    EXPECT_TRUE(j["over"].is_number_float());
    EXPECT_EQ(j["s"], "\xC3\xA9\xC3\xA9");
    EXPECT_TRUE(j["n"].is_null());
    EXPECT_EQ(j["l"].dump(), "[true,{}]");
}

TEST(JsonStrictTest, SameKeyInSeparateObjectsIsFine) {
    auto r = parse_json_strict(R"([{"k":1},{"k":2,"o":{"k":3}}])");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->dump(), R"([{"k":1},{"k":2,"o":{"k":3}}])");
}

TEST(JsonStrictTest, LargeObjectsStillRefuseRepeatedKeys) {
    // Past a few dozen members the check switches to a set of keys; both halves must agree.
    std::string members;
    // Each member ends with a comma, so the text stays open for the last member that each check
    // below adds.
    for (int i = 0; i < 100; ++i) members += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    const std::string unique = "{" + members + "\"last\":0}";
    auto ok = parse_json_strict(unique);
    ASSERT_TRUE(ok) << ok.error().message();
    EXPECT_EQ(ok->size(), 101u);
    EXPECT_EQ(ok->begin().key(), "k0");
    EXPECT_EQ((*ok)["k99"], 99);

    // The repeat comes as the 101st member, long after the switch. The keys met before it, such as
    // k0, must therefore have been put into the set too.
    for (const char* repeated : {"k0", "k15", "k16", "k99"}) {
        auto r = parse_json_strict("{" + members + "\"" + repeated + "\":0}");
        ASSERT_FALSE(r) << repeated;
        EXPECT_EQ(r.error().message(), std::string("duplicate key \"") + repeated + "\"");
    }
}

TEST(JsonStrictTest, NestingDepthIsBounded) {
    // Builds arrays inside one another: a depth of 2 gives "[[]]".
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit itself is still allowed; one level more is refused.
    EXPECT_TRUE(parse_json_strict(nested(max_json_depth)));
    auto deep = parse_json_strict(nested(max_json_depth + 1));
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().message().find("nesting"), std::string::npos);
    // Far deeper input is refused without exhausting the stack.
    EXPECT_FALSE(parse_json_strict(std::string(1'000'000, '[')));
}

TEST(JsonStrictTest, KeptRepeatedKeysAreFoundAtAnyDepth) {
    struct Case {
        const char* text;
        std::optional<std::string> repeated;
    };
    // Left open after 40 members, so that the checks below can end it with a new key or a repeated
    // one.
    std::string large = "{";
    for (int i = 0; i < 40; ++i) large += "\"k" + std::to_string(i) + "\":0,";
    // Equal keys count only within one object, so an "a" inside "b" does not clash with the outer
    // one. Where two objects repeat a key, the one that comes first in the text is named: q, not
    // p.
    const Case cases[] = {
        {R"({"a":1,"b":{"a":2}})", std::nullopt},
        {R"([{"k":1},{"k":2}])", std::nullopt},
        {R"({"a":1,"a":1})", "a"},
        {R"({"x":[1,{"y":{"k":1,"j":0,"k":2}}]})", "k"},
        {R"({"first":{"q":0,"q":0},"second":{"p":0,"p":0}})", "q"},
    };
    for (const Case& c : cases) {
        // With Keep the parse succeeds and both members stay in the tree, so finding the repeat is
        // left to the search.
        auto value = parse_json_strict(c.text, RepeatedKeys::Keep);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(repeated_json_key(*value), c.repeated) << c.text;
    }
    // Past the objects searched member by member.
    auto unique = parse_json_strict(large + "\"last\":0}", RepeatedKeys::Keep);
    ASSERT_TRUE(unique);
    EXPECT_EQ(repeated_json_key(*unique), std::nullopt);
    auto twice = parse_json_strict(large + "\"k7\":0}", RepeatedKeys::Keep);
    ASSERT_TRUE(twice);
    EXPECT_EQ(repeated_json_key(*twice), "k7");
}

TEST(JsonStrictTest, TheTreeIsCountedAsItIsBuilt) {
    // A thousand empty arrays take far more than their 3 bytes each once built.
    std::string arrays = "[";
    for (int i = 0; i < 1000; ++i) arrays += "[],";
    arrays += "[]]";
    // The text is 3004 bytes long and holds 1001 inner arrays. A hundred times its size is ample,
    // while the four times used next, 12016 bytes, leaves about 12 bytes for each array.
    EXPECT_TRUE(parse_json_strict(arrays, RepeatedKeys::Refuse, 100 * arrays.size()));
    auto refused = parse_json_strict(arrays, RepeatedKeys::Refuse, 4 * arrays.size());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              std::string("the value would take more than ") + std::to_string(4 * arrays.size()) + " bytes of memory");
    // A long text counts with its length.
    std::string text(100002, 'x');
    text.front() = text.back() = '"';
    EXPECT_TRUE(parse_json_strict(text, RepeatedKeys::Refuse, 2 * text.size()));
    // The limit here is 50001 bytes, less than the 100000 characters between the quotes, so the
    // text alone exceeds it.
    EXPECT_FALSE(parse_json_strict(text, RepeatedKeys::Refuse, text.size() / 2));
}
