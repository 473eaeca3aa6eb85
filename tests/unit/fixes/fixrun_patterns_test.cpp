/*
 * Runs three text scanners over short XML snippets and compares the pieces they return, in order,
 * with literal lists.
 */
#include "core/fixes/fixrun_patterns.hpp"

#include <gtest/gtest.h>

namespace vrn {
namespace {

using Found = std::vector<std::string_view>;

TEST(FixRunPatterns, GameXmlReferencesAreWholeAndHoldNoWhiteSpace) {
    EXPECT_EQ(game_xml_references("<a f=\"$DATA/Config/Storage.XML\"/> <b f='$data/x/y.xml'/>"),
              (Found{"$DATA/Config/Storage.XML", "$data/x/y.xml"}));
    // The space breaks the reference, and the rest after it is not offered as a shorter path.
    EXPECT_EQ(game_xml_references("$data/foo bar.xml"), Found{});
}

TEST(FixRunPatterns, StoreImagesLoseTheWhiteSpaceAroundThem) {
    // An empty element still gives an entry.
    EXPECT_EQ(store_image_paths("<storeData><image>  $moddir$/store/a.png\n </image><image></image></storeData>"),
              (Found{"$moddir$/store/a.png", ""}));
}

TEST(FixRunPatterns, TagsRunToTheNextClosingBracket) {
    EXPECT_EQ(tags_of("<a x=\"1\">some words</a>"), (Found{"<a x=\"1\">", "</a>"}));
    EXPECT_EQ(tags_of("text < no end"), Found{});
    EXPECT_EQ(tags_of("<b\n y=\"2\"/>"), Found{"<b\n y=\"2\"/>"});
}

}  // namespace
}  // namespace vrn
