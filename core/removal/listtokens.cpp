/*
 * Matches the names in an element's list attribute against upper-case removal names and cuts the
 * matches out of its start tag. The list edits first ask whether a removed name is listed, then
 * how many others would stay, and cut tokens when the element itself stays. Tokens come from the
 * parsed attribute value, but the cutting works on the written tag text.
 */
#include <set>

#include "core/base/unicode.hpp"
#include "core/content/namesets.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/removal/listedits.hpp"
#include "core/removal/listplan.hpp"

namespace vrn {

namespace {

bool listed(std::string_view token, const NameSet& names) { return names.contains(upper_name(token)); }

// The tokens of the list that are in the names, once each however they are spelled (the first
// spelling), in the order they first occur.
std::vector<std::string> distinct_listed_tokens(std::string_view list, const NameSet& names) {
    std::set<std::string> seen;
    std::vector<std::string> out;
    for_each_space_separated(list, [&](std::string_view token) {
        std::string upper = upper_name(token);
        // With WHEAT in the names, "wheat Barley WHEAT" gives just "wheat": the second insert
        // fails.
        if (names.contains(upper) && seen.insert(std::move(upper)).second) out.emplace_back(token);
    });
    return out;
}

}  // namespace

std::optional<std::string> first_listed_token(const XmlNode& element, std::string_view attribute,
                                              const NameSet& names) {
    const auto list = element.attribute(attribute);
    if (!list) return std::nullopt;
    std::optional<std::string> first;
    for_each_space_separated(*list, [&](std::string_view token) {
        // The walk goes on after a match, so the check on first keeps a later one from replacing
        // it.
        if (!first && listed(token, names)) first.emplace(token);
    });
    return first;
}

std::size_t count_kept_tokens(const XmlNode& element, std::string_view attribute, const NameSet& names) {
    const auto list = element.attribute(attribute);
    // Lets callers add up the counts of two attributes when one is absent.
    if (!list) return 0;
    std::size_t kept = 0;
    for_each_space_separated(*list, [&](std::string_view token) {
        if (!listed(token, names)) ++kept;
    });
    return kept;
}

StartTagEdit remove_listed_tokens(std::string tag, const XmlNode& element, std::string_view attribute,
                                  const NameSet& names) {
    StartTagEdit edit{std::move(tag), 0};
    const auto list = element.attribute(attribute);
    if (!list) return edit;
    for (const std::string& token : distinct_listed_tokens(*list, names)) {
        // The tag shrinks with each cut, so its size is taken afresh for each token.
        auto removal = remove_list_token(edit.tag, 0, edit.tag.size(), attribute, token);
        if (!removal) continue;
        edit.tag = removal->list_empty ? remove_attribute(removal->text, 0, attribute) : std::move(removal->text);
        ++edit.tokens_removed;
    }
    return edit;
}

}  // namespace vrn
