/*
 * Tests the check of a mod's XML files against the schemas in the game's folder, from the index of
 * schema files to the findings and notes a user sees. SchemaGame sets up a small game and map
 * folder for each test. load_schema keeps parsed models between calls and goes by a file's
 * modification time, so the cache tests set that time themselves. check_map_schemas walks the
 * whole mod and sorts and limits what it reports, while validate_xml_text judges one text in
 * memory. Both must give the same results when they run side by side.
 */
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/checks/schema/check.hpp"
#include "support/formats/schema_folders.hpp"

namespace vrn {
namespace {

namespace fs = std::filesystem;
using test::sample_map_schema;
using test::SchemaGame;
using test::xsd_text;

// ---- The schema folder and its cache ----

TEST(XsdCheckCache, TheIndexKeepsSchemaFilesByLowerCaseName) {
    EXPECT_EQ(schema_folder("C:/Game"), fs::path("C:/Game") / "shared" / "xml" / "schema");
    SchemaGame game;
    game.schema("Vehicle.XSD", xsd_text("<xs:element name=\"vehicle\"/>"));
    // This is not well-formed XML, yet the index lists it. Only loading it as a schema fails,
    // further down.
    game.schema("b.xsd", "<not xml");
    game.schema("c.xsd.bak", xsd_text("<xs:element name=\"c\"/>"));
    // Nothing stands before the extension here, so this file is left out of the index, as is the
    // one ending in .bak.
    game.schema(".xsd", xsd_text("<xs:element name=\"dot\"/>"));
    // The lone \xE9 byte is not valid UTF-8. The file is listed all the same, but without top
    // elements, and it cannot be loaded.
    game.schema("latin1.xsd",
                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"caf\xE9\"/></xs:schema>");
    const auto index = index_schema_folder(schema_folder(game.game_dir));
    std::vector<std::string> keys;
    for (const auto& [key, entry] : index.files) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"b.xsd", "latin1.xsd", "vehicle.xsd"}));
    EXPECT_EQ(index.files.at("vehicle.xsd").top_elements, std::vector<std::string>{"vehicle"});
    EXPECT_TRUE(index.files.at("latin1.xsd").top_elements.empty());
    // Building the index parses no schema into a model.
    EXPECT_TRUE(index.parsed.empty());
    EXPECT_TRUE(index_schema_folder(game.dir / "nowhere").files.empty());

    // The lookup ignores letter case, but the model keeps the name as the file has it on disk.
    const auto model = load_schema(game.game_dir, "VEHICLE.xsd");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->name, "Vehicle.XSD");
    EXPECT_FALSE(load_schema(game.game_dir, "b.xsd"));
    EXPECT_FALSE(load_schema(game.game_dir, "latin1.xsd"));
    EXPECT_FALSE(load_schema(game.game_dir, "c.xsd.bak"));
}

TEST(XsdCheckCache, ASchemaIsParsedAgainOnlyWhenItsFileChanges) {
    SchemaGame game;
    const fs::path path = game.schema("map.xsd", sample_map_schema());
    const fs::path broken = game.schema("broken.xsd", "<xs:schema");  // indexed with the folder
    const auto first = load_schema(game.game_dir, "map.xsd");
    ASSERT_TRUE(first);
    EXPECT_EQ(load_schema(game.game_dir, "MAP.XSD"), first);  // the same shared model

    const auto old_time = fs::last_write_time(path);
    test::write_bytes(path, xsd_text("<xs:element name=\"other\"/>"));
    // The time is moved on by hand, because two writes in quick succession can leave the same time
    // on a file system with coarse time stamps, and the change would then go unseen.
    fs::last_write_time(path, old_time + std::chrono::seconds(3));
    const auto second = load_schema(game.game_dir, "map.xsd");
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->elements.contains("other"));
    EXPECT_TRUE(first->elements.contains("map"));  // a model held stays whole

    // A broken file is not read again while its time stays the same.
    EXPECT_FALSE(load_schema(game.game_dir, "broken.xsd"));
    const auto broken_time = fs::last_write_time(broken);
    test::write_bytes(broken, sample_map_schema());
    // The content is now a valid schema, but its old time is put back. Loading must still fail,
    // which shows that the failure is remembered and that the time decides, not the content. Three
    // seconds later the same bytes load.
    fs::last_write_time(broken, broken_time);
    EXPECT_FALSE(load_schema(game.game_dir, "broken.xsd"));
    fs::last_write_time(broken, broken_time + std::chrono::seconds(3));
    EXPECT_TRUE(load_schema(game.game_dir, "broken.xsd"));
}

// ---- A map ----

std::string fruit_types_with(std::size_t faulty_entries) {
    std::string text = "<map>\n<fruitTypes>\n";
    for (std::size_t i = 0; i < faulty_entries; ++i)
        text += "<fruitType name=\"F\" count=\"x" + std::to_string(i) + "\"/>\n";
    return text + "</fruitTypes>\n</map>\n";
}

// Used as the message of failed comparisons, so that a wrong count shows the findings behind it.
std::vector<std::string> spaced_lines(const std::vector<MapCheckFinding>& findings) {
    std::vector<std::string> texts;
    for (const auto& f : findings) texts.push_back(f.severity + " " + f.file + " " + f.text);
    return texts;
}

TEST(XsdCheckMap, EachFileGivesAtMost25FindingsAndASummary) {
    SchemaGame game;
    game.schema("map.xsd", sample_map_schema());
    game.map_file("maps/thirty.xml", fruit_types_with(30));
    game.map_file("maps/twentyfive.xml", fruit_types_with(25));
    const auto findings = check_map_schemas(game.files, game.env);
    // Thirty faults give 25 findings and a summary of the other 5. Exactly 25 faults fit the limit
    // and get no summary, so thirty.xml has 26 findings and twentyfive.xml has 25.
    ASSERT_EQ(findings.size(), 25u + 25u + 1u);
    std::size_t in_thirty = 0;
    for (const auto& f : findings) {
        EXPECT_EQ(f.area, "XML");
        EXPECT_FALSE(f.fix);
        if (f.file == "maps/thirty.xml") ++in_thirty;
        if (f.severity == "error") {
            EXPECT_TRUE(f.text.starts_with("Line ")) << f.text;
        }
    }
    EXPECT_EQ(in_thirty, 26u);
    // Both files begin with the same faulty entry, so this text holds whichever of them comes
    // first.
    EXPECT_EQ(findings[0].text,
              "Line 3: map.fruitTypes.fruitType#count=\"x0\": the game expects a whole number (decimals "
              "with a point, not a comma) (map.xsd).");
    // The summary is an info, so it sorts behind the errors of both files and not directly behind
    // those of its own.
    EXPECT_EQ(findings.back(), (MapCheckFinding{"info", "XML",
                                                "5 more things in this file do not match the game's schema. Open it in "
                                                "the XML editor to see them all.",
                                                "maps/thirty.xml", std::nullopt}));
}

TEST(XsdCheckMap, TheSummaryCountsWhatIsLeftInTheFormTheCountTakes) {
    // With a limit of 25, 26 entries leave one over and 27 leave two, the two sides of the change
    // from singular to plural.
    const struct {
        std::size_t entries;
        const char* summary;
    } cases[] = {
        {26, "1 more thing in this file does not match the game's schema. Open it in the XML editor to see them all."},
        {27, "2 more things in this file do not match the game's schema. Open it in the XML editor to see them all."},
    };
    for (const auto& c : cases) {
        SchemaGame game;
        game.schema("map.xsd", sample_map_schema());
        game.map_file("maps/fruits.xml", fruit_types_with(c.entries));
        const auto findings = check_map_schemas(game.files, game.env);
        ASSERT_EQ(findings.size(), 26u) << c.entries;
        EXPECT_EQ(findings.back().text, c.summary);
    }
}

TEST(XsdCheckMap, FindingsAreSortedBySeverityAcrossFiles) {
    SchemaGame game;
    game.schema("map.xsd", sample_map_schema());
    game.map_file(
        "a.xml",
        "<map><fruitTypes><fruitType name=\"A\" fliename=\"x\" speedLimit=\"1,5\"/></fruitTypes><weather/></map>");
    // An extension in capitals is still checked, while the .bak file is not. The result is ordered
    // by severity before file: the error of b.XML comes ahead of the warnings of a.xml, and only
    // among equals does a.xml come first.
    game.map_file("b.XML", "<map><fruitTypes><fruitType colour=\"red\"/></fruitTypes></map>");
    game.map_file("c.xml.bak", "<map><fruitTypes><fruitType/></fruitTypes></map>");
    const auto findings = check_map_schemas(game.files, game.env);
    std::vector<std::string> order;
    for (const auto& f : findings) order.push_back(f.severity + " " + f.file);
    EXPECT_EQ(order,
              (std::vector<std::string>{"error b.XML", "warning a.xml", "warning a.xml", "info a.xml", "info b.XML"}))
        << ::testing::PrintToString(spaced_lines(findings));
}

TEST(XsdCheckMap, ScriptWordsBigFilesAndAMissingGameFolder) {
    SchemaGame game;
    game.schema("map.xsd", sample_map_schema());
    // Names that occur in the mod's scripts are accepted as attributes the schema does not know.
    // "map.myMod#myAttr" falls apart into map, myMod and myAttr, so myAttr passes. Letter case
    // counts, so myattr is still reported.
    game.map_file("scripts/Main.LUA", "local x = map.myMod#myAttr -- 9lives");
    game.map_file("maps/map.xml",
                  "<map><fruitTypes><fruitType name=\"A\" myAttr=\"1\" myattr=\"2\"/></fruitTypes></map>");
    std::string big = "<map><weather/></map>";
    // Blanks after the root are legal XML, so the text grows to 40 MiB without becoming malformed.
    // No finding may come from it.
    big.resize((std::size_t{40} << 20), ' ');
    game.map_file("maps/big.xml", big);
    const auto findings = check_map_schemas(game.files, game.env);
    ASSERT_EQ(findings.size(), 1u) << ::testing::PrintToString(spaced_lines(findings));
    EXPECT_NE(findings[0].text.find("#myattr:"), std::string::npos);
    const auto words = collect_script_words(game.map_dir);
    EXPECT_TRUE(words.contains("myMod") && words.contains("map") && words.contains("x"));
    // A word cannot begin with a digit, and the rest of such a piece is not taken as a word of its
    // own.
    EXPECT_FALSE(words.contains("9lives") || words.contains("lives"));

    GameEnv no_game = game.env;
    no_game.game_dir.reset();
    // Without a game folder, or with one that holds no schemas, there is nothing to compare with,
    // and the result is empty instead of an error.
    EXPECT_TRUE(check_map_schemas(game.files, no_game).empty());
    GameEnv no_schemas = game.env;
    no_schemas.game_dir = game.dir / "elsewhere";
    EXPECT_TRUE(check_map_schemas(game.files, no_schemas).empty());
}

TEST(XsdCheckMap, EntitiesFromOutsideAreNeverLoadedNorExpandedWithoutBound) {
    SchemaGame game;
    game.schema("map.xsd", sample_map_schema());
    const fs::path secret = game.dir.write("secret.txt", "SECRET");
    // The entity points to a real file, so its content would turn up in the parsed text if the
    // reader followed the reference.
    game.map_file("external.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY ext SYSTEM \"file://" +
                                      secret.generic_string() +
                                      "\">]>\n<map><filename>&ext;</filename><weather/></map>");
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE map [\n<!ENTITY l0 \"ha\">\n";
    // Each entity repeats the one before it ten times, so l10 stands for 10^10 copies of "ha",
    // about 20 GB of text out of a very short file.
    for (int i = 1; i <= 10; ++i)
        laughs += "<!ENTITY l" + std::to_string(i) + " \"" + [&] {
            std::string ten;
            for (int k = 0; k < 10; ++k) ten += "&l" + std::to_string(i - 1) + ";";
            return ten;
        }() + "\">\n";
    laughs += "]>\n<map><filename>&l10;</filename></map>";
    game.map_file("laughs.xml", laughs);

    const auto external = parse_xml(game.dir.read("MyMap/external.xml"), "external.xml");
    // An entity that is not loaded does not make the document fail: it still parses, just without
    // that content.
    ASSERT_TRUE(external);
    for (const XmlNode node : external->root().descendants())
        if (node.is_text()) {
            EXPECT_EQ(node.value().find("SECRET"), std::string_view::npos);
        }
    EXPECT_FALSE(parse_xml(laughs, "laughs.xml"));

    const auto findings = check_map_schemas(game.files, game.env);
    // The file that would grow is named with a warning of its own, unlike a file with broken
    // syntax, which gives an error. That is why laughs.xml comes before the info about
    // external.xml.
    ASSERT_EQ(findings.size(), 2u) << ::testing::PrintToString(spaced_lines(findings));
    EXPECT_EQ(findings[0].file, "laughs.xml");
    EXPECT_EQ(findings[0].severity, "warning");
    EXPECT_NE(findings[0].text.find("entities that would grow it far beyond its own size"), std::string::npos);
    EXPECT_EQ(findings[1].file, "external.xml");
    EXPECT_EQ(findings[1].severity, "info");
}

// A file the schema check is to check that does not parse is named with the reader's message,
// never passed in silence.
TEST(XsdCheckMap, AFileThatDoesNotParseIsNamedWithTheReadersMessage) {
    SchemaGame game;
    game.schema("map.xsd", sample_map_schema());
    game.map_file("maps/xml/items.xml", "<items>\n<item filename=\"a.xml\">\n</items>\n");
    game.map_file("maps/map.xml", "<map><weather/></map>");
    const auto findings = check_map_schemas(game.files, game.env);
    ASSERT_EQ(findings.size(), 1u) << ::testing::PrintToString(spaced_lines(findings));
    EXPECT_EQ(findings[0].severity, "error");
    EXPECT_EQ(findings[0].area, "XML");
    EXPECT_EQ(findings[0].file, "maps/xml/items.xml");
    EXPECT_TRUE(findings[0].text.starts_with("maps/xml/items.xml cannot be read, so nothing in it was checked"))
        << findings[0].text;
    EXPECT_NE(findings[0].text.find("at line 3"), std::string::npos) << findings[0].text;
}

// ---- One text ----

TEST(XsdCheckText, NotesCarryThePathAndTheModsScriptsCount) {
    SchemaGame game;
    game.schema("map.xsd", sample_map_schema());
    game.map_file("scripts/a.lua", "myAttr");
    // The folders deep/er are not created here, and the text is handed over directly. The scripts
    // of the mod still count, so they must be found from a folder further up the path.
    const fs::path file = game.map_dir / "deep" / "er" / "map.xml";
    const std::string text =
        "<map>\n  <fruitTypes><fruitType name=\"A\" myAttr=\"1\" colour=\"x\"/></fruitTypes></map>";
    const auto notes = validate_xml_text(game.game_dir, file, text);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].file, file.string());
    EXPECT_EQ(notes[0].line, 2u);
    // The line break before the second line is the zero point, so the character right after it has
    // column 1.
    EXPECT_EQ(notes[0].column, text.find("colour") - text.find('\n'));
    // ordered_json keeps the order of its keys, so comparing the dumps pins down the order of the
    // fields as well as their names and values.
    EXPECT_EQ(nlohmann::ordered_json(notes[0]).dump(),
              nlohmann::ordered_json(
                  {{"file", file.string()}, {"line", 2}, {"column", notes[0].column}, {"message", notes[0].message}})
                  .dump());
    // The same text under a path outside the mod gives two notes, because no script there vouches
    // for myAttr and it is reported beside colour.
    EXPECT_EQ(validate_xml_text(game.game_dir, game.dir / "outside.xml", text).size(), 2u);
    // A text that does not parse gives no notes at all here, unlike the map check, which reports
    // such a file as an error.
    EXPECT_TRUE(validate_xml_text(game.game_dir, file, "<map><fruitTypes>").empty());
}

TEST(XsdCheckText, ATextIsValidatedBesideAMapCheck) {
    SchemaGame game;
    game.schema("map.xsd", sample_map_schema());
    test::write_schema_scale_map(game.map_dir, 8, 200000);
    const std::string text = fruit_types_with(3);
    // Both results are taken one after the other first. They are the measure for the runs side by
    // side, which must give equal findings and notes.
    const auto map_alone = check_map_schemas(game.files, game.env);
    const auto text_alone = validate_xml_text(game.game_dir, game.map_dir / "t.xml", text);
    ASSERT_FALSE(map_alone.empty());
    ASSERT_EQ(text_alone.size(), 3u);
    // The task refers to `game` by reference, so it has to be finished before `game` goes away.
    // The get() below waits for it.
    auto map_run = std::async(std::launch::async, [&] { return check_map_schemas(game.files, game.env); });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(validate_xml_text(game.game_dir, game.map_dir / "t.xml", text), text_alone);
    EXPECT_EQ(map_run.get(), map_alone);
}

}  // namespace
}  // namespace vrn
