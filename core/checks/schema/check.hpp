#pragma once
// The schema check: the map's XML files validated against the XML schemas the game ships in
// "shared/xml/schema". The schemas are read into a small model (element types with their
// children, attributes and simple value types), found through a process-wide index of the
// schema folder, and a walk over a document reports what the game would ignore or cannot read.
//
//   auto findings = check_map_schemas(files, env);           // the map check's "XML" findings
//   auto notes = validate_xml_text(game_dir, path, text);    // the text editor's notes
//
// The only shared state is the schema cache, behind one lock that is never held while a schema
// file is parsed, so a map check and the editor's validation may run side by side.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/gameenv.hpp"
#include "core/checks/finding.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

struct MapFiles;

// The namespace of the XML Schema language.
inline constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

// ---- Simple types and values ----

enum class FindingKind : std::uint8_t {
    UnknownChild = 0,      // a child element the schema does not declare, below the root
    UnknownRootChild = 1,  // the same directly under the root element
    UnknownAttribute = 2,
    MissingAttribute = 3,
    WrongValue = 4,    // not of the expected kind at all
    SuspectValue = 5,  // looks like the expected kind but does not fit
};

struct SimpleType {
    enum class Kind : std::uint8_t { Any, Boolean, Integer, Number, NumberList, Enumeration };
    Kind kind = Kind::Any;
    std::optional<std::uint64_t> count;  // NumberList: how many numbers, when fixed
    std::vector<std::string> values;     // Enumeration: never empty
    bool operator==(const SimpleType&) const = default;
};

struct ValueProblem {
    FindingKind kind = FindingKind::WrongValue;
    std::string text;  // the problem in words, without the value
};

// Whether a text fits the type; none when it does. Blank text fits every type.
std::optional<ValueProblem> check_value(const SimpleType& type, std::string_view text);
// The problem of a text that is no number; `what` is "a whole number" or "a number".
ValueProblem number_problem(std::string_view text, std::string_view what);

// ---- The schema model ----

template <class T>
using NameMap = std::map<std::string, T, std::less<>>;

struct ElementType {
    std::vector<std::string> required_attributes;  // sorted by bytes, no repeats
    std::optional<std::uint32_t> text_type;        // simple type index
    NameMap<std::uint32_t> children;               // local name -> element type index
    NameMap<std::uint32_t> attributes;             // name -> simple type index
    bool any_children = false;
    bool any_attributes = false;
};

// Element type 0 is the open type: anything goes below an element of that type.
inline constexpr std::uint32_t kOpenElementType = 0;

struct SchemaModel {
    std::string name;  // the schema file's name in its own letter case
    std::vector<ElementType> element_types;
    std::vector<SimpleType> simple_types;
    NameMap<std::uint32_t> elements;  // top-level element declarations
};

// The model of one schema text; none when it is not well-formed, has a document type
// declaration or its root is not the XML Schema "schema" element.
std::optional<SchemaModel> build_schema_model(std::string_view text, std::string_view name);

// ---- The validation walk ----

struct SchemaFinding {
    std::string text;
    std::uint64_t pos = 0;  // byte offset of the attribute or element in the document text
    FindingKind kind = FindingKind::UnknownChild;
};

struct LocatedFinding {
    std::string text;
    std::uint32_t line = 1;    // from 1
    std::uint32_t column = 1;  // from 1, in characters
    FindingKind kind = FindingKind::UnknownChild;
    bool operator==(const LocatedFinding&) const = default;
};

// Findings that stand for `count` findings of the same kind and text, at the first one's place.
struct FindingGroup {
    std::string text;
    FindingKind kind = FindingKind::UnknownChild;
    std::uint64_t pos = 0;
    std::size_t count = 1;
};

// The identifiers of a mod's scripts; names among them are never reported.
using ScriptWords = std::unordered_set<std::string>;

// The findings of one document, `text` being the text it was parsed from; `lenient_leaves` keeps
// children of elements that declare none from being reported.
std::vector<SchemaFinding> validate_document(const SchemaModel& model, const XmlDocument& doc, std::string_view text,
                                             const ScriptWords& words, bool lenient_leaves);
// Levenshtein distance counted in Unicode characters.
std::size_t name_distance(std::string_view a, std::string_view b);
// A value as a message quotes it: trimmed, cut to 40 characters and "…".
std::string shorten_for_message(std::string_view value);
// Line and column of each group's position in `text`, the count written into the text from 2 on.
std::vector<LocatedFinding> locate_findings(const std::vector<FindingGroup>& groups, std::string_view text);

// ---- The schema folder and its cache ----

using SchemaTime = std::filesystem::file_time_type;

struct SchemaFileEntry {
    std::filesystem::path path;
    std::optional<SchemaTime> modified;
    std::vector<std::string> top_elements;  // names of the top-level element declarations
};

struct ParsedSchema {
    std::optional<SchemaTime> modified;        // the file's time when it was parsed
    std::shared_ptr<const SchemaModel> model;  // none: not a usable schema (cached as well)
};

struct SchemaFolderIndex {
    NameMap<SchemaFileEntry> files;  // by lower-case file name
    NameMap<ParsedSchema> parsed;    // by lower-case file name
    std::chrono::system_clock::time_point refreshed_at;
};

// game folder / "shared" / "xml" / "schema".
std::filesystem::path schema_folder(const std::filesystem::path& game_dir);
// Every ".xsd" file directly in the folder with its top-level element names. Never fails.
SchemaFolderIndex index_schema_folder(const std::filesystem::path& folder);
// The names of the element declarations at depth 1 of a schema text, by a scan of its characters.
std::vector<std::string> scan_top_elements(std::string_view text);
// The parsed schema of that file name (letter case ignored) in the game's schema folder; parsed
// again only when the file's modification time changed. None for a missing or unusable schema.
std::shared_ptr<const SchemaModel> load_schema(const std::filesystem::path& game_dir, std::string_view file_name);

// The findings of one parsed document against the schema it names or the one chosen for it from
// the index, sorted by position with repeats merged. `text` is the document's text.
std::vector<LocatedFinding> check_document_schema(const std::filesystem::path& game_dir, const XmlDocument& doc,
                                                  std::string_view text, std::string_view file_stem,
                                                  const ScriptWords& words);

// ---- A map and one text ----

struct TextNote {
    std::string file;
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::string message;
    bool operator==(const TextNote&) const = default;
};
// Keys "file", "line", "column", "message" in that order.
void to_json(nlohmann::ordered_json& json, const TextNote& note);

// Every identifier of the ".lua" files below the folder.
ScriptWords collect_script_words(const std::filesystem::path& folder);
// The "XML" findings of every XML file of the map (25 a file and a summary), errors first.
std::vector<MapCheckFinding> check_map_schemas(const MapFiles& files, const GameEnv& env);
// The notes of one text being edited at `file` (its mod's scripts counted); empty when the text
// is not well-formed.
std::vector<TextNote> validate_xml_text(const std::filesystem::path& game_dir, const std::filesystem::path& file,
                                        std::string_view text);

}  // namespace vrn
