/*
 * Collects references, image paths and tags from a text with RE2. The three public functions pair
 * one pattern getter each with the same search loop, which hands back views and copies no
 * characters. Those views point into the caller's text, so it must outlive them.
 */
#include "core/fixes/run/patterns.hpp"
#include "core/base/perthread.hpp"

#include <re2/re2.h>

namespace vrn {

namespace {

// Every match of the pattern, or of its group 1 when it has one, in text order.
std::vector<std::string_view> all_matches(std::string_view text, const re2::RE2& pattern) {
    std::vector<std::string_view> found;
    re2::StringPiece rest(text.data(), text.size());
    re2::StringPiece whole;
    re2::StringPiece group;
    const bool grouped = pattern.NumberOfCapturingGroups() > 0;
    re2::StringPiece parts[2];
    // One submatch is asked for without a group and two with one, since parts[0] is the whole
    // match. An empty text gives an empty list.
    while (!rest.empty() && pattern.Match(rest, 0, rest.size(), re2::RE2::UNANCHORED, parts, grouped ? 2 : 1)) {
        whole = parts[0];
        group = grouped ? parts[1] : whole;
        found.emplace_back(group.data(), group.size());
        // The offset counts from the start of what is left: in "a<b><c>" the first tag ends at 1 +
        // 3 = 4, leaving "<c>".
        const std::size_t end = static_cast<std::size_t>(whole.data() + whole.size() - rest.data());
        // An empty match moves on by one character so the search always advances.
        rest.remove_prefix(whole.empty() ? end + 1 : end);
    }
    return found;
}

}  // namespace

const re2::RE2& game_xml_reference_pattern() {
    thread_local const re2::RE2* pattern = nullptr;
    return thread_object(pattern, [] { return re2::RE2(R"re((?i)\$data/[^"'<>\s]+?\.xml)re"); });
}

const re2::RE2& store_image_pattern() {
    thread_local const re2::RE2* pattern = nullptr;
    // The lazy group leaves trailing white space to the \s* after it. An element holding a "<"
    // does not match.
    return thread_object(pattern, [] { return re2::RE2(R"re((?s)<image>\s*([^<]*?)\s*</image>)re"); });
}

const re2::RE2& tag_pattern() {
    thread_local const re2::RE2* pattern = nullptr;
    return thread_object(pattern, [] { return re2::RE2(R"re((?s)<[^<>]*>)re"); });
}

std::vector<std::string_view> game_xml_references(std::string_view text) {
    return all_matches(text, game_xml_reference_pattern());
}

std::vector<std::string_view> store_image_paths(std::string_view text) {
    return all_matches(text, store_image_pattern());
}

std::vector<std::string_view> tags_of(std::string_view text) { return all_matches(text, tag_pattern()); }

}  // namespace vrn
