/*
 * Checks the text editing behind row crops on foliage xml held in memory, without a map on disk.
 * Adding rows snaps the plants to the pixel grid and stores the former layer attributes as JSON in
 * an XML comment, the mark, next to the element that holds the row width. Going back parses the
 * text, finds the layers, picks the values to restore from the mark, the base game or the pixel
 * width, writes them and then drops the row setup. Exact text comparisons make sure that nothing
 * else in the file moves.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/formats/xml/xml.hpp"
#include "core/world/rowcrop/foliage.hpp"
#include "support/world/row_crop_maps.hpp"

namespace vrn {
namespace {

using test::rowcrop_foliage_xml;

// The result for rows 0.75 m apart on pixels of 0.5 m: separation 0.5, offset half of that, 0.25,
// and no random rotation or shift that would push plants off the line. The mark keeps the old
// values, with null for an attribute the layer did not have, so restoring can delete it instead of
// writing a default. Attributes that were missing are added behind the existing ones.
constexpr std::string_view rowed_maize =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<foliageType>\n    <fruitType name=\"maize\"/>\n"
    "    <!-- vrn-map-manager:rowCrop {\"layers\":[{\"plant_separation\":\"0.12 0.12\",\"plant_offset\":\"0 0\","
    "\"plant_layout_rotation\":null,\"num_blocks_per_unit\":\"2\",\"horizontal_position_variance\":\"0.4\"},"
    "{\"plant_separation\":\"0.2 0.2\",\"plant_offset\":null,\"plant_layout_rotation\":null,"
    "\"num_blocks_per_unit\":null,\"horizontal_position_variance\":null}]} -->\n"
    "    <thRowCropSystem spacingWidth=\"0.75\"/>\n    <foliageLayers>\n"
    "    <foliageLayer name=\"maize\" plantSeparation=\"0.5 0.5\" plantOffset=\"0.25 0.25\" numBlocksPerUnit=\"2\" "
    "plantLayoutRotation=\"false\">\n        <foliageStateDefaults horizontalPositionVariance=\"0\"/>\n"
    "    </foliageLayer>\n"
    "    <foliageLayer name=\"maize_1\" plantSeparation=\"0.5 0.5\" plantLayoutRotation=\"false\" plantOffset=\"0.25 0.25\"/>\n"
    "    </foliageLayers>\n</foliageType>\n";

// Takes the rows out the way the apply does when the mark fits the file.
std::string restored_from_mark(const std::string& text) {
    const XmlDocument doc = parse_xml(text, "t").value();
    const auto sites = foliage_layer_sites(doc);
    // The mark is read from the document parsed before any edit. It has to be taken out of the
    // text last, because it is the only record of the old values.
    const auto wanted = restored_layer_attrs(sites, RestoreSource::FromMark, read_row_mark(doc), std::nullopt, 0.5);
    return remove_row_setup(write_layer_attrs(text, wanted).value()).value();
}

TEST(RowcropFoliage, NumbersAreWrittenWithFourDecimalsAtMost) {
    // 0.03125 lies exactly between two results and goes to the even digit, 0.0312, not 0.0313.
    // Trailing zeros are dropped, which turns 0.00001 into a plain 0.
    const std::pair<double, std::string_view> cases[] = {
        {0.75, "0.75"},      {1, "1"},           {10, "10"},       {0.5, "0.5"},   {0.1220703125, "0.1221"},
        {0.03125, "0.0312"}, {0.0625, "0.0625"}, {0.125, "0.125"}, {0.00001, "0"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(rounded_number_text(value), text) << value;
}

TEST(RowcropFoliage, RowsGoOnThePixelGridAndComeBackByteExact) {
    const std::string original = rowcrop_foliage_xml("maize");
    auto rowed = apply_rows_to_foliage_xml(original, 0.75, 0.5, std::nullopt);
    ASSERT_TRUE(rowed) << rowed.error().message();
    EXPECT_EQ(*rowed, rowed_maize);
    // Has to match to the byte, including attribute order and spacing, so that removing rows
    // leaves no difference in the map's files.
    EXPECT_EQ(restored_from_mark(*rowed), original);

    // Windows line breaks: the two new lines use them too, and the round trip still holds.
    const std::string crlf = rowcrop_foliage_xml("maize", 2, "\r\n");
    auto rowed_crlf = apply_rows_to_foliage_xml(crlf, 0.75, 0.5, std::nullopt).value();
    EXPECT_NE(rowed_crlf.find("<fruitType name=\"maize\"/>\r\n    <!-- vrn-map-manager:rowCrop "), std::string::npos);
    EXPECT_NE(rowed_crlf.find(" -->\r\n    <thRowCropSystem spacingWidth=\"0.75\"/>\r\n"), std::string::npos);
    EXPECT_EQ(restored_from_mark(rowed_crlf), crlf);
}

TEST(RowcropFoliage, AFileWithRowsOnlyGetsItsNewWidth) {
    // Either element name, `thRowCropReady` or `thRowCropSystem`, counts as rows being present.
    // The width is then the only thing to change: no mark is added, and the layer keeps its
    // separation of 1 although the pixel width passed in is 0.125.
    const std::string ready =
        "<foliageType>\n  <thRowCropReady spacingWidth=\"0.5\"/>\n"
        "  <foliageLayer plantSeparation=\"1 1\"/>\n</foliageType>\n";
    EXPECT_EQ(
        apply_rows_to_foliage_xml(ready, 0.75, 0.125, std::nullopt).value(),
        "<foliageType>\n  <thRowCropReady spacingWidth=\"0.75\"/>\n  <foliageLayer plantSeparation=\"1 1\"/>\n</foliageType>\n");

    // A second apply keeps the first mark, with the values from before the first one.
    const std::string twice = apply_rows_to_foliage_xml(rowed_maize, 1.0, 0.125, std::nullopt).value();
    // The 19 characters are the whole attribute, `spacingWidth="0.75"`. Everything else stays, the
    // mark included; a new mark would record the row values as the originals and the real ones
    // would be lost.
    std::string expected(rowed_maize);
    expected.replace(expected.find("spacingWidth=\"0.75\""), 19, "spacingWidth=\"1\"");
    EXPECT_EQ(twice, expected);
}

TEST(RowcropFoliage, WithoutAFruitTypeTheMarkFollowsTheRootTag) {
    const std::string text = "<foliageType><foliageLayers><foliageLayer/></foliageLayers></foliageType>";
    // The pixel width of 0.0625 gives an offset of 0.03125, which is written as 0.0312 by the
    // rounding above. The origin and its flag go into the mark behind the layers, as `from` and
    // `listed`.
    const std::string rowed = apply_rows_to_foliage_xml(text, 0.75, 0.0625, CopyOrigin{"$data/x/x.xml", true}).value();
    EXPECT_TRUE(
        rowed.starts_with("<foliageType>\n    <!-- vrn-map-manager:rowCrop {\"layers\":[{\"plant_separation\":null,"))
        << rowed;
    EXPECT_NE(
        rowed.find("],\"from\":\"$data/x/x.xml\",\"listed\":true} -->\n    <thRowCropSystem spacingWidth=\"0.75\"/>"
                   "<foliageLayers><foliageLayer plantLayoutRotation=\"false\" plantOffset=\"0.0312 0.0312\" "
                   "plantSeparation=\"0.0625 0.0625\"/>"),
        std::string::npos)
        << rowed;
}

TEST(RowcropFoliage, RefusesWhatItCannotMarkAndLeavesTheTextAlone) {
    // XML does not allow two hyphens in a row inside a comment, so a value such as "a--b" cannot
    // be stored in the mark. Refusing is the only way to keep the promise that the old values can
    // be restored.
    const std::pair<std::string, std::string> cases[] = {
        {"<foliageType><fruitType/></foliageType>", "it has no <foliageLayer>."},
        {"<foliageType><foliageLayer plantOffset=\"a--b\"/></foliageType>",
         "its foliage layer attributes cannot be kept in a comment."},
        {"<foliageType><foliageLayer></foliageType>", "XML: foliage xml"},
    };
    for (const auto& [text, message] : cases) {
        auto rowed = apply_rows_to_foliage_xml(text, 0.75, 0.5, std::nullopt);
        ASSERT_FALSE(rowed) << text;
        EXPECT_TRUE(rowed.error().message().starts_with(message)) << rowed.error().message();
    }
    // The origin path is stored in the same comment, so it falls under the same rule and gets the
    // same message.
    EXPECT_EQ(apply_rows_to_foliage_xml("<a><foliageLayer/></a>", 0.75, 0.5, CopyOrigin{"$data/a--b.xml", false})
                  .error()
                  .message(),
              "its foliage layer attributes cannot be kept in a comment.");
}

TEST(RowcropFoliage, OnlyTheFirstMarkCommentCountsAndItMustReadWhole) {
    const std::string layers = "{\"layers\":[{\"plant_separation\":\"1 1\"}]";
    // Extra blanks before the mark and unknown keys are accepted. Text after the JSON, a repeated
    // key, missing layers, a number where text belongs and another spelling of the name are not.
    // In the fourth case a readable mark follows a broken one and is still ignored.
    const std::pair<std::string, bool> cases[] = {
        {"<!--   vrn-map-manager:rowCrop " + layers + "} -->", true},
        {"<!-- vrn-map-manager:rowCrop " + layers + ",\"extra\":[1]} -->", true},
        {"<!-- vrn-map-manager:rowCrop " + layers + "} trailing -->", false},
        {"<!-- vrn-map-manager:rowCrop {\"layers\":[}} --><!-- vrn-map-manager:rowCrop " + layers + "} -->", false},
        {"<!-- vrn-map-manager:rowCrop " + layers + ",\"listed\":true,\"listed\":false} -->", false},
        {"<!-- vrn-map-manager:rowCrop {\"from\":\"x\"} -->", false},
        {"<!-- vrn-map-manager:rowCrop {\"layers\":[{\"plant_offset\":5}]} -->", false},
        {"<!-- vrn-map-manager:rowcrop " + layers + "} -->", false},
    };
    for (const auto& [comment, readable] : cases) {
        const XmlDocument doc = parse_xml("<foliageType>" + comment + "<foliageLayer/></foliageType>", "t").value();
        const auto mark = read_row_mark(doc);
        EXPECT_EQ(mark.has_value(), readable) << comment;
        if (mark) {
            EXPECT_EQ(mark->layers.at(0).plant_separation, "1 1");
        }
    }
}

TEST(RowcropFoliage, RestoringWithoutAFittingMarkUsesTheBaseGameOrThePitch) {
    const XmlDocument doc = parse_xml(rowed_maize, "t").value();
    const auto sites = foliage_layer_sites(doc);
    ASSERT_EQ(sites.size(), 2u);
    // One base layer for two layers in the file: the second one takes its values from the same
    // base layer. The base gives no position variance, so the first layer keeps the "0" it has.
    LayerAttrs base;
    base.plant_separation = "0.3 0.3";
    const auto from_base = restored_layer_attrs(sites, RestoreSource::FromBaseGame, std::nullopt,
                                                std::vector<LayerAttrs>{base}, std::nullopt);
    ASSERT_EQ(from_base.size(), 2u);
    EXPECT_EQ(from_base[1].plant_separation, "0.3 0.3");
    EXPECT_EQ(from_base[0].horizontal_position_variance, "0") << "a layer with defaults keeps its own value";
    EXPECT_FALSE(from_base[1].horizontal_position_variance) << "a layer without defaults gets none";
    // The separation is the pixel width, 0.25, and the offset half of it, 0.125. The number of
    // blocks is not derived from the width, so the layer keeps its own "2".
    const auto from_pitch = restored_layer_attrs(sites, RestoreSource::FromPitch, std::nullopt, std::nullopt, 0.25);
    EXPECT_EQ(from_pitch[0].plant_separation, "0.25 0.25");
    EXPECT_EQ(from_pitch[0].plant_offset, "0.125 0.125");
    EXPECT_EQ(from_pitch[0].num_blocks_per_unit, "2");
}

TEST(RowcropFoliage, LayersThatAlreadyHoldTheWantedValuesAreNotTouched) {
    const std::string text = "<a><foliageLayer plantOffset='0 0'   plantSeparation='1 1'/><foliageLayer/></a>";
    const XmlDocument doc = parse_xml(text, "t").value();
    // With no mark to read, the wanted values equal those the layers already hold. Only the second
    // layer is then given a different one.
    auto wanted = restored_layer_attrs(foliage_layer_sites(doc), RestoreSource::FromMark, std::nullopt, std::nullopt,
                                       std::nullopt);
    wanted[1].plant_separation = "2 2";
    // The first layer keeps its single quotes and its three blanks, which shows that its tag is
    // not written anew. The attribute added to the second gets double quotes.
    EXPECT_EQ(
        write_layer_attrs(text, wanted).value(),
        "<a><foliageLayer plantOffset='0 0'   plantSeparation='1 1'/><foliageLayer plantSeparation=\"2 2\"/></a>");
}

}  // namespace
}  // namespace vrn
