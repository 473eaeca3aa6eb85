/*
 * Walks the sections of one test entry in document order and turns each into filed issues and into
 * facts for the fixes. A section goes to a handler for its layout, to the faulty i3d reader, to
 * nothing when ignored, or to the generic reader, which decides whether the section is one item or
 * a list of them. The findings and facts are passed by reference through the whole path and added
 * to. Within the generic reader the facts are taken from an item's file and text before both are
 * moved into the findings.
 */
#include "core/editor/testresult/parser.hpp"

#include <algorithm>
#include <array>

#include "core/base/unicode.hpp"
#include "core/editor/testresult/describe.hpp"
#include "core/editor/testresult/facts.hpp"
#include "core/editor/testresult/i3dmessages.hpp"
#include "core/editor/testresult/sections.hpp"
#include "core/editor/testresult/texts.hpp"

namespace vrn {

namespace {

constexpr std::string_view kInvalidFileReferences = "invalidFileReferences";
constexpr std::string_view kElementLabel = "element name: ";

// The lookup strips and lower-cases the section's name before comparing, so a key with a capital
// or a separator would never match.
struct CodeAlias {
    std::string_view key;  // the section's name: ASCII letters and digits only, lower-case
    std::string_view code;
};

// Section names the TestRunner spells more than one way, each taken as the one code of the issue
// table; keys are the name's letters and digits, lower-cased.
constexpr std::array<CodeAlias, 8> kCodeAliases = {{
    {"modiconname", "modIconName"},
    {"emptydirectory", "emptyDirectory"},
    {"emptydirectories", "emptyDirectory"},
    {"wrongshapesfile", "wrongShapesFile"},
    {"wrongi3dshapesfile", "wrongShapesFile"},
    {"invalidfilereferences", kInvalidFileReferences},
    {"outsidecomponentlight", kStrayLightCode},
    {"lightoutsidecomponent", kStrayLightCode},
}};

constexpr std::array<std::string_view, 2> kIgnoredSections = {"editorPath", "descriptionExample"};
// These sections are read twice: once for the texture facts, then by the generic reader, which
// files their issues.
constexpr std::array<std::string_view, 5> kTextureSections = {"invalidCompressions", "texturecheck",
                                                              "wrongCompressions", "excessChannels", "missingMipMaps"};
constexpr std::string_view kTextureLimitSection = "textureResolutionTooHigh";
constexpr std::string_view kFaultyI3dSection = "faultyI3Ds";
constexpr std::array<std::string_view, 5> kSectionFileAttributes = {"file", "path", "test", "storeitem",
                                                                    "referencedin"};

bool has_child_element(XmlNode node) { return bool(node.first_child_element()); }

// The namespace of an element as a namespace-aware reader gives it: the URI its prefix (or the
// default namespace) is bound to by the nearest declaration above; empty for none.
std::string_view namespace_uri(XmlNode element) {
    const std::string_view qname = element.qname();
    const auto colon = qname.find(':');
    const std::string declaration =
        colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(qname.substr(0, colon));
    // The walk starts at the element itself, so its own declaration wins over an ancestor's. For
    // "a:file" it looks for "xmlns:a", for "file" for plain "xmlns". The view returned points at
    // the attribute's value.
    for (XmlNode node = element; node; node = node.parent())
        if (const auto uri = node.attribute(declaration)) return *uri;
    return {};
}

// Prefixes may differ: two elements are the same when local name and bound namespace agree.
bool same_name(XmlNode a, XmlNode b) { return a.name() == b.name() && namespace_uri(a) == namespace_uri(b); }

// Whether each entry of the section is an item of its own, or the section is one item.
bool items_per_entry(const std::vector<XmlNode>& entries) {
    if (entries.empty()) return false;
    // A lone entry without children is taken as a detail of the section, not as an item in a list
    // of one.
    if (entries.size() == 1) return has_child_element(entries.front());
    // Structure in one entry is enough to make a list. Flat entries count as a list only when they
    // share a name: two "file" elements are two items, but a "file" beside a "size" are two
    // details of one item.
    if (std::ranges::any_of(entries, has_child_element)) return true;
    return std::ranges::all_of(entries, [&](XmlNode entry) { return same_name(entry, entries.front()); });
}

std::string section_file(XmlNode section, const TestDataContext& context) {
    // The attributes' order in the document decides, not the order of the names in the table: the
    // first attribute with a listed name gives the file.
    for (const XmlAttribute& attribute : issue_attributes(section)) {
        const std::string_view name = attribute_local_name(attribute.name);
        if (std::ranges::find(kSectionFileAttributes, name) != kSectionFileAttributes.end())
            return reported_map_path(context, attribute.value);
    }
    return {};
}

void file_issue(std::string_view code, std::string file, std::string text, std::string_view test_name,
                std::vector<TestGroup>& findings) {
    issue_text(findings, test_name, code, std::move(file), std::move(text));
}

// "invalidFileReferences" entries that name an i3d: one item per i3d with the files it misses.
bool read_i3d_references(XmlNode section, const std::vector<XmlNode>& entries, std::string_view test_name,
                         const TestDataContext& context, std::vector<TestGroup>& findings, IssueFacts& facts) {
    std::vector<I3dReferenceEntry> references;
    for (XmlNode entry : entries)
        if (auto reference = i3d_reference_entry(entry, context)) references.push_back(std::move(*reference));
    // When no single entry names an i3d, the section is tried as a whole, its own attributes and
    // text included. If that fails too, nothing has been filed and the caller reads the section
    // the common way.
    if (references.empty())
        if (auto reference = i3d_reference_entry(section, context)) references.push_back(std::move(*reference));
    if (references.empty()) return false;
    for (I3dReferenceEntry& reference : references) {
        std::string text = "not found: ";
        for (std::size_t at = 0; at < reference.values.size(); ++at)
            text += (at > 0 ? ", " : "") + reference.values[at];
        // Copied here because the next statement moves the path into the issue.
        facts.missing_file_refs.push_back(reference.i3d);
        file_issue(kInvalidFileReferences, std::move(reference.i3d), std::move(text), test_name, findings);
    }
    return true;
}

void read_generic_section(XmlNode section, std::string_view test_name, const TestDataContext& context,
                          std::vector<TestGroup>& findings, IssueFacts& facts) {
    std::vector<XmlNode> entries;
    for (XmlNode entry : section.child_elements()) entries.push_back(entry);
    const std::string_view code = generic_issue_code(section.name());
    // The code, not the section's name, is compared, so that the other spellings in the alias
    // table get here too.
    if (code == kInvalidFileReferences && read_i3d_references(section, entries, test_name, context, findings, facts))
        return;
    if (!items_per_entry(entries)) {
        if (section.name() == kTextureLimitSection) record_texture_limits(section, context, facts);
        IssueDescription issue = describe_issue(section, context);
        // The record calls need the file and text intact, so they come before the moves into the
        // finding.
        record_missing_element(code, issue.file, issue.text, facts);
        record_issue_facts(code, issue.file, issue.text, facts);
        record_issue_measures(code, issue.text, context, facts);
        file_issue(code, std::move(issue.file), std::move(issue.text), test_name, findings);
        return;
    }
    // The texture limits of a section that lists several files are those of its entries, read
    // from the descriptions made here rather than from a walk of their own.
    const bool limits_per_entry = section.name() == kTextureLimitSection && lists_several_files(section, context);
    if (section.name() == kTextureLimitSection && !limits_per_entry) record_texture_limits(section, context, facts);
    // Stands in for entries that name no file of their own.
    const std::string fallback_file = section_file(section, context);
    for (XmlNode entry : entries) {
        std::string file;
        std::vector<std::string> parts;
        walk_issue_element(entry, true, file, parts, context);
        std::string text = join_issue_parts(parts);
        // Runs before the fallback is filled in, so the limit is recorded with the file the entry
        // itself gave, which may be empty.
        if (limits_per_entry) record_entry_texture_limit(entry, file, text, context, facts);
        if (file.empty()) file = fallback_file;
        record_missing_element(code, file, text, facts);
        record_issue_measures(code, text, context, facts);
        record_issue_facts(code, file, text, facts);
        file_issue(code, std::move(file), std::move(text), test_name, findings);
    }
}

void read_section(XmlNode section, std::string_view test_name, const TestDataContext& context,
                  std::vector<TestGroup>& findings, IssueFacts& facts) {
    const std::string_view name = section.name();
    IssueSink sink{test_name, context, findings, facts};
    // The order of these checks matters: a section with a handler, or the faulty i3d section, is
    // finished there and never reaches the generic reader, while a texture section goes on to it
    // after its facts are read.
    if (const SectionHandler handler = fixed_layout_handler(name)) return handler(section, sink);
    if (name == kFaultyI3dSection) return read_faulty_i3ds(section, sink);
    if (is_one_of_names(name, kIgnoredSections)) return;
    if (is_one_of_names(name, kTextureSections)) read_texture_facts(name, section, context, facts);
    read_generic_section(section, test_name, context, findings, facts);
}

}  // namespace

void parse_issue_list(XmlNode entry, std::string_view test_name, const TestDataContext& context,
                      std::vector<TestGroup>& findings, IssueFacts& facts) {
    for (XmlNode section : entry.child_elements()) read_section(section, test_name, context, findings, facts);
}

// Only ASCII letters and digits count towards the key, so "Wrong-I3D_ShapesFile" becomes
// "wrongi3dshapesfile" and yields "wrongShapesFile". A name without an alias is returned exactly
// as passed in, as a view of the caller's characters, which must outlive the result.
std::string_view generic_issue_code(std::string_view section_name) {
    std::string key;
    for (char c : section_name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(ascii_lower(c));
    const auto alias = std::ranges::find(kCodeAliases, key, &CodeAlias::key);
    return alias == kCodeAliases.end() ? section_name : alias->code;
}

// Gathers attribute values and texts of the element and the elements below it, in document order,
// and drops the empty ones. The first value ending in ".i3d", in any ASCII case, becomes the i3d
// and the rest its values: "maps/a.i3d", "b.dds", "c.i3d" gives a.i3d with the values b.dds and
// c.i3d. Without such a value there is no entry.
std::optional<I3dReferenceEntry> i3d_reference_entry(XmlNode element, const TestDataContext& context) {
    std::vector<std::string> texts;
    const auto collect = [&](XmlNode node) {
        for (const XmlAttribute& attribute : issue_attributes(node))
            texts.emplace_back(trim_white_space(attribute.value));
        texts.push_back(testrun::node_text(node));
    };
    collect(element);
    for (XmlNode node : element.descendants())
        if (node.is_element()) collect(node);
    std::erase_if(texts, [](const std::string& text) { return text.empty(); });
    const auto i3d =
        std::ranges::find_if(texts, [](const std::string& text) { return ends_with_ascii_ci(text, ".i3d"); });
    if (i3d == texts.end()) return std::nullopt;
    // The path is built before the erase, which overwrites or destroys the string the iterator
    // points at.
    I3dReferenceEntry reference{reported_map_path(context, *i3d), {}};
    texts.erase(i3d);
    reference.values = std::move(texts);
    return reference;
}

void record_missing_element(std::string_view code, std::string_view file, std::string_view text, IssueFacts& facts) {
    // Needs a file to attach the element to; an issue without one, or without the "element name: "
    // label in its text, leaves the facts as they are.
    if (code != "missingExpectedElement" || file.empty()) return;
    if (auto element = detail_segment(text, kElementLabel))
        facts.missing_elements.emplace_back(std::string(file), std::move(*element));
}

}  // namespace vrn
