/*
 * Tests the check of an XML document against a schema, from single rules up to the choice among
 * several schemas in a game folder. walk parses a text and validates it against a model it is
 * given, keeping the kind and message of each finding. check hands the parsed text to a game
 * folder instead, where a schema must first be chosen, and gets findings with line and column.
 * Findings are mostly compared in order, so a change in the order of the walk breaks tests even
 * when the same problems are found.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/checks/schema/check.hpp"
#include "support/formats/schema_folders.hpp"

namespace vrn {
namespace {

using test::sample_map_schema;
using test::SchemaGame;
using test::xsd_text;

using WalkFinding = std::pair<FindingKind, std::string>;

// Passes the document on twice, parsed and as raw text. Positions are left out of the result, so
// tests built on this helper cover kind, message and order but not places.
std::vector<WalkFinding> walk(const SchemaModel& model, std::string_view text, const ScriptWords& words = {},
                              bool lenient = false) {
    const auto doc = parse_xml(text, "test.xml");
    // Without this, a typing mistake in a test document would yield an empty list and pass for a
    // document without findings.
    EXPECT_TRUE(doc.has_value()) << text;
    if (!doc) return {};
    std::vector<WalkFinding> found;
    for (auto& f : validate_document(model, *doc, text, words, lenient)) found.emplace_back(f.kind, std::move(f.text));
    return found;
}

// The name matters in two ways: the messages quote it, and the name Mission00.XSD makes the walk
// accept a filename attribute that it reports under map.xsd.
SchemaModel sample_model(std::string_view name = "map.xsd") {
    auto model = build_schema_model(sample_map_schema(), name);
    EXPECT_TRUE(model.has_value());
    return model ? std::move(*model) : SchemaModel{};
}

// Puts the fragment at the place where the sample schema has its fruitType elements, so paths in
// the messages start with map.fruitTypes.
std::string in_fruit(std::string_view fruit) {
    return "<map><fruitTypes>" + std::string(fruit) + "</fruitTypes></map>";
}

// expected is the full list in the order of the walk. An empty list means that the document must
// pass without a finding.
struct WalkCase {
    std::string what;
    std::string document;
    std::vector<WalkFinding> expected;
};

// Several rows fix what stays silent. Nothing inside an unknown element is looked at, so the bad
// attribute below weather adds no second finding. A parentFile child lifts the demand for required
// attributes: the fruitType without a name passes, while its count="x" is still reported. Elements
// in a foreign namespace and names such as requiredDLC and precisionFarming are accepted, and a
// root that the schema does not declare means no check at all.
TEST(XsdCheckWalk, EachRuleReportsInTheUsersWords) {
    const std::string fruit = "map.fruitTypes.fruitType";
    // An unknown child of the root gets a milder message, as a script may read it. A close name
    // changes that: filenam is reported as UnknownChild with filename as the suggestion. Element
    // text is joined across comments before it is judged, so ab, a comment and c count as abc. A
    // quoted value is cut after 40 characters, so a hundred x show as forty and an ellipsis.
    const std::vector<WalkCase> cases = {
        {"a valid document",
         in_fruit("<fruitType name=\"A\" filename=\"f.xml\" enabled=\"TRUE\" position=\"1 2 3\" "
                  "season=\"Summer\" speedLimit=\"12.5\" count=\"7\"><growth> 3 </growth></fruitType>"),
         {}},
        {"a misspelt attribute",
         in_fruit("<fruitType name=\"A\" fliename=\"f.xml\"/>"),
         {{FindingKind::UnknownAttribute,
           fruit + "#fliename: the game reads no attribute fliename on <fruitType> (map.xsd), "
                   "so it is ignored. Did you mean filename?"}}},
        {"a differently cased attribute",
         in_fruit("<fruitType name=\"A\" Filename=\"f.xml\"/>"),
         {{FindingKind::UnknownAttribute,
           fruit + "#Filename: the game reads no attribute Filename on <fruitType> (map.xsd), "
                   "so it is ignored. Did you mean filename?"}}},
        {"an attribute with no close name",
         in_fruit("<fruitType name=\"A\" colour=\"red\"/>"),
         {{FindingKind::UnknownAttribute, fruit +
                                              "#colour: the game reads no attribute colour on <fruitType> (map.xsd), "
                                              "so it is ignored. Check the spelling, or remove it."}}},
        {"a missing required attribute",
         in_fruit("<fruitType filename=\"f.xml\"/>"),
         {{FindingKind::MissingAttribute,
           fruit + ": <fruitType> has no name, which the game needs (map.xsd). Add name=\"...\" to it."}}},
        {"a parent file excuses missing attributes only",
         "<map><parentFile/><fruitTypes><fruitType count=\"x\"/></fruitTypes></map>",
         {{FindingKind::UnknownRootChild,
           "map.parentFile: the game itself reads no <parentFile> in <map> (map.xsd). It is "
           "ignored, unless a script mod the map is played with reads it."},
          {FindingKind::WrongValue, fruit +
                                        "#count=\"x\": the game expects a whole number (decimals with a point, not a "
                                        "comma) (map.xsd)."}}},
        {"bad values",
         in_fruit("<fruitType name=\"A\" speedLimit=\"1,5\" position=\"1 2\" season=\"monsoon\" enabled=\"yes\"/>"),
         {{FindingKind::SuspectValue,
           fruit + "#speedLimit=\"1,5\": the game expects a number (decimals with a point, not a comma) (map.xsd)."},
          {FindingKind::SuspectValue,
           fruit + "#position=\"1 2\": the game's schema has 3 numbers here, this has 2 (map.xsd)."},
          {FindingKind::SuspectValue,
           fruit + "#season=\"monsoon\": the game expects one of spring, summer, autumn, winter (map.xsd)."},
          {FindingKind::WrongValue, fruit + "#enabled=\"yes\": the game expects true or false (map.xsd)."}}},
        {"bad element text",
         in_fruit("<fruitType name=\"A\"><growth>ab<!-- c -->c</growth></fruitType>"),
         {{FindingKind::WrongValue, fruit +
                                        ".growth: the text \"abc\" of <growth> does not fit: the game expects a whole "
                                        "number (decimals with a point, not a comma) (map.xsd)."}}},
        {"an unknown child of the root, with nothing inside it checked",
         "<map><weather><fruitType bad=\"1\"/></weather></map>",
         {{FindingKind::UnknownRootChild,
           "map.weather: the game itself reads no <weather> in <map> (map.xsd). It is ignored, "
           "unless a script mod the map is played with reads it."}}},
        {"an unknown child deeper down",
         "<map><fruitTypes><vegetable/></fruitTypes></map>",
         {{FindingKind::UnknownChild,
           "map.fruitTypes.vegetable: the game reads no <vegetable> inside <fruitTypes> (map.xsd), "
           "so it is ignored with everything in it. Check the spelling and the level it is at; it "
           "may be left from another game version."}}},
        {"a child with a close name",
         "<map><fruitTypes><fruitTyp/></fruitTypes><filenam/></map>",
         {{FindingKind::UnknownChild,
           "map.fruitTypes.fruitTyp: the game reads no <fruitTyp> inside <fruitTypes> (map.xsd), "
           "so it is ignored with everything in it. Did you mean <fruitType>?"},
          {FindingKind::UnknownChild,
           "map.filenam: the game reads no <filenam> inside <map> (map.xsd), so it is ignored "
           "with everything in it. Did you mean <filename>?"}}},
        {"language codes under an element without declared children",
         "<map><i18n><text><en>Hi</en><xx/></text></i18n></map>",
         {{FindingKind::UnknownChild,
           "map.i18n.text.xx: the game reads no <xx> inside <text> (map.xsd), so it is ignored "
           "with everything in it. Check the spelling and the level it is at; it may be left from "
           "another game version."}}},
        {"open children still check attributes",
         "<map><extras anything=\"1\"><whatever a=\"b\"/></extras></map>",
         {{FindingKind::UnknownAttribute,
           "map.extras#anything: the game reads no attribute anything on <extras> (map.xsd), so "
           "it is ignored. Check the spelling, or remove it."}}},
        {"namespaced and always-known names",
         "<map xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"map.xsd\" "
         "requiredDLC=\"x\"><precisionFarming/><o:other xmlns:o=\"urn:o\"/><plain xmlns=\"urn:p\"/></map>",
         {}},
        {"a long value is cut",
         in_fruit("<fruitType name=\"A\" count=\"" + std::string(100, 'x') + "\"/>"),
         {{FindingKind::WrongValue,
           fruit + "#count=\"" + std::string(40, 'x') +
               "\u2026\": the game expects a whole number (decimals with a point, not a comma) "
               "(map.xsd)."}}},
        {"a root the schema does not declare", "<vehicle><x/></vehicle>", {}},
    };
    // One model serves all rows, and its default name is the map.xsd seen in the messages.
    const SchemaModel model = sample_model();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(walk(model, c.document), c.expected);
    }
}

TEST(XsdCheckWalk, ScriptWordsLenientLeavesAndTheMapFileRule) {
    const SchemaModel model = sample_model();
    const std::string doc =
        "<map><i18n><text><xx/></text></i18n><fruitTypes><fruitType name=\"A\" myAttr=\"1\"/>"
        "<myElement/></fruitTypes></map>";
    // The three findings are xx below text, myAttr on fruitType and myElement below fruitTypes.
    // The script words cover the last two. The lenient flag then lets xx pass as well, a child of
    // an element that declares no children.
    EXPECT_EQ(walk(model, doc).size(), 3u);
    EXPECT_EQ(walk(model, doc, {"myAttr", "myElement"}).size(), 1u);
    EXPECT_TRUE(walk(model, doc, {"myAttr", "myElement"}, true).empty());

    const std::string map_doc =
        "<map><fruitTypes filename=\"a.xml\"><fruitType name=\"A\"/></fruitTypes>"
        "<extras/></map>";
    const std::string deeper =
        "<map><fruitTypes><fruitType name=\"A\"><title filename=\"a\"/></fruitType></fruitTypes></map>";
    // Under the name map.xsd the filename on fruitTypes is the one finding. The same schema named
    // Mission00.XSD accepts it there, on a direct child of the root.
    EXPECT_EQ(walk(model, map_doc).size(), 1u);
    EXPECT_TRUE(walk(sample_model("Mission00.XSD"), map_doc).empty());
    // The exception does not reach title, three levels below the root, so one finding remains.
    EXPECT_EQ(walk(sample_model("Mission00.XSD"), deeper).size(), 1u);
}

TEST(XsdCheckWalk, SuggestionsNeedOneClosestNameWithinTheLimit) {
    auto model = build_schema_model(xsd_text(R"(
      <xs:element name="e"><xs:complexType>
        <xs:attribute name="speedA"/><xs:attribute name="speedB"/><xs:attribute name="id"/>
      </xs:complexType></xs:element>)"),
                                    "e.xsd");
    ASSERT_TRUE(model);
    // speedC is one letter away from both speedA and speedB, and a tie gives no suggestion. Id
    // differs from id in case alone and gets one, whereas ix, with another letter in a name of
    // two, is too far off.
    const auto found = walk(*model, "<e speedC=\"1\" Id=\"2\" ix=\"3\"/>");
    // Findings follow the order of the attributes, so 0, 1 and 2 below stand for speedC, Id and
    // ix. A wrong size has to end the test before they are indexed.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_TRUE(found[0].second.ends_with(" Check the spelling, or remove it.")) << found[0].second;
    EXPECT_TRUE(found[1].second.ends_with(" Did you mean id?")) << found[1].second;
    EXPECT_TRUE(found[2].second.ends_with(" Check the spelling, or remove it.")) << found[2].second;
    // Two swapped letters cost 2, not 1, because each of them counts as replaced.
    EXPECT_EQ(name_distance("fliename", "filename"), 2u);
    // The ß becomes one s and a second s is added, which makes 2.
    EXPECT_EQ(name_distance("größe", "grösse"), 2u);
    // Against an empty name the distance is the length of the other one.
    EXPECT_EQ(name_distance("", "abc"), 3u);
}

// The type node contains itself, so the schema accepts n inside n without end. The limit on depth
// has to come from the walk, as the model sets none.
TEST(XsdCheckWalk, ADeeplyNestedDocumentIsCheckedOnlyToABoundedDepth) {
    auto model = build_schema_model(xsd_text(R"(
      <xs:complexType name="node"><xs:sequence><xs:element name="n" type="node"/></xs:sequence>
        <xs:attribute name="v" type="xs:int"/></xs:complexType>
      <xs:element name="n" type="node"/>)"),
                                    "nodes.xsd");
    ASSERT_TRUE(model);
    constexpr std::size_t kLevels = 1024;  // as deep as the reader takes
    std::string text;
    // The value x does not fit xs:int, so a walk through all levels would report 1024 findings,
    // one for each level.
    for (std::size_t i = 0; i < kLevels; ++i) text += "<n v=\"x\">";
    for (std::size_t i = 0; i < kLevels; ++i) text += "</n>";
    const auto found = walk(*model, text);
    ASSERT_FALSE(found.empty());
    // 1000 is not the depth limit itself but a number below 1024 that proves the walk stopped
    // early. The levels above the stop must still be reported, which is why an empty list fails
    // first.
    EXPECT_LT(found.size(), 1000u);
    EXPECT_EQ(found[0].first, FindingKind::WrongValue);
}

TEST(XsdCheckWalk, FindingsAreLocatedByLineAndCharacterColumn) {
    const std::string text = "<a>\r\n<b/>\n\xC3\xA4\xC3\xA4<c/>\r<d/>";
    // The fields are message, kind, byte offset and number of places. LocatedFinding below has
    // another order, with the kind last.
    const std::vector<FindingGroup> groups = {
        {"first", FindingKind::UnknownChild, 0, 1},
        {"b", FindingKind::UnknownChild, text.find("<b"), 1},
        {"c", FindingKind::WrongValue, text.find("<c"), 3},
        {"d", FindingKind::UnknownChild, text.find("<d"), 1},
    };
    const auto located = locate_findings(groups, text);
    ASSERT_EQ(located.size(), 4u);
    EXPECT_EQ(located[0], (LocatedFinding{"first", 1, 1, FindingKind::UnknownChild}));
    EXPECT_EQ(located[1], (LocatedFinding{"b", 2, 1, FindingKind::UnknownChild}));
    // A count of 3 adds the remark about further places to the message. The groups with a count of
    // 1 keep their message unchanged.
    EXPECT_EQ(located[2],
              (LocatedFinding{"c (3 places in this file; this is the first.)", 3, 3, FindingKind::WrongValue}));
    EXPECT_EQ(located[3], (LocatedFinding{"d", 4, 1, FindingKind::UnknownChild}));
}

// ---- Choosing the schema ----

std::vector<LocatedFinding> check(const SchemaGame& game, std::string_view text, std::string_view stem = "map",
                                  const ScriptWords& words = {}) {
    // Runs schema choice, validation, merging and location together. The stem stands for the
    // document's file name and helps to break ties between schemas. An empty result can mean a
    // valid document or that no schema was applied, so the tests use documents with known mistakes
    // to tell the two apart.
    const auto doc = parse_xml(text, "test.xml");
    EXPECT_TRUE(doc.has_value());
    return doc ? check_document_schema(game.game_dir, *doc, text, stem, words) : std::vector<LocatedFinding>{};
}

TEST(XsdCheckChoice, ANamedSchemaIsUsedByItsFileNameOnly) {
    SchemaGame game;
    game.schema("map.xsd", sample_map_schema());
    game.schema("mapSavegame.xsd", sample_map_schema());
    // Starts with the > that closes the map start tag, so callers can put attributes in front of
    // it. The fruitType lacks its required name: one finding shows that a schema was applied, an
    // empty list that none was.
    const std::string body = "><fruitTypes><fruitType/></fruitTypes></map>";
    const auto named = [&](std::string_view location) {
        return check(game,
                     "<map xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"" +
                         std::string(location) + "\"" + body);
    };
    // The folders in front are ignored, whether split by slashes or backslashes, and so is case:
    // MAP.xsd finds map.xsd.
    EXPECT_EQ(named("../../shared/xml/schema/map.xsd").size(), 1u);
    EXPECT_EQ(named("C:\\Game\\shared\\xml\\schema\\MAP.xsd").size(), 1u);
    EXPECT_EQ(named("schemas/").size(), 1u);  // no file named: chosen from the index
    // A named file that the game does not have ends the check. There is no fallback to the index,
    // unlike for a location without a file name.
    EXPECT_TRUE(named("other.xsd").empty());
    // This schema exists with the same content as map.xsd, but a savegame schema is not applied
    // even when the document names it.
    EXPECT_TRUE(named("mapSavegame.xsd").empty());
    // A root in a namespace of its own is left unchecked, although its local name is map.
    EXPECT_TRUE(check(game, "<map xmlns=\"urn:game\"" + body).empty());
}

// The share of the root's child names that a schema knows comes first, and it must be at least
// half. For a to e, knowsTwo knows 2 of 5 and is dropped; with e as a script word it is 3 of 5,
// and c and d are reported.
TEST(XsdCheckChoice, TheSchemaThatKnowsTheRootsChildrenBestIsChosen) {
    SchemaGame game;
    // children must hold names of one letter with single spaces between them, because the loop
    // reads the characters at 0, 2, 4 and so on: "a b" gives a and b.
    const auto root_schema = [](std::string_view root, std::string_view children, std::string_view attributes = "") {
        std::string kids;
        for (std::size_t at = 0; at < children.size(); at += 2)
            kids += "<xs:element name=\"" + std::string(children.substr(at, 1)) + "\"/>";
        // XML Schema wants attributes after the sequence, so they are added behind it.
        return xsd_text("<xs:element name=\"" + std::string(root) + "\"><xs:complexType><xs:sequence>" + kids +
                        "</xs:sequence>" + std::string(attributes) + "</xs:complexType></xs:element>");
    };
    game.schema("knowsTwo.xsd", root_schema("vehicle", "a b"));
    game.schema("knowsOne.xsd", root_schema("vehicle", "a"));
    // Knows all four children and would win with 4 of 4, but savegame schemas are passed over. The
    // check below shows this by expecting knowsTwo.xsd.
    game.schema("vehicleSavegame.xsd", root_schema("vehicle", "a b c d"));
    // Written before the first check: the index finds files that are added later only once a
    // file it knows changes.
    game.schema("fruitTypes.xsd", root_schema("fruitTypes", "x", "<xs:attribute name=\"v\"/>"));
    // Differs from fruitTypes.xsd in its attribute alone, w instead of v. Attributes can thus
    // change the number of findings while the score for child names stays equal.
    game.schema("foliage.xsd", root_schema("fruitTypes", "x", "<xs:attribute name=\"w\"/>"));
    // Lists the messages for the output of a failed size check.
    const auto names_of = [](const std::vector<LocatedFinding>& found) {
        std::string all;
        for (const auto& f : found) all += f.text + "\n";
        return all;
    };
    // knowsTwo knows 2 of 4 child names: enough, and its findings are those of c and d.
    const auto found = check(game, "<vehicle><a/><b/><c/><d/></vehicle>", "vehicle");
    ASSERT_EQ(found.size(), 2u) << names_of(found);
    EXPECT_NE(found[0].text.find("(knowsTwo.xsd)"), std::string::npos);
    // 2 of 5 is less than half: not validated.
    EXPECT_TRUE(check(game, "<vehicle><a/><b/><c/><d/><e/></vehicle>", "vehicle").empty());
    // A name of the mod's scripts counts as known for every schema.
    EXPECT_EQ(check(game, "<vehicle><a/><b/><c/><d/><e/></vehicle>", "vehicle", {"e"}).size(), 2u);

    // Equal scores: the fewest findings, then the file stem, then the name.
    const auto chosen = [&](std::string_view text, std::string_view stem) {
        // Cuts the first message from its bracket on, so the result begins with the name of the
        // chosen schema.
        const auto f = check(game, text, stem);
        return f.empty() ? std::string("none") : f[0].text.substr(f[0].text.find('('));
    };
    // Attribute names of one letter bring no suggestion here, so the same ending serves all three
    // expectations.
    const std::string ignored = "), so it is ignored. Check the spelling, or remove it.";
    // q is unknown to both schemas, which makes one finding each, so the stem decides.
    EXPECT_EQ(chosen("<fruitTypes q=\"1\"><x/></fruitTypes>", "fruitTypes"), "(fruitTypes.xsd" + ignored);
    // The stem does not have to equal the schema's name; here it merely ends with it. By name
    // alone foliage.xsd would come first.
    EXPECT_EQ(chosen("<fruitTypes q=\"1\"><x/></fruitTypes>", "maps_fruitTypes"), "(fruitTypes.xsd" + ignored);
    // foliage.xsd knows w and reports q alone, while fruitTypes.xsd would report both. Fewer
    // findings beat the matching stem.
    EXPECT_EQ(chosen("<fruitTypes w=\"1\" q=\"1\"><x/></fruitTypes>", "fruitTypes"), "(foliage.xsd" + ignored);
}

TEST(XsdCheckChoice, RepeatedFindingsAreMergedAtTheFirstPlace) {
    SchemaGame game;
    game.schema("map.xsd", sample_map_schema());
    const std::string text =
        "<map>\n<fruitTypes>\n<fruitType/>\n<fruitType/>\n  <fruitType/>\n<fruitType/>\n<fruitType/>\n"
        "</fruitTypes>\n<filename a=\"1\"/></map>";
    const auto found = check(game, text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].line, 3u);
    EXPECT_EQ(found[0].column, 1u);
    EXPECT_TRUE(found[0].text.ends_with(" (5 places in this file; this is the first.)")) << found[0].text;
    EXPECT_EQ(found[1].line, 9u);
    // A finding about an attribute points at the attribute, not at its element: "<filename " takes
    // ten columns, so a is in column 11.
    EXPECT_EQ(found[1].column, 11u);
}

}  // namespace
}  // namespace vrn
