#include "core/content/sync/texts.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/namesets.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTranslationFileSuffix = ".xml";
constexpr std::string_view translation_file_outside_text =
    "The translation file {} leads outside the map folder; no texts were added.";

constexpr bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A language code written as an element name must be one; a pack can hold codes taken from odd
// file names ("en (old)") that would break modDesc.xml.
bool usable_element_name(std::string_view code) {
    if (code.empty() || !(ascii_letter(code.front()) || code.front() == '_')) return false;
    return std::ranges::all_of(
        code, [](char c) { return ascii_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'; });
}

// The descriptor's "l10n" element: only directly under the root, as the game looks for it.
XmlNode l10n_element(const XmlDocument& desc) {
    for (XmlNode child : desc.root().child_elements()) {
        if (child.qname() == "l10n") return child;
    }
    return {};
}

// The translation-file prefix ("/" form, trimmed), or none when the texts stand inline.
std::optional<std::string> translation_prefix(XmlNode l10n) {
    if (!l10n) return std::nullopt;
    const auto attr = l10n.attribute("filenamePrefix");
    if (!attr) return std::nullopt;
    std::string prefix(trim_white_space(*attr));
    std::ranges::replace(prefix, '\\', '/');
    if (prefix.empty() || prefix.starts_with('$')) return std::nullopt;
    return prefix;
}

// ---- inline ----

// One <text> entry per missing name, with a line for each language the pack has it in.
std::string inline_entries(std::string_view desc_text, const PackTexts& texts, const std::set<std::string>& names) {
    const auto present = collect_xml_names(desc_text, "l10n", "text", "name");
    std::string entries;
    for (const std::string& name : names) {
        if (present.contains(upper_name(name))) continue;
        std::string lines;
        for (const auto& [language, table] : texts) {
            const auto found = table.find(name);
            if (found == table.end() || !usable_element_name(language)) continue;
            // Escaped as an attribute value: the text stays on one line, so re-indenting the entry cannot
            // change it.
            lines += fmt::format("\n    <{0}>{1}</{0}>", language, escape_attr_value(found->second));
        }
        if (lines.empty()) continue;
        entries += fmt::format("<text name=\"{}\">{}\n</text>\n", escape_attr_value(name), lines);
    }
    return entries;
}

Status add_inline_texts(SyncState& state, const std::string& desc_text, const std::set<std::string>& names) {
    const std::string entries = inline_entries(desc_text, state.pack.l10n, names);
    if (entries.empty()) return {};
    auto text = insert_at_path(desc_text, {Step("l10n")}, entries);
    if (!text) return fail(std::move(text.error()));
    put_doc(state.cache, state.docs.mod_desc, std::move(*text));
    return {};
}

// ---- translation files ----

struct TranslationFile {
    std::string language;  // lower-cased
    fs::path path;
};

// The folder the prefix names, spelled as on disk; refused when the prefix is absolute or its
// folder lies outside the mod folder once ".." is collapsed and links are followed.
Result<fs::path> prefix_folder(const fs::path& mod_dir, std::string_view prefix) {
    const auto refuse = [&] { return fail_msg(fmt::format(translation_prefix_outside_text, prefix)); };
    if (prefix.starts_with('/') || contains_colon(prefix)) return refuse();
    const auto folder = collapse_dot_segments(parent_path_part(prefix));
    if (!folder) return refuse();
    fs::path path = folder->empty() ? mod_dir : path_as_found(mod_dir, *folder);
    if (!path_inside_folder(mod_dir, path)) return refuse();
    return path;
}

// The folder's files named stem_<language>.xml (any letter case), by language, then path.
std::vector<TranslationFile> list_translation_files(const fs::path& folder, std::string_view stem) {
    const std::string head = to_lower_unicode(stem) + "_";
    std::vector<TranslationFile> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string lower = to_lower_unicode(path_utf8(it->path().filename()));
        if (lower.size() < head.size() + kTranslationFileSuffix.size() || !lower.starts_with(head) ||
            !lower.ends_with(kTranslationFileSuffix))
            continue;
        if (!path_is_file(it->path())) continue;
        found.push_back(
            {lower.substr(head.size(), lower.size() - head.size() - kTranslationFileSuffix.size()), it->path()});
    }
    std::ranges::sort(found, {}, [](const TranslationFile& f) { return std::tie(f.language, f.path); });
    return found;
}

// The pack's text for the file's language, else English, else the first language that has it.
const std::string* text_for_language(const PackTexts& texts, const std::string& language, const std::string& name) {
    const auto in = [&](const std::string& code) -> const std::string* {
        const auto table = texts.find(code);
        if (table == texts.end()) return nullptr;
        const auto text = table->second.find(name);
        return text == table->second.end() ? nullptr : &text->second;
    };
    if (const auto* text = in(language)) return text;
    if (const auto* text = in("en")) return text;
    for (const auto& [code, table] : texts) {
        if (const auto text = table.find(name); text != table.end()) return &text->second;
    }
    return nullptr;
}

// The file's text with an entry for each missing name, in the form the file already uses.
Result<std::string> add_file_texts(const std::string& text, const std::string& doc_name, const std::string& language,
                                   const PackTexts& texts, const std::set<std::string>& names) {
    auto doc = parse_xml(text, doc_name);
    if (!doc) return fail(std::move(doc.error()));
    std::unordered_set<std::string> present;
    bool keyed = false;
    for (std::uint32_t id = 0; id < doc->nodes.size(); ++id) {
        const XmlNode node = doc->node(id);
        if (!node.is_element()) continue;
        keyed = keyed || node.name() == "elements";
        if (const auto name = node.attribute("name"))
            present.emplace(*name);
        else if (const auto key = node.attribute("k"))
            present.emplace(*key);
    }
    std::string entries;
    for (const std::string& name : names) {
        if (present.contains(name)) continue;
        const std::string* value = text_for_language(texts, language, name);
        if (!value) continue;
        entries += keyed ? fmt::format("<e k=\"{}\" v=\"{}\"/>\n", escape_attr_value(name), escape_attr_value(*value))
                         : fmt::format("<text name=\"{}\" text=\"{}\"/>\n", escape_attr_value(name),
                                       escape_attr_value(*value));
    }
    if (entries.empty()) return text;
    return insert_at_path(text, {Step(keyed ? "elements" : "texts")}, entries);
}

// Every translation file gets its texts worked out first; the cache changes only when all
// succeeded, so a refusal or failure leaves every document as it was.
Status add_translation_texts(SyncState& state, const std::string& prefix, const std::set<std::string>& names) {
    const fs::path& mod_dir = state.map.mod_dir;
    auto folder = prefix_folder(mod_dir, prefix);
    if (!folder) return fail(std::move(folder.error()));
    const auto files = list_translation_files(*folder, last_path_part(prefix));
    if (files.empty()) {
        state.warnings.insert(fmt::format(no_translation_files_text, prefix));
        return {};
    }
    std::vector<std::pair<fs::path, std::string>> changed;
    for (const TranslationFile& file : files) {
        const std::string name = rel_path(mod_dir, file.path);
        if (!path_inside_folder(mod_dir, file.path)) return fail_msg(fmt::format(translation_file_outside_text, name));
        auto text = doc_text(state.cache, file.path);
        if (!text) return fail(std::move(text.error()));
        auto added = add_file_texts(*text, name, file.language, state.pack.l10n, names);
        if (!added) return fail(std::move(added.error()));
        if (*added != *text) changed.emplace_back(file.path, std::move(*added));
    }
    for (auto& [path, text] : changed) put_doc(state.cache, path, std::move(text));
    return {};
}

}  // namespace

Status add_texts_to_moddesc(SyncState& state, const std::set<std::string>& names) {
    if (names.empty()) return {};
    auto desc_text = doc_text(state.cache, state.docs.mod_desc);
    if (!desc_text) return fail(std::move(desc_text.error()));
    auto desc = parse_xml(*desc_text, "modDesc.xml");
    if (!desc) return fail(std::move(desc.error()));
    if (const auto prefix = translation_prefix(l10n_element(*desc)))
        return add_translation_texts(state, *prefix, names);
    return add_inline_texts(state, *desc_text, names);
}

}  // namespace vrn
