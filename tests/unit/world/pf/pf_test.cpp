// The precision-farming configuration: reading it by the value rules of the map XML and the mod's
// file, and saving it back by text edits that keep every byte outside the entries that change.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/jsonread.hpp"
#include "core/world/pf/config.hpp"
#include "core/world/pf/edit.hpp"
#include "support/world/pf_maps.hpp"

using namespace vrn;
namespace fs = std::filesystem;

namespace {

// On a failed read the test is marked as failed and goes on with an empty Config, so callers index
// with at() or check the size first.
Config read_config(std::string_view xml) {
    auto config = read_pf_config(xml);
    EXPECT_TRUE(config) << config.error().message();
    return config.value_or(Config{});
}

// One soil line per case shows what happens to text that is not a clean number. Bad input does not
// fail the read: a value falls back to its default or is left empty.
TEST(PfConfigRead, ValueRulesOfIndexesFlagsNumbersAndLists) {
    struct Case {
        std::string_view attrs;  // of one soil line
        std::uint32_t index;
        double target;
        // Optional, because "not given" and "given as 0" are different: "x" leaves it empty while
        // "0" gives 0.0.
        std::optional<double> forage;
        // Falls back to 1 and not to 0 when it is missing or unreadable, as with "oops".
        double yield;
    };
    const Case cases[] = {
        {R"(soilTypeIndex="+2" targetLevel=" 1e2 " reductionForage="x" yieldPotential="oops")", 2, 100, std::nullopt,
         1},
        {R"(soilTypeIndex=" 3 " targetLevel="-1.5" reductionForage="0")", 3, -1.5, 0.0, 1},
        {R"(soilTypeIndex="2.0" targetLevel="abc" yieldPotential="1.25")", 0, 0, std::nullopt, 1.25},
        {R"(soilTypeIndex="4294967296" targetLevel="INF")", 0, INFINITY, std::nullopt, 1},
        {R"(soilTypeIndex="4294967295")", 4294967295u, 0, std::nullopt, 1},
        {R"(soilTypeIndex="-1" targetLevel="+.5")", 0, 0.5, std::nullopt, 1},
    };
    // Indexes must be whole numbers that fit 32 bits: "+2" and " 3 " are taken, while "2.0", "-1"
    // and 4294967296, one above the largest value, become 0. Other numbers may have a sign, an
    // exponent, a bare leading point or be INF.
    for (const Case& c : cases) {
        const std::string xml =
            "<map><precisionFarming><fruitRequirements><fruitRequirement fruitTypeName=\" X \">"
            "<soil " +
            std::string(c.attrs) +
            "/></fruitRequirement></fruitRequirements>"
            "</precisionFarming></map>";
        const Config config = read_config(xml);
        ASSERT_EQ(config.fruit_requirements.size(), 1u) << c.attrs;
        const SoilNeed& soil = config.fruit_requirements[0].soils.at(0);
        // Names lose the blanks around them, here from " X ".
        EXPECT_EQ(config.fruit_requirements[0].name, "X");
        EXPECT_EQ(soil.index, c.index) << c.attrs;
        EXPECT_EQ(soil.target_level, c.target) << c.attrs;
        EXPECT_EQ(soil.reduction_forage, c.forage) << c.attrs;
        EXPECT_EQ(soil.yield_potential, c.yield) << c.attrs;
    }
    // A flag has three states: true and 1 or false and 0 in any case of letters, and empty for
    // other text. An empty result lets the writer leave the attribute out later.
    const struct {
        std::string_view value;
        std::optional<bool> flag;
    } flags[] = {{"TRUE", true},   {" 1 ", true},         {"0", false},
                 {"False", false}, {"yes", std::nullopt}, {"", std::nullopt}};
    for (const auto& f : flags) {
        const Config config = read_config(
            "<map><precisionFarming><applicationRates><applicationRate fillType=\"A\" "
            "autoAdjustToFruit=\"" +
            std::string(f.value) +
            "\"/></applicationRates>"
            "</precisionFarming></map>");
        EXPECT_EQ(config.application_rates.at(0).auto_adjust_to_fruit, f.flag) << f.value;
    }
}

// Checks which elements are looked at and how lists are split. The document holds some entries in
// places where they must not count.
TEST(PfConfigRead, ListsContainersAndTheAddOnBlock) {
    const Config config = read_config(R"(<map>
  <precisionFarming>
    <fruitRequirement fruitTypeName="STRAY"/>
    <fruitRequirements><fruitRequirement fruitTypeName="A"/><fruitRequirement fruitTypeName="A"/></fruitRequirements>
    <fruitRequirements><fruitRequirement fruitTypeName="SECOND"/></fruitRequirements>
    <cropSensor/>
    <npcTramlines fruitTypes="  WHEAT   barley "/>
    <seedRateMap><fruitTypes>
      <fruitType name="W"><seedRates rates="180 word 300 420" usages="0.03"/></fruitType>
      <fruitType name="NOSEED"><soilTypes><soilType index="1" yields="1 1.0 1"/></soilTypes></fruitType>
    </fruitTypes></seedRateMap>
    <subsidies><coverCropBonus><fruitType name="OAT" bonusPerHa="200 150"/></coverCropBonus></subsidies>
  </precisionFarming>
  <thPFConfig disableTramlines="1"><soilMap id=" mapUS " size="+2048"/>
    <sprayTypeMapping><sprayType name="X" isLiquid="false" parent=" "/></sprayTypeMapping></thPFConfig>
</map>)");
    ASSERT_EQ(config.fruit_requirements.size(), 2u);  // the first container only, repeats kept
    // An element without its attribute is an empty list, which says "no crops". That is not the
    // same as no element at all, which leaves the field unset.
    EXPECT_EQ(config.crop_sensor, std::vector<std::string>{});
    // Runs of blanks separate the names, and the case of the letters is kept as written.
    EXPECT_EQ(config.npc_tramlines, (std::vector<std::string>{"WHEAT", "barley"}));
    ASSERT_EQ(config.seed_rates.size(), 2u);
    // The entry "word" is left out and the numbers after it move up, so a list with a bad entry
    // ends up shorter and not padded with a zero.
    EXPECT_EQ(config.seed_rates[0].rates, (std::vector<double>{180, 300, 420}));
    EXPECT_TRUE(config.seed_rates[0].soils.empty());
    // An entry without seedRates is kept with empty lists, so its soil yields are not lost.
    EXPECT_TRUE(config.seed_rates[1].rates.empty());
    EXPECT_EQ(config.seed_rates[1].soils.at(0).yields, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(config.cover_crops.at(0).bonus_per_ha, (std::vector<double>{200, 150}));
    // The add-on block stands beside precisionFarming and not in it, and the last document below
    // shows that it is read even when precisionFarming is absent.
    ASSERT_TRUE(config.th);
    EXPECT_EQ(config.th->disable_tramlines, true);
    EXPECT_EQ(config.th->soil_map_id, "mapUS");
    EXPECT_EQ(config.th->soil_map_size, 2048u);
    // A blank parent counts as not given, so it reads the same as the attributes that are missing.
    EXPECT_EQ(config.th->spray_types,
              (std::vector<ThSpray>{{"X", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt}}));

    const Config none = read_config("<map><thPFConfig><soilMap size=\"2048px\"/></thPFConfig></map>");
    EXPECT_FALSE(none.crop_sensor);
    ASSERT_TRUE(none.th);
    // "2048px" is not a number, and an optional size becomes empty where a plain index would
    // become 0.
    EXPECT_FALSE(none.th->soil_map_size);
}

// The mod's own file keeps the same settings under other parents, such as npcFields in tramlineMap
// and the nitrogen amounts and crop sensor in nitrogenMap. The result is the same Config type that
// the map gives.
TEST(PfConfigRead, ModDefaultsComeFromTheirOwnPlaces) {
    auto config = read_pf_defaults(R"(<pf>
  <tramlineMap><npcFields fruitTypes="WHEAT"/></tramlineMap>
  <seedRateMap><fruitTypes><fruitType name="W"/></fruitTypes></seedRateMap>
  <nitrogenMap><fertilizerUsage><nAmount fillType="LIQUIDFERTILIZER" amount="0.3"/></fertilizerUsage>
    <cropSensor fruitTypes="MAIZE"/></nitrogenMap>
</pf>)");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->npc_tramlines, std::vector<std::string>{"WHEAT"});
    EXPECT_EQ(config->crop_sensor, std::vector<std::string>{"MAIZE"});
    EXPECT_EQ(config->seed_rates.size(), 1u);
    EXPECT_EQ(config->n_amounts.at(0).amount, 0.3);
    // rfind with position 0 gives 0 when the text begins with the prefix. The rest of the message
    // comes from the XML parser and is left open here.
    EXPECT_EQ(read_pf_defaults("<pf").error().message().rfind("XML: PrecisionFarming.xml: ", 0), 0u);
}

TEST(PfConfigWrite, NumbersAndEntryTexts) {
    const std::pair<double, std::string_view> numbers[] = {
        {180, "180"}, {0.05, "0.05"}, {1.125, "1.125"}, {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"},
        {-0.0, "-0"}, {0.1, "0.1"},   {NAN, "NaN"},     {-INFINITY, "-inf"}};
    // Numbers are written as short as possible and without an exponent, so 1e-7 becomes 0.0000001
    // and 1e21 is written out in full. Minus zero keeps its sign.
    for (const auto& [value, text] : numbers) EXPECT_EQ(number_text(value), text);
    // In attribute text the ampersand and the double quote are escaped; the apostrophe may stay,
    // because the values stand in double quotes. The text has plain newlines and starts at column
    // zero: the indent and line endings of the map are added when it is saved.
    EXPECT_EQ(application_rate_text({"LIQUID&\"'", true, 120, {{1, 60}, {2, 80.5}}}),
              "<applicationRate fillType=\"LIQUID&amp;&quot;'\" autoAdjustToFruit=\"true\" regularRate=\"120\">\n"
              "    <soil soilTypeIndex=\"1\" rate=\"60\"/>\n"
              "    <soil soilTypeIndex=\"2\" rate=\"80.5\"/>\n"
              "</applicationRate>");
    // Fields that are empty are left out, while a false flag and a reductionForage of 0 are
    // written because they were given.
    EXPECT_EQ(
        fruit_requirement_text({"W", std::nullopt, false, std::nullopt, {{1, 140, 0, 0.0, 0.8}}}),
        "<fruitRequirement fruitTypeName=\"W\" ignoreOverfertilization=\"false\">\n"
        "    <soil soilTypeIndex=\"1\" targetLevel=\"140\" reduction=\"0\" reductionForage=\"0\" yieldPotential=\"0.8\"/>\n"
        "</fruitRequirement>");
    // Empty lists still produce their attribute and the soilTypes element, so the form of the
    // entry stays the same.
    EXPECT_EQ(
        seed_rate_text({"W", {}, {0.03}, {}}),
        "<fruitType name=\"W\">\n    <seedRates rates=\"\" usages=\"0.03\"/>\n    <soilTypes>\n    </soilTypes>\n</fruitType>");
}

// Reading fills in what is missing and skips keys it does not know, like "x" here. Writing gives
// the full set of keys in a fixed order, with null for what is empty.
TEST(PfConfigJson, ReadsLenientlyAndWritesEveryKey) {
    using Json = nlohmann::ordered_json;
    auto empty = decode_json_as<Config>(Json::object());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->crop_sensor);
    EXPECT_FALSE(empty->th);
    auto read = decode_json_as<Config>(Json::parse(
        R"({"fruit_requirements":[{"name":"W","soils":[{"index":1,"target_level":120,"reduction":1.5,"yield_potential":1,"x":1}]}],
            "crop_sensor":[],"th":{}})"));
    ASSERT_TRUE(read) << read.error().message();
    // An empty list in the JSON must not turn into an unset field, since the two mean different
    // things when the map is saved.
    EXPECT_EQ(read->crop_sensor, std::vector<std::string>{});
    // An empty object is enough to make the add-on block present, with none of its settings given.
    ASSERT_TRUE(read->th);
    const Json back = *read;
    // Fields that hold a double are written with a decimal point, so 120 comes back as 120.0,
    // while index stays a whole number.
    EXPECT_EQ(
        back.dump(),
        R"({"fruit_requirements":[{"name":"W","always_allow_fertilization":null,"ignore_overfertilization":null,)"
        R"("available_as_default_rate":null,"soils":[{"index":1,"target_level":120.0,"reduction":1.5,)"
        R"("reduction_forage":null,"yield_potential":1.0}]}],"application_rates":[],"n_amounts":[],"seed_rates":[],)"
        R"("cover_crops":[],"crop_sensor":[],"npc_tramlines":null,"th":{"disable_tramlines":null,"soil_map_id":null,)"
        R"("soil_map_size":null,"spray_types":[]}})");
    // Leniency ends at a missing name and at a wrong type: the text "1" is not turned into a
    // number, and 1.0 is not accepted as an index.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"fruit_requirements":[{"soils":[]}]})", "missing field `name`"},
        {R"({"n_amounts":[{"fill_type":"A","amount":"1"}]})", "expected f64"},
        {R"({"fruit_requirements":[{"name":"W","soils":[{"index":1.0,"target_level":1,"reduction":1,"yield_potential":1}]}]})",
         "u32"},
    };
    for (const auto& [json, reason] : refused) {
        auto bad = decode_json_as<Config>(Json::parse(json));
        ASSERT_FALSE(bad) << json;
        // The reason is searched for within the message, so the wording around it may change.
        EXPECT_NE(bad.error().message().find(reason), std::string::npos) << bad.error().message();
    }
}

// Every record of the configuration, each key given: what is read is written back unchanged.
TEST(PfConfigJson, AFullConfigReadsAndWritesBackByteForByte) {
    using Json = nlohmann::ordered_json;
    // The text is written the way dump() prints it, with keys in output order and doubles with a
    // decimal point, because the comparison is on characters. This is also why the ordered JSON
    // type is used: the default one would sort the keys.
    const std::string stored =
        R"({"fruit_requirements":[{"name":"WHEAT","always_allow_fertilization":true,"ignore_overfertilization":false,)"
        R"("available_as_default_rate":true,"soils":[{"index":2,"target_level":120.5,"reduction":1.5,)"
        R"("reduction_forage":0.25,"yield_potential":1.0}]}],)"
        R"("application_rates":[{"fill_type":"LIME","auto_adjust_to_fruit":true,"regular_rate":2.5,)"
        R"("soils":[{"index":1,"rate":0.5}]}],)"
        R"("n_amounts":[{"fill_type":"MANURE","amount":3.0}],)"
        R"("seed_rates":[{"name":"BARLEY","rates":[180.0,300.0],"usages":[0.03,0.05],)"
        R"("soils":[{"index":3,"yields":[1.0,0.9]}]}],)"
        R"("cover_crops":[{"name":"OILSEEDRADISH","bonus_per_ha":[10.0,20.0]}],)"
        R"("crop_sensor":["WHEAT","BARLEY"],"npc_tramlines":["CANOLA"],)"
        R"("th":{"disable_tramlines":false,"soil_map_id":"soil","soil_map_size":2048,)"
        R"("spray_types":[{"name":"HERBICIDE","parent":"SPRAY","group":"G","sub_type":"S","is_liquid":true,)"
        R"("alias_names":"HERB"},{"name":"BARE","parent":null,"group":null,"sub_type":null,"is_liquid":null,)"
        R"("alias_names":null}]}})";
    auto read = decode_json_as<Config>(Json::parse(stored));
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(Json(*read).dump(), stored);

    // A number that is not finite has no JSON form: it is written as null.
    Config odd;
    odd.n_amounts.push_back({"A", std::nan("")});
    // Json() is null, so the amount is already null in the tree and not just in dumped text, where
    // a NaN would print as null anyway.
    EXPECT_EQ(Json(odd).at("n_amounts").at(0).at("amount"), Json());
}

// ---- saving ----

constexpr std::string_view kMapXml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<map width=\"4096\">\r\n"
    "\t<!-- the author's own comment -->\r\n"
    "\t<precisionFarming>\r\n"
    "\t\t<soilMap filename=\"maps/data/infoLayer_soilMap.grle\"/>\r\n"
    "\t\t<seedRateMap>\r\n"
    "\t\t\t<fruitTypes>\r\n"
    "\t\t\t\t<!-- keep me -->\r\n"
    "\t\t\t\t<fruitType name=\"WHEAT\"   extra=\"kept\">\r\n"
    "\t\t\t\t\t<seedRates rates=\"180 300 420\" usages=\"0.03 0.05 0.07\"/>\r\n"
    "\t\t\t\t\t<soilTypes><soilType index=\"1\" yields=\"1.0 1.00 1\"/></soilTypes>\r\n"
    "\t\t\t\t</fruitType>\r\n"
    "\t\t\t\t<fruitType name=\"BARLEY\">\r\n"
    "\t\t\t\t\t<seedRates rates=\"1 2 3\" usages=\"1 2 3\"/>\r\n"
    "\t\t\t\t</fruitType>\r\n"
    "\t\t\t</fruitTypes>\r\n"
    "\t\t</seedRateMap>\r\n"
    "\t\t<cropSensor fruitTypes=\"WHEAT  BARLEY wheat\"/>\r\n"
    "\t</precisionFarming>\r\n"
    "</map>\r\n";

// Returns an empty edit after a failure, so the comparisons that follow fail instead of ending the
// run.
PfConfigEdit apply_config(std::string_view xml, const Config& config) {
    auto edit = apply_pf_config(xml, config);
    EXPECT_TRUE(edit) << edit.error().message();
    return edit.value_or(PfConfigEdit{});
}

// The sample has carriage returns, tabs, an unknown attribute, yields written as "1.0 1.00 1" and
// a crop list with a double blank and a repeat. It stays as it is because entries are compared by
// value: writing them anew would tidy all of that away.
TEST(PfSave, TheConfigAsReadChangesNoByte) {
    const PfConfigEdit same = apply_config(kMapXml, read_config(kMapXml));
    EXPECT_EQ(same.text, kMapXml);
    EXPECT_TRUE(same.done.empty());
}

// Shows the smallest unit that is rewritten: one whole entry. The WHEAT entry before it keeps its
// extra attribute, its spacing and the comment above it.
TEST(PfSave, OneChangedSeedRateIsTheOnlyTextThatChanges) {
    Config config = read_config(kMapXml);
    config.seed_rates[1].rates = {10, 20, 30};
    // Names are matched without regard to case, so this is the same entry with a new spelling: the
    // report says "changed" and not "removed" and "added".
    config.seed_rates[1].name = "barley";
    const PfConfigEdit edit = apply_config(kMapXml, config);
    const std::string old_entry =
        "<fruitType name=\"BARLEY\">\r\n"
        "\t\t\t\t\t<seedRates rates=\"1 2 3\" usages=\"1 2 3\"/>\r\n"
        "\t\t\t\t</fruitType>";
    // The new entry takes the four tabs and the line endings of the old place, and within it the
    // fixed four blanks of the entry text follow. Its empty soilTypes element appears because the
    // entry is written in full.
    const std::string new_entry =
        "<fruitType name=\"barley\">\r\n"
        "\t\t\t\t    <seedRates rates=\"10 20 30\" usages=\"1 2 3\"/>\r\n"
        "\t\t\t\t    <soilTypes>\r\n"
        "\t\t\t\t    </soilTypes>\r\n"
        "\t\t\t\t</fruitType>";
    std::string expected(kMapXml);
    expected.replace(expected.find(old_entry), old_entry.size(), new_entry);
    EXPECT_EQ(edit.text, expected);
    EXPECT_EQ(edit.done, std::vector<std::string>{"Seed rate of barley: changed"});
}

TEST(PfSave, ListsAreAddedRemovedAndPrunedInPlace) {
    Config config = read_config(kMapXml);
    // An empty list removes the entries and then the containers that held them, so seedRateMap
    // disappears with the comment in it.
    config.seed_rates.clear();
    // Unset means that the element goes away; an empty list would leave it there with no crops.
    config.crop_sensor.reset();
    config.n_amounts = {{" UREA ", 0.46}};
    config.th =
        ThConfig{true, "mapUS", 4096, {{"X", "FERTILIZER", std::nullopt, std::nullopt, std::nullopt, std::nullopt}}};
    const PfConfigEdit edit = apply_config(kMapXml, config);
    // The report names each entry on its own, with the name trimmed from " UREA " to "UREA".
    EXPECT_EQ(edit.done, (std::vector<std::string>{"Nitrogen content of UREA: added", "Crop sensor crops: removed",
                                                   "Seed rate of WHEAT: removed", "Seed rate of BARLEY: removed",
                                                   "thPFConfig: added"}));
    // The soilMap line in precisionFarming is not part of Config and stays untouched. New elements
    // take the tab indent of the map, and the add-on block goes beside precisionFarming.
    EXPECT_EQ(edit.text,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<map width=\"4096\">\r\n"
              "\t<!-- the author's own comment -->\r\n"
              "\t<precisionFarming>\r\n"
              "\t\t<soilMap filename=\"maps/data/infoLayer_soilMap.grle\"/>\r\n"
              "\t\t<fertilizerUsage>\r\n"
              "\t\t\t<nAmount fillType=\"UREA\" amount=\"0.46\"/>\r\n"
              "\t\t</fertilizerUsage>\r\n"
              "\t</precisionFarming>\r\n"
              "\t<thPFConfig disableTramlines=\"true\">\r\n"
              "\t\t<soilMap id=\"mapUS\" size=\"4096\"/>\r\n"
              "\t\t<sprayTypeMapping>\r\n"
              "\t\t\t<sprayType name=\"X\" parent=\"FERTILIZER\"/>\r\n"
              "\t\t</sprayTypeMapping>\r\n"
              "\t</thPFConfig>\r\n"
              "</map>\r\n");
    // The add-on block read back equals what was written, so a second save changes nothing.
    const PfConfigEdit again = apply_config(edit.text, read_config(edit.text));
    EXPECT_EQ(again.text, edit.text);
}

// When the block already exists, its attributes and spray types are edited one at a time and not
// replaced as a whole. This sample is indented by two blanks with plain newlines, and the result
// keeps that.
TEST(PfSave, AddOnSettingsEditedPartByPart) {
    const std::string xml =
        "<map>\n  <thPFConfig disableTramlines=\"true\">\n    <soilMap id=\"mapUS\"/>\n"
        "    <sprayTypeMapping>\n      <sprayType name=\"FERTILIZER_X\" isLiquid=\"1\"/>\n"
        "      <sprayType name=\"GONE\"/>\n    </sprayTypeMapping>\n  </thPFConfig>\n</map>\n";
    Config config = read_config(xml);
    config.th->disable_tramlines.reset();
    // Clearing the id while setting a size keeps the soilMap element with just the size. The
    // report goes by the id and says that no soil map is injected.
    config.th->soil_map_id.reset();
    config.th->soil_map_size = 2048;
    // Matches FERTILIZER_X despite the case, and the entry is written anew, so isLiquid turns from
    // "1" into "true". GONE is removed because the new list does not name it.
    config.th->spray_types = {{"fertilizer_x", std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}};
    const PfConfigEdit edit = apply_config(xml, config);
    EXPECT_EQ(edit.done, (std::vector<std::string>{"thPFConfig: tramlines on", "thPFConfig: no injected soil map",
                                                   "Spray type fertilizer_x: changed", "Spray type GONE: removed"}));
    EXPECT_EQ(
        edit.text,
        "<map>\n  <thPFConfig>\n    <soilMap size=\"2048\"/>\n    <sprayTypeMapping>\n"
        "      <sprayType name=\"fertilizer_x\" isLiquid=\"true\"/>\n    </sprayTypeMapping>\n  </thPFConfig>\n</map>\n");
    config.th.reset();
    // Without the add-on settings the whole block goes, along with its line and indent. No
    // precisionFarming element is created, since the config has nothing to put there.
    EXPECT_EQ(apply_config(edit.text, config).text, "<map>\n</map>\n");
}

// Each case breaks one rule in an otherwise empty config and expects the exact message. The map
// itself is the valid sample, so a refusal can come from the config alone.
TEST(PfSave, ChecksRefuseTheWholeConfig) {
    struct Case {
        // Changes a new, empty Config, so the cases do not affect one another.
        std::function<void(Config&)> change;
        std::string message;
    };
    // A valid requirement that the cases copy and then damage in one place.
    const FruitRequirement wheat{"WHEAT", std::nullopt, std::nullopt, std::nullopt, {{1, 100, 10, std::nullopt, 1}}};
    // Valid as well: three rates, three usages and three yields. The cases add a fourth yield or
    // make one usage negative.
    const SeedRate seed{"WHEAT", {1, 2, 3}, {1, 2, 3}, {{1, {1, 1, 1}}}};
    // Names are compared without case, so WHEAT and wheat are a repeat. A name of blanks is
    // trimmed first, hence the empty quotes in its message. NaN gets its own cases because it
    // compares false with both ends of a range, so a test for "below 0 or above 1" would let it
    // through.
    const Case cases[] = {
        {[&](Config& c) {
             c.fruit_requirements = {wheat, wheat};
             c.fruit_requirements[1].name = "wheat";
         },
         "Nitrogen requirement: wheat is listed twice."},
        {[&](Config& c) {
             c.fruit_requirements = {wheat};
             c.fruit_requirements[0].name = "   ";
         },
         "Nitrogen requirement: \"\" is not a name the game can use (no spaces or quotes)."},
        {[&](Config& c) {
             c.fruit_requirements = {wheat};
             c.fruit_requirements[0].name = "WIN'TER";
         },
         "Nitrogen requirement: \"WIN'TER\" is not a name the game can use (no spaces or quotes)."},
        {[&](Config& c) {
             c.fruit_requirements = {wheat};
             c.fruit_requirements[0].soils.push_back({1, 1, 1, {}, 1});
         },
         "Nitrogen requirement of WHEAT: the soil types are numbered 1 to 4, each once."},
        {[&](Config& c) {
             c.fruit_requirements = {wheat};
             c.fruit_requirements[0].soils[0].reduction_forage = NAN;
         },
         "Nitrogen requirement of WHEAT: every value must be a number, 0 or more."},
        {[](Config& c) {
             c.n_amounts = {{"UREA", 1.5}};
         },
         "Nitrogen content of UREA: it is a share between 0 and 1 (0.27 = 27 %)."},
        {[](Config& c) {
             c.n_amounts = {{"UREA", NAN}};
         },
         "Nitrogen content of UREA: it is a share between 0 and 1 (0.27 = 27 %)."},
        {[&](Config& c) {
             c.seed_rates = {seed};
             c.seed_rates[0].soils[0].yields.push_back(1);
         },
         "Seed rate of WHEAT: rates, usages and yields each need three values (low, medium, high)."},
        {[&](Config& c) {
             c.seed_rates = {seed};
             c.seed_rates[0].usages[2] = -1;
         },
         "Seed rate of WHEAT: every value must be a number, 0 or more."},
        {[](Config& c) {
             c.cover_crops = {{"OAT", {1, 2}}};
         },
         "Cover crop bonus of OAT: it needs three values (easy, medium, hard)."},
        {[](Config& c) {
             c.crop_sensor = std::vector<std::string>{" ", "A B"};
         },
         "Crop sensor: \"A B\" is not a name the game can use (no spaces or quotes)."},
        {[](Config& c) {
             c.th = ThConfig{{}, {}, 3000, {}};
         },
         "Injected soil map: the size is 1024, 2048, 4096, 8192 or 16384."},
        {[](Config& c) {
             c.th = ThConfig{{}, {}, {}, {{"S", {}, {}, {}, {}, "a & b"}}};
         },
         "Spray type S: the alias names hold a character a map file cannot."},
    };
    for (const Case& c : cases) {
        Config config;
        c.change(config);
        auto edit = apply_pf_config(kMapXml, config);
        // The messages show the first problem in words for the user, so they are compared in full
        // below.
        ASSERT_FALSE(edit) << c.message;
        EXPECT_EQ(edit.error().message(), c.message);
    }
    // The other side of the same rules: a share of exactly 1, the largest map size and blanks
    // within alias names pass. In the crop sensor list a blank name and a repeat are accepted,
    // although a repeated requirement is refused. A soil map id of blanks is no error either.
    Config fine;
    fine.n_amounts = {{"UREA", 1}};
    fine.crop_sensor = std::vector<std::string>{" ", "WHEAT", "wheat"};
    fine.th = ThConfig{{}, std::string("  "), 16384, {{"S", {}, {}, {}, {}, "a b"}}};
    EXPECT_TRUE(apply_pf_config(kMapXml, fine));
}

// Goes through real files. The map starts with the three bytes of a UTF-8 byte order mark, which
// have to come first in the saved file as well.
TEST(PfSave, WritesTheMapXmlOnceKeepingItsMarkAndRollsBack) {
    test::PfMap map("\xEF\xBB\xBF<map>\n</map>\n");
    Config config;
    // Set but empty, so the element is written with an empty list. The map has no precisionFarming
    // yet, and it is created to hold it.
    config.crop_sensor = std::vector<std::string>{};
    {
        Backup backup = map.backup();
        auto report = save_pf_config(map.files, backup, config);
        ASSERT_TRUE(report) << report.error().message();
        EXPECT_EQ(report->done, std::vector<std::string>{"Crop sensor crops: none"});
        // The map has no indented child to copy from, so four blanks are used per level.
        EXPECT_EQ(
            map.read("maps/map.xml"),
            "\xEF\xBB\xBF<map>\n    <precisionFarming>\n        <cropSensor fruitTypes=\"\"/>\n    </precisionFarming>\n</map>\n");
        // The backup is moved in and used up by the rollback. Its block ends here, and the next
        // part begins with a new one on the restored file.
        ASSERT_TRUE(rollback_backup(std::move(backup)));
    }
    EXPECT_EQ(map.read("maps/map.xml"), "\xEF\xBB\xBF<map>\n</map>\n");
    {
        Backup backup = map.backup();
        ASSERT_TRUE(save_pf_config(map.files, backup, Config{}));
        EXPECT_TRUE(backup.manifest.files.empty());  // nothing to change: nothing recorded
    }
    // With this flag off, saving is refused. The config still holds the crop sensor change that
    // was written above, so the unchanged file comes from the refusal and not from having nothing
    // to do.
    map.files.map_xml_inside = false;
    Backup backup = map.backup();
    EXPECT_FALSE(save_pf_config(map.files, backup, config));
    EXPECT_EQ(map.read("maps/map.xml"), "\xEF\xBB\xBF<map>\n</map>\n");
}

}  // namespace
