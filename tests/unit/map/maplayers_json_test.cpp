/*
 * Checks the JSON form of Layout: written as an object with type_bits first, read from an object
 * or a two-number array, and refused with an exact reason.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/map/map_layers.hpp"

namespace vrn {
namespace {

TEST(LayoutJson, WritesAnObjectAndReadsAnObjectOrAPair) {
    const Layout layout{5, 3};
    EXPECT_EQ(nlohmann::ordered_json(layout).dump(), R"({"type_bits":5,"state_bits":3})");
    // Key order does not matter and the unknown key x is ignored.
    for (const char* text : {R"({"type_bits":5,"state_bits":3})", "[5,3]", R"({"state_bits":3,"type_bits":5,"x":1})"}) {
        Layout read;
        ASSERT_TRUE(decode_json(nlohmann::ordered_json::parse(text), read)) << text;
        EXPECT_EQ(read, layout) << text;
    }
    const struct {
        const char* json;
        const char* reason;
    } refused[] = {
        {R"({"type_bits":5})", "missing field `state_bits`"},
        {"[5]", "invalid length 1, expected struct Layout with 2 elements"},
        {R"({"type_bits":256,"state_bits":3})", "invalid value: integer `256`, expected u8"},
    };
    // A short array and a missing field are refused, not filled with zero; 256 is one more than a
    // u8 holds.
    for (const auto& c : refused) {
        Layout read;
        const Status status = decode_json(nlohmann::ordered_json::parse(c.json), read);
        ASSERT_FALSE(status) << c.json;
        EXPECT_EQ(status.error().text, c.reason) << c.json;
    }
}

}  // namespace
}  // namespace vrn
