/*
 * Resolves the path texts a map names, reads GRLE sizes, finds the Precision Farming mod on disk,
 * and reads or edits the soilMap layer of a map i3d. The path helpers build on one another: a text
 * is trimmed and slashed, split into segments, then joined again or refused. The i3d functions
 * parse the text they are given, and an edit splices that text at node offsets and returns a new
 * string, so writing it to disk is left to the caller. Offsets hold only for the text that was
 * parsed, which is why a second edit parses again.
 */
#include "core/world/pf/files.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/zipread.hpp"
#include "core/layers/datalayers.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/pf/config.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The formats go through fmt::runtime, which turns off the compile-time check, so the placeholders
// must match the arguments by hand: new_layer takes the id, new_file the id and then the escaped
// file name.
constexpr struct {
    std::string_view no_info_layers = "The map i3d has no info layers to put the soil map beside.";
    std::string_view no_files = "The map i3d has no <Files>.";
    std::string_view new_layer = "<InfoLayer name=\"soilMap\" fileId=\"{}\" numChannels=\"3\"/>";
    std::string_view new_file = "<File fileId=\"{}\" filename=\"{}\"/>";
} pf_file_texts;

// The views point into the path given to collapse, so that string must outlive this struct.
struct Segments {
    std::vector<std::string_view> kept;
    bool climbed = false;  // a ".." found nothing to remove
};

// Walks the path once with a stack of kept segments. "a/./b//../c" keeps a and b, drops b at the
// "..", then keeps c, giving "a/c". For "../x" nothing can be dropped, so climbed is set and x is
// still kept; the caller decides whether that matters.
Segments collapse(std::string_view path) {
    Segments out;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        // Without a further slash, find gives npos and min cuts it to the path's size. The last
        // segment then ends there, and pos becomes size + 1, which ends the loop.
        const std::size_t slash = std::min(path.find('/', pos), path.size());
        const std::string_view seg = path.substr(pos, slash - pos);
        if (seg == "..") {
            if (out.kept.empty())
                out.climbed = true;
            else
                out.kept.pop_back();
        } else if (!seg.empty() && seg != ".") {
            out.kept.push_back(seg);
        }
        pos = slash + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string_view>& segments) {
    std::string out;
    for (std::string_view seg : segments) {
        if (!out.empty()) out += '/';
        out += seg;
    }
    return out;
}

XmlNode first_element(const XmlDocument& doc, std::string_view name) {
    for (XmlNode node : doc.root().descendants())
        if (node.is_element() && node.name() == name) return node;
    // The root is tested apart from its descendants, so a document whose root itself has the name
    // also counts.
    return doc.root().name() == name ? doc.root() : XmlNode();
}

}  // namespace

std::string trimmed_with_slashes(std::string_view text) {
    std::string out(trim_white_space(text));
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// A ".." that climbs too far is dropped without notice here, so "../x" becomes "x". That suits
// comparing names; for a path to be written or deleted, contained_map_path refuses it instead. The
// slashed temporary lives until the end of the whole expression, long enough for the views into
// it.
std::string normalize_map_path(std::string_view text) { return joined(collapse(trimmed_with_slashes(text)).kept); }

bool is_rooted_ref(std::string_view text) {
    const std::string path = trimmed_with_slashes(text);
    if (!path.empty() && path.front() == '/') return true;
    // Setting bit 0x20 folds an ASCII capital to its small letter ('C' 0x43 becomes 'c' 0x63), so
    // both cases of a drive letter match. "C:" alone is enough, with no slash after it.
    if (path.size() >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z')) return true;
    return path.find("://") != std::string::npos;
}

std::optional<std::string> contained_map_path(std::string_view text) {
    if (is_rooted_ref(text)) return std::nullopt;
    const std::string path = trimmed_with_slashes(text);
    const Segments segments = collapse(path);
    // An empty result, as from "", "." or "a/..", would name the base folder itself, so it is
    // refused like a climbing path.
    if (segments.climbed || segments.kept.empty()) return std::nullopt;
    return joined(segments.kept);
}

bool same_layer_key(std::string_view a, std::string_view b) { return layer_path_key(a) == layer_path_key(b); }

std::optional<std::array<char, 20>> read_file_head(const fs::path& path) {
    const auto bytes = read_head_of_file(path, 20);
    // A shorter file gives fewer bytes and is refused, so whoever holds the array can index all 20
    // without a check.
    if (!bytes || bytes->size() != 20) return std::nullopt;
    std::array<char, 20> head{};
    std::copy(bytes->begin(), bytes->end(), head.begin());
    return head;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> grle_size(const fs::path& path) {
    const auto head = read_file_head(path);
    if (!head || std::string_view(head->data(), 4) != "GRLE") return std::nullopt;
    // Joins two bytes, low byte first. They go through unsigned char because plain char may be
    // signed, and a byte of 0x80 or more would otherwise extend its sign into the upper bits.
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>((*head)[at])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>((*head)[at + 1])) << 8);
    };
    // The head holds both sizes in units of 256: bytes 08 00 at offset 6 read as 8 and give a
    // width of 2048. The height comes from offset 10 in the same way.
    return std::pair{u16(6) * 256, u16(10) * 256};
}

// The zip wins when both forms are present. A folder counts only with PrecisionFarming.xml in it,
// so an empty or unrelated folder of the same name is passed over.
std::optional<fs::path> pf_mod_in_folder(const fs::path& folder) {
    const fs::path zip = folder / utf8_path(fmt::format("{}.zip", kPfModName));
    if (path_is_file(zip)) return zip;
    const fs::path dir = folder / utf8_path(kPfModName);
    if (path_is_file(dir / "PrecisionFarming.xml")) return dir;
    return std::nullopt;
}

// Two passes, so that a mod lying directly in a later mods folder wins over one in a subfolder of
// an earlier folder. The second pass goes one level down and no deeper.
std::optional<fs::path> find_pf_mod(const std::vector<fs::path>& mods_folders) {
    for (const fs::path& folder : mods_folders)
        if (auto mod = pf_mod_in_folder(folder)) return mod;
    for (const fs::path& folder : mods_folders) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        // A mods folder that is missing or can't be opened is skipped; the error_code overload
        // keeps it from throwing.
        if (ec) continue;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            if (!path_is_folder(it->path())) continue;
            if (auto mod = pf_mod_in_folder(it->path())) return mod;
        }
    }
    return std::nullopt;
}

// Three outcomes to keep apart: an error when reading fails, an empty optional when a mod folder
// lacks the file, and otherwise the bytes. Anything that isn't a folder is read as a zip.
Result<std::optional<std::string>> read_mod_entry(const fs::path& mod, std::string_view entry) {
    if (path_is_folder(mod)) {
        const fs::path file = mod / utf8_path(entry);
        if (!path_is_file(file)) return std::optional<std::string>();
        auto bytes = read_file(file);
        if (!bytes) return fail(std::move(bytes.error()));
        return std::optional<std::string>(std::move(*bytes));
    }
    return read_zip_entry(mod, entry);
}

std::optional<std::string> read_mod_text(const fs::path& mod, std::string_view entry) {
    auto bytes = read_mod_entry(mod, entry);
    if (!bytes || !*bytes) return std::nullopt;
    std::string_view text = **bytes;
    // The three bytes are the UTF-8 byte-order mark, taken off before decoding so that it doesn't
    // become the first character of the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return utf8_lossy(text);
}

// Compares the components as written, without touching the disk or resolving "." and "..". From
// /m/map to /m/mod/a.xml two components are shared (the root and m), one ".." stands for map, and
// the result is "../mod/a.xml".
std::string relative_path(const fs::path& folder, const fs::path& file) {
    std::vector<fs::path> a(folder.begin(), folder.end());
    std::vector<fs::path> b(file.begin(), file.end());
    // A trailing separator shows as an empty last component; it names no folder of its own.
    if (!a.empty() && a.back().empty()) a.pop_back();
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    std::vector<std::string> parts(a.size() - common, "..");
    for (std::size_t i = common; i < b.size(); ++i) parts.push_back(b[i].generic_string());
    return fmt::format("{}", fmt::join(parts, "/"));
}

// ---- the soil map layer ----

namespace {

// The first InfoLayer whose name, lower-cased, begins with the prefix.
XmlNode find_info_layer(const XmlDocument& doc, std::string_view prefix) {
    for (XmlNode node : doc.root().descendants()) {
        if (!node.is_element() || node.name() != "InfoLayer") continue;
        const auto name = node.attribute("name");
        // Only the layer's name is lower-cased, so the prefix must be passed in lower case to
        // match.
        if (name && ascii_lower(*name).starts_with(prefix)) return node;
    }
    return {};
}

XmlNode file_by_id(const XmlDocument& doc, std::string_view id) {
    for (XmlNode node : doc.root().descendants())
        if (node.is_element() && node.name() == "File" && node.attribute("fileId") == id) return node;
    return {};
}

std::optional<std::string> i3d_file_by_id(const XmlDocument& doc, std::string_view id) {
    const XmlNode file = file_by_id(doc, id);
    if (!file) return std::nullopt;
    const auto name = file.attribute("filename");
    if (!name) return std::nullopt;
    return trimmed_with_slashes(*name);
}

// A new soil map goes beside the farmland layer's file. The default, the data folder next to the
// i3d, is set first and stays whenever a link of the chain is missing: the layer, its fileId, the
// File or its filename. A name starting with '$' keeps the default too.
void find_destination(const XmlDocument& doc, const fs::path& folder, SoilLayerInfo& info) {
    info.dest_folder = folder / "data";
    const XmlNode farmland = find_info_layer(doc, "farmland");
    const auto id = farmland ? farmland.attribute("fileId") : std::nullopt;
    const auto name = id ? i3d_file_by_id(doc, *id) : std::nullopt;
    if (!name || name->starts_with('$')) return;
    const fs::path parent = (folder / utf8_path(*name)).parent_path();
    if (parent.empty()) return;
    info.dest_folder = parent;
    info.dest_ref = *name;
}

}  // namespace

// A soil layer that is absent or names no file isn't an error: file_ref stays empty and the
// destination is still worked out. The channel count is read only once the file is known, so
// num_channels is never set without file_ref.
Result<SoilLayerInfo> find_soil_layer(std::string_view i3d_text, const MapFiles& files) {
    auto doc = parse_xml(i3d_text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    SoilLayerInfo info;
    const XmlNode layer = find_info_layer(*doc, "soilmap");
    if (const auto id = layer ? layer.attribute("fileId") : std::nullopt) {
        info.file_ref = i3d_file_by_id(*doc, *id);
        if (info.file_ref)
            if (const auto channels = layer.attribute("numChannels")) info.num_channels = parse_pf_index(*channels);
    }
    find_destination(*doc, map_i3d_folder(files), info);
    return info;
}

// Stricter than the prefix search of find_soil_layer: a layer called "soilMap2" is found there but
// not here. The functions that edit the i3d use this one, so they leave such a layer alone.
XmlNode exact_soil_layer(const XmlDocument& doc) {
    for (XmlNode node : doc.root().descendants()) {
        if (!node.is_element() || node.name() != "InfoLayer") continue;
        const auto name = node.attribute("name");
        if (name && name->size() == 7 && iequals_ascii(*name, "soilmap")) return node;
    }
    return {};
}

namespace {

// One above the largest id in use, so gaps aren't filled: ids 3 and 17 give 18. Ids that don't
// read as a number are passed over, and without any the result is 1.
std::uint64_t next_file_id(const XmlDocument& doc) {
    std::uint64_t largest = 0;
    for (XmlNode node : doc.root().descendants()) {
        if (!node.is_element() || node.name() != "File") continue;
        if (const auto id = read_game_unsigned(node.attribute("fileId").value_or(""))) largest = std::max(largest, *id);
    }
    return largest + 1;
}

bool has_element(const XmlDocument& doc, std::string_view name) { return static_cast<bool>(first_element(doc, name)); }

// A new soilMap layer after the last InfoLayer, or the existing layer given the new id.
std::string place_layer(std::string_view text, const XmlDocument& doc, const XmlNode& layer, std::uint64_t id) {
    // The layer is there, but its fileId is missing or leads to no File, so only that attribute
    // changes.
    if (layer) return set_attribute(text, layer.start(), "fileId", std::to_string(id));
    XmlNode last;
    for (XmlNode node : doc.root().descendants())
        if (node.is_element() && node.name() == "InfoLayer") last = node;
    // One CRLF anywhere in the text makes the new line end in CRLF, in keeping with the file. last
    // is a real node here because link_soil_layer has checked that an InfoLayer exists.
    const std::string le = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::string out(text.substr(0, last.end()));
    out += le;
    out += line_indent(text, last.start());
    out += fmt::format(fmt::runtime(pf_file_texts.new_layer), id);
    out += text.substr(last.end());
    return out;
}

}  // namespace

// When the layer already leads to a File, only that File's filename changes. Otherwise a fresh id
// ties a new File to the layer, in two splices: first the layer, then the File as a child of
// Files.
Result<std::optional<std::string>> link_soil_layer(std::string_view i3d_text, std::string_view file_name) {
    auto doc = parse_xml(i3d_text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode layer = exact_soil_layer(*doc);
    if (const auto id = layer ? layer.attribute("fileId") : std::nullopt) {
        if (const XmlNode file = file_by_id(*doc, *id)) {
            const auto current = file.attribute("filename");
            // Compared by layer key, so a name differing only in extension, letter case or
            // separators counts as already linked and the text isn't touched.
            if (current && same_layer_key(normalize_map_path(*current), normalize_map_path(file_name)))
                return std::optional<std::string>();
            return std::optional<std::string>(set_attribute(i3d_text, file.start(), "filename", file_name));
        }
    }
    const std::uint64_t id = next_file_id(*doc);
    if (!has_element(*doc, "InfoLayer") || !has_element(*doc, "Files"))
        return fail_msg(std::string(pf_file_texts.no_info_layers));
    const std::string placed = place_layer(i3d_text, *doc, layer, id);
    // Placing the layer may have moved everything after it, so the offsets of the first parse no
    // longer fit; the position of Files must come from the new text.
    auto edited = parse_xml(placed, "map i3d");
    if (!edited) return fail(std::move(edited.error()));
    const XmlNode files = first_element(*edited, "Files");
    if (!files) return fail_msg(std::string(pf_file_texts.no_files));
    const std::string result = insert_child(
        placed, element_span(files), fmt::format(fmt::runtime(pf_file_texts.new_file), id, escape_attr(file_name)));
    // Parsed once more so that a splice that broke the XML ends in an error and not in a returned
    // text.
    if (auto check = parse_xml(result, "map i3d"); !check) return fail(std::move(check.error()));
    return std::optional<std::string>(result);
}

}  // namespace vrn
