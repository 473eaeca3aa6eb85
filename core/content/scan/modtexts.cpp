#include "core/content/scan/modtexts.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr std::string_view kTextFileSuffix = ".xml";

// The descriptor's "l10n" element: only directly under the root, as the game looks for it.
XmlNode l10n_declaration(const XmlDocument& desc) {
    for (XmlNode child : desc.root().child_elements()) {
        if (child.qname() == "l10n") return child;
    }
    return {};
}

// <text name="x"><en>English</en><de>Deutsch</de></text>: one value per language child.
void read_inline_texts(XmlNode declaration, PackTexts& texts) {
    for (XmlNode text : declaration.child_elements()) {
        if (text.qname() != "text") continue;
        const auto name = text.attribute("name");
        if (!name) continue;
        for (XmlNode language : text.child_elements()) {
            texts[std::string(language.qname())][std::string(*name)] = std::string(language.text().value_or(""));
        }
    }
}

// The lower-cased start of the text files' paths, or none when the declaration reads no files
// (no prefix, an empty one, or one of the game's "$" paths).
std::optional<std::string> text_file_search_key(XmlNode declaration) {
    const auto attr = declaration.attribute("filenamePrefix");
    if (!attr) return std::nullopt;
    std::string prefix(trim_white_space(*attr));
    std::ranges::replace(prefix, '\\', '/');
    if (prefix.empty() || prefix.starts_with('$')) return std::nullopt;
    return to_lower_unicode(prefix) + "_";
}

// Both forms the game accepts in a text file, at any depth: <text name= text=/> and <e k= v=/>.
void apply_text_file(const XmlDocument& file, std::map<std::string, std::string>& language) {
    auto apply = [&](XmlNode element) {
        if (!element.is_element()) return;
        if (element.qname() == "text") {
            const auto name = element.attribute("name");
            const auto text = element.attribute("text");
            if (name && text) {
                language[std::string(*name)] = std::string(*text);
                return;
            }
        }
        if (element.qname() == "e") {
            const auto key = element.attribute("k");
            const auto value = element.attribute("v");
            if (key && value) language[std::string(*key)] = std::string(*value);
        }
    };
    apply(file.root());
    for (XmlNode node : file.root().descendants()) apply(node);
}

void read_text_files(const MapFiles& map, const FileIndex& index, const std::string& key, PackTexts& texts) {
    for (std::size_t pos : positions_with_lower_prefix(index, key)) {
        const std::string& lower = index.lower[pos];
        if (lower.size() < key.size() + kTextFileSuffix.size() || !lower.ends_with(kTextFileSuffix)) continue;
        // The lower-cased path table holds one file per lower-cased path.
        const auto entry = index.by_lower.find(lower);
        if (entry == index.by_lower.end() || entry->second != pos) continue;
        const auto parsed = read_xml_once(map.mod_dir / utf8_path(index.files[pos].path), lower);
        if (!parsed) continue;
        const std::string code = lower.substr(key.size(), lower.size() - key.size() - kTextFileSuffix.size());
        apply_text_file(**parsed, texts[code]);
    }
}

}  // namespace

PackTexts read_l10n_texts(const MapFiles& map, const FileIndex& index) {
    PackTexts texts;
    const auto desc = read_xml_once(moddesc_path(map.mod_dir), "modDesc.xml");
    if (!desc) return texts;
    const XmlNode declaration = l10n_declaration(**desc);
    if (!declaration) return texts;
    read_inline_texts(declaration, texts);
    if (const auto key = text_file_search_key(declaration)) read_text_files(map, index, *key, texts);
    return texts;
}

}  // namespace vrn
