/*
 * Pins the text form of a pack in both directions: deserialize_pack turns JSON text into a Pack or
 * an error, and serialize_pack writes a Pack back in one fixed layout. A complete sample must come
 * back byte for byte, and a sparse one with its defaults spelled out. The refusal table builds its
 * item cases with helpers that splice members into one minimal item, so the expected columns
 * depend on the exact length of those helpers' strings.
 */
#include "core/content/packs/json.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vrn {
namespace {

// One item of each edit operation, every member written, in the writer's exact layout.
constexpr std::string_view kFullPack = R"({
  "id": "My_Map",
  "title": "My \"Map\" \\ é",
  "source": "/maps/My Map",
  "version": "1.0.0.0",
  "author": "Tester",
  "created": "2026-12-17 14:46:32 UTC",
  "items": [
    {
      "key": "crop:CORN2",
      "kind": "crop",
      "name": "CORN2",
      "title": "Corn\tTwo\u0001",
      "group": "crop",
      "detail": "4 state channels",
      "files": [
        "foliage/corn2/corn2.xml",
        "foliage/corn2/corn2.i3d"
      ],
      "bytes": 18446744073709551615,
      "deps": [
        "fill:CORN2"
      ],
      "companions": [],
      "foliage": {
        "layer_name": "corn2",
        "xml": "foliage/corn2/corn2.xml",
        "state_channels": 255,
        "fruit": true
      },
      "edits": [
        {
          "op": "child",
          "doc": "fruit",
          "parent": [
            {
              "tag": "fruitTypes",
              "attr": null
            }
          ],
          "xml": "<fruitType name=\"CORN2\"/>",
          "ids": [
            "name"
          ],
          "requires": null
        },
        {
          "op": "list",
          "doc": "map",
          "path": [
            {
              "tag": "precisionFarming",
              "attr": null
            },
            {
              "tag": "cropSensor",
              "attr": [
                "name",
                "x"
              ]
            }
          ],
          "attr": "fruitTypes",
          "create": false,
          "requires": "precisionFarming"
        },
        {
          "op": "sound",
          "template": "GRAIN"
        },
        {
          "op": "height",
          "xml": "<densityMapHeightType fillTypeName=\"CORN2\"/>"
        },
        {
          "op": "mission",
          "mission": "harvestMission",
          "variant": "CORN2",
          "xml": "<group/>",
          "needs": []
        },
        {
          "op": "effect",
          "xml": "<motionPathEffect/>"
        },
        {
          "op": "effectlist",
          "effect_type": "CUTTER",
          "file": "$data/effects/cutter.xml",
          "tag": "effect",
          "attr": "fruitTypes",
          "material": null,
          "co": [
            "WHEAT"
          ]
        },
        {
          "op": "feed",
          "tag": "food",
          "parent_tag": "animal",
          "parent_key": [
            "animalType",
            "COW"
          ],
          "own_key": null,
          "co": []
        }
      ],
      "l10n": [
        "fillType_corn2"
      ],
      "blocked": null,
      "needs_mods": [
        "OtherMod"
      ],
      "edited": true,
      "icon": "store_corn2.dds"
    }
  ],
  "l10n": {
    "de": {
      "a": "Mais",
      "b": "Zwei"
    },
    "en": {
      "a": "Corn"
    }
  },
  "mission_base": "<missions/>",
  "skipped": [
    "fill:CORN2"
  ]
})";

TEST(PackJson, FullPackRoundTripsByteForByte) {
    auto pack = deserialize_pack(kFullPack);
    ASSERT_TRUE(pack) << pack.error().message();
    // Comparing whole texts catches a change in member order, indentation, escaping or number
    // form. The sample ends at its closing brace, so the writer must add no final newline.
    EXPECT_EQ(serialize_pack(*pack), kFullPack);

    ASSERT_EQ(pack->items.size(), 1u);
    const Item& item = pack->items[0];
    EXPECT_EQ(pack->title, "My \"Map\" \\ é");
    EXPECT_EQ(item.title, "Corn\tTwo\x01");
    // 18446744073709551615 is 2^64 - 1; a reader that went through a double, with its 53 bits of
    // precision, could not give it back exactly.
    EXPECT_EQ(item.bytes, UINT64_MAX);
    ASSERT_EQ(item.edits.size(), 8u);
    // The sample lists its edits in the order of the variant's alternatives, child with index 0 up
    // to feed with index 7. Reordering the alternatives, or adding one in the middle, means
    // changing the sample too.
    for (std::size_t i = 0; i < item.edits.size(); ++i) EXPECT_EQ(item.edits[i].index(), i);
    const auto& list = std::get<edit::List>(item.edits[1]);
    EXPECT_EQ(list.doc, DocKind::Map);
    ASSERT_EQ(list.path.size(), 2u);
    EXPECT_EQ(list.path[1], Step("cropSensor", "name", "x"));
    EXPECT_EQ(list.requires_tag, "precisionFarming");
    EXPECT_EQ(std::get<edit::Feed>(item.edits[7]).parent_key, (AttrPair{"animalType", "COW"}));
    EXPECT_EQ(item.foliage->state_channels, 255);
    EXPECT_EQ(pack->l10n.at("de").at("b"), "Zwei");
}

TEST(PackJson, AbsentOptionalMembersReadAsEmptyAndAreWrittenBack) {
    // Besides leaving out the optional members, this text carries three things the reader must
    // pass over: an unknown member of the pack, one of the item, and an "xml" member on a sound
    // edit, which other operations have but sound does not.
    constexpr std::string_view stored = R"({"skipped_by_old_version": [1, {"x": null}],
      "id": "p", "title": "", "source": "", "version": "", "author": "", "created": "",
      "items": [{"key": "fill:A", "kind": "fill", "name": "A", "title": "", "group": "", "detail": "",
                 "files": [], "bytes": 0, "deps": [], "l10n": [], "unknown": "gone",
                 "edits": [{"xml": "<x/>", "ids": [], "parent": [], "doc": "fill", "op": "child"},
                           {"op": "list", "doc": "fill", "path": [{"tag": "t"}]},
                           {"op": "sound", "template": "T", "xml": "foreign"}]}],
      "l10n": {}})";
    auto pack = deserialize_pack(stored);
    ASSERT_TRUE(pack) << pack.error().message();
    const Item& item = pack->items[0];
    EXPECT_FALSE(item.foliage);
    EXPECT_FALSE(item.blocked);
    EXPECT_FALSE(item.icon);
    EXPECT_FALSE(item.edited);
    EXPECT_TRUE(item.companions.empty());
    EXPECT_FALSE(pack->mission_base);
    // An absent "create" reads as false, and an absent "requires" or "attr" is written back as
    // null. "needs" and "bytes" are different: ReaderRefusals expects an error when they are
    // missing.
    EXPECT_FALSE(std::get<edit::List>(item.edits[1]).create);

    const std::string written = serialize_pack(*pack);
    for (std::string_view member :
         {"\"companions\": []", "\"foliage\": null", "\"blocked\": null", "\"needs_mods\": []", "\"edited\": false",
          "\"icon\": null", "\"mission_base\": null", "\"skipped\": []", "\"create\": false", "\"requires\": null",
          "\"attr\": null"})
        EXPECT_NE(written.find(member), std::string::npos) << member;
    // The sound edit's stray member is looked for by its value, because the child edit writes an
    // "xml" member of its own.
    for (std::string_view lost : {"skipped_by_old_version", "unknown", "foreign"})
        EXPECT_EQ(written.find(lost), std::string::npos) << lost;
    // The edit whose "op" came last is written with "op" first.
    EXPECT_NE(written.find("{\n          \"op\": \"child\",\n          \"doc\": \"fill\""), std::string::npos);
    // The longer text must read as the same pack: a member written as null, false or [] means the
    // same as one left out.
    auto again = deserialize_pack(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *pack);
}

TEST(PackJson, EmptyPackLayoutAndTextOrder) {
    Pack pack;
    pack.id = "p";
    // This is the whole output, with empty lists and objects kept on one line, so a new member of
    // Pack has to be added here in its place.
    EXPECT_EQ(serialize_pack(pack),
              "{\n  \"id\": \"p\",\n  \"title\": \"\",\n  \"source\": \"\",\n  \"version\": \"\",\n"
              "  \"author\": \"\",\n  \"created\": \"\",\n  \"items\": [],\n  \"l10n\": {},\n"
              "  \"mission_base\": null,\n  \"skipped\": []\n}");

    // Texts found in English first and name b before a come out in byte order; a repeated key in
    // one language keeps the later text.
    auto read = deserialize_pack(R"({"id":"p","title":"","source":"","version":"","author":"","created":"",
        "items":[],"l10n":{"en":{"b":"B","a":"A"},"de":{"a":"x","a":"y"}}})");
    ASSERT_TRUE(read) << read.error().message();
    // A repeated key among the texts is accepted, here with y replacing x, whereas a repeated
    // member of an item is refused as a duplicate field.
    EXPECT_EQ(read->l10n.at("de").at("a"), "y");
    const std::string written = serialize_pack(*read);
    // The input has en before de and b before a, so this fails if the writer keeps the order of
    // reading.
    EXPECT_NE(written.find("\"l10n\": {\n    \"de\": {\n      \"a\": \"y\"\n    },\n    \"en\": {\n"
                           "      \"a\": \"A\",\n      \"b\": \"B\"\n    }\n  },"),
              std::string::npos)
        << written;
}

// A pack around one item; `item_members` replaces the item's members after "key".
std::string pack_with_item(std::string_view item_members) {
    return std::string(R"({"id":"p","title":"","source":"","version":"","author":"","created":"","l10n":{},
"items":[{"key":"k",)") +
           std::string(item_members) + "}]}";
}

// These 99 characters fill columns 21 to 119, so what a case appends starts at column 120, and
// changing the length shifts the expected columns. "edits" is left out for the cases to supply.
constexpr std::string_view kItemRest =
    R"("kind":"crop","name":"N","title":"","group":"","detail":"","files":[],"bytes":1,"deps":[],"l10n":[])";

// The extra text is pasted in as it stands, so it must bring its own leading comma.
std::string item_with(std::string_view extra) { return pack_with_item(std::string(kItemRest) + std::string(extra)); }
// The edit itself starts at column 130, behind the ten characters that open the array.
std::string item_with_edit(std::string_view edit) { return item_with(R"(,"edits":[)" + std::string(edit) + "]"); }

TEST(PackJson, ReaderRefusals) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The pack object, the items array and the item object already make three levels, so the 126th
    // of these brackets opens level 129. They start at column 136, which puts that bracket at
    // column 261. The brackets are balanced and "x" is an unknown member, so depth alone causes
    // the refusal, and the limit also covers values the reader ignores.
    const std::string nested_too_deep =
        pack_with_item(std::string(kItemRest) + R"(,"edits":[],"x":)" + std::string(130, '[') + std::string(130, ']'));
    // A wrong value is reported at its last character: in the 256 case the number fills columns
    // 200 to 202 and the message names 202. A missing field is reported at the closing brace of
    // its object, as with column 10 of the ten-character first text, and an array of the wrong
    // length at its closing bracket. Column 0 means nothing has been read on that line yet, as for
    // the empty text or right after a raw line feed.
    const Case cases[] = {
        {R"({"id":"p"})", "missing field `title` at line 1 column 10"},
        {pack_with_item(
             R"("kind":"crop","name":"N","title":"","group":"","detail":"","files":[],"deps":[],"edits":[],"l10n":[])"),
         "missing field `bytes` at line 2 column 121"},
        {item_with(R"(,"kind":"crop","edits":[])"), "duplicate field `kind` at line 2 column 126"},
        {item_with(R"(,"edits":[],"foliage":{"layer_name":"a","xml":"b","fruit":true,"state_channels":256})"),
         "invalid value: integer `256`, expected u8 at line 2 column 202"},
        {item_with(R"(,"edits":[],"foliage":{"layer_name":"a","xml":"b","fruit":true,"state_channels":-1})"),
         "invalid value: integer `-1`, expected u8 at line 2 column 201"},
        {item_with(R"(,"edits":[],"foliage":{"layer_name":"a","xml":"b","fruit":true,"state_channels":1.5})"),
         "invalid type: floating point `1.5`, expected u8 at line 2 column 202"},
        {item_with(R"(,"edits":[],"blocked":5)"), "invalid type: integer `5`, expected a string at line 2 column 142"},
        {item_with(R"(,"edits":null)"), "invalid type: null, expected a sequence at line 2 column 132"},
        {item_with_edit(R"({"op":"child","doc":"Fill","parent":[],"xml":"","ids":[]})"),
         "unknown variant `Fill`, expected one of `map`, `fruit`, `fill`, `height`, `bales`, `store`, `missions`, "
         "`desc`, `spray`, `damage`, `trees` at line 2 column 155"},
        {item_with_edit(R"({"op":"Child"})"),
         "unknown variant `Child`, expected one of `child`, `list`, `sound`, `height`, `mission`, `effect`, "
         "`effectlist`, `feed` at line 2 column 142"},
        {item_with_edit(R"({"op":" child"})"),
         "unknown variant ` child`, expected one of `child`, `list`, `sound`, `height`, `mission`, `effect`, "
         "`effectlist`, `feed` at line 2 column 143"},
        {item_with_edit(R"({"template":"T"})"), "missing field `op` at line 2 column 145"},
        {item_with_edit(R"({"op":"sound","template":"T","op":"sound"})"), "duplicate field `op` at line 2 column 162"},
        {item_with_edit(R"({"op":"mission","mission":"m","variant":"v","xml":""})"),
         "missing field `needs` at line 2 column 182"},
        {item_with_edit(R"({"op":"feed","tag":"t","parent_tag":"p","co":[],"parent_key":["a"]})"),
         "invalid length 1, expected a pair of strings at line 2 column 195"},
        {item_with_edit(R"({"op":"list","doc":"map","path":[{"tag":"t","attr":["a","b","c"]}]})"),
         "invalid length 3, expected a pair of strings at line 2 column 193"},
        {item_with_edit(R"("child")"),
         "invalid type: string \"child\", expected internally tagged enum Edit at line 2 column 136"},
        {item_with(R"(,"edits":[]} {"key":"b")"),
         "syntax error while parsing array - unexpected '{'; expected ']' at line 2 column 133"},
        {pack_with_item(std::string(kItemRest) + R"(,"edits":[]}]} x)"), "trailing characters at line 2 column 135"},
        {"\xEF\xBB\xBF{}", "a byte-order mark before the JSON value at line 1 column 1"},
        {"{\"id\":\"p\",}",
         "syntax error while parsing object key - unexpected '}'; expected string literal at line 1 column 11"},
        {"{\"id\" \"p\"}",
         "syntax error while parsing object separator - unexpected string literal; expected ':' at line 1 column 9"},
        {"{\"id\":\"p\n",
         "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to "
         "\\u000A or \\n at line 2 column 0"},
        {"{\"id\":\"\\x\"}",
         "syntax error while parsing value - invalid string: forbidden character after backslash at line 1 column 9"},
        {"{\"id\":\"\\ud800\"}",
         "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
         "U+DC00..U+DFFF at line 1 column 14"},
        {"{\"id\":\"\xFF\"}",
         "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 8"},
        {"{\"id\":\"p", "syntax error while parsing value - invalid string: missing closing quote at line 1 column 8"},
        {"",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
        {"[]", "invalid type: sequence, expected struct Pack at line 1 column 1"},
        // The whole text is read before its records: a broken text is named before a wrong member.
        {"{\"id\":5,\"title\":",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
         "literal at line 1 column 16"},
        {nested_too_deep, "nesting deeper than 128 levels at line 2 column 261"},
    };
    for (const Case& c : cases) {
        auto pack = deserialize_pack(c.text);
        // An accepted text ends the test here, since there would be no error to read; a wrong
        // message is only recorded and the loop goes on.
        ASSERT_FALSE(pack) << c.text;
        EXPECT_EQ(pack.error().message(), c.message) << c.text;
    }
}

TEST(PackJson, WhitespaceAroundThePackIsAllowed) {
    Pack pack;
    pack.id = "p";
    // Whitespace may follow the value, while the x in the refusal table counts as trailing
    // characters.
    EXPECT_TRUE(deserialize_pack(" \t\r\n" + serialize_pack(pack) + "\n  "));
}

}  // namespace
}  // namespace vrn
