/*
 * Tests names against the context's set of fill types, one name at a time or for a white-space
 * separated list, from which the unknown words come back in order, as written and with repeats.
 */
#include <string>
#include <string_view>
#include <vector>

#include "core/base/unicode.hpp"
#include "core/checks/configcheck_sections.hpp"

namespace vrn {

namespace {

// The words of a text separated by runs of Unicode white space.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos += leading_white_space(text.substr(pos));
        std::size_t end = pos;
        while (end < text.size() && leading_white_space(text.substr(end)) == 0) {
            std::size_t len = 1;
            decode_utf8(text, end, len);
            end += len;
        }
        // Trailing white space leaves an empty range, which is no word.
        if (end > pos) words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

}  // namespace

bool is_known_fill_type(const ConfigCheckContext& context, std::string_view name) {
    // Without a list of fill types nothing can be called unknown, so unknown_fill_types then
    // returns an empty list.
    if (!context.fill_types) return true;
    if (!is_valid_config_name(name)) return false;
    return context.fill_types->contains(to_upper_unicode(name));
}

std::vector<std::string> unknown_fill_types(const ConfigCheckContext& context, std::string_view text) {
    std::vector<std::string> unknown;
    for (const std::string_view word : split_words(text))
        if (!is_known_fill_type(context, word)) unknown.emplace_back(word);
    return unknown;
}

}  // namespace vrn
