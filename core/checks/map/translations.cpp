/*
 * Works out which texts each of the mod's languages lacks and turns the gaps into at most two
 * findings. One folder listing serves both the reading of the language texts and the scan of the
 * mod's files for the names they use. The union of all languages' names is then held against each
 * language, and only gaps a player would meet are kept. The gaps stay in a sorted map from
 * language to names, which gives the messages a fixed order.
 */
#include "core/checks/map/translations.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/map/languages.hpp"
#include "core/checks/map/refs.hpp"
#include "core/checks/store/refs.hpp"
#include "core/content/scan/itemtexts.hpp"
#include "core/content/scan/modtexts.hpp"
#include "core/map/fileindex.hpp"
#include "core/base/pathtext.hpp"
#include "core/formats/readonce.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTranslationsArea = "Translations";
constexpr std::string_view kEnglish = "en";
// Longer lists are cut: eight names show as six followed by "and 2 more".
constexpr std::size_t kNamesShown = 6;

constexpr std::string_view kEnglishLacksText =
    "English lacks {} the map has in other languages: {}. Players whose language the map does not have see "
    "\"Missing 'en' translation\" there.";
constexpr std::string_view kLanguageLacksText = "{} lacks {} ({})";
constexpr std::string_view kUnknownLanguageText = "the language code {}";
constexpr std::string_view kOthersLackText =
    "Some languages lack texts the map has in others, and players with them see \"Missing translation\" there: {}.";

// Files whose text references ("$l10n_...") the game resolves.
constexpr std::array<std::string_view, 3> kReferencingExtensions{".xml", ".i3d", ".lua"};

using MissingTexts = std::map<std::string, std::vector<std::string>>;  // language -> names, both ascending

bool may_reference_texts(std::string_view path) {
    return std::ranges::any_of(kReferencingExtensions,
                               [&](std::string_view extension) { return ends_with_ascii_ci(path, extension); });
}

std::set<std::string> referenced_names(const fs::path& mod_dir, const FileIndex& index) {
    std::set<std::string> names;
    for (const ListedFile& file : index.files) {
        if (!may_reference_texts(file.path)) continue;
        // The scene and the lists are read by the other steps too: the command's copy, not a new one.
        const auto text = read_text_once(mod_dir / utf8_path(file.path));
        // A file that cannot be read adds no names. The set keeps a name once, however many files
        // use it.
        if (text) content_regex_scan(**text, names);
    }
    return names;
}

// A name is missing in a language when another language has it and a player would see it: the
// mod's files use it, or English has it (the game falls back to English for other languages).
MissingTexts missing_texts(const PackTexts& texts, const std::set<std::string>& referenced) {
    // Names come from the languages alone, so a name the files use but no language defines is not
    // reported here.
    std::set<std::string> all_names;
    for (const auto& [language, names] : texts)
        for (const auto& entry : names) all_names.insert(entry.first);
    const auto english = texts.find(std::string(kEnglish));
    const auto seen = [&](const std::string& name) {
        // Example: English has a and b, German has a, c and d, and the files use only c. English
        // then lacks c, German lacks b, and d counts for nobody. Without English among the
        // languages, only the names the files use count.
        return referenced.contains(name) || (english != texts.end() && english->second.contains(name));
    };
    MissingTexts missing;
    for (const auto& [language, names] : texts) {
        std::vector<std::string> lacking;
        for (const std::string& name : all_names)
            if (!names.contains(name) && seen(name)) lacking.push_back(name);
        // A complete language gets no entry, so an empty map means there is nothing to report.
        if (!lacking.empty()) missing.emplace(language, std::move(lacking));
    }
    return missing;
}

std::string name_list(const std::vector<std::string>& names) {
    std::string list = fmt::format("{}", fmt::join(first_n_names(names, kNamesShown), ", "));
    if (names.size() > kNamesShown) list += fmt::format(" and {} more", names.size() - kNamesShown);
    return list;
}

std::string text_count(std::size_t count) {
    return count == 1 ? std::string("a text") : fmt::format("{} texts", count);
}

// A language the game does not ship is named by its code, said to be one, so that it reads as a name.
std::string language_name(std::string_view code) {
    std::string label = language_label(code);
    // A label equal to the code means language_label has no name for it; the sentence then says
    // "the language code xx".
    return label == code ? fmt::format(kUnknownLanguageText, code) : label;
}

MapCheckFinding translation_finding(std::string_view severity, std::string text) {
    return {std::string(severity), std::string(kTranslationsArea), std::move(text), std::string(kModDescFile),
            std::nullopt};
}

// Takes the map by value because the English entry is removed once reported, which leaves just the
// other languages for the shared note.
void report_missing(MissingTexts missing, std::vector<MapCheckFinding>& findings) {
    if (const auto english = missing.find(std::string(kEnglish)); english != missing.end()) {
        const std::vector<std::string>& names = english->second;
        findings.push_back(
            translation_finding("warning", fmt::format(kEnglishLacksText, text_count(names.size()), name_list(names))));
        // Must follow the push above: names refers into the entry erased here.
        missing.erase(english);
    }
    if (missing.empty()) return;
    std::vector<std::string> parts;
    for (const auto& [language, names] : missing)
        parts.push_back(
            fmt::format(kLanguageLacksText, language_name(language), text_count(names.size()), name_list(names)));
    // All other languages share one finding, with parts such as "the language code xx lacks a text
    // (b)" joined by semicolons.
    findings.push_back(translation_finding("info", fmt::format(kOthersLackText, fmt::join(parts, "; "))));
}

}  // namespace

std::vector<MapCheckFinding> check_map_translations(const MapFiles& files, const GameEnv& /*env*/) {
    const auto index = list_files(files.mod_dir);
    if (!index) return {};
    const PackTexts texts = read_l10n_texts(files, *index);
    // With nothing to compare, this leaves before any file is opened for the name scan.
    if (texts.empty()) return {};
    std::vector<MapCheckFinding> findings;
    report_missing(missing_texts(texts, referenced_names(files.mod_dir, *index)), findings);
    return findings;
}

}  // namespace vrn
