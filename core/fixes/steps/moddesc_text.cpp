// The safe text corrections of the mod descriptor, worked out as edits of its raw text.

#include "core/fixes/steps/moddesc_text.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/plural.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/xmlquery.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"

namespace vrn {

namespace {

// What the correction functions collect. The edits hold offsets into the text before the first
// pass; the CDATA edits are kept apart because they refer to the text after it. Items name what
// changes, notes what is left for the user.
struct Corrections {
    std::vector<TextEdit> edits;
    std::vector<FixNote> items;
    std::vector<FixNote> notes;

    void item(std::string note) { items.push_back({std::string(kModDescFile), std::move(note)}); }
};

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// Gathers the titles directly under the root and those under maps/map; titles at other places are
// not touched.
std::vector<XmlNode> titles_of(const XmlNode& root) {
    std::vector<XmlNode> titles;
    for (const XmlNode title : child_elements_named(root, "title")) titles.push_back(title);
    for (const XmlNode maps : child_elements_named(root, "maps"))
        for (const XmlNode map : child_elements_named(maps, "map"))
            for (const XmlNode title : child_elements_named(map, "title")) titles.push_back(title);
    return titles;
}

void remove_repeated_titles(const XmlNode& root, Corrections& out) {
    for (const XmlNode& title : titles_of(root)) {
        const XmlNode en = child_element(title, "en");
        if (!en) continue;
        const std::string english(trim_white_space(own_text(en)));
        // Without this, an empty en would match every empty translation and remove them.
        if (english.empty()) continue;
        std::vector<std::string> names;
        for (const XmlNode child : title.child_elements()) {
            // Compares trimmed text, so a difference in outer spaces still counts as a repeat,
            // while a difference in case does not. With en "Farm", de "Farm" and fr "Ferme", just
            // de is removed. The en child is skipped because it would match itself.
            if (child.name() == "en" || trim_white_space(own_text(child)) != english) continue;
            out.edits.push_back({child.start(), child.end(), {}});
            names.emplace_back(child.qname());
        }
        if (names.empty()) continue;
        out.item(fmt::format("{}: {} removed, the same as en (\"{}\"); the game shows en for them",
                             xml_path_label(title), fmt::join(names, ", "), english));
    }
}

// An empty part is refused, which is what rejects versions such as "1..0" or "1."; all_of alone
// would accept it.
bool all_digits(std::string_view part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps empty parts: n dots give n + 1 parts, so "1." gives "1" and "", and an empty text gives
// one empty part.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const std::size_t dot = text.find('.', from);
        parts.push_back(text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
        if (dot == std::string_view::npos) return parts;
        from = dot + 1;
    }
}

bool version_written_well(std::string_view raw) {
    const auto parts = split_dots(raw);
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), all_digits) &&
           parts[0].find_first_not_of('0') != std::string_view::npos;
}

// a.b.c.d from up to four numbers; none when a part is not a number.
std::optional<std::string> version_from_numbers(std::string_view value) {
    const auto parts = split_dots(value);
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const auto number = all_digits(part) ? read_plain_unsigned(part) : std::nullopt;
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    numbers.resize(4, 0);
    if (numbers[0] == 0) numbers[0] = 1;
    return fmt::format("{}", fmt::join(numbers, "."));
}

// Acts just when the root has exactly one version element, since with several it is not clear
// which one counts. A version that cannot be turned into numbers gives a note and no edit.
void correct_version(std::string_view text, const XmlNode& root, Corrections& out) {
    const NamedChildren versions = child_elements_named(root, "version");
    if (std::distance(versions.begin(), versions.end()) != 1) return;
    const XmlNode version = *versions.begin();
    const auto span = element_text_span(text, version.start(), version.end());
    if (!span) return;
    const std::string_view raw = text.substr(span->start, span->end - span->start);
    // A "<" means a child element, a comment or CDATA inside the version; replacing the whole span
    // would delete it, so such a version is left alone.
    if (raw.find('<') != std::string_view::npos || version_written_well(raw)) return;
    const std::string_view value = trim_white_space(raw);
    const auto written = version_from_numbers(value);
    if (!written) {
        out.notes.push_back({std::string(kModDescFile),
                             fmt::format("version \"{}\" is not made of numbers; write it as a.b.c.d with a at "
                                         "least 1, e.g. 1.0.0.0",
                                         value)});
        return;
    }
    out.edits.push_back({span->start, span->end, *written});
    // The trimmed value can equal the new one only because the raw text had spaces around it, and
    // the item then says so.
    out.item(value == *written ? fmt::format("version {}: the spaces around it removed", *written)
                               : fmt::format("version {} becomes {} (a.b.c.d with a at least 1)", value, *written));
}

// German is preferred as the source; otherwise the first child with text in document order is
// taken. An empty node means the entry has nothing to copy.
XmlNode l10n_source(std::string_view text, const XmlNode& entry) {
    for (const XmlNode child : child_elements_named(entry, "de"))
        if (element_has_text(text, child)) return child;
    for (const XmlNode child : entry.child_elements())
        if (element_has_text(text, child)) return child;
    return {};
}

// True when nothing but white space stands between the start of the line and the offset. The
// search starts one character before the offset, and offset 0 is handled apart so that the
// subtraction cannot wrap around.
bool blank_before_on_line(std::string_view text, std::size_t offset) {
    const std::size_t nl = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t line_start = (nl == std::string_view::npos || offset == 0) ? 0 : nl + 1;
    return is_blank(text.substr(line_start, offset - line_start));
}

// Fills in en for one l10n entry. An entry without a name attribute is skipped, and so is one
// whose en has any text. The source is copied as raw text, so its entities and CDATA markers stay
// valid XML in the new element.
void complete_l10n_entry(std::string_view text, const XmlNode& entry, Corrections& out) {
    const auto name = entry.attribute("name");
    if (!name) return;
    const XmlNode en = child_element(entry, "en");
    if (en && !own_text(en).empty()) return;
    const XmlNode source = l10n_source(text, entry);
    if (!source) return;
    const auto span = element_text_span(text, source.start(), source.end());
    if (!span) return;
    std::string english = fmt::format("<en>{}</en>", text.substr(span->start, span->end - span->start));
    // An empty en is replaced where it stands, so the entry does not end up with two.
    if (en) {
        out.edits.push_back({en.start(), en.end(), std::move(english)});
    } else {
        // The source is a child of this entry, so a first child element exists. The new en goes in
        // front of it. When that child begins its line, a break and the indent follow: "
        // <de>Hof</de>" becomes "    <en>Hof</en>" with the de line below. Otherwise en is put on
        // the same line.
        const std::size_t at = entry.first_child_element().start();
        if (blank_before_on_line(text, at)) english.append(line_break_of(text)).append(line_indent(text, at));
        out.edits.push_back({at, at, std::move(english)});
    }
    out.item(fmt::format("l10n text {}: en added, copied from {}", *name, source.qname()));
}

void complete_l10n_texts(std::string_view text, const XmlNode& root, Corrections& out) {
    for (const XmlNode l10n : child_elements_named(root, "l10n"))
        for (const XmlNode entry : child_elements_named(l10n, "text")) complete_l10n_entry(text, entry, out);
}

// Replacements in one sweep, then removals from the end backwards (a removal takes its line along
// when nothing else stands on it).
std::string apply_first_pass(std::string_view text, const std::vector<TextEdit>& edits) {
    std::vector<TextEdit> replacements;
    std::vector<TextEdit> removals;
    for (const TextEdit& edit : edits)
        (edit.text.empty() && edit.start < edit.end ? removals : replacements).push_back(edit);
    // Replacements and insertions go first, while their offsets still fit the text. Removals are
    // kept out of this call because remove_span may cut more than the span itself.
    std::string result = apply_text_edits(text, replacements);
    for (TextEdit& removal : removals) {
        std::ptrdiff_t shift = 0;
        for (const TextEdit& r : replacements)
            if (r.end <= removal.start)
                shift += static_cast<std::ptrdiff_t>(r.text.size()) - static_cast<std::ptrdiff_t>(r.end - r.start);
        removal.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(removal.start) + shift);
        removal.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(removal.end) + shift);
    }
    // From the back to the front, a cut does not move the spans still waiting.
    std::stable_sort(removals.begin(), removals.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.start > b.start; });
    for (const TextEdit& removal : removals) result = remove_span(result, removal.start, removal.end);
    return result;
}

// The tidied text with two counts for the item's wording: tabs replaced, and lines that lost their
// leading spaces. Both are 0 when nothing changed.
struct CdataCleanup {
    std::string content;
    std::size_t tabs = 0;
    std::size_t lines = 0;
};

// Tidies line by line. Each tab becomes 4 spaces, then a line that starts with 4 or more spaces
// loses them all: a tab before "Hello" gives "Hello" with one tab and one line counted. Two or
// three leading spaces stay. The split is at the line feed alone, so a carriage return stays at
// the end of its line.
CdataCleanup clean_cdata(std::string_view content, bool text_before) {
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t nl = content.find('\n', from);
        pieces.emplace_back(content.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
        if (nl == std::string_view::npos) break;
        from = nl + 1;
    }
    CdataCleanup out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string& piece = pieces[i];
        const std::size_t tabs = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\t'));
        out.tabs += tabs;
        std::string spaced;
        for (const char c : piece) spaced += c == '\t' ? std::string(4, ' ') : std::string(1, c);
        piece = std::move(spaced);
        // A line made of spaces alone has no first other character; the search then gives npos and
        // min turns it into the line's length.
        const std::size_t lead = std::min(piece.find_first_not_of(' '), piece.size());
        const bool blank = is_blank(piece);
        const bool last = i + 1 == pieces.size();
        // A blank line in the middle is not counted as indented, but the last one is, as it holds
        // the indent before the closing marker. The first line keeps its spaces when something
        // else stands before the CDATA marker on its line.
        const bool strip = lead >= 4 && (!blank || last) && !(i == 0 && text_before);
        if (strip) ++out.lines;
        // A blank middle line that had tabs is emptied too, or the spaces put in for them would
        // remain; it counts under tabs alone.
        if (strip || (tabs > 0 && blank && i != 0 && !last)) piece.erase(0, lead);
    }
    out.content = fmt::format("{}", fmt::join(pieces, "\n"));
    return out;
}

// The innermost element around the span (the last in document order of those around it).
XmlNode element_around(const XmlDocument& doc, std::size_t start, std::size_t end) {
    // The elements around one span are nested in each other, so each later match lies deeper and
    // may replace the one before. The node stays empty when none fits.
    XmlNode found;
    const XmlNode root = doc.root();
    if (root.start() < start && root.end() >= end) found = root;
    for (const XmlNode node : root.descendants())
        if (node.is_element() && node.start() < start && node.end() >= end) found = node;
    return found;
}

std::string cdata_description(const CdataCleanup& cleanup) {
    std::vector<std::string> parts;
    if (cleanup.tabs != 0) parts.push_back(fmt::format("{} replaced by 4 spaces", plural_count(cleanup.tabs, "tab")));
    if (cleanup.lines != 0)
        parts.push_back(fmt::format("leading spaces removed on {}", plural_count(cleanup.lines, "line")));
    return fmt::format("{}", fmt::join(parts, ", "));
}

// Markers are searched in a copy without comments, so CDATA inside a comment is not touched. The
// offsets found there are used on the original text, which requires strip_xml_comments to keep
// every position. The document must be the parse of this same text for the element labels to fit.
void tidy_cdata_texts(std::string_view text, const XmlDocument& doc, Corrections& out, std::vector<TextEdit>& edits) {
    const std::string hidden = strip_xml_comments(text);
    constexpr std::string_view open = "<![CDATA[";
    for (std::size_t from = 0;;) {
        const std::size_t marker = hidden.find(open, from);
        if (marker == std::string::npos) return;
        const std::size_t start = marker + open.size();
        const std::size_t end = hidden.find("]]>", start);
        if (end == std::string::npos) return;
        from = end + 3;
        // Finds the start of the marker's line, to tell clean_cdata whether anything, even just an
        // opening tag, stands before the marker.
        const std::size_t nl = marker == 0 ? std::string::npos : text.rfind('\n', marker - 1);
        const std::size_t line_start = nl == std::string::npos ? 0 : nl + 1;
        const bool before = !is_blank(text.substr(line_start, marker - line_start));
        const CdataCleanup cleanup = clean_cdata(text.substr(start, end - start), before);
        if (cleanup.tabs == 0 && cleanup.lines == 0) continue;
        // Replaces what is between the markers; the markers themselves stay.
        edits.push_back({start, end, cleanup.content});
        const XmlNode around = element_around(doc, start, end);
        out.item(fmt::format("{}: {}", around ? xml_path_label(around) : std::string(), cdata_description(cleanup)));
    }
}

}  // namespace

Result<ModDescTextFix> edit_xml_texts(std::string_view text) {
    auto doc = parse_xml(text, kModDescFile);
    if (!doc) return fail(std::move(doc.error()));
    return edit_xml_texts(text, *doc);
}

// Works in two passes. Titles, version and l10n texts are corrected first, and CDATA is tidied in
// the result, so a CDATA text just copied into a new en is tidied as well and a removed title is
// not reported.
Result<ModDescTextFix> edit_xml_texts(std::string_view text, const XmlDocument& doc) {
    Corrections found;
    const XmlNode root = doc.root();
    remove_repeated_titles(root, found);
    correct_version(text, root, found);
    complete_l10n_texts(text, root, found);

    std::string first = apply_first_pass(text, found.edits);
    // Without first corrections the text is the one parsed already.
    std::optional<XmlDocument> reparsed;
    // The first pass shifts offsets, so the old document no longer fits and the changed text is
    // parsed again. This also stops a result that is not well-formed from being returned.
    if (first != text) {
        auto parsed = parse_xml(first, kModDescFile);
        if (!parsed) return fail(std::move(parsed.error()));
        reparsed = std::move(*parsed);
    }
    std::vector<TextEdit> cdata_edits;
    tidy_cdata_texts(first, reparsed ? *reparsed : doc, found, cdata_edits);
    return ModDescTextFix{apply_text_edits(first, std::move(cdata_edits)), std::move(found.items),
                          std::move(found.notes)};
}

}  // namespace vrn
