/*
 * Checks modDesc.xml: first the mod's own fields, then each map entry under maps.
 * check_mod_descriptor parses the file and sets up a DescCheck, which the helpers pass along; it
 * holds the root, the list the findings go to and the element they are about now. A failed test
 * does not end the run, so one entry can get several findings. File references go through
 * missing_ref, which tells a file that is there from one in another letter case and one that is
 * missing. Findings the map entry fix can cure carry its id.
 */
#include "core/checks/map/desc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/base/quoted.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/map/refs.hpp"
#include "core/checks/modfilecase.hpp"
#include "core/formats/readonce.hpp"
#include "core/map/fixids.hpp"
#include "core/mods/moddesc.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModArea = "Mod";

constexpr std::string_view kNoDescVersion =
    "modDesc.xml has no descVersion, so the game does not load the mod. Add descVersion=\"104\" (or the number the "
    "TestRunner asks for) to <modDesc>.";
constexpr std::string_view kNoTitle = "The mod has no <title>: the game does not load it.";
constexpr std::string_view kEmptyTitle = "The mod's <title> is empty: the game does not load it.";
constexpr std::string_view kNoEnglishTitle =
    "The mod title has no English (<en>) text. Players whose language it lacks see the German one, or none.";
constexpr std::string_view kNoDescription = "The mod has no description. ModHub and the mod list show an empty text.";
constexpr std::string_view kNoIcon =
    "The mod has no <iconFilename>: the mod list shows no picture for it, and multiplayer needs one.";
constexpr std::string_view kIconMissing = "The mod icon {} does not exist.";
constexpr std::string_view kEntryNoId = "A <map> entry has no id: the game does not load that map.";
constexpr std::string_view kUnnamedEntry = "A <map> entry";
constexpr std::string_view kBadClassName =
    "{}: className \"{}\" is not a valid class name (letters, digits and _ only), so the game does not load it.";
constexpr std::string_view kEntryNoTitle = "{} has no <title>: the game does not load it.";
constexpr std::string_view kEntryTitleFix = " The fix gives it the mod's title.";
constexpr std::string_view kEntryNoIcon = "{} has no <iconFilename>: the game does not load it.";
constexpr std::string_view kEntryIconFix = " The fix gives it the mod's icon.";
constexpr std::string_view kEntryIconMissing =
    "{}: the map icon {} does not exist, so the map selection shows no picture.";
constexpr std::string_view kNoMapConfigFile = "{} has no configFilename (its map.xml).";
constexpr std::string_view kConfigFileMissing = "{}: its map.xml {} does not exist.";
constexpr std::string_view kNoDefaultList =
    "{} has no {}: the game does not load the map (\"Failed to load map\"). The fix adds an empty list of {}.";
constexpr std::string_view kDefaultListMissing =
    "{}: {} names {}, which does not exist. A new game starts without default {}.{}";
constexpr std::string_view kDefaultListFixEnding = " The fix creates it as an empty list, which the TestRunner wants.";

struct DescCheck {
    const fs::path& mod_dir;
    const GameEnv& env;
    XmlNode root;
    std::vector<MapCheckFinding>& findings;
    ModFileCase case_files;
    // The element the findings are about now (the map entry checked, else the root), for the
    // editor's line.
    XmlNode at{};

    // fixable puts kFixMapEntry on the finding, so pass true only where that fix cures the fault.
    // The position comes from where if given, else from at, else from root: a missing child has no
    // element of its own, so its finding points at the entry or the root.
    void add(std::string_view severity, std::string text, bool fixable = false, XmlNode where = {}) {
        findings.push_back({std::string(severity), std::string(kModArea), std::move(text), std::string(kModDescFile),
                            fixable ? std::optional<std::string>(kFixMapEntry) : std::nullopt});
        const XmlNode& element = where ? where : at ? at : root;
        if (element) findings.back().offset = element.start();
    }
};

// An absent attribute and one of blanks only both give an empty view, so callers need a single
// test for the two.
std::string_view trimmed_attribute_view(const XmlNode& element, std::string_view name) {
    return trim_white_space(element.attribute(name).value_or(""));
}

// A file the game looks for and does not find as written: `other_case` names the file that is there
// in another letter case, if any.
struct MissingRef {
    std::optional<std::string> other_case;
};

// None when the file is there (unresolvable references count as there: there is nothing to look
// at). A picture is also there as its DDS twin.
std::optional<MissingRef> missing_ref(DescCheck& check, std::string_view reference, bool picture) {
    const auto path = resolve_mod_ref(check.mod_dir, check.env, reference);
    // No result means no finding is due. A MissingRef with an empty other_case still means the
    // file is missing, so callers test the outer optional first.
    if (!path || (picture ? file_or_dds_exists(*path) : path_is_file(*path))) return std::nullopt;
    if (picture) return MissingRef{other_case_picture_text_at(check.case_files, *path, reference)};
    return MissingRef{other_case_text_at(check.case_files, *path, reference, false)};
}

// The other-case text when there is one, else the missing text.
std::string missing_text_of(MissingRef missing, std::string missing_text) {
    // Only the text depends on the letter case; the severity stays the one the caller chose.
    return missing.other_case ? std::move(*missing.other_case) : std::move(missing_text);
}

void check_mod_title(DescCheck& check) {
    const XmlNode title = child_named(check.root, "title");
    if (!title) return check.add("error", std::string(kNoTitle));
    const auto texts = element_texts(title);
    if (texts.empty()) return check.add("error", std::string(kEmptyTitle), false, title);
    // A text with an empty first counts as English too, so the warning is left for a title that
    // has texts for other languages alone, such as de and fr.
    const bool english = std::any_of(texts.begin(), texts.end(),
                                     [](const ElementText& t) { return t.first == "en" || t.first.empty(); });
    if (!english) check.add("warning", std::string(kNoEnglishTitle), false, title);
}

void check_mod_fields(DescCheck& check) {
    if (trimmed_attribute_view(check.root, "descVersion").empty()) check.add("error", std::string(kNoDescVersion));
    check_mod_title(check);
    if (!has_child_text(check.root, "description")) check.add("warning", std::string(kNoDescription));
    const XmlNode icon = child_named(check.root, "iconFilename");
    const std::string_view icon_text = icon ? trim_white_space(icon.text().value_or("")) : std::string_view();
    // A blank icon counts as none and is a warning; an icon that is named but not found is an
    // error.
    if (icon_text.empty())
        check.add("warning", std::string(kNoIcon));
    else if (auto missing = missing_ref(check, icon_text, true))
        check.add("error", missing_text_of(std::move(*missing), fmt::format(kIconMissing, quoted_value(icon_text))),
                  false, icon);
}

// Title and icon: the fix copies the mod's own, so it only cures the entry when the mod has one.
void check_entry_title_and_icon(DescCheck& check, const XmlNode& entry, const std::string& label) {
    if (!has_child_text(entry, "title")) {
        // The root is asked, not the entry: without a title of the mod there is nothing to copy,
        // and the finding then carries neither the promise of a fix nor its id.
        const bool fixable = has_child_text(check.root, "title");
        check.add("error", fmt::format(kEntryNoTitle, label) + std::string(fixable ? kEntryTitleFix : ""), fixable);
    }
    const XmlNode icon = child_named(entry, "iconFilename");
    // Only the first text of the icon is looked up as a file. A missing one is a warning here,
    // while the mod's own icon makes an error of it.
    const auto icon_texts = icon ? element_texts(icon) : std::vector<ElementText>();
    if (icon_texts.empty()) {
        const bool fixable = has_child_text(check.root, "iconFilename");
        check.add("error", fmt::format(kEntryNoIcon, label) + std::string(fixable ? kEntryIconFix : ""), fixable);
    } else if (auto missing = missing_ref(check, icon_texts.front().second, true)) {
        check.add("warning",
                  missing_text_of(std::move(*missing),
                                  fmt::format(kEntryIconMissing, label, quoted_value(icon_texts.front().second))),
                  false, icon);
    }
}

// Each kind of list gets at most one finding: the attribute is blank (an error the fix cures), the
// file is there in another letter case (no fix), or it is missing (a fix only when the file can be
// created in the mod).
void check_entry_default_lists(DescCheck& check, const XmlNode& entry, const std::string& label) {
    for (const DefaultListKind& list : kDefaultListKinds) {
        const std::string_view value = trimmed_attribute_view(entry, list.attribute);
        if (value.empty()) {
            check.add("error", fmt::format(kNoDefaultList, label, list.attribute, list.word), true);
            continue;
        }
        auto missing = missing_ref(check, value, false);
        if (!missing) continue;
        // The file is there: creating one beside it would leave two that Windows cannot tell apart.
        if (missing->other_case) {
            check.add(list.missing_file_severity, std::move(*missing->other_case));
            continue;
        }
        // A reference that resolve_local_ref does not resolve is reported without the ending and
        // without the fix id, so the text promises nothing the finding does not offer.
        const bool creatable = resolve_local_ref(check.mod_dir, value).has_value();
        check.add(list.missing_file_severity,
                  fmt::format(kDefaultListMissing, label, list.attribute, quoted_value(value), list.word,
                              creatable ? kDefaultListFixEnding : ""),
                  creatable);
    }
}

void check_map_entry(DescCheck& check, const XmlNode& entry) {
    // Set before the first add, so that findings without an element of their own point at this
    // entry. The reset at the end keeps later findings from pointing at an entry already done.
    check.at = entry;
    const std::string_view id = trimmed_attribute_view(entry, "id");
    if (id.empty()) check.add("error", std::string(kEntryNoId));
    // Opens the texts below: id MyMap gives "Map MyMap has no ...", and an entry without an id is
    // still checked in full as "A map entry", tag brackets included.
    const std::string label = id.empty() ? std::string(kUnnamedEntry) : "Map " + std::string(id);
    if (!has_valid_class_name(entry))
        check.add(
            "error",
            fmt::format(kBadClassName, label, quoted_value(entry.attribute("className").value_or(kDefaultClassName))),
            true);
    check_entry_title_and_icon(check, entry, label);
    const std::string_view config = trimmed_attribute_view(entry, "configFilename");
    if (config.empty())
        check.add("error", fmt::format(kNoMapConfigFile, label));
    else if (auto missing = missing_ref(check, config, false))
        check.add("error",
                  missing_text_of(std::move(*missing), fmt::format(kConfigFileMissing, label, quoted_value(config))));
    check_entry_default_lists(check, entry, label);
    check.at = {};
}

}  // namespace

std::vector<XmlNode> map_entries(const XmlNode& root) {
    std::vector<XmlNode> entries;
    if (!root) return entries;
    // A map element counts only when its parent is maps, so elements of that name elsewhere in the
    // file are passed over.
    for (const XmlNode node : root.descendants()) {
        if (node.is_element() && node.name() == "map" && node.parent().name() == "maps") entries.push_back(node);
    }
    return entries;
}

bool has_valid_class_name(const XmlNode& entry) {
    const std::string_view name = entry.attribute("className").value_or(kDefaultClassName);
    // The blank test has to come first, since all_of is true for an empty string. The characters
    // are tested on the untrimmed value: "My Map", " MyMap" and "MyMod.MyMap" fail, as does a byte
    // outside ASCII, while "Map_01" passes. An absent attribute is judged by the default name.
    if (trim_white_space(name).empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A child that is there but has no text counts as none, so an entry with an empty title is
// reported as having no title, and an empty title of the mod does not make that fixable.
bool has_child_text(const XmlNode& element, std::string_view child_name) {
    const XmlNode child = child_named(element, child_name);
    return child && !element_texts(child).empty();
}

void check_mod_descriptor(const MapFiles& files, const GameEnv& env, std::vector<MapCheckFinding>& findings) {
    const auto doc = read_xml_once(moddesc_path(files.mod_dir), "modDesc.xml");
    // A modDesc.xml that cannot be read or parsed ends the step here without a finding.
    if (!doc) return;
    DescCheck check{files.mod_dir, env, (*doc)->root(), findings, {files.mod_dir, std::nullopt}};
    check_mod_fields(check);
    for (const XmlNode& entry : map_entries(check.root)) check_map_entry(check, entry);
}

}  // namespace vrn
