/*
 * Feeds small hand-written XML to the list edits and compares the resulting text byte for byte,
 * often along with the counts of removed tokens and elements. Some edits match names inside an
 * attribute, others resolve a file reference and look the file up in a set of indices. edited()
 * unwraps results that should succeed, while the parse failures are checked on the raw results.
 * ListedMap supplies the file index and environment for references, and its at() turns a path into
 * the index that a FileSet holds. The last tests call the token and lookup functions directly.
 */
#include "core/removal/listedits.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/system/tempdir.hpp"

namespace vrn {
namespace {

// Joins the lines with the line ending, each line ended by it.
std::string lines(const std::vector<std::string>& rows, std::string_view eol = "\n") {
    std::string out;
    for (const std::string& row : rows) out.append(row).append(eol);
    return out;
}

// Turns a failed result into a recorded test failure and an empty edit. The test then goes on, and
// its later comparisons run against empty text and zero counts instead of reading a value that is
// not there.
ListEdit edited(Result<ListEdit> result) {
    EXPECT_TRUE(result) << (result ? "" : result.error().message());
    return result ? std::move(*result) : ListEdit{};
}

// ---- Height types --------------------------------------------------------------------------

// The list written inside the map XML: only its entries change, every other byte stays, with
// either line ending.
TEST(RemoveHeightTypes, TakesOutEntriesAndLeavesEveryOtherByteOfTheMapXml) {
    for (const std::string_view eol : {"\n", "\r\n"}) {
        // " wheat " matches WHEAT because case and outer spaces do not count. BARLEY spans three
        // lines, which go together. An entry without a name stays, and so do the WHEAT entries in
        // the second list and in the list nested under another element.
        const std::string before = lines(
            {
                R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)",
                R"(<map width="2048">)",
                R"(    <!-- heaps -->)",
                R"(    <densityMapHeightTypes>)",
                R"(        <densityMapHeightType fillTypeName=" wheat " maxSurfaceAngle="26"/>)",
                R"()",
                R"(        <densityMapHeightType fillTypeName="BARLEY">)",
                R"(            <collision scale="1"/>)",
                R"(        </densityMapHeightType>)",
                "\t<densityMapHeightType/>",
                R"(        <densityMapHeightType fillTypeName="STONE"/> <!-- stays -->)",
                R"(        <densityMapHeightType fillTypeName='OAT'/>)",
                R"(    </densityMapHeightTypes>)",
                R"(    <densityMapHeightTypes><densityMapHeightType fillTypeName="WHEAT"/></densityMapHeightTypes>)",
                R"(    <other><densityMapHeightTypes><densityMapHeightType fillTypeName="WHEAT"/></densityMapHeightTypes></other>)",
                R"(</map>)",
            },
            eol);
        // The first two removals take their whole lines, and the blank line between them stays.
        // STONE shares its line with a comment, so just the element is cut: eight spaces of
        // indentation and the one before the comment remain, nine in all.
        const std::string after = lines(
            {
                R"(<?xml version="1.0" encoding="utf-8" standalone="no"?>)",
                R"(<map width="2048">)",
                R"(    <!-- heaps -->)",
                R"(    <densityMapHeightTypes>)",
                R"()",
                "\t<densityMapHeightType/>",
                R"(         <!-- stays -->)",
                R"(        <densityMapHeightType fillTypeName='OAT'/>)",
                R"(    </densityMapHeightTypes>)",
                R"(    <densityMapHeightTypes><densityMapHeightType fillTypeName="WHEAT"/></densityMapHeightTypes>)",
                R"(    <other><densityMapHeightTypes><densityMapHeightType fillTypeName="WHEAT"/></densityMapHeightTypes></other>)",
                R"(</map>)",
            },
            eol);
        const ListEdit edit = edited(remove_height_types(before, {"WHEAT", "BARLEY", "STONE"}));
        EXPECT_EQ(edit.text, after);
        // The three are wheat, BARLEY and STONE. Height types name one fill type per entry, so
        // whole entries go and no tokens are counted.
        EXPECT_EQ(edit.elements_removed, 3u);
        EXPECT_EQ(edit.tokens_removed, 0u);
    }
}

TEST(RemoveHeightTypes, LooksOnlyBelowTheRootElement) {
    // Here the list is the root itself. The edit looks for a list among the root's children, finds
    // none and returns the text as it was, although the entry names WHEAT.
    const std::string root_is_list =
        R"(<densityMapHeightTypes><densityMapHeightType fillTypeName="WHEAT"/></densityMapHeightTypes>)";
    const std::string prefixed =
        R"(<map><h:densityMapHeightTypes xmlns:h="x"><densityMapHeightType h:fillTypeName="WHEAT"/><densityMapHeightType fillTypeName="WHEAT"/></h:densityMapHeightTypes></map>)";
    const ListEdit untouched = edited(remove_height_types(root_is_list, {"WHEAT"}));
    EXPECT_EQ(untouched.text, root_is_list);
    EXPECT_EQ(untouched.elements_removed, 0u);
    // Tags go by their local names; attributes count only without a prefix.
    EXPECT_EQ(
        edited(remove_height_types(prefixed, {"WHEAT"})).text,
        R"(<map><h:densityMapHeightTypes xmlns:h="x"><densityMapHeightType h:fillTypeName="WHEAT"/></h:densityMapHeightTypes></map>)");
}

// ---- Fill-type sounds: the token-or-element rule ----------------------------------------------

TEST(RemoveFillTypeSounds, TakesOutTokensOrTheWholeSoundWhenNothingIsLeft) {
    // One list, the names to remove from it, and what should come out. A sound that goes as a
    // whole counts as one element, and the names in its list are then not counted as tokens.
    struct Case {
        std::string list;
        NameSet names;
        std::string kept_list;  // empty: the sound goes
        std::uint32_t tokens;
        std::uint32_t elements;
    };
    // In the third row both spellings of wheat go, yet one token is counted, since they are the
    // same name. The fourth row separates its names with a no-break space and an ideographic
    // space: two tokens go, and OAT is left with no separator behind it. The fifth has nothing
    // left after its two spellings, so the sound goes and the token count stays at zero.
    const Case cases[] = {
        {"WHEAT BARLEY", {"WHEAT"}, "BARLEY", 1, 0},
        {"WHEAT BARLEY", {"WHEAT", "BARLEY"}, "", 0, 1},
        {"wheat Barley WHEAT", {"WHEAT"}, "Barley", 1, 0},
        {"OAT\u00A0WHEAT\u3000BARLEY", {"WHEAT", "BARLEY"}, "OAT", 2, 0},
        {"wheat\tWheat", {"WHEAT"}, "", 0, 1},
        {"SEEDS", {"WHEAT"}, "SEEDS", 0, 0},
    };
    // The sound under test between a sound that stays and the fill types, which never change.
    const auto file = [](std::string_view sound) {
        return lines({"<map>", "    <fillTypes>", R"(        <fillType name="WHEAT" fillTypes="WHEAT"/>)",
                      "    </fillTypes>", "    <fillTypeSounds>", R"(        <fillTypeSound fillTypes="STRAW"/>)"}) +
               std::string(sound) + lines({"    </fillTypeSounds>", "</map>"});
    };
    // The sound spans three lines and has a second attribute. A token cut must leave that
    // attribute and the child alone, and a removal must take all three lines.
    const auto sound = [](std::string_view list) {
        return lines({R"(        <fillTypeSound fillTypes=")" + std::string(list) + R"(" loop="true">)",
                      R"(            <sound template="A"/>)", "        </fillTypeSound>"});
    };
    for (const Case& c : cases) {
        const std::string before = file(sound(c.list));
        // An empty kept list puts nothing between the neighbouring lines, so a leftover blank line
        // or indentation would fail the comparison.
        const std::string after = file(c.kept_list.empty() ? "" : sound(c.kept_list));
        const ListEdit edit = edited(remove_fill_type_sounds(before, c.names));
        EXPECT_EQ(edit.text, after) << c.list;
        EXPECT_EQ(edit.tokens_removed, c.tokens) << c.list;
        EXPECT_EQ(edit.elements_removed, c.elements) << c.list;
    }
}

// ---- Animal food ---------------------------------------------------------------------------

TEST(RemoveAnimalFoodTypes, ElementsFeedingOnlyRemovedFillTypesGoWhateverTheirTagAndDepth) {
    // The names are matched on fillTypes alone, so foodGroup, recipe, part and ingredient are all
    // treated alike. Two ingredients share a line here to check that removing the first leaves its
    // neighbour and the indentation in place.
    const std::string before = lines({
        "<animalFood>",
        "    <animals>",
        R"(        <animal animalType="COW">)",
        R"(            <foodGroup title="Grass" productionWeight="0.5" fillTypes="GRASS_WINDROW drygrass_windrow"/>)",
        R"(            <foodGroup title="Mix" fillTypes="SILAGE WHEAT"/>)",
        "        </animal>",
        R"(        <animal animalType="PIG">)",
        R"(            <foodGroup title="Grain" fillTypes="WHEAT"/>)",
        "        </animal>",
        "    </animals>",
        "    <mixtures>",
        R"(        <recipe fillTypes="WHEAT"><part fillTypes="WHEAT SILAGE"/></recipe>)",
        R"(        <mixture fillType="FORAGE">)",
        R"(            <ingredient weight="0.5" fillTypes="GRASS_WINDROW"/><ingredient weight="0.5" fillTypes="WHEAT SILAGE"/>)",
        "        </mixture>",
        "    </mixtures>",
        "</animalFood>",
    });
    // The pig's only food group goes, but the animal stays as an empty element, because a parent
    // is not removed for losing its children. The four elements are the Grass and Grain groups,
    // the recipe and the first ingredient. The two tokens are the WHEAT cut from the Mix group and
    // from the second ingredient.
    const std::string after = lines({
        "<animalFood>",
        "    <animals>",
        R"(        <animal animalType="COW">)",
        R"(            <foodGroup title="Mix" fillTypes="SILAGE"/>)",
        "        </animal>",
        R"(        <animal animalType="PIG">)",
        "        </animal>",
        "    </animals>",
        "    <mixtures>",
        R"(        <mixture fillType="FORAGE">)",
        R"(            <ingredient weight="0.5" fillTypes="SILAGE"/>)",
        "        </mixture>",
        "    </mixtures>",
        "</animalFood>",
    });
    const ListEdit edit = edited(remove_animal_food_types(before, {"GRASS_WINDROW", "DRYGRASS_WINDROW", "WHEAT"}));
    EXPECT_EQ(edit.text, after);
    // The recipe's part went with the recipe and counts for nothing.
    EXPECT_EQ(edit.elements_removed, 4u);
    EXPECT_EQ(edit.tokens_removed, 2u);
}

// Taking the root element out would leave no document: it only loses the names.
TEST(RemoveAnimalFoodTypes, TheRootElementOnlyLosesItsNames) {
    const ListEdit edit = edited(remove_animal_food_types(
        "<!-- food -->\n<animalFood fillTypes=\"WHEAT\" version=\"2\">\n    <group fillTypes=\"WHEAT\"/>\n</animalFood>\n",
        {"WHEAT"}));
    // The root's list becomes empty, so the attribute goes together with the space before it, and
    // that counts as one token. The group below has no other name and goes with its line, which is
    // the one element.
    EXPECT_EQ(edit.text, "<!-- food -->\n<animalFood version=\"2\">\n</animalFood>\n");
    EXPECT_EQ(edit.tokens_removed, 1u);
    EXPECT_EQ(edit.elements_removed, 1u);
}

// A name hidden behind a character reference cannot be cut from the written list; it stays, and
// the rest of the file is still edited.
TEST(RemoveAnimalFoodTypes, ANameThatCannotBeCutStaysAndTheRestIsStillEdited) {
    // Once parsed, the first list reads as SILAGE and WHEAT, so the lookup finds a name to remove.
    // In the written text the two are joined by the reference, so there is no separate word to
    // cut. Elements b and c come later and are still edited.
    const ListEdit edit = edited(remove_animal_food_types(
        R"(<food><a fillTypes="SILAGE&#32;WHEAT"/><b fillTypes="SILAGE WHEAT"/><c fillTypes="WHEAT"/></food>)",
        {"WHEAT"}));
    EXPECT_EQ(edit.text, R"(<food><a fillTypes="SILAGE&#32;WHEAT"/><b fillTypes="SILAGE"/></food>)");
    EXPECT_EQ(edit.tokens_removed, 1u);
    EXPECT_EQ(edit.elements_removed, 1u);
}

// ---- Motion path effects -------------------------------------------------------------------

TEST(RemoveMotionPathEffectTypes, DefinitionsTakeTheirEffectMaterialsOnlyThemselves) {
    // Each effect covers one outcome: a definition with no crop left, materials losing a name or
    // everything, a definition kept by its other list, and a definition nested deeper inside its
    // effect. The last effect sits in a group, not directly below the root, and is therefore left
    // alone.
    const std::string before = lines({
        "<motionPathEffects>",
        "    <!-- only removed crops: the whole effect goes -->",
        "    <motionPathEffect>",
        R"(        <typeDefinition fruitTypes="WHEAT barley"/>)",
        R"(        <effectMaterial fruitTypes="OAT"/>)",
        "    </motionPathEffect>",
        "    <motionPathEffect>",
        R"(        <typeDefinition fruitTypes="OAT"/>)",
        R"(        <effectMaterial fruitTypes="WHEAT"/>)",
        R"(        <effectMaterial fillTypes="GRASS_WINDROW OAT"/>)",
        "    </motionPathEffect>",
        "    <motionPathEffect>",
        R"(        <typeDefinition fruitTypes="WHEAT" fillTypes="STRAW"/>)",
        "    </motionPathEffect>",
        "    <motionPathEffect>",
        R"(        <effectMaterial fillTypes="GRASS_WINDROW STRAW"/>)",
        R"(        <definitions><typeDefinition fillTypes="GRASS_WINDROW"/></definitions>)",
        "    </motionPathEffect>",
        R"(    <group><motionPathEffect><typeDefinition fruitTypes="WHEAT"/></motionPathEffect></group>)",
        "</motionPathEffects>",
    });
    // The first effect goes although its material names OAT, which is kept: the definition decides
    // for the whole effect. The third keeps its definition because STRAW remains, and loses the
    // fruitTypes attribute that became empty.
    const std::string after = lines({
        "<motionPathEffects>",
        "    <!-- only removed crops: the whole effect goes -->",
        "    <motionPathEffect>",
        R"(        <typeDefinition fruitTypes="OAT"/>)",
        R"(        <effectMaterial fillTypes="OAT"/>)",
        "    </motionPathEffect>",
        "    <motionPathEffect>",
        R"(        <typeDefinition fillTypes="STRAW"/>)",
        "    </motionPathEffect>",
        R"(    <group><motionPathEffect><typeDefinition fruitTypes="WHEAT"/></motionPathEffect></group>)",
        "</motionPathEffects>",
    });
    const ListEdit edit = edited(
        remove_motion_path_effect_types(before, "maps/effects/effects.xml", {"WHEAT", "BARLEY"}, {"GRASS_WINDROW"}));
    EXPECT_EQ(edit.text, after);
    // The last effect's material lost a token before its definition took the effect out.
    EXPECT_EQ(edit.tokens_removed, 3u);
    // Two whole effects and the WHEAT material make three elements. The tokens are GRASS_WINDROW
    // in the second and fourth effects and WHEAT in the third.
    EXPECT_EQ(edit.elements_removed, 3u);
}

TEST(RemoveMotionPathEffectTypes, CropNamesAreLookedUpInFruitTypesAndFillNamesInFillTypes) {
    // The names are swapped on purpose: GRASS is removed as a fill type but stands in fruitTypes,
    // and WHEAT is removed as a crop but stands in fillTypes. An edit that pooled the two sets
    // would take the element out.
    const std::string text =
        R"(<e><motionPathEffect><effectMaterial fruitTypes="GRASS" fillTypes="WHEAT"/></motionPathEffect></e>)";
    const ListEdit edit = edited(remove_motion_path_effect_types(text, "e.xml", {"WHEAT"}, {"GRASS"}));
    EXPECT_EQ(edit.text, text);
    EXPECT_EQ(edit.tokens_removed + edit.elements_removed, 0u);
}

// ---- Fruit types and placement lists: entries named by file ------------------------------------

struct ListedMap {
    // These are the files the map is taken to contain. A reference counts as found when it
    // resolves to one of them; nothing is read from disk for it.
    FileIndex index = make_file_index({
        {"maps/config/fruitTypes.xml", 10},
        {"maps/crops/wheat/wheat.xml", 10},
        {"maps/crops/barley.xml", 10},
        {"maps/crops/oat.xml", 10},
        {"placeables/silo/silo.xml", 10},
        {"vehicles/tractor.xml", 10},
    });
    // This name decides which $moddir$ references lead into the map: $moddir$FS25_Map/ does,
    // $moddir$FS25_Other/ does not.
    GameEnv env{{}, "FS25_Map", std::nullopt};

    // The path is looked up as given, without changing its case, so callers pass it in lower case.
    std::size_t at(std::string_view path) const { return index.by_lower.at(std::string(path)); }
};

TEST(RemoveFruitTypes, RemovesEntriesWhoseFileIsRemovedHoweverTheReferenceIsWritten) {
    const ListedMap map;
    // The first four entries reach a removed file by different spellings: backslashes, $mapdir$, a
    // path relative to the list's own folder, and $moddir$ with the map's name. From maps/config,
    // "../crops/wheat/WHEAT.xml" leads to maps/crops/wheat/wheat.xml, and the case of the file
    // name does not matter.
    const std::string before = lines({
        "<map>",
        "    <fruitTypes>",
        R"(        <fruitType filename="maps\crops\wheat\wheat.xml"/>)",
        R"(        <fruitType filename="$mapdir$/maps/crops/barley.xml"/>)",
        R"(        <fruitType filename="../crops/wheat/WHEAT.xml"/>)",
        R"(        <fruitType filename="$moddir$FS25_Map/maps/crops/barley.xml"/>)",
        R"(        <fruitType filename="$data/maps/crops/barley.xml"/>)",
        R"(        <fruitType filename="data/maps/crops/barley.xml"/>)",
        R"(        <fruitType filename="$moddir$FS25_Other/maps/crops/barley.xml"/>)",
        R"(        <fruitType filename="maps/crops/missing.xml"/>)",
        R"(        <fruitType filename="maps/crops/oat.xml"/>)",
        R"(        <fruitType name="NOFILE"/>)",
        R"(        <other filename="maps/crops/barley.xml"/>)",
        "    </fruitTypes>",
        "</map>",
    });
    // What stays either points outside the map, names a file the map does not list, names one that
    // is not being removed, or has no file name. The last entry points at a removed file but has
    // another tag, and this edit takes fruitType entries alone.
    const std::string after = lines({
        "<map>",
        "    <fruitTypes>",
        R"(        <fruitType filename="$data/maps/crops/barley.xml"/>)",
        R"(        <fruitType filename="data/maps/crops/barley.xml"/>)",
        R"(        <fruitType filename="$moddir$FS25_Other/maps/crops/barley.xml"/>)",
        R"(        <fruitType filename="maps/crops/missing.xml"/>)",
        R"(        <fruitType filename="maps/crops/oat.xml"/>)",
        R"(        <fruitType name="NOFILE"/>)",
        R"(        <other filename="maps/crops/barley.xml"/>)",
        "    </fruitTypes>",
        "</map>",
    });
    const FileSet removed = {map.at("maps/crops/wheat/wheat.xml"), map.at("maps/crops/barley.xml")};
    const ListEdit edit = edited(remove_fruit_types(before, "maps/config/fruitTypes.xml", map.index, map.env, removed));
    EXPECT_EQ(edit.text, after);
    EXPECT_EQ(edit.elements_removed, 4u);
    EXPECT_EQ(edit.tokens_removed, 0u);
}

TEST(RemovePlacedEntries, RemovesAnyEntryOfTheFourPlacementListsAndNothingElsewhere) {
    const ListedMap map;
    // Entries are compared by file index, so every spelling that resolves to the silo or the
    // tractor matches.
    const FileSet removed = {map.at("placeables/silo/silo.xml"), map.at("vehicles/tractor.xml")};
    // The first four roots mark a placement list. "map" is the counter-check: the same entries
    // below it must come back unchanged.
    for (const std::string_view root : {"items", "vehicles", "handTools", "placeables", "map"}) {
        const std::string tag(root);
        // A placeable and an item both go, since the tag of an entry does not matter here, and the
        // item takes its child along. The silo inside the group stays because it is not a direct
        // child of the root.
        const std::string before = lines({
            "<" + tag + ">",
            R"(    <placeable filename="placeables/silo/silo.xml" position="0 0 0"/>)",
            R"(    <item className="Vehicle" filename="$mapdir$/vehicles/tractor.xml"><extra/></item>)",
            R"(    <placeable filename="placeables/other.xml"/>)",
            R"(    <group><placeable filename="placeables/silo/silo.xml"/></group>)",
            "</" + tag + ">",
        });
        const std::string after = lines({
            "<" + tag + ">",
            R"(    <placeable filename="placeables/other.xml"/>)",
            R"(    <group><placeable filename="placeables/silo/silo.xml"/></group>)",
            "</" + tag + ">",
        });
        const bool placement_list = root != "map";
        const ListEdit edit = edited(remove_placed_entries(before, "maps/placeables.xml", map.index, map.env, removed));
        EXPECT_EQ(edit.text, placement_list ? after : before) << root;
        EXPECT_EQ(edit.elements_removed, placement_list ? 2u : 0u) << root;
    }
}

// ---- Every edit ------------------------------------------------------------------------------

TEST(ListEdits, AFileThatDoesNotParseFailsNamedByItsList) {
    const ListedMap map;
    // The closing map tag meets a fruitTypes element that is still open, so the parse fails before
    // an edit can start.
    const std::string bad = "<map><fruitTypes></map>";
    // Edits that are given a path report that path, and the others use a fixed name for their
    // list. The name is what tells a reader of the error which input was broken.
    const std::pair<Result<ListEdit>, std::string_view> cases[] = {
        {remove_height_types(bad, {"WHEAT"}), "height types"},
        {remove_fruit_types(bad, "maps/config/fruitTypes.xml", map.index, map.env, {0}), "maps/config/fruitTypes.xml"},
        {remove_fill_type_sounds(bad, {"WHEAT"}), "fillTypes"},
        {remove_animal_food_types(bad, {"WHEAT"}), "animalFood"},
        {remove_motion_path_effect_types(bad, "maps/effects.xml", {"WHEAT"}, {}), "maps/effects.xml"},
        {remove_placed_entries(bad, "maps/items.xml", map.index, map.env, {0}), "maps/items.xml"},
    };
    for (const auto& [result, context] : cases) {
        // Stops the test here if an edit succeeded, because the lines below read the error.
        ASSERT_FALSE(result) << context;
        EXPECT_EQ(result.error().kind, CoreError::Kind::Xml);
        EXPECT_TRUE(result.error().text.starts_with(std::string(context) + ": ")) << result.error().text;
    }
}

// Every change is made however many there are: the edits have no cap.
TEST(ListEdits, AFileWithMoreThanTenThousandMatchingEntriesLosesEveryOne) {
    constexpr int kEntries = 10'500;
    const ListedMap map;
    std::string before = "<placeables>\r\n";
    // Copied after the opening line is written, so both texts start alike. From here on, the
    // expected text receives just the entries that stay.
    std::string after = before;
    for (int i = 0; i < kEntries; ++i) {
        before += "\t<placeable filename=\"placeables/silo/silo.xml\" id=\"" + std::to_string(i) + "\"/>\r\n";
        // An entry to keep follows every hundredth one, at 0, 100 and so on up to 10400. The 105
        // kept entries split the removals into many separate runs instead of one long block.
        if (i % 100 != 0) continue;
        const std::string kept = "\t<placeable filename=\"placeables/kept.xml\" id=\"" + std::to_string(i) + "\"/>\r\n";
        before += kept;
        after += kept;
    }
    before += "</placeables>\r\n";
    after += "</placeables>\r\n";

    const ListEdit edit = edited(
        remove_placed_entries(before, "maps/placeables.xml", map.index, map.env, {map.at("placeables/silo/silo.xml")}));
    EXPECT_EQ(edit.elements_removed, static_cast<std::uint32_t>(kEntries));
    // Compared inside EXPECT_TRUE so that a mismatch does not print both long texts.
    EXPECT_TRUE(edit.text == after);
}

// ---- Token operations ----------------------------------------------------------------------

TEST(ListTokens, FirstListedTokenAndKeptCountReadTheAttributeInTheFilesSpelling) {
    // The list reads as four tokens, straw, Wheat, wheat and grass, parted by a no-break space, an
    // em space and a plain space. The outer spaces add no empty tokens.
    const auto doc =
        parse_xml("<r><e fillTypes=\" straw\u00A0Wheat\u2003wheat grass \" x:other=\"WHEAT\"/><none/></r>", "t");
    ASSERT_TRUE(doc);
    const XmlNode e = doc->root().child("e");
    const XmlNode none = doc->root().child("none");
    const NameSet names = {"WHEAT", "GRASS"};
    // The token comes back as written in the file, not as spelled in the set, and it is the first
    // match in list order. Of the four tokens, straw alone is not in the set, hence the kept count
    // of one.
    EXPECT_EQ(first_listed_token(e, "fillTypes", names), "Wheat");
    EXPECT_EQ(count_kept_tokens(e, "fillTypes", names), 1u);
    EXPECT_EQ(count_kept_tokens(e, "fillTypes", {"STRAW"}), 3u);  // repeats count each time
    EXPECT_EQ(first_listed_token(e, "fillTypes", {"OAT"}), std::nullopt);
    EXPECT_EQ(first_listed_token(e, "other", names), std::nullopt);  // only unprefixed attributes
    EXPECT_EQ(first_listed_token(none, "fillTypes", names), std::nullopt);
    // A missing list also counts zero kept tokens. Zero alone is therefore no reason to remove an
    // element; a caller must first know that a listed name was found.
    EXPECT_EQ(count_kept_tokens(none, "fillTypes", names), 0u);
}

// ---- Lookups -------------------------------------------------------------------------------

TEST(HeightTypeNames, ListsTheDirectListsNamesTrimmedAndUpperCasedWithRepeats) {
    // The list inside x is skipped because it is not directly below the root. In the direct list,
    // an entry without a name and an element with another tag give nothing. The no-break space
    // after wheat is trimmed like an ordinary one, and the second WHEAT is kept, so the result is
    // not a set.
    const auto doc = parse_xml(
        "<map><x><densityMapHeightTypes><densityMapHeightType fillTypeName=\"NESTED\"/></densityMapHeightTypes></x>"
        "<densityMapHeightTypes><densityMapHeightType fillTypeName=\" wheat\u00A0\"/><densityMapHeightType/>"
        "<other fillTypeName=\"OTHER\"/><densityMapHeightType fillTypeName=\"Stone\"/>"
        "<densityMapHeightType fillTypeName=\"WHEAT\"/></densityMapHeightTypes></map>",
        "t");
    ASSERT_TRUE(doc);
    EXPECT_EQ(height_type_names(*doc), (std::vector<std::string>{"WHEAT", "STONE", "WHEAT"}));
}

TEST(BaseHeightTypeNames, ReadsTheGamesListAndIsEmptyWhenItCannotBeRead) {
    // Each temporary folder plays the game folder, with the list at a fixed path below it. This
    // one starts with a UTF-8 byte order mark, which must not keep the list from being read.
    test::TempDir good;
    good.write("data/maps/maps_densityMapHeightTypes.xml",
               "\xEF\xBB\xBF<map><densityMapHeightTypes><densityMapHeightType fillTypeName=\"sand\"/>"
               "</densityMapHeightTypes></map>");
    test::TempDir broken;
    broken.write("data/maps/maps_densityMapHeightTypes.xml", "<map><densityMapHeightTypes>");
    test::TempDir missing;
    EXPECT_EQ(base_height_type_names(good.path()), (std::vector<std::string>{"SAND"}));
    // A list that does not parse and one that does not exist both give an empty result, not an
    // error, so a caller cannot tell them from a list without entries.
    EXPECT_TRUE(base_height_type_names(broken.path()).empty());
    EXPECT_TRUE(base_height_type_names(missing.path()).empty());
}

TEST(MapFileIndex, FindsOnlyFilesListedInTheMap) {
    const ListedMap map;
    struct Case {
        std::string_view from;
        std::string_view reference;
        std::optional<std::string_view> file;
    };
    // The tractor is listed in the map, so the rows that expect nothing for it fail because of
    // what stands before the path: another mod, the game data, a web address or an unknown
    // variable. In the last row the path itself is fine but the file is not listed.
    const Case cases[] = {
        {"maps/config/fruitTypes.xml", "../crops/oat.xml", "maps/crops/oat.xml"},
        {"maps/map.xml", "maps\\Crops\\OAT.xml", "maps/crops/oat.xml"},
        {"maps/map.xml", "$mapdir$/vehicles/tractor.xml", "vehicles/tractor.xml"},
        {"maps/map.xml", "$moddir$FS25_Map/vehicles/tractor.xml", "vehicles/tractor.xml"},
        {"maps/map.xml", "$moddir$FS25_Other/vehicles/tractor.xml", std::nullopt},
        {"maps/map.xml", "$data/vehicles/tractor.xml", std::nullopt},
        {"maps/map.xml", "https://example.com/vehicles/tractor.xml", std::nullopt},
        {"maps/map.xml", "$unknown$/vehicles/tractor.xml", std::nullopt},
        {"maps/map.xml", "vehicles/missing.xml", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto found = map_file_index(map.index, map.env, c.from, c.reference);
        const std::optional<std::size_t> expected = c.file ? std::optional(map.at(*c.file)) : std::nullopt;
        EXPECT_EQ(found, expected) << c.reference;
    }
}

TEST(MotionPathEffectFiles, ListsTheEffectFilesInsideTheMapInFileOrder) {
    const ListedMap map;
    // References are resolved from maps/config, so "../../vehicles/tractor.xml" leads to
    // vehicles/tractor.xml. Barley is listed in the map, but its effect sits in a group and is
    // passed over. The effects with game data, no file name or an unlisted file add nothing.
    const auto doc = parse_xml(
        "<motionPathEffects><motionPathEffect filename=\"../../vehicles/tractor.xml\"/>"
        "<motionPathEffect filename=\"$data/effects/wheat.xml\"/><motionPathEffect/>"
        "<group><motionPathEffect filename=\"../crops/barley.xml\"/></group>"
        "<motionPathEffect filename=\"../crops/oat.xml\"/><motionPathEffect filename=\"missing.xml\"/>"
        "</motionPathEffects>",
        "t");
    ASSERT_TRUE(doc);
    // The tractor comes first because its effect does, although ListedMap names the oat file
    // earlier.
    EXPECT_EQ(motion_path_effect_files(*doc, map.index, map.env, "maps/config/effects.xml"),
              (std::vector<std::size_t>{map.at("vehicles/tractor.xml"), map.at("maps/crops/oat.xml")}));
}

}  // namespace
}  // namespace vrn
