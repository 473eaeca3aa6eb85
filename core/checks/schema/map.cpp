// The schema check of a whole map for the map check, and of one text for the text editor.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/schema/check.hpp"
#include "core/checks/schema/detail.hpp"
#include "core/checks/unreadable.hpp"
#include "core/map/fileindex.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The wording of the findings this part writes itself. The entries with braces go to fmt as
// runtime format strings, so the number and order of their placeholders must match the arguments
// at the calls; the compiler does not check them.
constexpr struct {
    std::string_view area = "XML";
    std::string_view line = "Line {}: {}";
    std::string_view more =
        "{} in this file {} not match the game's schema. Open it in the XML editor to see them all.";
    std::string_view more_thing = "more thing";
    std::string_view entities =
        "Line {}: the file declares entities that would grow it far beyond its own size, so it was not read and not "
        "checked against the game's schema. Remove the entity declarations from its DOCTYPE.";
    // severity_of searches finding texts for this phrase, so it must stay the same as the wording
    // the messages use when they suggest a name.
    std::string_view did_you_mean = "Did you mean";
    std::string_view amplification = "amplification";  // in the XML reader's message for such a file
} schema_map_texts;

// Larger XML files are not validated.
constexpr std::uint64_t kMaxXmlBytes = std::uint64_t{32} << 20;
// Findings of one file that reach the map check; a summary stands for the rest.
constexpr std::size_t kFindingsPerFile = 25;

// An unknown child or attribute rates a warning only when its text suggests a similar name, since
// it is then likely a misspelling; without a suggestion it is mere information. The return after
// the switch covers a kind outside the enumeration.
std::string_view severity_of(const LocatedFinding& finding) {
    switch (finding.kind) {
        case FindingKind::UnknownChild:
        case FindingKind::UnknownAttribute:
            return finding.text.find(schema_map_texts.did_you_mean) != std::string::npos ? "warning" : "info";
        case FindingKind::UnknownRootChild: return "info";
        case FindingKind::MissingAttribute:
        case FindingKind::WrongValue: return "error";
        case FindingKind::SuspectValue: return "warning";
    }
    return "info";
}

MapCheckFinding xml_finding(std::string_view severity, std::string text, const std::string& file) {
    return {std::string(severity), std::string(schema_map_texts.area), std::move(text), file, std::nullopt};
}

// Splits the text into runs of ASCII letters, digits and underscores without parsing Lua, so words
// in comments and strings count too. A run that starts with a digit is dropped whole: "x2 = 3foo"
// adds "x2" and nothing for "3foo".
void add_script_words(std::string_view text, ScriptWords& words) {
    const auto is_word_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !is_word_char(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && is_word_char(text[i])) ++i;
        // At the end of the text the run may be empty; testing i > start first keeps text[start]
        // from being read past the end.
        if (i > start && !(text[start] >= '0' && text[start] <= '9')) words.emplace(text.substr(start, i - start));
    }
}

bool is_lua_file(const fs::path& path) {
    const std::string name = path_utf8(path.filename());
    const auto dot = name.rfind('.');
    // A name whose only dot comes first, such as ".lua", has no extension and does not count.
    return dot != std::string::npos && dot != 0 && iequals_ascii(std::string_view(name).substr(dot + 1), "lua");
}

// The line the XML reader names in a failure ("... at line N, column M"), or 1.
std::uint64_t failure_line(std::string_view message) {
    const auto at = message.rfind("at line ");
    if (at == std::string_view::npos) return 1;
    std::uint64_t line = 0;
    for (std::size_t i = at + 8; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i)
        line = line * 10 + static_cast<std::uint64_t>(message[i] - '0');
    // Zero also means that no digits followed; lines count from 1.
    return line == 0 ? 1 : line;
}

// The findings of one listed file; a file that cannot be read or parsed is named with the reader's
// words, one refused for expanding entities without bound as such.
void check_one_file(const fs::path& map_dir, const ListedFile& listed, const fs::path& game_dir,
                    const ScriptWords& words, std::vector<MapCheckFinding>& out) {
    const auto text = read_text(map_dir / utf8_path(listed.path));
    if (!text) {
        out.push_back(unreadable_file_finding(schema_map_texts.area, listed.path, text.error()));
        return;
    }
    const auto doc = parse_xml(*text, listed.path);
    if (!doc) {
        // The reader's refusal is told from other failures by its message text alone, so this
        // branch depends on the reader's wording.
        const std::string message = doc.error().message();
        if (message.find(schema_map_texts.amplification) != std::string::npos)
            out.push_back(xml_finding(
                "warning", fmt::format(fmt::runtime(schema_map_texts.entities), failure_line(message)), listed.path));
        else
            out.push_back(unreadable_file_finding(schema_map_texts.area, listed.path, doc.error()));
        return;
    }
    const auto located = check_document_schema(game_dir, *doc, *text, xsd::file_stem_of(listed.path), words);
    // The findings arrive sorted by position, so the first 25 in the file are kept. With 40
    // findings, 25 are listed and the summary speaks of 15 more.
    for (std::size_t i = 0; i < located.size() && i < kFindingsPerFile; ++i) {
        out.push_back(xml_finding(severity_of(located[i]),
                                  fmt::format(fmt::runtime(schema_map_texts.line), located[i].line, located[i].text),
                                  listed.path));
        // xml_finding leaves the line unset, so it is filled in here. The summary and the entity
        // warning keep it unset.
        out.back().line = static_cast<std::uint32_t>(located[i].line);
    }
    if (const std::size_t more = located.size() > kFindingsPerFile ? located.size() - kFindingsPerFile : 0; more > 0)
        out.push_back(
            xml_finding("info",
                        fmt::format(fmt::runtime(schema_map_texts.more),
                                    plural_count(more, schema_map_texts.more_thing), more == 1 ? "does" : "do"),
                        listed.path));
}

bool is_checked_xml(const ListedFile& listed) {
    // The size comes from the listing, so a file that is too large is turned away before it is
    // read.
    return listed.size <= kMaxXmlBytes && ends_with_ascii_ci(listed.path, ".xml");
}

// The folder of the mod the file belongs to: the nearest folder above it with a "modDesc.xml".
std::optional<fs::path> mod_folder_of(const fs::path& file) {
    // Climbs one folder at a time. A relative path ends in an empty one, while the parent of a
    // root folder is that folder itself, so without the break below the loop would not end there.
    for (fs::path folder = file.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (path_is_file(folder / "modDesc.xml")) return folder;
        if (folder == folder.parent_path()) break;
    }
    return std::nullopt;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const TextNote& note) {
    json = nlohmann::ordered_json::object();
    json["file"] = note.file;
    json["line"] = note.line;
    json["column"] = note.column;
    json["message"] = note.message;
}

// A script that cannot be read adds no words and does not stop the others from being collected.
ScriptWords collect_script_words(const fs::path& folder) {
    ScriptWords words;
    for (const platform::FolderEntry& entry : entries_below(folder)) {
        if (entry.type != fs::file_type::regular || !is_lua_file(entry.path)) continue;
        if (const auto text = read_text(entry.path)) add_script_words(*text, words);
    }
    return words;
}

std::vector<MapCheckFinding> check_map_schemas(const MapFiles& files, const GameEnv& env) {
    // Without a game folder or its schema folder there is nothing to compare with, so the map gets
    // no findings rather than an error.
    if (!env.game_dir || !path_is_folder(schema_folder(*env.game_dir))) return {};
    const auto listing = list_files(files.mod_dir);
    if (!listing) return {};
    // Collected once from the whole mod and shared by its XML files, because a script may read
    // names from any of them.
    const ScriptWords words = collect_script_words(files.mod_dir);
    std::vector<MapCheckFinding> findings;
    for (const auto& listed : listing->files)
        if (is_checked_xml(listed)) check_one_file(files.mod_dir, listed, *env.game_dir, words, findings);
    sort_by_severity(findings);
    return findings;
}

// Works on the text passed in, not on the file's content on disk; the path serves to name the
// notes, find the mod and supply the stem for choosing a schema. Unlike the map check it sets no
// limit on the number of notes and gives no severities.
std::vector<TextNote> validate_xml_text(const fs::path& game_dir, const fs::path& file, std::string_view text) {
    const std::string name = path_shown(file);
    const auto doc = parse_xml(text, name);
    if (!doc) return {};
    const auto mod_dir = mod_folder_of(file);
    // A file outside a mod gets an empty word set, so no name is excused for being used in a
    // script.
    const ScriptWords words = mod_dir ? collect_script_words(*mod_dir) : ScriptWords{};
    const auto located = check_document_schema(game_dir, *doc, text, xsd::file_stem_of(generic_path_utf8(file)), words);
    std::vector<TextNote> notes;
    notes.reserve(located.size());
    for (const auto& finding : located) notes.push_back({name, finding.line, finding.column, finding.text});
    return notes;
}

}  // namespace vrn
