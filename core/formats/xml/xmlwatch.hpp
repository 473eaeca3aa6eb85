#pragma once
// The texts parse_xml parses on this thread while a watch is open: lets a test count how often one
// command parses a file, whichever reader of it the steps use.

#include <functional>
#include <string_view>

namespace vrn {

class XmlParseWatch {
public:
    using Seen = std::function<void(std::string_view text)>;
    // Watches until the end of its life; an enclosing watch sees nothing meanwhile.
    explicit XmlParseWatch(Seen seen);
    ~XmlParseWatch();
    XmlParseWatch(const XmlParseWatch&) = delete;
    XmlParseWatch& operator=(const XmlParseWatch&) = delete;

private:
    XmlParseWatch* outer_;
    Seen seen_;
    friend void note_xml_parse(std::string_view text);
};

// Tells the open watch, if any, of a text parse_xml is about to parse.
void note_xml_parse(std::string_view text);

}  // namespace vrn
