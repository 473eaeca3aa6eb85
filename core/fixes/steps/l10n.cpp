// The English language file of a map completed with the keys its other language files have.

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/steps/moddesc_text.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/fileops.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

struct KeyText {
    std::string key;
    std::string text;
};

// A key the English file lacks. Text and language come from the first file that has it, and count
// is the number of compared files that do.
struct MissingKey {
    std::string key;
    std::string text;
    std::string lang;
    std::size_t count = 0;
};

// A prefix of "l10n/l10n" gives the map's folder "l10n" and the name prefix "l10n", the part
// before the underscore in "l10n_en.xml".
struct PrefixPlace {
    fs::path folder;
    std::string name_prefix;
};

std::optional<PrefixPlace> prefix_place(const fs::path& map_dir, const XmlDocument& descriptor) {
    const XmlNode l10n = child_element(descriptor.root(), "l10n");
    const auto prefix = l10n ? l10n.attribute("filenamePrefix") : std::nullopt;
    if (!prefix) return std::nullopt;
    std::string rest(trim_white_space(*prefix));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    // Both markers are nine characters long with their slash, and at most one is cut. A text that
    // still begins with '$' after this is given up below.
    if (rest.size() >= 9 && (rest.starts_with("$mapdir$/") || rest.starts_with("$moddir$/"))) rest.erase(0, 9);
    if (rest.empty() || rest.front() == '$') return std::nullopt;
    const std::size_t slash = rest.rfind('/');
    if (slash == std::string::npos) return PrefixPlace{map_dir, rest};
    // Only the folder part is checked against the map folder; a prefix without a slash means the
    // map folder itself.
    const auto folder = inside_map_path(map_dir, rest.substr(0, slash));
    if (!folder) return std::nullopt;
    // A prefix that ends in a slash leaves an empty name part, so the files are then looked for as
    // "_en.xml" and the like.
    return PrefixPlace{*folder, rest.substr(slash + 1)};
}

// Language code to file, by code.
std::map<std::string, fs::path> language_files(const PrefixPlace& place) {
    std::map<std::string, fs::path> files;
    std::vector<platform::FolderEntry> listed;
    std::vector<fs::path> entries;
    // The call returns an error that is false on success. A folder that cannot be listed leaves
    // the entries empty, and the caller then sees a map without language files.
    if (!file_ops().list_entries(place.folder, listed))
        for (const platform::FolderEntry& entry : listed) entries.push_back(entry.path);
    // Two names that differ only in letter case give the same code, and the later path replaces
    // the earlier one. Sorting makes that choice independent of the listing order.
    std::sort(entries.begin(), entries.end());
    const std::string prefix = to_lower_unicode(place.name_prefix) + "_";
    for (const fs::path& entry : entries) {
        const std::string name = to_lower_unicode(path_utf8(entry.filename()));
        if (!name.starts_with(prefix) || name.size() < prefix.size() + 4 || !name.ends_with(".xml")) continue;
        // "l10n_de.xml" with the prefix "l10n_" has 11 - 5 - 4 = 2 characters left, "de". Whatever
        // stands there is taken as the code, so "l10n_de_old.xml" becomes a language "de_old" of
        // its own.
        std::string code = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (code.empty() || !path_is_file(entry)) continue;
        files[std::move(code)] = entry;
    }
    return files;
}

// Reads both layouts: text entries with name and text inside texts, and e entries with k and v
// inside elements. An entry without one of its two attributes is skipped, and repeated keys stay
// in the list for the callers to sort out with their sets.
std::vector<KeyText> text_pairs(const XmlDocument& doc) {
    std::vector<KeyText> pairs;
    for (const XmlNode group : doc.root().child_elements()) {
        const bool texts = group.name() == "texts";
        if (!texts && group.name() != "elements") continue;
        for (const XmlNode entry : child_elements_named(group, texts ? "text" : "e")) {
            const auto key = entry.attribute(texts ? "name" : "k");
            const auto value = entry.attribute(texts ? "text" : "v");
            if (key && value) pairs.push_back({std::string(*key), std::string(*value)});
        }
    }
    return pairs;
}

struct ReadLanguage {
    // Kept beside the parsed document because insert_copies edits this text at a position taken
    // from a node.
    SharedTextDoc read;
    SharedXml doc;  // of `read`'s text
};

std::optional<ReadLanguage> read_language(const fs::path& map_dir, const fs::path& path) {
    auto read = read_text_doc_once(path);
    if (!read) return std::nullopt;
    auto doc = read_xml_for_editing_once(path, rel_slash_path(map_dir, path));
    if (!doc) return std::nullopt;
    return ReadLanguage{std::move(*read), std::move(*doc)};
}

// The first file that has a key supplies its text, so German goes ahead: files for cs, de, en and
// fr give the order de, cs, fr. English is left out, being the side the others are compared with.
std::vector<std::string> codes_german_first(const std::map<std::string, fs::path>& files) {
    std::vector<std::string> codes;
    if (files.contains("de")) codes.push_back("de");
    for (const auto& [code, path] : files)
        if (code != "en" && code != "de") codes.push_back(code);
    return codes;
}

struct Comparison {
    std::vector<MissingKey> records;
    // Counts the languages that could be read, the base for the share a key needs in
    // fix_l10n_texts.
    std::size_t compared = 0;
};

Comparison compare_languages(const fs::path& map_dir, const std::map<std::string, fs::path>& files,
                             const std::set<std::string>& english) {
    Comparison out;
    for (const std::string& code : codes_german_first(files)) {
        const auto language = read_language(map_dir, files.at(code));
        // An unreadable file is left out of the count, so it does not raise the number of
        // languages a key has to appear in.
        if (!language) continue;
        ++out.compared;
        std::set<std::string> seen;
        for (KeyText& pair : text_pairs(*language->doc)) {
            // A key repeated within one file counts once, with its first text; otherwise its count
            // could exceed the number of languages.
            if (english.contains(pair.key) || !seen.insert(pair.key).second) continue;
            // Searching the list keeps the records in the order they were found, which is also the
            // order in which the copies are inserted.
            auto known = std::find_if(out.records.begin(), out.records.end(),
                                      [&](const MissingKey& r) { return r.key == pair.key; });
            if (known != out.records.end())
                ++known->count;
            else
                out.records.push_back({std::move(pair.key), std::move(pair.text), code, 1});
        }
    }
    return out;
}

// Keys grouped by language code, groups in code order, keys in record order.
std::map<std::string, std::vector<std::string>> keys_by_lang(const std::vector<MissingKey>& records) {
    std::map<std::string, std::vector<std::string>> groups;
    for (const MissingKey& r : records) groups[r.lang].push_back(r.key);
    return groups;
}

std::vector<FixNote> left_out_notes(const fs::path& map_dir, const std::map<std::string, fs::path>& files,
                                    const std::vector<MissingKey>& left_out) {
    std::vector<FixNote> notes;
    // Looking up the file cannot fail here, since each record's language is one of the codes in
    // files.
    for (const auto& [lang, keys] : keys_by_lang(left_out))
        notes.push_back({rel_slash_path(map_dir, files.at(lang)),
                         fmt::format("{} not in the English file and in few other languages, so not copied (a "
                                     "misspelt key?): {}",
                                     keys.size() == 1 ? "key" : "keys", fmt::join(keys, ", "))});
    return notes;
}

std::vector<FixNote> copied_items(std::string_view english_path, const std::vector<MissingKey>& copied) {
    std::vector<FixNote> items;
    for (const auto& [lang, keys] : keys_by_lang(copied)) {
        // Seven keys are shown as five names and " and 2 more".
        const std::size_t shown = std::min<std::size_t>(keys.size(), 5);
        const std::string more = keys.size() > 5 ? fmt::format(" and {} more", keys.size() - 5) : std::string();
        items.push_back(
            {std::string(english_path),
             fmt::format("{} only in the {} file copied to en: {}{}", plural_count(keys.size(), "key"), lang,
                         fmt::join(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(shown), ", "), more)});
    }
    return items;
}

std::optional<std::string> insert_copies(const ReadLanguage& english, const std::vector<MissingKey>& copied) {
    const XmlNode root = english.doc->root();
    // The first elements group is preferred and texts serves only when there is none. The new
    // lines take the form of the group that was found, so text_pairs can read them back.
    XmlNode target = child_element(root, "elements");
    const bool elements = static_cast<bool>(target);
    if (!target) target = child_element(root, "texts");
    if (!target) return std::nullopt;
    std::vector<std::string> lines;
    for (const MissingKey& r : copied)
        lines.push_back(
            elements
                ? fmt::format("<e k=\"{}\" v=\"{}\"/>", escape_attr_value(r.key), escape_attr_value(r.text))
                : fmt::format("<text name=\"{}\" text=\"{}\"/>", escape_attr_value(r.key), escape_attr_value(r.text)));
    // All lines go in as one insertion, because the span is measured on the unchanged text and
    // need not fit after a first edit.
    return insert_child(english.read->text, element_span(target), fmt::format("{}", fmt::join(lines, "\n")));
}

}  // namespace

// A descriptor that does not parse gives an empty result without a note.
L10nCompletion fix_l10n_texts(const fs::path& map_dir, std::string_view descriptor) {
    const auto doc = parse_xml(descriptor, "modDesc.xml");
    return doc ? fix_l10n_texts(map_dir, *doc) : L10nCompletion{};
}

// Writes nothing itself: the completed English text is handed back in result.file, which is set
// only at the very end, when there are keys to add and a group to hold them. The earlier returns
// carry notes at most.
L10nCompletion fix_l10n_texts(const fs::path& map_dir, const XmlDocument& descriptor) {
    L10nCompletion result;
    const auto place = prefix_place(map_dir, descriptor);
    if (!place) return result;
    const auto files = language_files(*place);
    if (files.empty()) return result;
    if (!files.contains("en")) {
        // The note needs some file to stand on and takes the first in code order.
        result.notes.push_back({rel_slash_path(map_dir, files.begin()->second),
                                "the map has no English l10n file; players whose language has no file of its own "
                                "get one of the others"});
        return result;
    }
    const fs::path& english_path = files.at("en");
    const auto english = read_language(map_dir, english_path);
    if (!english) return result;
    std::set<std::string> english_keys;
    for (KeyText& pair : text_pairs(*english->doc)) english_keys.insert(std::move(pair.key));

    Comparison compared = compare_languages(map_dir, files, english_keys);
    std::vector<MissingKey> copied;
    std::vector<MissingKey> left_out;
    // A key is copied when its text comes from German or when at least half of the compared
    // languages have it. With five compared, a count of 2 gives 4, below 5, and is left out, while
    // 3 gives 6 and is copied. Doubling the count avoids the rounding of a division.
    for (MissingKey& r : compared.records)
        (r.lang == "de" || r.count * 2 >= compared.compared ? copied : left_out).push_back(std::move(r));
    // Set before the return below, so the left-out keys are reported even when nothing is copied.
    result.notes = left_out_notes(map_dir, files, left_out);
    if (copied.empty()) return result;

    const std::string english_rel = rel_slash_path(map_dir, english_path);
    auto text = insert_copies(*english, copied);
    if (!text) {
        result.notes.push_back({english_rel, "has neither <texts> nor <elements>, so the missing keys were not added"});
        return result;
    }
    result.file = L10nFile{english_path, std::move(*text), copied_items(english_rel, copied)};
    return result;
}

}  // namespace vrn
