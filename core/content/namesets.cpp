/*
 * Collects names in one comparable spelling, from the packs of the library and from lists in XML
 * files. library_fill_types gathers both sides: providers from the fill and crop items, and base
 * names through read_xml_name_set, which hands the file's text to collect_xml_names. Names from
 * both sides go through upper_name, so a lookup must use that spelling too.
 */
#include "core/content/namesets.hpp"

#include <algorithm>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scanstate.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// The distinct names of a pack's fill and crop items, in byte order.
std::vector<std::string> fill_providing_names(const Pack& pack) {
    std::vector<std::string> names;
    for (const Item& item : pack.items) {
        if (item.kind == "fill" || item.kind == "crop") names.push_back(item.name);
    }
    // std::unique drops neighbouring duplicates only, so equal names must first be brought
    // together.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace

std::string upper_name(std::string_view value) {
    std::string out(trim_white_space(value));
    for (char& c : out) {
        // The bytes of multi-byte UTF-8 characters lie outside this range and stay as they are:
        // "weizen_ü" becomes "WEIZEN_ü".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
}

LibraryFillTypes library_fill_types(const std::vector<std::pair<std::filesystem::path, Pack>>& packs,
                                    const std::optional<std::filesystem::path>& game_dir) {
    LibraryFillTypes out;
    for (const auto& [folder, pack] : packs) {
        for (const std::string& name : fill_providing_names(pack)) {
            out.providers[upper_name(name)].emplace_back(pack.id, pack.title);
        }
    }
    if (game_dir) {
        auto base = read_xml_name_set(*game_dir / utf8_path(game_fill_types_path), "fillTypes", "fillType", "name");
        // An empty set can mean an unreadable file, broken XML or a missing list, so base then
        // stays absent instead of claiming that the game has no fill types.
        if (!base.empty()) out.base = std::move(base);
    }
    return out;
}

std::unordered_set<std::string> collect_xml_names(std::string_view xml_text, std::string_view list_tag,
                                                  std::string_view item_tag, std::string_view attr) {
    std::unordered_set<std::string> names;
    auto doc = parse_xml(xml_text, "xml");
    if (!doc) return names;
    const XmlNode list = first_child_named(doc->root(), list_tag);
    if (!list) return names;
    for (XmlNode entry : list.child_elements()) {
        if (entry.qname() != item_tag) continue;
        if (auto value = entry.attribute(attr)) names.insert(upper_name(*value));
    }
    return names;
}

std::unordered_set<std::string> read_xml_name_set(const std::filesystem::path& file, std::string_view list_tag,
                                                  std::string_view item_tag, std::string_view attr) {
    auto text = read_text(file);
    if (!text) return {};
    return collect_xml_names(*text, list_tag, item_tag, attr);
}

}  // namespace vrn
