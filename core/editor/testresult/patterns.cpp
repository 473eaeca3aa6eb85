/*
 * Holds the regular expressions used on the TestRunner's texts and runs them with RE2. Callers
 * name a pattern by its id, which is also its row in the table, and may ask for the first match, a
 * match at the start, or a visit to each match in turn. Compiled patterns are kept per thread. The
 * groups handed out are views of the searched text, not copies, so that text must outlive them.
 */
#include "core/editor/testresult/patterns.hpp"
#include "core/base/perthread.hpp"

#include <re2/re2.h>

#include <array>
#include <memory>

namespace vrn {

namespace {

// RE2's \d, \s and \w know ASCII only, while the TestRunner's texts are read with Unicode classes:
// digits are spelled \p{Nd}, white space as Unicode White_Space, and word characters as letters,
// marks, decimal digits and connector punctuation. \b after a word character becomes "a character
// that is no word character, or the end".
#define VRN_SP R"(\t\n\x{0B}\f\r \x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})"
#define VRN_WORD R"(\p{L}\p{M}\p{Nd}\p{Pc})"
// The character lists above carry no brackets, so that a pattern can join them with further
// characters in one class, as the tag name does with "<>/". This form is the class for a single
// white space character.
#define VRN_S "[" VRN_SP "]"

// The text views a string literal, so it stays valid for the whole run.
struct PatternRow {
    TestResultPattern id;
    std::string_view text;
};

// clang-format off
constexpr std::array kPatterns = std::to_array<PatternRow>({
    {TestResultPattern::TagName, "<(/?)([^" VRN_SP "<>/!?][^" VRN_SP "<>/]*)"},
    {TestResultPattern::EntityReference, R"(^&(?:[A-Za-z_][)" VRN_WORD R"(.-]*|#[0-9]+|#x[0-9A-Fa-f]+);)"},
    {TestResultPattern::RawTexture, R"([Tt]exture '?(.+?\.(?i:png|jpe?g|tga|bmp))'?(?: |$))"},
    {TestResultPattern::InvalidPhysics, R"(node '(.*)' \((-1(?:\|\p{Nd}+)*)\) has invalid physics)"},
    {TestResultPattern::ClipDistance, R"([Nn]ode '(.*)' has a clip distance of)"},
    {TestResultPattern::UnusedCustommap,
     R"~(material "([^"]*)" custommap "([^"]+)" is not referenced in variation "([^"]*)")~"},
    {TestResultPattern::TextureAbove, R"(above (\p{Nd}+))" VRN_S R"(*x)" VRN_S R"(*(\p{Nd}+))"},
    {TestResultPattern::StoreIcon, R"(storeIcon '([^']+)')"},
    {TestResultPattern::I3dParseError,
     R"((?i)Error while parsing)" VRN_S R"(+(.+?\.i3d)(?:[^)" VRN_WORD R"(]|$))"},
    {TestResultPattern::XmlFile, R"(xmlfile:)" VRN_S R"(*([^·\n]+?\.xml))"},
    {TestResultPattern::RequiredPixels, R"('([^']+)' has to be (\p{Nd}+)x(\p{Nd}+) pixels)"},
    {TestResultPattern::DdsMips,
     R"((?i)([^·]+?\.dds))" VRN_S "+has" VRN_S R"(*\p{Nd}+)" VRN_S "*mips" VRN_S "+but" VRN_S "*(?:only" VRN_S
     "*)?(?:up" VRN_S "*to" VRN_S R"(*)?(\p{Nd}+))"},
    {TestResultPattern::HasToBeSize,
     "(?i)has" VRN_S "*to" VRN_S "*be" VRN_S R"(*(\p{Nd}+))" VRN_S "*x" VRN_S R"(*(\p{Nd}+))"},
    {TestResultPattern::AllowedMips,
     "(?i)but" VRN_S "*(?:only" VRN_S "*)?(?:up" VRN_S "*to" VRN_S R"(*)?(\p{Nd}+))" VRN_S "*(?:are|is)"},
});
// clang-format on

#undef VRN_S
#undef VRN_WORD
#undef VRN_SP

// Lookups index the table by id without searching, so a row out of place would silently run the
// wrong pattern. Swapping the first two rows fails at index 0 and stops the build.
constexpr bool rows_in_order() {
    for (std::size_t at = 0; at < kPatterns.size(); ++at)
        if (static_cast<std::size_t>(kPatterns[at].id) != at) return false;
    return true;
}
static_assert(rows_in_order(), "the pattern table is indexed by its ids");

const RE2& compiled(TestResultPattern id) {
    // The slots start out null in each thread, so a thread builds its own RE2 objects and shares
    // none of them.
    thread_local std::array<RE2*, kPatterns.size()> patterns{};
    return thread_object(patterns[static_cast<std::size_t>(id)], [id] {
        const std::string_view text = kPatterns[static_cast<std::size_t>(id)].text;
        return RE2(re2::StringPiece(text.data(), text.size()));
    });
}

// Index 0 is the whole match and the capturing groups follow. An optional group that took no part
// gives an empty view.
std::vector<std::string_view> as_views(const std::vector<re2::StringPiece>& groups) {
    std::vector<std::string_view> views;
    views.reserve(groups.size());
    for (const re2::StringPiece& g : groups) views.emplace_back(g.data(), g.size());
    return views;
}

}  // namespace

std::string_view test_result_pattern_text(TestResultPattern pattern) {
    return kPatterns[static_cast<std::size_t>(pattern)].text;
}

std::optional<std::vector<std::string_view>> search_test_result_pattern(TestResultPattern pattern,
                                                                        std::string_view text) {
    const RE2& re = compiled(pattern);
    // RE2 does not count the whole match among the groups, hence the extra place. The store icon
    // pattern has one group, so "storeIcon 'a.dds'" fills two: the full text and "a.dds".
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
    const re2::StringPiece input(text.data(), text.size());
    if (!re.Match(input, 0, input.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size())))
        return std::nullopt;
    return as_views(groups);
}

bool test_result_pattern_matches_at_start(TestResultPattern pattern, std::string_view text) {
    const re2::StringPiece input(text.data(), text.size());
    // No groups are asked for, as only the yes or no is needed.
    return compiled(pattern).Match(input, 0, input.size(), RE2::ANCHOR_START, nullptr, 0);
}

void for_each_test_result_match(TestResultPattern pattern, std::string_view text,
                                const std::function<void(std::span<const std::string_view>)>& visit) {
    const RE2& re = compiled(pattern);
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(re.NumberOfCapturingGroups()) + 1);
    // One buffer serves all matches: the span a visitor receives is overwritten by the next match,
    // though views copied out of it still point into the text.
    std::vector<std::string_view> views(groups.size());
    const re2::StringPiece input(text.data(), text.size());
    std::size_t at = 0;
    // Equality is allowed so that a pattern can still match empty at the very end of the text.
    while (at <= input.size() &&
           re.Match(input, at, input.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) {
        for (std::size_t g = 0; g < groups.size(); ++g) views[g] = std::string_view(groups[g].data(), groups[g].size());
        visit(views);
        const std::size_t end = static_cast<std::size_t>(groups[0].data() - input.data()) + groups[0].size();
        // An empty match would be found again at the same place forever, so the search steps one
        // byte past it. Otherwise it resumes right behind the match, and matches never overlap.
        at = groups[0].empty() ? end + 1 : end;
    }
}

}  // namespace vrn
