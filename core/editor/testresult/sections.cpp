#include "core/editor/testresult/sections.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/base/unicode.hpp"
#include "core/editor/testresult/describe.hpp"
#include "core/editor/testresult/facts.hpp"
#include "core/editor/testresult/texts.hpp"

namespace vrn {

namespace {

struct WarningKind {
    std::string_view contains;
    std::string_view code;
};

// The first row whose words the warning's message holds (case-sensitive) gives its code.
constexpr std::array<WarningKind, 9> kWarningKinds = {{
    {"weightmap", "weightmapResolution"},
    {"heightmap", "heightmapResolution"},
    {"multiple modDesc", "multipleModDesc"},
    {"multiple prefabDesc", "multipleModDesc"},
    {"LUA Warnings", "luaWarnings"},
    {"Lua Warnings", "luaWarnings"},
    {"decals without alpha", "decalsWithoutBlending"},
    {"non-ascii", "nonAsciiNames"},
    {"ads system", "adsSystem"},
}};
constexpr std::string_view kPlainWarning = "warning";

struct NamedHandler {
    std::string_view section;
    SectionHandler handler;
};

constexpr std::array<NamedHandler, 9> kHandlers = {{
    {"infos", read_slot_usage},
    {"details", read_i3d_details},
    {"warning", read_warning},
    {"unusedFiles", read_unused_files},
    {"obsoleteSourceFiles", read_obsolete_files},
    {"duplicateFiles", read_duplicate_files},
    {"basegameDuplicates", read_basegame_copies},
    {"invalidDescVersion", read_desc_version},
    {"directoryHierarchyConventions", read_folder_depth},
}};

void add_item(IssueSink& sink, std::string_view code, std::string file, std::string text) {
    issue_text(sink.findings, sink.test_name, code, std::move(file), std::move(text));
}

std::string map_path(const IssueSink& sink, std::string_view value) { return reported_map_path(sink.context, value); }

std::string attribute_or_empty(XmlNode node, std::string_view name) {
    return std::string(node.attribute(name).value_or(std::string_view()));
}

std::string_view warning_code(std::string_view message) {
    const auto found =
        std::ranges::find_if(kWarningKinds, [&](const WarningKind& kind) { return message.contains(kind.contains); });
    return found == kWarningKinds.end() ? kPlainWarning : found->code;
}

void read_warning_entry(XmlNode entry, std::string_view code, std::string_view message, IssueSink& sink) {
    if (entry.name() == "infos") {
        add_item(sink, code, map_path(sink, testrun::child_text(entry, "file")), testrun::child_text(entry, "info"));
        return;
    }
    IssueDescription issue = describe_issue(entry, sink.context);
    if (code == "multipleModDesc" && issue.file.contains('/')) sink.facts.extra_descriptors.push_back(issue.file);
    if (code == kPlainWarning) issue.text = fmt::format("{}{}{}", message, kIssueSeparator, issue.text);
    add_item(sink, code, std::move(issue.file), std::move(issue.text));
}

void read_duplicate_set(XmlNode set, IssueSink& sink) {
    std::vector<std::string> files;
    for (XmlNode copy : set.child_elements())
        if (const auto file = copy.attribute("file")) files.push_back(map_path(sink, *file));
    if (files.size() < 2) return;
    std::string others;
    for (std::size_t at = 1; at < files.size(); ++at) others += (at > 1 ? ", " : "") + files[at];
    add_item(sink, "duplicateFiles", files.front(),
             fmt::format("{} identical copies, {} wasted: {}", files.size(), attribute_or_empty(set, "wastedMemory"),
                         others));
    sink.facts.duplicate_sets.push_back(std::move(files));
}

void read_basegame_copy(XmlNode duplicate, IssueSink& sink) {
    std::string game_file;
    if (const XmlNode same = duplicate.child("sameFileInBasegame")) game_file = attribute_or_empty(same, "file");
    std::ranges::replace(game_file, '\\', '/');
    const std::string wasted = attribute_or_empty(duplicate, "wastedMemory");
    for (XmlNode copy : duplicate.child_elements()) {
        if (copy.name() != "duplicateFileInTestingData") continue;
        const auto file = copy.attribute("file");
        if (!file) continue;
        std::string path = map_path(sink, *file);
        if (game_file.starts_with("$data/")) sink.facts.basegame_copies.emplace_back(path, game_file);
        add_item(sink, "basegameDuplicates", std::move(path), fmt::format("identical to {} ({})", game_file, wasted));
    }
}

void read_deep_folder(XmlNode entry, IssueSink& sink) {
    std::string path = map_path(sink, testrun::child_text(entry, "path"));
    const std::string max = testrun::child_text(entry, "maxdepth");
    if (const auto depth = parse_decimal_u64(max)) sink.facts.max_directory_depth = *depth;
    sink.facts.deep_folders.push_back(path);
    add_item(sink, "exceededmaxdirectorydepth", std::move(path),
             fmt::format("{} levels deep, {} allowed", testrun::child_text(entry, "actualdepth"), max));
}

// The files a texture entry names: its "file" (or "test") attribute, then its <file> children.
std::vector<std::string> texture_entry_files(XmlNode entry, const TestDataContext& context) {
    std::vector<std::string> files;
    auto attribute = entry.attribute("file");
    if (!attribute) attribute = entry.attribute("test");
    if (attribute) files.push_back(reported_map_path(context, *attribute));
    for (XmlNode child : entry.child_elements())
        if (child.name() == "file") files.push_back(reported_map_path(context, testrun::node_text(child)));
    std::erase_if(files, [](const std::string& file) { return file.empty(); });
    return files;
}

bool says_not_power_of_two(XmlNode entry) {
    for (XmlNode child : entry.child_elements())
        if (testrun::node_text(child).contains("power of 2")) return true;
    return false;
}

void apply_texture_fact(std::string_view section_name, XmlNode entry, FileFacts& file) {
    if (section_name == "invalidCompressions")
        file.invalid_compression = true;
    else if (section_name == "excessChannels")
        file.excess_channels = true;
    else if (section_name == "missingMipMaps")
        file.missing_mipmaps = true;
    else if (section_name == "texturecheck")
        file.not_power_of_two = file.not_power_of_two || says_not_power_of_two(entry);
    else if (section_name == "wrongCompressions") {
        std::string required = testrun::child_text(entry, "requires");
        file.required_format = required.empty() ? std::nullopt : std::optional<std::string>(std::move(required));
    }
}

}  // namespace

void read_slot_usage(XmlNode section, IssueSink& sink) {
    for (XmlNode entry : section.child_elements()) {
        const std::string_view suffix = entry.name() == "estimatedSlotUsage" ? " (estimated)" : "";
        const auto storeitem = entry.attribute("storeitem");
        add_item(sink, "slotUsage", storeitem ? map_path(sink, *storeitem) : std::string(),
                 fmt::format("{} slots{}", testrun::node_text(entry), suffix));
    }
}

void read_i3d_details(XmlNode section, IssueSink& sink) {
    for (XmlNode i3d : section.child_elements()) {
        const std::string file = map_path(sink, testrun::child_text(i3d, "file"));
        for (XmlNode note : i3d.child_elements()) {
            const std::string_view name = note.name();
            if (name == "file") continue;
            const std::string_view code = name == "info"              ? "i3dInfo"
                                          : name == "editorInfoError" ? "editorInfo"
                                          : name == "decalinfo"       ? "decalInfo"
                                                                      : name;
            add_item(sink, code, file, testrun::node_text(note));
        }
    }
}

void read_warning(XmlNode section, IssueSink& sink) {
    const auto attribute = section.attribute("message");
    const std::string message = attribute ? std::string(*attribute) : testrun::node_text(section);
    const std::string_view code = warning_code(message);
    if (!section.first_child_element()) {
        add_item(sink, code, std::string(), message);
        return;
    }
    for (XmlNode entry : section.child_elements()) read_warning_entry(entry, code, message, sink);
}

void read_unused_files(XmlNode section, IssueSink& sink) {
    for (XmlNode entry : section.child_elements()) {
        const auto file = entry.attribute("file");
        if (entry.name() != "unusedFile" || !file) continue;
        std::string path = map_path(sink, *file);
        sink.facts.unused_files.push_back(path);
        add_item(sink, "unusedFiles", std::move(path), attribute_or_empty(entry, "size"));
    }
}

void read_obsolete_files(XmlNode section, IssueSink& sink) {
    for (XmlNode entry : section.child_elements()) {
        const auto file = entry.attribute("file");
        if (entry.name() != "obsoleteFile" || !file) continue;
        std::string path = map_path(sink, *file);
        sink.facts.obsolete_files.push_back(path);
        add_item(sink, "obsoleteSourceFiles", std::move(path), testrun::child_text(entry, "reason"));
    }
}

void read_duplicate_files(XmlNode section, IssueSink& sink) {
    for (XmlNode set : section.child_elements())
        if (set.name() == "duplicateFileSet") read_duplicate_set(set, sink);
}

void read_basegame_copies(XmlNode section, IssueSink& sink) {
    for (XmlNode duplicate : section.child_elements())
        if (duplicate.name() == "duplicateBasegameFile") read_basegame_copy(duplicate, sink);
}

void read_desc_version(XmlNode section, IssueSink& sink) {
    std::string max = testrun::child_text(section, "max");
    add_item(sink, "invalidDescVersion", "modDesc.xml",
             fmt::format("{} (allowed: {} to {})", testrun::child_text(section, "error"),
                         testrun::child_text(section, "min"), max));
    if (!max.empty()) sink.facts.desc_version_max = std::move(max);
}

void read_folder_depth(XmlNode section, IssueSink& sink) {
    for (XmlNode entry : section.child_elements()) {
        if (entry.name() == "exceededmaxdirectorydepth") {
            read_deep_folder(entry, sink);
            continue;
        }
        IssueDescription issue = describe_issue(entry, sink.context);
        const std::string_view code = iequals_ascii(entry.name(), "emptydirectory") ? "emptyDirectory" : entry.name();
        add_item(sink, code, std::move(issue.file), std::move(issue.text));
    }
}

void read_texture_facts(std::string_view section_name, XmlNode section, const TestDataContext& context,
                        IssueFacts& facts) {
    for (XmlNode entry : section.child_elements())
        for (std::string& file : texture_entry_files(entry, context))
            apply_texture_fact(section_name, entry, file_facts_for(facts, std::move(file)));
}

SectionHandler fixed_layout_handler(std::string_view section_name) {
    const auto found = std::ranges::find(kHandlers, section_name, &NamedHandler::section);
    return found == kHandlers.end() ? nullptr : found->handler;
}

}  // namespace vrn
