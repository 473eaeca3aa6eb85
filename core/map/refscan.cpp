#include "core/map/refscan.hpp"

#include <re2/re2.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xmlread.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr std::array<std::string_view, 27> kReferenceExtensions = {
    "cg",   "i3d",  "xml",  "png",  "dds",  "lua",  "gdm",  "ogg",  "wav",
    "gls",  "txt",  "ttf",  "otf",  "tga",  "jpg",  "hdr",  "csv",  "mp3",
    "bmp",  "ogv",  "grle", "anim", "json", "jpeg", "luau", "cache", "shapes",
};

constexpr std::string_view kScriptNameAttr = "<Script name=\"";

// RE2's \s and \b know ASCII only. White space is spelled out as the Unicode White_Space
// class; the word boundary before filenamePrefix is checked by hand (word_boundary_before).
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

// Word characters in the Unicode sense: letters, marks, decimal digits, letter numbers,
// connector punctuation and the joiners.
bool is_word_char(char32_t cp) {
    if (cp == 0x200C || cp == 0x200D) return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME: case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_PC:
            return true;
        default:
            return false;
    }
}

// Whether a word starting at `pos` (with a word character) has a boundary before it.
bool word_boundary_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    return !is_word_char(decode_utf8(text.substr(0, pos), start, len));
}

// Collects candidates in text order, counting lines between consecutive ones.
struct Recorder {
    std::string_view text;
    std::vector<RefCandidate> out;
    std::size_t line = 1;
    std::size_t counted_to = 0;

    void record(std::size_t raw_pos, std::string_view raw, bool is_prefix) {
        line += static_cast<std::size_t>(
            std::count(text.begin() + static_cast<std::ptrdiff_t>(counted_to),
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

}  // namespace

bool looks_like_file_reference(std::string_view text) {
    if (text.size() < 4 || text.size() > 260) return false;
    if (text.find_first_of("<>\"*?|\n") != std::string_view::npos) return false;
    auto sep = text.find_last_of("/\\");
    std::string_view last = sep == std::string_view::npos ? text : text.substr(sep + 1);
    auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext = ascii_lower(last.substr(dot + 1));
    return std::find(kReferenceExtensions.begin(), kReferenceExtensions.end(), ext) != kReferenceExtensions.end();
}

// Only the whole match is asked of RE2 (its DFAs alone find it); the groups follow from the
// match's first character, which is cheaper than a submatch search for every attribute value.
std::vector<RefCandidate> scan_xml_references(std::string_view source) {
    const std::string stripped = strip_xml_comments(source);
    const std::string_view text = stripped;
    const RE2& re = xml_pattern();
    Recorder rec{text, {}, 1, 0};
    const re2::StringPiece input(text.data(), text.size());
    re2::StringPiece whole;
    std::size_t pos = 0;
    while (pos < text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &whole, 1)) {
        const std::size_t start = offset_in(text, whole);
        const std::string_view match = text.substr(start, whole.size());
        pos = start + match.size();
        // `>text<`, or `filenamePrefix ="value"` / `="value"` with the value after the first quote.
        const std::size_t raw_pos = match.front() == '>' ? start + 1 : start + match.find('"') + 1;
        const std::string_view value = text.substr(raw_pos, pos - 1 - raw_pos);
        // Without a word boundary before it, the name is just part of another attribute's
        // name: the match is then the plain `="..."` it ends with.
        const bool is_prefix = match.front() == 'f' && word_boundary_before(text, start);
        if (raw_pos >= kScriptNameAttr.size() &&
            text.substr(raw_pos - kScriptNameAttr.size(), kScriptNameAttr.size()) == kScriptNameAttr) {
            continue;
        }
        if (!is_prefix && !looks_like_file_reference(trim_white_space(value))) continue;
        rec.record(raw_pos, value, is_prefix);
    }
    return std::move(rec.out);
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
    return made_once<std::vector<RefCandidate>>(path, text, is_script ? "script references" : "xml references",
                                                [&](const std::string& read) { return scan_file_references(read, is_script); });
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
