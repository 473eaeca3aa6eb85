#pragma once
// The files one command reads, each read and parsed once however many of its steps ask for it.
// The command opens a ReadOnceScope at its entry, before it locates the map; while it is open, the
// readers below hand the steps on this thread the text or document made the first time, as long as
// the byte scope it opens (core/base/readscope) still holds the file as it was then (a file written
// through the file-operation table meanwhile, or after a child program ran, is read again). The
// scope drops all of it when it ends, so nothing read in one command is served to the next. Without
// an open scope the readers read and parse the file each time.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/base/readscope.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

class ReadOnceScope {
public:
    // Opens the thread's cache, or joins the one an enclosing scope opened.
    ReadOnceScope();
    ~ReadOnceScope();
    ReadOnceScope(const ReadOnceScope&) = delete;
    ReadOnceScope& operator=(const ReadOnceScope&) = delete;

    // How many times the file was parsed while the outermost scope has been open.
    std::size_t parses_of(const std::filesystem::path& path) const;

private:
    // Every read of a file in the scope, by any reader, is served by the byte scope it opens.
    FileReadScope bytes_;
    bool outermost_;
};

// Whether a scope is open on this thread: what worked_out_once keeps is kept only then.
bool read_once_scope_open();

using SharedText = std::shared_ptr<const std::string>;
using SharedXml = std::shared_ptr<const XmlDocument>;

// What made_once keeps.
std::shared_ptr<const void> made_before(const std::filesystem::path& path, const SharedText& text,
                                        std::string_view tag);
void keep_made(const std::filesystem::path& path, const SharedText& text, std::string_view tag,
               std::shared_ptr<const void> made);

// read_text of the file.
Result<SharedText> read_text_once(const std::filesystem::path& path);
// read_text_doc of the file, for a step that edits it.
Result<SharedTextDoc> read_text_doc_once(const std::filesystem::path& path);
// parse_xml of read_text's text; `name` names the document in a parse error.
Result<SharedXml> read_xml_once(const std::filesystem::path& path, std::string_view name);

// parse_xml of read_text_doc's text, for a step that reads a file it may edit: the document's
// offsets are those of that text. read_xml_once's document when both texts are one.
Result<SharedXml> read_xml_for_editing_once(const std::filesystem::path& path, std::string_view name);

// The document parse_xml makes of `text`, a text of the file that one of the readers above gave:
// read_xml_once's document when `text` is the one it parses, so the steps share one parse. None
// without a scope, for another text, or when the text is no well-formed XML.
SharedXml xml_of_text_once(const std::filesystem::path& path, const SharedText& text, std::string_view name);

// A value made from a text of the file that one of the readers above gave (the references a scan
// finds in it, ...), made once in the scope for that text and tag; made every time without one.
template <class T, class Make>
std::shared_ptr<const T> made_once(const std::filesystem::path& path, const SharedText& text, std::string_view tag,
                                   Make make) {
    if (auto kept = made_before(path, text, tag)) return std::static_pointer_cast<const T>(kept);
    auto made = std::make_shared<const T>(make(*text));
    keep_made(path, text, tag, made);
    return made;
}
// The text of a text doc as a SharedText for made_once.
inline SharedText text_of(const SharedTextDoc& doc) { return SharedText(doc, &doc->text); }

// What worked_out_once keeps.
std::shared_ptr<const void> worked_out_before(std::string_view kind, const std::string& key);
void keep_worked_out(std::string_view kind, const std::string& key, std::shared_ptr<const void> value);

// A fact about the disk that no file's stamp tells apart (a folder resolved through its links,
// whether a file is there), worked out once in the scope for that kind and key; every time
// without one.
template <class T, class Make>
T worked_out_once(std::string_view kind, const std::string& key, Make make) {
    if (auto kept = worked_out_before(kind, key)) return *std::static_pointer_cast<const T>(kept);
    T value = make();
    keep_worked_out(kind, key, std::make_shared<const T>(value));
    return value;
}

// xml_syntax_error of read_text's text: a document parsed already in the scope answers it.
Result<std::optional<XmlSyntaxError>> read_xml_syntax_error_once(const std::filesystem::path& path);

}  // namespace vrn
