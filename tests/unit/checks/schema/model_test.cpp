/*
 * Tests three parts of the schema check: judging one value against a simple type, building a model
 * from schema text, and listing the top-level elements of raw schema text. The model tests pass
 * XSD declarations through model_of and look the results up with type_of and attribute_type. Both
 * lookups follow the model's indirection: a name leads to an index, and the index selects an entry
 * in a vector of types. Many expectations compare indexes instead of contents, since that shows
 * which declaration won and which names share an entry.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/checks/schema/check.hpp"
#include "support/formats/schema_folders.hpp"

namespace vrn {
namespace {

using SimpleKind = SimpleType::Kind;
using test::xsd_text;

// Fills a SimpleType by position, so the arguments must stay in the order kind, count, values. A
// call such as of(SimpleKind::NumberList, 3) leaves the values empty.
SimpleType of(SimpleKind kind, std::optional<std::uint64_t> count = {}, std::vector<std::string> values = {}) {
    return {kind, count, std::move(values)};
}

// One row of the table below. When kind is empty the loop moves on before it reads problem, so
// rows that fit leave that text blank.
struct ValueCase {
    SimpleType type;
    std::string text;
    std::optional<FindingKind> kind;  // none: it fits
    std::string problem;
};

// For single numbers the rows fix the split between the two kinds of finding: a value that starts
// with a readable number is suspect, one that does not is wrong. So 1,5 (starts with 1), 0x1F
// (starts with 0) and -.5x are suspect, while abc, yes and a lone minus sign are wrong. In lists a
// wrong count is suspect and an item that is no number is wrong. Blank text fits a boolean and an
// enumeration, and an Integer takes 1.5 although its message asks for a whole number.
TEST(XsdCheckValues, EachTypeAcceptsAndRefusesWithItsText) {
    // The message names at most twelve enumeration values. Thirteen print as a to l followed by ",
    // ...", and exactly twelve print in full without the dots, so the two lists sit on either side
    // of the limit.
    const std::vector<std::string> thirteen = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m"};
    const std::vector<std::string> twelve(thirteen.begin(), thirteen.end() - 1);
    const std::string number_text = "the game expects a number (decimals with a point, not a comma)";
    const std::string whole_text = "the game expects a whole number (decimals with a point, not a comma)";
    const std::vector<ValueCase> cases = {
        {of(SimpleKind::Any), "anything", {}, ""},
        {of(SimpleKind::Boolean), "TRUE", {}, ""},
        {of(SimpleKind::Boolean), "yes", FindingKind::WrongValue, "the game expects true or false"},
        {of(SimpleKind::Boolean), "   ", {}, ""},
        {of(SimpleKind::Integer), "1.5", {}, ""},
        {of(SimpleKind::Integer), " 7 ", {}, ""},
        {of(SimpleKind::Integer), "1,5", FindingKind::SuspectValue, whole_text},
        {of(SimpleKind::Integer), "abc", FindingKind::WrongValue, whole_text},
        {of(SimpleKind::Integer), "-", FindingKind::WrongValue, whole_text},
        {of(SimpleKind::Number), "inf", {}, ""},
        {of(SimpleKind::Number), "NaN", {}, ""},
        {of(SimpleKind::Number), "1e5", {}, ""},
        {of(SimpleKind::Number), "-.5", {}, ""},
        {of(SimpleKind::Number), "5.", {}, ""},
        {of(SimpleKind::Number), "1e", FindingKind::SuspectValue, number_text},
        {of(SimpleKind::Number), "-.5x", FindingKind::SuspectValue, number_text},
        {of(SimpleKind::Number), "0x1F", FindingKind::SuspectValue, number_text},
        {of(SimpleKind::Number), "yes", FindingKind::WrongValue, number_text},
        {of(SimpleKind::NumberList, 3), "1 2", FindingKind::SuspectValue,
         "the game's schema has 3 numbers here, this has 2"},
        {of(SimpleKind::NumberList, 3), "1 x 3", FindingKind::WrongValue,
         "the game expects 3 numbers separated by spaces"},
        {of(SimpleKind::NumberList, 3), "1  2\t3", {}, ""},
        {of(SimpleKind::NumberList), "1 2 3 4 5", {}, ""},
        {of(SimpleKind::NumberList), "1;2", FindingKind::WrongValue, "the game expects numbers separated by spaces"},
        {of(SimpleKind::Enumeration, {}, {"Spring", "summer"}), "SPRING", {}, ""},
        {of(SimpleKind::Enumeration, {}, {"a", "b"}), "", {}, ""},
        {of(SimpleKind::Enumeration, {}, twelve), "z", FindingKind::SuspectValue,
         "the game expects one of a, b, c, d, e, f, g, h, i, j, k, l"},
        {of(SimpleKind::Enumeration, {}, thirteen), "z", FindingKind::SuspectValue,
         "the game expects one of a, b, c, d, e, f, g, h, i, j, k, l, ..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto problem = check_value(c.type, c.text);
        // Ends the test on a mismatch, because the lines below dereference both optionals: once
        // they agree and problem is set, c.kind holds a value too.
        ASSERT_EQ(problem.has_value(), c.kind.has_value());
        if (!problem) continue;
        EXPECT_EQ(problem->kind, *c.kind);
        EXPECT_EQ(problem->text, c.problem);
    }
}

// The model of a schema with the given declarations; fails the test when there is none.
SchemaModel model_of(std::string_view declarations) {
    auto model = build_schema_model(xsd_text(declarations), "test.xsd");
    // ASSERT macros need a function that returns void, so the failure is recorded with EXPECT and
    // the helper still has to return something: an empty model.
    EXPECT_TRUE(model.has_value());
    return model ? std::move(*model) : SchemaModel{};
}

// Goes from the element's name to its index in model.elements, then to the entry in element_types.
// The element must be declared at the top level of the schema, since the result of find is
// dereferenced without a test. The reference points into model, which has to outlive it.
const ElementType& type_of(const SchemaModel& model, std::string_view element) {
    return model.element_types.at(model.elements.find(element)->second);
}

// Takes the same two steps for an attribute, this time into simple_types. The type must come from
// the same model, because its indexes mean nothing in another one.
const SimpleType& attribute_type(const SchemaModel& model, const ElementType& type, std::string_view attribute) {
    return model.simple_types.at(type.attributes.find(attribute)->second);
}

// The namespace decides, not the prefix: xs bound to urn:other is refused, while an unprefixed
// schema element with the XML Schema namespace as its default is accepted.
TEST(XsdCheckModel, OnlyAWellFormedSchemaInItsNamespaceMakesAModel) {
    EXPECT_FALSE(build_schema_model("<schema><element name=\"a\"/></schema>", "a.xsd"));
    EXPECT_FALSE(build_schema_model("<xs:schema xmlns:xs=\"urn:other\"><xs:element name=\"a\"/></xs:schema>", "a.xsd"));
    // The namespace is right here, but the root is never closed, so the text is not well-formed
    // XML.
    EXPECT_FALSE(build_schema_model("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">", "a.xsd"));
    // The schema element is the same as in the accepted text below. The prolog with its DOCTYPE is
    // the difference that gets it refused.
    EXPECT_FALSE(
        build_schema_model("<?xml version=\"1.0\"?>\n<!-- x -->\n<!DOCTYPE schema>\n"
                           "<schema xmlns=\"http://www.w3.org/2001/XMLSchema\"><element name=\"a\"/></schema>",
                           "a.xsd"));
    const auto model = build_schema_model(
        "<schema xmlns=\"http://www.w3.org/2001/XMLSchema\"><element name=\"a\"/></schema>", "A.xsd");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name, "A.xsd");
    // An element declared without a type gets the shared open entry. It sits at index 0 and allows
    // any children and attributes.
    EXPECT_EQ(model->elements.at("a"), kOpenElementType);
    EXPECT_TRUE(model->element_types[0].any_children && model->element_types[0].any_attributes);
}

// Element a uses type b long before b is declared, so resolving a name must not depend on the
// order of declarations.
TEST(XsdCheckModel, TypesResolveAcrossTheFileAndCollideToOpen) {
    const SchemaModel model = model_of(R"(
      <xs:element name="a" type="b"/>
      <xs:complexType name="t"><xs:attribute name="first"/></xs:complexType>
      <xs:complexType name="t"><xs:attribute name="second"/></xs:complexType>
      <xs:element name="u" type="t"/>
      <xs:complexType name="b">
        <xs:sequence>
          <xs:element ref="xs2:item"/>
          <xs:choice><xs:element name="same" type="t"/><xs:element name="clash" type="t"/></xs:choice>
          <xs:element name="same" type="t"/>
          <xs:element name="clash" type="b"/>
          <xs:element name="s1" type="xs:string"/>
          <xs:element name="s2" type="xs:string"/>
        </xs:sequence>
      </xs:complexType>)");
    const ElementType& a = type_of(model, "a");
    EXPECT_EQ(model.elements.at("a"), 3u);  // 0 open, 1 and 2 the two t, 3 b
    // Both declarations of t keep an entry, but the name leads to the later one: u gets index 2,
    // whose attribute is second and not first.
    EXPECT_EQ(model.elements.at("u"), 2u);
    EXPECT_TRUE(type_of(model, "u").attributes.contains("second"));
    // The reference xs2:item is stored without its prefix. No top-level item is declared, so the
    // child is open.
    EXPECT_EQ(a.children.at("item"), kOpenElementType);
    // Declared twice, both times as t. The two agree, so the child keeps index 2.
    EXPECT_EQ(a.children.at("same"), 2u);
    // Declared once as t (index 2) and once as b (index 3). Neither wins; the child becomes open.
    EXPECT_EQ(a.children.at("clash"), kOpenElementType);
    // Two children of the same built-in type share one entry, and it is not the open one.
    EXPECT_EQ(a.children.at("s1"), a.children.at("s2"));
    EXPECT_NE(a.children.at("s1"), kOpenElementType);
}

// A construct the model cannot express must not lead to false findings, so the type is opened as
// far as needed: xs:any frees the children alone, complexContent frees children and attributes.
TEST(XsdCheckModel, ConstructsOutsideTheModelOpenTheirType) {
    const SchemaModel model = model_of(R"(
      <xs:element name="anyKids"><xs:complexType><xs:sequence><xs:any/></xs:sequence></xs:complexType></xs:element>
      <xs:element name="derived"><xs:complexType><xs:complexContent/></xs:complexType></xs:element>
      <xs:complexType name="base"><xs:attribute name="x"/></xs:complexType>
      <xs:element name="float">
        <xs:complexType><xs:simpleContent><xs:extension base="xs:float"><xs:attribute name="unit"/></xs:extension></xs:simpleContent></xs:complexType>
      </xs:element>
      <xs:element name="fromComplex">
        <xs:complexType><xs:simpleContent><xs:extension base="base"/></xs:simpleContent></xs:complexType>
      </xs:element>)");
    EXPECT_TRUE(type_of(model, "anyKids").any_children);
    EXPECT_FALSE(type_of(model, "anyKids").any_attributes);
    EXPECT_TRUE(type_of(model, "derived").any_children && type_of(model, "derived").any_attributes);
    const ElementType& floating = type_of(model, "float");
    // Stops here without a text type, since the next line dereferences it. Simple content with an
    // added attribute stays closed: the text is judged as a Number and unit is a known attribute.
    ASSERT_TRUE(floating.text_type);
    EXPECT_EQ(model.simple_types[*floating.text_type].kind, SimpleKind::Number);
    EXPECT_TRUE(floating.attributes.contains("unit"));
    EXPECT_FALSE(floating.any_attributes);
    // The base of this extension is a complex type, so there is no simple type to take over for
    // the text, and the attributes are left open.
    EXPECT_TRUE(type_of(model, "fromComplex").any_attributes);
    EXPECT_FALSE(type_of(model, "fromComplex").text_type);
}

// The include is buried in an annotation and still counts. An included schema can bring
// declarations that this text does not show, so even a, with its declared attribute x, is opened.
TEST(XsdCheckModel, AnIncludeAnywhereOpensEveryType) {
    const SchemaModel model = model_of(R"(
      <xs:element name="a"><xs:complexType><xs:attribute name="x"/></xs:complexType></xs:element>
      <xs:annotation><xs:appinfo><xs:include schemaLocation="other.xsd"/></xs:appinfo></xs:annotation>)");
    EXPECT_TRUE(model.elements.contains("a"));
    for (const auto& type : model.element_types) EXPECT_TRUE(type.any_children && type.any_attributes);
}

// The type named loop restricts itself, so following the bases has to end on a cycle.
TEST(XsdCheckModel, SimpleTypesFollowTheirRestrictionsAndLists) {
    const SchemaModel model = model_of(R"(
      <xs:simpleType name="num"><xs:restriction base="xs:float"/></xs:simpleType>
      <xs:simpleType name="ab"><xs:restriction base="xs:string"><xs:enumeration value="a"/><xs:enumeration value="b"/></xs:restriction></xs:simpleType>
      <xs:simpleType name="ab2"><xs:restriction base="xs:string"><xs:enumeration value="a"/><xs:enumeration value="b"/></xs:restriction></xs:simpleType>
      <xs:simpleType name="intEnum"><xs:restriction base="xs:int"><xs:enumeration value="1"/></xs:restriction></xs:simpleType>
      <xs:simpleType name="loop"><xs:restriction base="loop"/></xs:simpleType>
      <xs:simpleType name="listOfLists"><xs:list itemType="floats"/></xs:simpleType>
      <xs:simpleType name="floats"><xs:list itemType="xs:float"/></xs:simpleType>
      <xs:simpleType name="bools"><xs:list itemType="xs:boolean"/></xs:simpleType>
      <xs:simpleType name="unknownItems"><xs:list itemType="nothing"/></xs:simpleType>
      <xs:simpleType name="twoSpaces"><xs:restriction base="floats"><xs:pattern value="\S+  \S+"/></xs:restriction></xs:simpleType>
      <xs:element name="e">
        <xs:complexType>
          <xs:attribute name="n1" type="num"/><xs:attribute name="n2" type="num"/>
          <xs:attribute name="e1" type="ab"/><xs:attribute name="e2" type="ab2"/>
          <xs:attribute name="i" type="intEnum"/><xs:attribute name="loop" type="loop"/>
          <xs:attribute name="ll" type="listOfLists"/><xs:attribute name="bl" type="bools"/>
          <xs:attribute name="ul" type="unknownItems"/><xs:attribute name="ts" type="twoSpaces"/>
          <xs:attribute name="b" type="xs:boolean"/><xs:attribute name="missing" type="nowhere"/>
          <xs:attribute name="dup" type="xs:int"/><xs:attribute name="dup" type="xs:float" use="required"/>
          <xs:attribute ref="xml:lang" use="required"/>
        </xs:complexType>
      </xs:element>)");
    const ElementType& e = type_of(model, "e");
    // Two uses of num lead to one entry, whereas ab and ab2 stay apart although they list the same
    // values: equal contents are not merged.
    EXPECT_EQ(e.attributes.at("n1"), e.attributes.at("n2"));
    EXPECT_NE(e.attributes.at("e1"), e.attributes.at("e2"));
    EXPECT_EQ(attribute_type(model, e, "e1"), of(SimpleKind::Enumeration, {}, {"a", "b"}));
    // A restriction of xs:int that lists values remains an Integer, and the list does not turn it
    // into an Enumeration.
    EXPECT_EQ(attribute_type(model, e, "i").kind, SimpleKind::Integer);
    // These end as Any, the kind that demands nothing of a value: a type restricting itself, a
    // list of lists, a list of booleans, a list of an undeclared type, plain xs:boolean and an
    // undeclared type.
    for (const auto* any : {"loop", "ll", "bl", "ul", "b", "missing"})
        EXPECT_EQ(attribute_type(model, e, any).kind, SimpleKind::Any) << any;
    // The restriction keeps the kind of its base list, and this pattern with two spaces yields no
    // count.
    EXPECT_EQ(attribute_type(model, e, "ts"), of(SimpleKind::NumberList));
    // The later declaration of dup replaces the xs:int one.
    EXPECT_EQ(attribute_type(model, e, "dup").kind, SimpleKind::Number);
    // The use of the later dup counts as well, and the reference xml:lang is listed without its
    // prefix.
    EXPECT_EQ(e.required_attributes, (std::vector<std::string>{"dup", "lang"}));
}

// The scan gets plain text, so it has to pass over the comment, the CDATA block and the x nested
// in map by itself. The > in note="a > b" is quoted and must not end the tag, or the name after it
// would be lost.
TEST(XsdCheckIndex, TheTopLevelScanFindsOnlyDepthOneDeclarations) {
    const std::string text = R"(<?xml version="1.0"?>
<!-- <xs:element name="commented"/> -->
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="map"><xs:complexType><xs:sequence><xs:element name="x"/></xs:sequence></xs:complexType></xs:element>
  <![CDATA[ <xs:element name="cdata"/> ]]>
  <xs:element type="t" note="a > b" name='second'/>
  <xs:element name = "spaced"/>
  <element name=""/>
</xs:schema>)";
    // A name in single quotes is found too. Blanks around the equals sign keep "spaced" out of the
    // list, and the list may hold an empty string.
    EXPECT_EQ(scan_top_elements(text), (std::vector<std::string>{"map", "second", ""}));
    EXPECT_TRUE(scan_top_elements("no tags at all").empty());
    // The text ends inside the quoted name. The scan has to stop there and must not report the
    // half-read name.
    EXPECT_TRUE(scan_top_elements("<s><element name=\"cut").empty());
}

}  // namespace
}  // namespace vrn
