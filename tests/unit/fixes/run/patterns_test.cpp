/*
 * Checks the text searches the fixes use, comparing the pieces of the input they return, in order
 * of appearance.
 */
#include "core/fixes/run/patterns.hpp"

#include <gtest/gtest.h>

namespace vrn {
namespace {

using FoundTexts = std::vector<std::string_view>;

TEST(FixRunPatterns, GameXmlReferencesAreWholeAndHoldNoWhiteSpace) {
    EXPECT_EQ(game_xml_references("<a f=\"$DATA/Config/Storage.XML\"/> <b f='$data/x/y.xml'/>"),
              (FoundTexts{"$DATA/Config/Storage.XML", "$data/x/y.xml"}));
    // The space breaks the reference, and no shortened piece of it is returned either.
    EXPECT_EQ(game_xml_references("$data/foo bar.xml"), FoundTexts{});
}

TEST(FixRunPatterns, StoreImagesLoseTheWhiteSpaceAroundThem) {
    // An empty image element still yields an entry, an empty one, so the results stay in step with
    // the elements.
    EXPECT_EQ(store_image_paths("<storeData><image>  $moddir$/store/a.png\n </image><image></image></storeData>"),
              (FoundTexts{"$moddir$/store/a.png", ""}));
}

TEST(FixRunPatterns, TagsRunToTheNextClosingBracket) {
    EXPECT_EQ(tags_of("<a x=\"1\">some words</a>"), (FoundTexts{"<a x=\"1\">", "</a>"}));
    EXPECT_EQ(tags_of("text < no end"), FoundTexts{});
    EXPECT_EQ(tags_of("<b\n y=\"2\"/>"), FoundTexts{"<b\n y=\"2\"/>"});
}

}  // namespace
}  // namespace vrn
