/*
 * Edits placeable XML files that lack an upkeep value or a place sound, and notes why other
 * reported elements are not added. Each (file, element) finding is sorted into a kind and checked
 * against the file's text, which is shared by all findings for that file. The scan hands on only
 * paths, not offsets. The run scans again and then rereads a file before each edit, so the upkeep
 * edit works on the text the sound edit left. Both edits check once more for the element and
 * change nothing when it is there.
 */
#include "core/fixes/steps/placeable_elements.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnreadableXml = "the XML cannot be read";
constexpr std::string_view kPlaceSound = "<place template=\"smallImp\" />";
// The placeholder takes the brush type; in the two notes below it takes the trimmed element name.
constexpr std::string_view kBrushNote =
    "nothing to add: a {} brush paints rather than placing an object, so it has no place sound, clear area or "
    "level area, like the game's own brushes (grassBrush.xml). The TestRunner lists them anyway.";
constexpr std::string_view kGroundAreaNote =
    "<{}> marks the ground under the placeable with nodes of its i3d (start, width and height), which only you "
    "can place: add them in GIANTS Editor, then name them in the XML as the game's placeables do";
constexpr std::string_view kUnknownElementNote = "the app does not know where <{}> goes: add it with \"View\"";

enum class ElementKind { DailyUpkeep, PlaceSound, GroundArea, Other };

ElementKind element_kind(std::string_view name) {
    // dailyUpkeep has to match in case, while the other names are compared without regard to ASCII
    // case; both "place sound" and "placeSound" are known.
    name = trim_white_space(name);
    if (name == "dailyUpkeep") return ElementKind::DailyUpkeep;
    if (iequals_ascii(name, "place sound") || iequals_ascii(name, "placeSound")) return ElementKind::PlaceSound;
    if (iequals_ascii(name, "clearArea") || iequals_ascii(name, "levelArea")) return ElementKind::GroundArea;
    return ElementKind::Other;
}

// Takes the first match at any depth, not just among direct children; an empty node, which tests
// false, means none.
XmlNode first_named(const XmlNode& under, std::string_view name) {
    for (const XmlNode node : under.descendants())
        if (node.is_element() && node.name() == name) return node;
    return {};
}

XmlNode first_named_from_root(const XmlDocument& doc, std::string_view name) {
    const XmlNode root = doc.root();
    if (root && root.name() == name) return root;
    return root ? first_named(root, name) : XmlNode{};
}

// The brush type of a placeable painted with a brush; none for a placed object.
std::optional<std::string> brush_type(const XmlDocument& doc) {
    const XmlNode store = first_named_from_root(doc, "storeData");
    const XmlNode brush = store ? first_named(store, "brush") : XmlNode{};
    const XmlNode type = brush ? first_named(brush, "type") : XmlNode{};
    const auto text = type ? type.text() : std::nullopt;
    if (!text) return std::nullopt;
    const std::string_view trimmed = trim_white_space(*text);
    // A brush of type "placeable" puts down an object, so it does not count as a painting brush,
    // and neither does a blank type.
    if (trimmed.empty() || iequals_ascii(trimmed, "placeable")) return std::nullopt;
    return std::string(trimmed);
}

// One CRLF anywhere decides for the whole text.
std::string line_ending_of(std::string_view text) { return text.contains("\r\n") ? "\r\n" : "\n"; }

XmlNode last_element_child(const XmlNode& parent) {
    // Goes backwards over trailing text and comments to the last element.
    for (XmlNode child = parent.last_child(); child; child = child.prev_sibling())
        if (child.is_element()) return child;
    return {};
}

// One file of the scan, kept so that several findings for it share one read. brush_noted limits
// the brush note to one per file.
struct PlaceableFileScan {
    std::string path;
    std::string text;
    bool parsed = false;
    std::optional<std::string> brush;
    bool brush_noted = false;
};

}  // namespace

DailyUpkeepAnchor find_daily_upkeep_anchor(std::string_view text) {
    const auto xml = parse_xml(text, "placeable");
    if (!xml) return {DailyUpkeepAnchor::Kind::Refused, std::string(kUnreadableXml), 0, {}};
    const XmlNode store = first_named_from_root(*xml, "storeData");
    if (!store) return {DailyUpkeepAnchor::Kind::Refused, "it has no <storeData>", 0, {}};
    if (first_named(store, "dailyUpkeep")) return {DailyUpkeepAnchor::Kind::Present, {}, 0, {}};
    XmlNode anchor = first_named(store, "price");
    // Without a price the new element goes after the last element in storeData, so only a
    // storeData without child elements is refused here.
    if (!anchor) anchor = last_element_child(store);
    if (!anchor) return {DailyUpkeepAnchor::Kind::Refused, "its <storeData> is empty", 0, {}};
    // For a price indented by four spaces in a CRLF file, the offset is just behind its closing
    // tag and line_start is CRLF plus four spaces. The new element then lands on its own line
    // below the price, at the same depth.
    return {DailyUpkeepAnchor::Kind::Insert,
            {},
            anchor.end(),
            line_ending_of(text) + std::string(line_indent(text, anchor.start()))};
}

bool sounds_with_place(const XmlNode& node) {
    return node.is_element() && node.name() == "sounds" && static_cast<bool>(first_named(node, "place"));
}

bool has_place_sound(std::string_view text) {
    const auto xml = parse_xml(text, "placeable");
    // Unreadable text gives false just like a missing sound, so plan_place_sound tests `parsed`
    // before it calls this.
    if (!xml) return false;
    const XmlNode root = xml->root();
    // All placement elements are collected first, the root included, as a file may hold several
    // and a place sound in one of them is enough.
    std::vector<XmlNode> placements;
    if (root.name() == "placement") placements.push_back(root);
    for (const XmlNode node : root.descendants())
        if (node.is_element() && node.name() == "placement") placements.push_back(node);
    for (const XmlNode& placement : placements)
        for (const XmlNode node : placement.descendants())
            if (sounds_with_place(node)) return true;
    return false;
}

bool find_placeable_missing_elements(std::string_view text) { return has_place_sound(text); }

std::optional<UpkeepInsertion> add_placeable_daily_upkeep(std::string_view text) {
    DailyUpkeepAnchor anchor = find_daily_upkeep_anchor(text);
    // Present and Refused both end as none: there is nothing to insert either way.
    if (anchor.kind != DailyUpkeepAnchor::Kind::Insert) return std::nullopt;
    return UpkeepInsertion{anchor.offset, std::move(anchor.line_start)};
}

namespace {

void plan_daily_upkeep(const PlaceableFileScan& file, PlaceableScan& scan) {
    // The same element can be reported twice for a file; without this check the plan would list
    // the file twice.
    if (std::ranges::find(scan.upkeep, file.path) != scan.upkeep.end()) return;
    const DailyUpkeepAnchor anchor = find_daily_upkeep_anchor(file.text);
    // Present means the finding no longer applies, so neither an item nor a note is made.
    if (anchor.kind == DailyUpkeepAnchor::Kind::Present) return;
    if (anchor.kind == DailyUpkeepAnchor::Kind::Refused) {
        scan.step.skipped.push_back({file.path, anchor.reason});
        return;
    }
    scan.step.items.push_back({file.path, "<dailyUpkeep> added under storeData"});
    scan.upkeep.push_back(file.path);
}

void plan_place_sound(const PlaceableFileScan& file, PlaceableScan& scan) {
    if (std::ranges::find(scan.sound, file.path) != scan.sound.end()) return;
    if (!file.parsed) {
        scan.step.skipped.push_back({file.path, std::string(kUnreadableXml)});
        return;
    }
    if (has_place_sound(file.text)) return;
    scan.step.items.push_back({file.path, "place sound added under placement/sounds (smallImp, the game's usual one)"});
    scan.sound.push_back(file.path);
}

void plan_finding(PlaceableFileScan& file, std::string_view element, PlaceableScan& scan) {
    const ElementKind kind = element_kind(element);
    // A painting brush still gets dailyUpkeep if that is what was reported; every other element,
    // known or not, falls under the one brush note.
    if (file.brush && trim_white_space(element) != "dailyUpkeep") {
        if (!file.brush_noted)
            scan.step.skipped.push_back({file.path, fmt::format(fmt::runtime(kBrushNote), *file.brush)});
        file.brush_noted = true;
        return;
    }
    const std::string name(trim_white_space(element));
    switch (kind) {
        case ElementKind::DailyUpkeep: return plan_daily_upkeep(file, scan);
        case ElementKind::PlaceSound: return plan_place_sound(file, scan);
        case ElementKind::GroundArea:
            scan.step.skipped.push_back({file.path, fmt::format(fmt::runtime(kGroundAreaNote), name)});
            return;
        case ElementKind::Other:
            scan.step.skipped.push_back({file.path, fmt::format(fmt::runtime(kUnknownElementNote), name)});
    }
}

}  // namespace

PlaceableScan fix_placeable_elements(const fs::path& map_dir, std::span<const FilePair> missing) {
    PlaceableScan scan{fix_plan_step(kFixPlaceableElements), {}, {}};
    std::vector<PlaceableFileScan> files;
    for (const auto& [path, element] : missing) {
        auto known = std::ranges::find(files, path, &PlaceableFileScan::path);
        if (known == files.end()) {
            auto doc = read_map_file_doc(map_dir, path);
            if (!doc) continue;
            const auto xml = parse_xml(doc->text, "placeable");
            // A file that does not parse is kept with `parsed` false, so its findings still reach
            // plan_finding and are noted there.
            files.push_back(
                {path, std::move(doc->text), xml.has_value(), xml ? brush_type(*xml) : std::nullopt, false});
            // push_back may move the vector's storage, so the iterator is taken anew.
            known = std::prev(files.end());
        }
        plan_finding(*known, element, scan);
    }
    return scan;
}

namespace {

// Adds the place sound; false when the file has one by now.
Result<bool> add_place_sound(const fs::path& map_dir, const std::string& path, Backup& backup) {
    const fs::path full = map_dir / utf8_path(path);
    auto doc = read_map_file_doc(map_dir, path);
    if (!doc) return fail(std::move(doc.error()));
    if (find_placeable_missing_elements(doc->text)) return false;
    auto text = insert_at_path(doc->text, {Step("placement"), Step("sounds")}, kPlaceSound);
    if (!text) return fail(std::move(text.error()));
    // The edited text has to parse before it replaces the file; otherwise the run fails with this
    // file untouched.
    if (auto check = parse_xml(*text, path); !check) return fail(std::move(check.error()));
    if (Status written = write_recorded_text(backup, full, *doc, *text); !written)
        return fail(std::move(written.error()));
    return true;
}

Result<bool> add_daily_upkeep(const fs::path& map_dir, const std::string& path, std::uint32_t value, Backup& backup) {
    const fs::path full = map_dir / utf8_path(path);
    auto doc = read_map_file_doc(map_dir, path);
    if (!doc) return fail(std::move(doc.error()));
    // The offset is only good for the text it was found in, hence the search in the text just
    // read: a place sound added a moment ago may have moved it.
    const auto at = add_placeable_daily_upkeep(doc->text);
    if (!at) return false;
    std::string text = doc->text;
    text.insert(at->offset, fmt::format("{}<dailyUpkeep>{}</dailyUpkeep>", at->line_start, value));
    if (Status written = write_recorded_text(backup, full, *doc, text); !written)
        return fail(std::move(written.error()));
    return true;
}

std::string placeable_summary(const PlaceableScan& scan, std::uint32_t value) {
    // An empty list adds no part, and with both lists empty the summary says there was nothing to
    // add.
    std::vector<std::string> parts;
    if (!scan.upkeep.empty())
        parts.push_back(
            fmt::format("dailyUpkeep {} added to {}", value, plural_count(scan.upkeep.size(), "placeable")));
    if (!scan.sound.empty())
        parts.push_back(fmt::format("place sound added to {}", plural_count(scan.sound.size(), "placeable")));
    return parts.empty() ? "nothing to add" : fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace

Result<FixDone> apply_placeable_elements(const fs::path& map_dir, std::span<const FilePair> missing,
                                         std::uint32_t daily_upkeep, Backup& backup) {
    // The lists come from a fresh scan, so files changed since the plan are judged as they are
    // now.
    const PlaceableScan scan = fix_placeable_elements(map_dir, missing);
    std::uint64_t done = 0;
    for (const std::string& path : scan.sound) {
        auto added = add_place_sound(map_dir, path, backup);
        if (!added) return fail(std::move(added.error()));
        // Counts edits, not findings: false adds nothing, and a placeable that gets both a sound
        // and upkeep counts 2.
        done += *added ? 1 : 0;
    }
    for (const std::string& path : scan.upkeep) {
        auto added = add_daily_upkeep(map_dir, path, daily_upkeep, backup);
        if (!added) return fail(std::move(added.error()));
        done += *added ? 1 : 0;
    }
    return FixDone{done, 0, placeable_summary(scan, daily_upkeep)};
}

FolderPlanned plan_step_placeable_elements(FixPlanning& planning) {
    // Only the step goes into the plan; the path lists are dropped and built again by the run.
    return folder_step_planned(fix_placeable_elements(planning.work_dir, planning.result.facts.missing_elements).step);
}

Result<FixDone> run_step_placeable_elements(const FixRunInputs& in) {
    return apply_placeable_elements(in.work_dir, in.result.facts.missing_elements, in.options.daily_upkeep, in.backup);
}

}  // namespace vrn
