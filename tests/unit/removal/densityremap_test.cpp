/*
 * Tests the renumbering of density map pixels by a table that gives a new type for each old one.
 * The normal path compares each decoded pixel with a separately worked out value and checks the
 * count of cleared pixels. Other tests cover maps that need no change and errors passed on from
 * reading or decoding. The last one swaps in faulty renumbering functions to show that the result
 * is checked before it is handed out.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/gdm/gdm.hpp"
#include "core/removal/densityremap.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/system/tempdir.hpp"

using namespace vrn;
using namespace vrn::test;

namespace {

constexpr std::string_view kVerificationFailed =
    "Verification failed while renumbering a density map. Nothing was written.";

// 3 type + 5 state channels; every type 0..7 painted, type 0 with state bits too.
std::uint32_t remap_painted(std::uint32_t x, std::uint32_t y) { return ((x + 3 * y) % 8) | (((x * 7 + y) % 32) << 3); }

std::string painted_map() { return make_gdm(gdm_layout(1, 5, {3, 8}), remap_painted); }

// 1 stays, 2 is cleared, 3 and 4 move down, 5 and 6 keep their number, 7 joins 1.
const RemapTable kTable = {0, 1, 0, 2, 3, 5, 6, 1};

// Works out the expected pixel without the code under test. With state 5, type 4 goes from 4 | 40
// = 44 to 43, and type 7 from 47 to 41.
std::uint32_t expected_pixel(std::uint32_t old) {
    const std::uint32_t type = old & 7u;
    const std::uint32_t state = old & ~7u;
    // Type 0 keeps its state bits, while type 2, which the table also sends to 0, loses them. An
    // entry of 0 therefore means "clear" only for a type other than 0.
    if (type == 0) return old;
    if (type == 2) return 0;
    // Repeats the values of kTable, so the two must be changed together.
    const std::uint32_t moved[8] = {0, 1, 0, 2, 3, 5, 6, 1};
    return moved[type] | state;
}

// Restores the normal function in the destructor, which also runs when a failing ASSERT leaves the
// test early. It resets to the default and not to an earlier replacement, so these should not be
// nested.
struct RenumberSeam {
    explicit RenumberSeam(RenumberFn fn) { set_renumber_for_tests(fn); }
    ~RenumberSeam() { set_renumber_for_tests(nullptr); }
};

// Rewrites that do not add up, each in its own way.
Result<std::string> returns_the_input(std::string_view bytes, std::uint8_t, std::span<const std::uint32_t>) {
    return std::string(bytes);
}
Result<std::string> drops_state_bits(std::string_view bytes, std::uint8_t bits, std::span<const std::uint32_t> table) {
    std::vector<std::uint32_t> types(table.begin(), table.end());
    auto renumbered = renumber_gdm_types(bytes, bits, types);
    if (!renumbered) return renumbered;
    const auto header = parse_gdm_header(*renumbered).value();
    std::vector<std::uint32_t> pixels = gdm_pixels(*renumbered);
    // Keeps only the type bits, a mask of 7 for 3 channels. The types themselves stay correct, so
    // a check that looked at types alone would accept this result.
    for (std::uint32_t& p : pixels) p &= (1u << bits) - 1;
    return encode_gdm_image(header, pixels);
}
Result<std::string> applies_another_table(std::string_view bytes, std::uint8_t bits, std::span<const std::uint32_t>) {
    // Type 2 is still cleared as asked, so the number of cleared pixels is right. The mistake
    // shows only in the old type 3 pixels, which should have become 2.
    const std::vector<std::uint32_t> other = {0, 1, 0, 3, 3, 5, 6, 1};  // 3 stays, 4 joins it
    return renumber_gdm_types(bytes, bits, other);
}

}  // namespace

TEST(RenumberDensityMap, RewritesEveryPixelByTheTableAndCountsTheCleared) {
    TempDir dir;
    const std::string bytes = painted_map();
    const auto path = dir.write("fruits.gdm", bytes);

    auto result = renumber_density_map(path, 3, kTable);
    ASSERT_TRUE(result) << result.error().message();
    // The outer result tells of failure and the inner one whether there is anything to rewrite, so
    // both are checked before the bytes are read.
    ASSERT_TRUE(*result);

    const std::vector<std::uint32_t> before = gdm_pixels(bytes);
    const std::vector<std::uint32_t> after = gdm_pixels((*result)->bytes);
    ASSERT_EQ(after.size(), before.size());
    std::uint64_t cleared = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_EQ(after[i], expected_pixel(before[i])) << "pixel " << i;
        cleared += (before[i] & 7u) == 2 ? 1 : 0;
    }
    // Makes sure the comparison of counts below is not met by two zeros.
    EXPECT_GT(cleared, 0u);
    EXPECT_EQ((*result)->cleared, cleared);
    EXPECT_EQ(parse_gdm_header((*result)->bytes).value(), parse_gdm_header(bytes).value());
    EXPECT_EQ(dir.read("fruits.gdm"), bytes) << "the file is never written";
}

TEST(RenumberDensityMap, LeavesAMapAloneWhenNoPresentTypeMoves) {
    TempDir dir;
    // Only types 0..2 are painted.
    const auto path = dir.write("few.gdm", make_gdm(gdm_layout(1, 5, {3, 8}), [](std::uint32_t x, std::uint32_t y) {
                                    return (x + y) % 3 | (x % 4) << 3;
                                }));
    struct Case {
        const char* name;
        RemapTable table;
    };
    // The second table clears 3 and moves 4 to 7 down, but the map holds only 0 to 2. Success with
    // an empty inner value is expected, so the caller has no bytes to write.
    const std::vector<Case> cases = {
        {"the identity", identity_remap(3)},
        {"a table that only moves types nobody painted", {0, 1, 2, 0, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        auto result = renumber_density_map(path, 3, c.table);
        ASSERT_TRUE(result) << c.name << ": " << result.error().message();
        EXPECT_FALSE(*result) << c.name;
    }
}

TEST(RenumberDensityMap, PassesOnReadAndCodecFailures) {
    TempDir dir;
    const auto map = dir.write("map.gdm", painted_map());
    const auto junk = dir.write("junk.gdm", "not a density map at all");
    RemapTable too_large = kTable;
    // Three type channels hold numbers up to 7, so 8 would spill into the state bits.
    too_large[3] = 8;

    auto missing = renumber_density_map(dir / "none.gdm", 3, kTable);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CoreError::Kind::Io);
    EXPECT_NE(missing.error().message().find("none.gdm"), std::string::npos) << missing.error().message();

    auto unreadable = renumber_density_map(junk, 3, kTable);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind, CoreError::Kind::Gdm);

    auto does_not_fit = renumber_density_map(map, 3, too_large);
    ASSERT_FALSE(does_not_fit);
    EXPECT_EQ(does_not_fit.error().kind, CoreError::Kind::Gdm);
    EXPECT_EQ(does_not_fit.error().text, "a new type index does not fit in the type channels");
}

TEST(RenumberDensityMap, RefusesARewriteWhosePixelsDoNotAddUp) {
    const std::string bytes = painted_map();
    struct Case {
        const char* name;
        RenumberFn fn;
    };
    const std::vector<Case> cases = {
        {"nothing renumbered", returns_the_input},
        {"the state channels lost", drops_state_bits},
        {"two types run together", applies_another_table},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each case starts from the normal function again.
        RenumberSeam seam(c.fn);
        auto result = renumber_density_bytes(bytes, 3, kTable);
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, CoreError::Kind::Msg) << c.name;
        EXPECT_EQ(result.error().text, kVerificationFailed) << c.name;
    }
}
