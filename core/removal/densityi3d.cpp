// Cutting removed foliage types, and the file entries only they used, out of the map i3d's text.
// The text is parsed once; every cut is found in that tree and all are made in one pass from the
// start, each inside the lines it lies on, so a large i3d is copied once whatever the number of
// cuts.

#include <algorithm>
#include <map>
#include <set>

#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/removal/densitysteps.hpp"

namespace vrn {

namespace {

// "...Id" attributes that name scene nodes, shapes and materials, never an entry of the file table.
constexpr std::string_view kNonFileIds[] = {"nodeId", "refNodeId", "shapeId", "materialId", "linkNodeId"};

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_word_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_'; }
bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Calls visit(offset of the name, value) for every `name = "value"` in the text whose name is
// ASCII letters ending in "Id", starts at a word boundary and is not one of kNonFileIds.
// A run of letters holding many "Id"s is walked back once: each name start found is kept for the
// next "Id" of the same run.
template <class Visit>
void for_each_file_id_reference(std::string_view text, Visit&& visit) {
    std::size_t run_begin = 0;
    std::size_t run_end = 0;  // just after the previous "Id"
    for (std::size_t at = text.find("Id"); at != std::string_view::npos; at = text.find("Id", at + 2)) {
        std::size_t begin = at;
        while (begin > 0 && is_ascii_letter(text[begin - 1])) {
            if (begin == run_end) {
                begin = run_begin;
                break;
            }
            --begin;
        }
        run_begin = begin;
        run_end = at + 2;
        if (begin > 0 && is_word_char(text[begin - 1])) continue;
        std::size_t pos = at + 2;
        while (pos < text.size() && is_xml_space(text[pos])) ++pos;
        if (pos >= text.size() || text[pos] != '=') continue;
        ++pos;
        while (pos < text.size() && is_xml_space(text[pos])) ++pos;
        if (pos >= text.size() || text[pos] != '"') continue;
        const std::size_t close = text.find('"', pos + 1);
        if (close == std::string_view::npos) return;
        const std::string_view attr_name = text.substr(begin, at + 2 - begin);
        if (std::ranges::find(kNonFileIds, attr_name) != std::end(kNonFileIds)) continue;
        visit(begin, text.substr(pos + 1, close - pos - 1));
    }
}

bool inside_any(const std::vector<Span>& spans, std::size_t offset) {
    return std::ranges::any_of(spans, [&](const Span& s) { return offset >= s.start && offset < s.end; });
}

// The removed FoliageType elements of the layer, and their foliageXmlId values (document order,
// each once).
struct RemovedTypes {
    std::vector<Span> spans;
    std::vector<std::string> file_ids;
};

RemovedTypes removed_types(const XmlNode& layer, const std::set<std::string>& removed) {
    RemovedTypes out;
    for (XmlNode child : layer.child_elements()) {
        const auto name = child.attribute("name");
        if (child.name() != "FoliageType" || !name || !removed.contains(to_lower_unicode(*name))) continue;
        out.spans.push_back({child.start(), child.end()});
        const auto id = child.attribute("foliageXmlId");
        if (id && std::ranges::find(out.file_ids, *id) == out.file_ids.end()) out.file_ids.emplace_back(*id);
    }
    return out;
}

// The first self-closing File element (document order) of each id; an element written with a
// separate end tag is never cut.
std::map<std::string, Span, std::less<>> file_elements(const XmlDocument& doc, const std::vector<std::string>& ids) {
    std::map<std::string, Span, std::less<>> found;
    for (std::uint32_t id = 0; id < doc.nodes.size() && found.size() < ids.size(); ++id) {
        const XmlNode node = doc.node(id);
        if (!node.is_element() || node.name() != "File" || node.end() != node.start_tag_end()) continue;
        const auto file_id = node.attribute("fileId");
        if (!file_id || std::ranges::find(ids, *file_id) == ids.end()) continue;
        found.try_emplace(std::string(*file_id), Span{node.start(), node.end()});
    }
    return found;
}

// The File elements of the cut types that nothing left in the text names any more: references
// inside the cut types and the File element's own fileId do not count.
std::vector<Span> unused_file_elements(std::string_view text, const XmlDocument& doc, const RemovedTypes& removed) {
    const auto files = file_elements(doc, removed.file_ids);
    std::set<std::string_view> still_named;
    for_each_file_id_reference(text, [&](std::size_t offset, std::string_view value) {
        const auto file = files.find(value);
        if (file == files.end() || inside_any(removed.spans, offset)) return;
        if (offset >= file->second.start && offset < file->second.end) return;
        still_named.insert(file->first);
    });
    std::vector<Span> out;
    for (const auto& [id, span] : files)
        if (!still_named.contains(id)) out.push_back(span);
    return out;
}

std::size_t line_begin(std::string_view text, std::size_t offset) {
    const auto nl = text.substr(0, offset).rfind('\n');
    return nl == std::string_view::npos ? 0 : nl + 1;
}

std::size_t line_after(std::string_view text, std::size_t offset) {
    const auto nl = text.find('\n', offset);
    return nl == std::string_view::npos ? text.size() : nl + 1;
}

// remove_span for every span (sorted, not overlapping), last one first, made on the whole lines
// around each group of spans that share lines: the same text as cutting the whole text span by
// span, for one copy of it.
std::string cut_spans(std::string_view text, const std::vector<Span>& spans) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t first = 0; first < spans.size();) {
        const std::size_t window = line_begin(text, spans[first].start);
        std::size_t window_end = line_after(text, spans[first].end);
        std::size_t next = first + 1;
        while (next < spans.size() && spans[next].start < window_end)
            window_end = std::max(window_end, line_after(text, spans[next++].end));
        std::string lines(text.substr(window, window_end - window));
        for (std::size_t k = next; k-- > first;)
            lines = remove_span(lines, spans[k].start - window, spans[k].end - window);
        out.append(text.substr(copied, window - copied)).append(lines);
        copied = window_end;
        first = next;
    }
    out.append(text.substr(copied));
    return out;
}

// Sorted, with any span inside an earlier one dropped.
std::vector<Span> disjoint(std::vector<Span> spans) {
    std::ranges::sort(spans, {}, &Span::start);
    std::vector<Span> out;
    for (const Span& s : spans)
        if (out.empty() || s.start >= out.back().end) out.push_back(s);
    return out;
}

}  // namespace

Result<std::string> cut_crop_types(std::string_view i3d_text, std::string_view name, std::string_view density_map_id,
                                   const std::vector<std::string>& removed_names) {
    auto doc = parse_xml(i3d_text, name);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode layer = find_foliage_layer_element(*doc, density_map_id);
    if (!layer) return std::string(i3d_text);
    std::set<std::string> removed;
    for (const std::string& n : removed_names)
        if (!n.empty()) removed.insert(to_lower_unicode(n));

    const RemovedTypes types = removed_types(layer, removed);
    std::vector<Span> cuts = types.spans;
    std::ranges::copy(unused_file_elements(i3d_text, *doc, types), std::back_inserter(cuts));
    return cut_spans(i3d_text, disjoint(std::move(cuts)));
}

}  // namespace vrn
