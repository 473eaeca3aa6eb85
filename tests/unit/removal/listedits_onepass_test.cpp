// The list edits find every change on one parse and cut them all in one pass. These tests hold
// them to the slow way they stand in for: one change at a time, the file parsed again after each,
// on generated files where removed elements share lines, nest, and sit among comments, text,
// blank lines and either line ending.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "core/formats/xml/xmledit.hpp"
#include "core/removal/listedits.hpp"

namespace vrn {
namespace {

// Both tests run seeds 0 to 79, so they see the same 80 files, and the seed printed by a failed
// comparison rebuilds its file with the same standard library.
constexpr unsigned kFiles = 80;
// "group" is neither an effect nor one of its parts, so in the effects test a definition below a
// top-level group has to stay. The animal food edit ignores tags and treats all four alike.
constexpr std::array kTags = {"motionPathEffect", "typeDefinition", "effectMaterial", "group"};
constexpr std::array kNames = {"A", "B", "C", "a", "b"};
constexpr std::array kSeparators = {" ", "\t", "\u00A0", "  "};

class FileGenerator {
public:
    // The line ending is drawn once per file, so one file does not mix the two kinds.
    explicit FileGenerator(unsigned seed) : rng_(seed), eol_(pick(2) == 0 ? "\n" : "\r\n") {}

    // At least one element stands below the root. The root itself carries no list, so its special
    // treatment is not exercised here.
    std::string file() {
        std::string out = "<?xml version=\"1.0\"?>" + eol_ + "<root>";
        children(out, 0, 1);
        out += "</root>" + eol_;
        return out;
    }

private:
    // Gives 0 to n - 1. n must be at least 1, because n - 1 wraps around for zero.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Joins zero to three names, so a list can be empty or repeat a name in either case. About one
    // in four non-empty lists starts with a separator.
    std::string list() {
        std::string out;
        const std::size_t count = pick(4);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0 || pick(4) == 0) out += kSeparators[pick(kSeparators.size())];
            out += kNames[pick(kNames.size())];
        }
        return out;
    }

    // What stands between two elements: nothing, spaces, line breaks with indentation, a blank
    // line, a comment or text.
    std::string gap(std::size_t depth) {
        const std::string indent(depth * 4, ' ');
        switch (pick(6)) {
            case 0: return "";
            case 1: return " ";
            case 2: return eol_ + eol_ + indent;
            case 3: return " <!-- note -->" + eol_ + indent;
            case 4: return "text";
            default: return eol_ + indent;
        }
    }

    // Depth grows by two for each level of nesting, once here and once in children(). Elements
    // directly below the root have depth 1 and theirs have depth 3, where the check below closes
    // them, so the recursion ends two levels down.
    void element(std::string& out, std::size_t depth) {
        const std::string tag = kTags[pick(kTags.size())];
        out += "<" + tag;
        if (pick(3) > 0) out += " fruitTypes=\"" + list() + "\"";
        if (pick(3) == 0) out += " id=\"x\"";
        if (pick(3) > 0) out += " fillTypes='" + list() + "'";
        if (depth >= 3 || pick(2) == 0) {
            out += "/>";
            return;
        }
        out += ">";
        children(out, depth + 1, pick(4));
        out += "</" + tag + ">";
    }

    void children(std::string& out, std::size_t depth, std::size_t at_least) {
        const std::size_t count = at_least + pick(4);
        for (std::size_t i = 0; i < count; ++i) {
            out += gap(depth + 1);
            element(out, depth + 1);
        }
        out += gap(depth);
    }

    // Must stay declared before eol_: members are initialised in declaration order, and the
    // constructor draws eol_ from this engine.
    std::mt19937 rng_;
    std::string eol_;
};

struct Counts {
    std::uint32_t tokens = 0;
    std::uint32_t elements = 0;
};

// Removes one token, and the attribute when its list is left empty; false when the token is not
// in the written list.
bool cut_token(std::string& text, const XmlNode& element, std::string_view attribute, const std::string& token) {
    // The offsets belong to the parse of this very text. Once the text is changed they are stale,
    // so callers parse again before the next cut.
    auto removal = remove_list_token(text, element.start(), element.end(), attribute, token);
    if (!removal) return false;
    // The cut lies behind the start of the element, so start() still fits the shortened text,
    // while end() no longer does.
    text = removal->list_empty ? remove_attribute(removal->text, element.start(), attribute) : removal->text;
    return true;
}

// Each turn handles the first match in document order and shortens the text, until no listed name
// is found.
ListEdit animal_food_one_change_at_a_time(std::string text, const NameSet& fills) {
    Counts counts;
    for (;;) {
        const auto doc = parse_xml(text, "animalFood");
        // This text cannot equal an edited file, so a cut that breaks the XML shows up as a failed
        // comparison.
        if (!doc) return {"unparsable", 0, 0};
        XmlNode found;
        for (XmlNode node : doc->root().descendants()) {
            if (node.is_element() && first_listed_token(node, "fillTypes", fills)) {
                found = node;
                break;
            }
        }
        if (!found) break;
        // With fills A and B, the list "A b" keeps nothing and the element goes with all it holds,
        // counted once. "A C" keeps one name and loses a token instead.
        if (count_kept_tokens(found, "fillTypes", fills) == 0) {
            text = remove_span(text, found.start(), found.end());
            ++counts.elements;
        } else if (cut_token(text, found, "fillTypes", *first_listed_token(found, "fillTypes", fills))) {
            ++counts.tokens;
        } else {
            // A name that cannot be cut would be found again on every parse, and the loop would
            // not end.
            break;
        }
    }
    return {text, counts.tokens, counts.elements};
}

// Each attribute is checked against its own set, so a fill name written in fruitTypes does not
// make a match.
bool effect_part(const XmlNode& node, const NameSet& crops, const NameSet& fills) {
    if (!node.is_element() || (node.name() != "typeDefinition" && node.name() != "effectMaterial")) return false;
    return first_listed_token(node, "fruitTypes", crops) || first_listed_token(node, "fillTypes", fills);
}

// Effects are direct children of the root, but their parts are searched for at any depth inside
// them.
ListEdit effects_one_change_at_a_time(std::string text, const NameSet& crops, const NameSet& fills) {
    Counts counts;
    for (;;) {
        const auto doc = parse_xml(text, "effects");
        if (!doc) return {"unparsable", 0, 0};
        XmlNode effect;
        XmlNode found;
        for (XmlNode child : doc->root().child_elements()) {
            if (child.name() != "motionPathEffect") continue;
            for (XmlNode node : child.descendants()) {
                if (effect_part(node, crops, fills)) {
                    effect = child;
                    found = node;
                    break;
                }
            }
            if (found) break;
        }
        if (!found) break;
        const auto crop = first_listed_token(found, "fruitTypes", crops);
        // Both lists count together. With crops A and C and fill B, fruitTypes="A" fillTypes="C"
        // keeps the C, so the element stays and just loses its fruitTypes attribute.
        if (count_kept_tokens(found, "fruitTypes", crops) + count_kept_tokens(found, "fillTypes", fills) == 0) {
            // A definition with nothing left takes the whole effect, and a material takes itself
            // alone.
            const XmlNode gone = found.name() == "typeDefinition" ? effect : found;
            text = remove_span(text, gone.start(), gone.end());
            ++counts.elements;
        } else if (cut_token(text, found, crop ? "fruitTypes" : "fillTypes",
                             crop ? *crop : *first_listed_token(found, "fillTypes", fills))) {
            ++counts.tokens;
        } else {
            break;
        }
    }
    return {text, counts.tokens, counts.elements};
}

TEST(ListEditsOnePass, AnimalFoodMatchesOneChangeAtATime) {
    const NameSet fills = {"A", "B"};
    for (unsigned seed = 0; seed < kFiles; ++seed) {
        const std::string text = FileGenerator(seed).file();
        const ListEdit expected = animal_food_one_change_at_a_time(text, fills);
        const auto edit = remove_animal_food_types(text, fills);
        ASSERT_TRUE(edit) << text;
        EXPECT_EQ(edit->text, expected.text) << "seed " << seed << "\n" << text;
        EXPECT_EQ(edit->tokens_removed, expected.tokens_removed) << seed;
        EXPECT_EQ(edit->elements_removed, expected.elements_removed) << seed;
    }
}

TEST(ListEditsOnePass, MotionPathEffectsMatchOneChangeAtATime) {
    // The sets share no name, so a C in fillTypes or a B in fruitTypes has to survive.
    const NameSet crops = {"A", "C"};
    const NameSet fills = {"B"};
    for (unsigned seed = 0; seed < kFiles; ++seed) {
        const std::string text = FileGenerator(seed).file();
        const ListEdit expected = effects_one_change_at_a_time(text, crops, fills);
        const auto edit = remove_motion_path_effect_types(text, "effects", crops, fills);
        ASSERT_TRUE(edit) << text;
        EXPECT_EQ(edit->text, expected.text) << "seed " << seed << "\n" << text;
        EXPECT_EQ(edit->tokens_removed, expected.tokens_removed) << seed;
        EXPECT_EQ(edit->elements_removed, expected.elements_removed) << seed;
    }
}

}  // namespace
}  // namespace vrn
