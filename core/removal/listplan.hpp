#pragma once
// The changes one list edit makes to a file, found on a single parse and then cut into the text
// in one pass. Cutting every change at once gives the same text as making them one by one and
// parsing again after each, without going over the whole file once per change.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/xml/xml.hpp"
#include "core/removal/listedits.hpp"

namespace vrn {

class ListChanges {
public:
    // Takes the element out whole; its line goes too when nothing else is left on it.
    void remove(const XmlNode& element);
    // Replaces the element's start tag with `tag` (tokens counted by the caller).
    void rewrite_start_tag(const XmlNode& element, std::string tag);
    void count_tokens(std::uint32_t removed) { tokens_removed_ += removed; }
    // Forgets the changes planned inside the element, which goes whole after all.
    void drop_inside(const XmlNode& element);

    // The text with every change made, and the counts.
    ListEdit apply(std::string_view text) const;

private:
    struct Change {
        std::size_t start = 0;
        std::size_t end = 0;
        std::string replacement;
        bool whole_element = false;
    };
    // Appends the changes [first, last] (element removals on shared lines) to `out`.
    void cut_line_group(std::string_view text, std::size_t first, std::size_t last, std::size_t& copied,
                        std::string& out) const;

    std::vector<Change> changes_;  // in text order, none overlapping
    std::uint32_t tokens_removed_ = 0;
    std::uint32_t elements_removed_ = 0;
};

// The start tag of the element with every token of the names taken out of its `attribute` list
// (the attribute itself too when its list is left empty), and how many distinct tokens went.
// A token that cannot be found in the written text (hidden behind a character reference) stays.
struct StartTagEdit {
    std::string tag;
    std::uint32_t tokens_removed = 0;
};
StartTagEdit remove_listed_tokens(std::string tag, const XmlNode& element, std::string_view attribute,
                                  const NameSet& names);

// The element's start tag as written.
std::string_view start_tag_text(std::string_view text, const XmlNode& element);

}  // namespace vrn
