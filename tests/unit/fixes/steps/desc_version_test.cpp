/*
 * Checks how the descVersion attribute of a map's modDesc.xml is judged and rewritten. Each test
 * writes a descriptor into a temporary map, then calls the planning function, the applying one or
 * both with a test run's result. That result may carry the highest version the run accepted, which
 * takes precedence over the built-in target of 116. Planning has two layers of outcome: an error
 * when the descriptor cannot be parsed, and an empty optional when there is nothing to change.
 */
#include "core/fixes/steps/desc_version.hpp"

#include <gtest/gtest.h>

#include "support/fixes/file_fix_maps.hpp"

namespace vrn {
namespace {

// A result with no other fact set, so the accepted version alone decides the outcome; std::nullopt
// stands for a run that reported none.
TestResult run_accepting(std::optional<std::string> version) {
    TestResult result;
    result.facts.desc_version_max = std::move(version);
    return result;
}

// The attribute is pasted in whole, name and quotes included, so a case can leave it out or give
// it a malformed value.
std::string moddesc_with(std::string_view attribute) {
    return "<?xml version=\"1.0\"?>\n<modDesc " + std::string(attribute) +
           " author=\"me\">\n  <!-- keep -->\n</modDesc>\n";
}

// Without an accepted version, only a value that reads as a number below 116 is raised: "+104" and
// " 104 " count as 104, while 120 is not lowered and "abc" is left alone. With one, the attribute
// must match it exactly: 120 goes down to 110, and "0110" is replaced although it is the same
// number.
TEST(FileFixDescVersion, TheVersionIsJudgedAsTheRunOrTheGameWould) {
    struct Case {
        const char* attribute;
        std::optional<std::string> accepted;
        std::optional<std::string> becomes;  // none: nothing offered
    };
    const Case cases[] = {
        {"descVersion=\"104\"", std::nullopt, "116"},
        {"descVersion=\"116\"", std::nullopt, std::nullopt},
        {"descVersion=\"120\"", std::nullopt, std::nullopt},
        {"descVersion=\"+104\"", std::nullopt, "116"},
        {"descVersion=\" 104 \"", std::nullopt, "116"},
        {"descVersion=\"abc\"", std::nullopt, std::nullopt},
        {"descVersion=\"\"", std::nullopt, std::nullopt},
        {"descVersion=\"-5\"", std::nullopt, std::nullopt},
        {"descVersion=\"abc\"", "116", "116"},
        {"descVersion=\"\"", "116", "116"},
        {"", std::nullopt, std::nullopt},
        {"", "116", "116"},
        {"descVersion=\"120\"", "110", "110"},
        {"descVersion=\"0110\"", "110", "110"},
        {"descVersion=\"110\"", "110", std::nullopt},
        {"descVersion=\"104\"", "", "116"},  // an empty maximum counts as none
    };
    for (const Case& c : cases) {
        test::FileFixMap map;
        map.write("modDesc.xml", moddesc_with(c.attribute));
        const auto plan = plan_desc_version(map.dir(), run_accepting(c.accepted));
        ASSERT_TRUE(plan) << c.attribute;
        // Compares whether there is a plan before looking into it, because the checks below
        // dereference the inner optional.
        ASSERT_EQ(plan->has_value(), c.becomes.has_value()) << c.attribute << " / " << c.accepted.value_or("-");
        if (!c.becomes) continue;
        ASSERT_EQ((*plan)->items.size(), 1u);
        EXPECT_EQ((*plan)->items[0].path, "modDesc.xml");
        EXPECT_EQ((*plan)->items[0].note, "descVersion=\"" + *c.becomes + "\"");
        EXPECT_TRUE((*plan)->skipped.empty());
    }
}

// The first case has a byte order mark, CRLF line ends and a two-byte UTF-8 letter, the second a
// single-byte ISO-8859-1 letter. Comparing whole files shows that nothing but the number changes,
// which a parse and re-save could not promise.
TEST(FileFixDescVersion, ApplyChangesOnlyTheAttributeAndKeepsTheEncoding) {
    struct Case {
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF<modDesc descVersion=\"92\">\r\n<t>\xC3\xA9</t></modDesc>",
         "\xEF\xBB\xBF<modDesc descVersion=\"116\">\r\n<t>\xC3\xA9</t></modDesc>"},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<modDesc descVersion=\"92\"><t>\xE9</t></modDesc>",
         "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<modDesc descVersion=\"116\"><t>\xE9</t></modDesc>"},
    };
    for (const Case& c : cases) {
        test::FileFixMap map;
        // The odd spelling shows that the descriptor is found in any case and that the backup
        // records the name as it is on disk.
        map.write("ModDesc.XML", c.before);
        const auto done = map.apply([&](Backup& b) { return apply_desc_version(map.dir(), {}, b); });
        ASSERT_TRUE(done) << done.error().message();
        EXPECT_EQ(done->done, 1u);
        EXPECT_EQ(done->summary, "descVersion set to 116");
        EXPECT_EQ(map.read("ModDesc.XML"), c.after);
        EXPECT_EQ(map.recorded(), std::vector<std::string>{"ModDesc.XML"});
    }
}

TEST(FileFixDescVersion, AMissingAttributeIsAddedToTheRootTag) {
    test::FileFixMap map;
    map.write("modDesc.xml", "<modDesc author=\"me\">\n</modDesc>\n");
    // The accepted version is needed here: without one, a missing attribute is not offered a fix.
    // The new attribute goes after the existing ones.
    const auto done = map.apply([&](Backup& b) { return apply_desc_version(map.dir(), run_accepting("116"), b); });
    ASSERT_TRUE(done);
    EXPECT_EQ(map.read("modDesc.xml"), "<modDesc author=\"me\" descVersion=\"116\">\n</modDesc>\n");
}

TEST(FileFixDescVersion, OnlyTheTopDescriptorCountsAndABrokenOneFails) {
    test::FileFixMap map;
    map.write("sub/modDesc.xml", moddesc_with("descVersion=\"50\""));
    const auto none = plan_desc_version(map.dir(), {});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    // Nothing to do is a success with a count of 0, not an error.
    const auto nothing = map.apply([&](Backup& b) { return apply_desc_version(map.dir(), {}, b); });
    ASSERT_TRUE(nothing);
    EXPECT_EQ(nothing->done, 0u);

    // The root tag is never closed, so parsing fails. The error must name the file, as its text is
    // checked for that prefix.
    map.write("modDesc.xml", "<modDesc descVersion=\"50\">");
    const auto broken = plan_desc_version(map.dir(), {});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, CoreError::Kind::Xml);
    EXPECT_TRUE(broken.error().text.starts_with("modDesc.xml: ")) << broken.error().text;
}

}  // namespace
}  // namespace vrn
