#include "core/map/refscan.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr std::array<std::string_view, 27> kReferenceExtensions = {
    "cg",  "i3d", "xml", "png", "dds", "lua", "gdm",  "ogg",  "wav",  "gls",  "txt",  "ttf",   "otf",    "tga",
    "jpg", "hdr", "csv", "mp3", "bmp", "ogv", "grle", "anim", "json", "jpeg", "luau", "cache", "shapes",
};

constexpr std::string_view kScriptNameAttr = "<Script name=\"";

// RE2's \s and \b know ASCII only. White space is spelled out as the Unicode White_Space
// class; the word boundary before filenamePrefix is checked by hand (word_char_before).
#define VRN_WS VRN_UNICODE_SPACE_CLASS

RE2::Options pattern_options() {
    RE2::Options opt;
    opt.set_log_errors(false);
    opt.set_max_mem(64 << 20);  // room for the many DFA states of the {4,260} counts
    return opt;
}

const RE2& xml_pattern() {
    static const RE2 re("(?:filenamePrefix" VRN_WS "*)?=" VRN_WS R"re(*"[^"<>\r\n]*"|>[^<>\r\n]{4,260}<)re",
                        pattern_options());
    return re;
}

const RE2& script_pattern() {
    static const RE2 re(R"re("[^"\r\n]{4,260}"|'[^'\r\n]{4,260}')re", pattern_options());
    return re;
}

#undef VRN_WS

// Collects candidates in text order, counting lines between consecutive ones.
struct Recorder {
    std::string_view text;  // the whole text: hiding its comments keeps every line break
    std::vector<RefCandidate> out;
    std::size_t line = 1;
    std::size_t counted_to = 0;

    // `raw` is the value as written, beginning at `raw_pos` in the text.
    void record(std::size_t raw_pos, std::string_view raw, bool is_prefix) {
        line += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
                                                    text.begin() + static_cast<std::ptrdiff_t>(raw_pos), '\n'));
        counted_to = raw_pos;
        std::string_view value = trim_white_space(raw);
        out.push_back({std::string(value), line, raw_pos + leading_white_space(raw), is_prefix});
    }
};

std::size_t offset_in(std::string_view text, const re2::StringPiece& piece) {
    return static_cast<std::size_t>(piece.data() - text.data());
}

std::string_view lower_path_of(const FileIndex& index, std::size_t pos, std::string& scratch) {
    if (index.lower.size() == index.files.size()) return index.lower[pos];
    scratch = to_lower_unicode(index.files[pos].path);
    return scratch;
}

std::string family_prefix(std::string_view value) {
    std::string text(value);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string_view rest = text;
    while (rest.starts_with("$mapdir$")) rest.remove_prefix(8);
    while (rest.starts_with("$moddir$")) rest.remove_prefix(8);
    while (rest.starts_with('/')) rest.remove_prefix(1);
    std::string prefix = to_lower_unicode(rest);
    prefix += '_';
    return prefix;
}

// An extension, in any letter case, of the files a map's text may name.
bool is_reference_extension(std::string_view ext) {
    // Asked of every attribute value with a dot (most are numbers): lower-cased on the stack.
    constexpr std::size_t kLongest = 6;
    static_assert(std::ranges::all_of(kReferenceExtensions, [](std::string_view e) { return e.size() <= kLongest; }));
    // Each extension begins with a letter: a number's decimals are passed over at once.
    constexpr auto letter = [](char c) { return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z'; };
    static_assert(std::ranges::all_of(kReferenceExtensions, [&](std::string_view e) { return letter(e[0]); }));
    if (ext.empty() || ext.size() > kLongest || !letter(ext[0])) return false;
    std::array<char, kLongest> lower{};
    for (std::size_t i = 0; i < ext.size(); ++i) lower[i] = ascii_lower(ext[i]);
    const std::string_view folded(lower.data(), ext.size());
    return std::ranges::find(kReferenceExtensions, folded) != kReferenceExtensions.end();
}

bool is_script_name(std::string_view text, std::size_t raw_pos) {
    return raw_pos >= kScriptNameAttr.size() &&
           text.substr(raw_pos - kScriptNameAttr.size(), kScriptNameAttr.size()) == kScriptNameAttr;
}

// The XML scan of `shown`, a stretch of the text with its comments hidden that begins at `base`.
// Only the whole match is asked of RE2 (its DFAs alone find it); the groups follow from the
// match's first character, which is cheaper than a submatch search for every attribute value.
void scan_shown_xml(std::string_view shown, std::size_t base, Recorder& rec) {
    const RE2& re = xml_pattern();
    const re2::StringPiece input(shown.data(), shown.size());
    re2::StringPiece whole;
    std::size_t pos = 0;
    while (pos < shown.size() && re.Match(input, pos, shown.size(), RE2::UNANCHORED, &whole, 1)) {
        const std::size_t start = offset_in(shown, whole);
        const std::string_view match = shown.substr(start, whole.size());
        pos = start + match.size();
        // `>text<`, or `filenamePrefix ="value"` / `="value"` with the value after the first quote.
        const std::size_t raw_pos = match.front() == '>' ? start + 1 : start + match.find('"') + 1;
        const std::string_view value = shown.substr(raw_pos, pos - 1 - raw_pos);
        // Without a word boundary before it, the name is just part of another attribute's
        // name: the match is then the plain `="..."` it ends with.
        const bool is_prefix = match.front() == 'f' && !word_char_before(shown, start);
        if (is_script_name(shown, raw_pos)) continue;
        if (!is_prefix && !looks_like_file_reference(trim_white_space(value))) continue;
        rec.record(base + raw_pos, value, is_prefix);
    }
}

// ---- the same candidates from a parsed document ----
//
// In a well-formed text the scan's matches never cross a tag: inside a start tag they are its
// double-quoted attribute values, elsewhere they lie between one tag's '>' and the next tag's '<'.
// The walk reads only the start tags that could hold a candidate and the stretches between tags
// that hold more than white space. A document where the scan would see other markup than the
// parser did (processing instructions, a document type, "<!--" in CDATA) or would pair quotes
// otherwise (a '"' in a single-quoted value, a '=' in a value it cannot match) is not walked.

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_xml_white_space(std::string_view text) { return std::ranges::all_of(text, is_xml_space); }

// What a value resolved by the parser must end with for its written form to look like a file
// reference: written entities and white space never make up an extension.
bool ends_like_file_reference(std::string_view value) {
    const std::string_view trimmed = trim_white_space(value);
    if (trimmed.size() < 4) return false;
    const std::size_t dot = trimmed.rfind('.');
    if (dot == std::string_view::npos || trimmed.size() - dot > 7) return false;
    return is_reference_extension(trimmed.substr(dot + 1));
}

constexpr std::string_view kPrefixName = "filenamePrefix";

class DocumentWalk {
public:
    DocumentWalk(std::string_view text, const XmlDocument& doc) : text_(text), doc_(doc), rec_{text, {}, 1, 0} {}

    std::optional<std::vector<RefCandidate>> candidates() {
        const XmlNode root = doc_.root();
        if (!root) return std::nullopt;
        if (!walk_outside_root(0, root.start() + 1, true)) return std::nullopt;
        for (std::uint32_t id = root.id(); id < doc_.nodes.size(); ++id) {
            if (!walk_node(doc_.node(id))) return std::nullopt;
        }
        if (!walk_outside_root(root.end() - 1, text_.size(), false)) return std::nullopt;
        return std::move(rec_.out);
    }

private:
    std::string_view text_;
    const XmlDocument& doc_;
    Recorder rec_;
    std::size_t scanned_to_ = 0;  // end of the last stretch scanned between tags

    bool walk_node(const XmlNode& node) {
        switch (node.kind()) {
            case XmlNodeKind::Element: return !start_tag_may_hold_candidates(node) || walk_start_tag(node);
            case XmlNodeKind::Text:
                if (node.start() < scanned_to_ || is_xml_white_space(raw(node.start(), node.end()))) return true;
                return walk_between_tags(node);
            case XmlNodeKind::Comment: return true;
            default: return false;
        }
    }

    std::string_view raw(std::size_t from, std::size_t to) const { return text_.substr(from, to - from); }

    // The prolog up to the root's '<', or the rest from the root's last '>': comments, white
    // space and the XML declaration only.
    bool walk_outside_root(std::size_t from, std::size_t to, bool declaration_allowed) {
        const std::string shown = strip_xml_comments(raw(from, to));
        const std::size_t pi = shown.find("<?");
        const bool declaration = declaration_allowed && pi == 0 && from == 0 && shown.starts_with("<?xml") &&
                                 shown.size() > 5 && is_xml_space(shown[5]);
        if (shown.contains("<!") ||
            (pi != std::string::npos && (!declaration || shown.find("<?", 1) != std::string::npos)))
            return false;
        scan_shown_xml(shown, from, rec_);
        return true;
    }

    static bool start_tag_may_hold_candidates(const XmlNode& element) {
        for (const XmlAttribute attr : element.attributes()) {
            // One pass over the value: find_first_of asks memchr of the two characters at each byte.
            const bool quote_or_equals = std::ranges::any_of(attr.value, [](char c) { return c == '=' || c == '"'; });
            if (attr.name.ends_with(kPrefixName) || quote_or_equals || ends_like_file_reference(attr.value))
                return true;
        }
        return false;
    }

    // The attributes of a start tag as written: each double-quoted value the scan would match.
    bool walk_start_tag(const XmlNode& element) {
        const std::string_view tag = raw(0, element.start_tag_end());
        std::size_t pos = element.start() + 1;
        while (pos < tag.size() && !is_xml_space(tag[pos]) && tag[pos] != '/' && tag[pos] != '>') ++pos;
        for (;;) {
            while (pos < tag.size() && is_xml_space(tag[pos])) ++pos;
            if (pos >= tag.size() || tag[pos] == '/' || tag[pos] == '>') return true;
            const std::size_t name_start = pos;
            while (pos < tag.size() && tag[pos] != '=' && !is_xml_space(tag[pos])) ++pos;
            const std::string_view name = raw(name_start, pos);
            pos = tag.find('=', pos);
            if (pos == std::string_view::npos) return false;
            ++pos;
            while (pos < tag.size() && is_xml_space(tag[pos])) ++pos;
            if (pos >= tag.size()) return false;
            const char quote = tag[pos];
            const std::size_t open = pos + 1;
            const std::size_t close = tag.find(quote, open);
            if (close == std::string_view::npos) return false;
            pos = close + 1;
            if (!take_attribute_value(name, quote, open, close)) return false;
        }
    }

    // False where the scan would pair this value's quotes or '=' otherwise than the parser.
    bool take_attribute_value(std::string_view name, char quote, std::size_t open, std::size_t close) {
        const std::string_view value = raw(open, close);
        if (quote != '"') return !value.contains('"');
        if (value.find_first_of("<>\r\n") != std::string_view::npos) return !value.contains('=');
        const bool is_prefix = name.ends_with(kPrefixName) &&
                               !word_char_before(text_, static_cast<std::size_t>(name.data() - text_.data()) +
                                                            name.size() - kPrefixName.size());
        if (is_script_name(text_, open)) return true;
        if (is_prefix || looks_like_file_reference(trim_white_space(value))) rec_.record(open, value, is_prefix);
        return true;
    }

    // The stretch around a text node from the '>' of the tag before to the '<' of the tag after,
    // scanned with its comments hidden.
    bool walk_between_tags(const XmlNode& text) {
        const XmlNode parent = text.parent();
        std::size_t from = parent.start_tag_end() - 1;
        std::size_t to = text_.rfind('<', parent.end() - 1);
        std::vector<XmlNode> comments;
        for (XmlNode node = text.prev_sibling(); node; node = node.prev_sibling()) {
            if (node.is_element()) {
                from = node.end() - 1;
                break;
            }
            if (node.kind() == XmlNodeKind::Comment) comments.push_back(node);
        }
        for (XmlNode node = text.next_sibling(); node; node = node.next_sibling()) {
            if (node.is_element()) {
                to = node.start();
                break;
            }
            if (node.kind() == XmlNodeKind::Comment) comments.push_back(node);
        }
        std::string shown(raw(from, to + 1));
        for (const XmlNode& comment : comments) {
            for (std::size_t i = comment.start() - from; i < comment.end() - from; ++i)
                if (shown[i] != '\n' && shown[i] != '\r') shown[i] = ' ';
        }
        if (shown.contains("<!--")) return false;  // in CDATA, where the scan would see a comment begin
        scan_shown_xml(shown, from, rec_);
        scanned_to_ = to;
        return true;
    }
};

}  // namespace

bool looks_like_file_reference(std::string_view text) {
    if (text.size() < 4 || text.size() > 260) return false;
    if (text.find_first_of("<>\"*?|\n") != std::string_view::npos) return false;
    auto sep = text.find_last_of("/\\");
    std::string_view last = sep == std::string_view::npos ? text : text.substr(sep + 1);
    auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return false;
    return is_reference_extension(last.substr(dot + 1));
}

std::vector<RefCandidate> scan_xml_references(std::string_view source) {
    const std::string shown = strip_xml_comments(source);
    Recorder rec{source, {}, 1, 0};
    scan_shown_xml(shown, 0, rec);
    return std::move(rec.out);
}

std::optional<std::vector<RefCandidate>> xml_references_of_document(std::string_view text, const XmlDocument& doc) {
    return DocumentWalk(text, doc).candidates();
}

std::vector<RefCandidate> scan_quoted_references(std::string_view text) {
    const RE2& re = script_pattern();
    Recorder rec{text, {}, 1, 0};
    const re2::StringPiece input(text.data(), text.size());
    re2::StringPiece whole;
    std::size_t pos = 0;
    while (pos < text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &whole, 1)) {
        const std::size_t start = offset_in(text, whole);
        const std::size_t end = start + whole.size();
        const std::string_view value = text.substr(start + 1, whole.size() - 2);
        if (!looks_like_file_reference(trim_white_space(value))) {
            // The closing quote of a rejected match may really open the next string (as after
            // a short string: x = "ab"; y = "a.dds"), so the search goes on from that quote.
            pos = end - 1;
            continue;
        }
        pos = end;
        rec.record(start + 1, value, false);
    }
    return std::move(rec.out);
}

std::vector<RefCandidate> scan_file_references(std::string_view text, bool is_script) {
    return is_script ? scan_quoted_references(text) : scan_xml_references(text);
}

std::shared_ptr<const std::vector<RefCandidate>> file_references_once(const std::filesystem::path& path,
                                                                      const SharedText& text, bool is_script) {
    const auto scan = [&](const std::string& read) {
        // A map file that a step parses anyway gives its references from that parse.
        const auto ext = path_extension_lower(path_utf8(path.filename()));
        if (!is_script && (ext == "xml" || ext == "i3d")) {
            if (const SharedXml doc = xml_of_text_once(path, text, path_utf8(path.filename())))
                if (auto walked = xml_references_of_document(read, *doc)) return std::move(*walked);
        }
        return scan_file_references(read, is_script);
    };
    return made_once<std::vector<RefCandidate>>(path, text, is_script ? "script references" : "xml references", scan);
}

std::vector<std::size_t> prefix_family_files(const FileIndex& index, std::string_view prefix_value) {
    std::vector<std::size_t> out;
    std::string scratch;
    for (std::size_t pos : positions_with_lower_prefix(index, family_prefix(prefix_value))) {
        if (lower_path_of(index, pos, scratch).ends_with(".xml")) out.push_back(pos);
    }
    return out;
}

std::vector<std::size_t> listed_references_of(const FileIndex& index, const GameEnv& env, std::string_view path,
                                              std::optional<std::string_view> text) {
    std::vector<std::size_t> out;
    const std::string lower = to_lower_unicode(path);
    if (lower.ends_with(".i3d")) {
        // The files that accompany an i3d (maps/map.i3d.shapes) carry its name and a dot.
        std::vector<std::size_t> beside = positions_with_lower_prefix(index, lower + '.');
        out.insert(out.end(), beside.begin(), beside.end());
    }
    if (!text) return out;
    for (const RefCandidate& cand : scan_file_references(*text, lower.ends_with(".lua"))) {
        if (cand.is_prefix) {
            std::vector<std::size_t> family = prefix_family_files(index, cand.value);
            out.insert(out.end(), family.begin(), family.end());
            continue;
        }
        RefLookup hit = normalize_reference(index, env, cand.value, path);
        if (hit.kind == RefLookup::Kind::Found) out.push_back(hit.index);
    }
    return out;
}

std::vector<bool> files_reachable_from(ReferenceGraph& graph, std::string_view descriptor,
                                       std::span<const std::size_t> no_expand) {
    const FileIndex& index = graph.index;
    const std::size_t count = index.files.size();
    graph.cache.resize(count);
    std::vector<bool> reached(count, false);
    std::vector<bool> stop(count, false);
    for (std::size_t pos : no_expand) {
        if (pos < count) stop[pos] = true;
    }

    std::vector<std::size_t> queue = listed_references_of(index, graph.env, "modDesc.xml", descriptor);
    if (auto top = index.by_lower.find("moddesc.xml"); top != index.by_lower.end()) reached[top->second] = true;

    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t pos = queue[head];
        if (pos >= count || reached[pos]) continue;
        reached[pos] = true;
        if (stop[pos]) continue;
        if (!graph.cache[pos]) {
            const std::string& path = index.files[pos].path;
            std::optional<std::string> text;
            auto ext = path_extension_lower(last_path_part(path));
            if (ext && (*ext == "xml" || *ext == "i3d" || *ext == "lua")) {
                if (auto read = read_text(graph.map_dir / utf8_path(path))) text = std::move(*read);
            }
            graph.cache[pos] = listed_references_of(index, graph.env, path, text);
        }
        const std::vector<std::size_t>& next = *graph.cache[pos];
        queue.insert(queue.end(), next.begin(), next.end());
    }
    return reached;
}

}  // namespace vrn
