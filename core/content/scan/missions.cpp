/*
 * Splits the map's contract-vehicle list between its crop items and a base list.
 * scan_mission_vehicles walks the groups once; attach_group gives a crop's group to its item, and
 * the spans of the groups to leave out are collected on the way. base_list cuts those spans from
 * the text at the end, so the text stays unchanged while groups are still being read from it.
 */
#include "core/content/scan/missions.hpp"

#include <algorithm>
#include <utility>

#include "core/base/unicode.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/refs.hpp"

namespace vrn {

namespace {

// The name the base list is parsed under to check it still is a document.
constexpr std::string_view kBaseListName = "missionVehicles";

// Offsets into the list's text. base_list relies on spans that are in document order and do not
// overlap, which sibling groups guarantee.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

// One group of the list as the crop item takes it.
struct Group {
    // The views borrow from the parsed list and its text, so a Group must not outlive them; the
    // Mission edit takes its own copies. The variant is a string because upper-casing makes a new
    // value.
    std::string_view mission_type;
    std::string variant;
    std::string_view source;
    std::vector<std::string> files;
};

void add_closure_files(const ScanContext& ctx, const FileClosure& closure, Item& item) {
    for (std::size_t pos : closure.files) {
        const ListedFile& file = ctx.index.files[pos];
        // Skipping a listed path also keeps its size from being counted twice when groups share
        // files.
        if (std::ranges::find(item.files, file.path) != item.files.end()) continue;
        item.files.push_back(file.path);
        item.bytes += file.size;
    }
}

void attach_group(ScanContext& ctx, const ListDoc& list, const Group& group, std::vector<Item>& items,
                  const std::unordered_map<std::string, std::string>& vehicle_files) {
    const FileClosure closure = collect_item_files(ctx, referenced_files(ctx, group.source, list.name));
    Item* item = find_crop_item(items, group.variant);
    if (!item) return;
    add_closure_files(ctx, closure, *item);
    // Keeps repeats for the Mission edit, while the companions below take each key once. Files
    // from which no item was made are passed over.
    std::vector<std::string> needs;
    for (const std::string& file : group.files) {
        if (auto it = vehicle_files.find(file); it != vehicle_files.end()) needs.push_back(it->second);
    }
    for (const std::string& key : needs) {
        if (std::ranges::find(item->companions, key) == item->companions.end()) item->companions.push_back(key);
    }
    // A crop can have several groups; the words are added for the first one only.
    if (item->detail.find(contract_vehicles_detail) == std::string::npos) {
        item->detail += ", ";
        item->detail += contract_vehicles_detail;
    }
    item->edits.emplace_back(
        edit::Mission{std::string(group.mission_type), group.variant, std::string(group.source), std::move(needs)});
}

std::optional<std::string> base_list(std::string text, const std::vector<Span>& spans) {
    // Cutting from the back keeps the earlier offsets valid. With spans 10-20 and 30-40, cutting
    // the first one first would shift the second to 20-30.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span) text = remove_span(text, span->start, span->end);
    if (!parse_xml(text, kBaseListName)) return std::nullopt;
    return text;
}

}  // namespace

std::vector<std::string> own_vehicle_files(const XmlNode& element) {
    std::vector<std::string> out;
    auto take = [&](const XmlNode& node) {
        if (!node.is_element()) return;
        const auto value = node.attribute("filename");
        if (!value) return;
        const auto reference = own_reference(*value);
        if (!reference) return;
        // Lower-cased to match the keys of vehicle_files; a path that cannot be collapsed is left
        // out.
        if (auto collapsed = collapse_dot_segments(*reference)) out.push_back(to_lower_unicode(*collapsed));
    };
    take(element);
    for (XmlNode node : element.descendants()) take(node);
    return out;
}

// The pointer leads into the vector, so it is valid only until items are added or removed. Null
// means no such crop.
Item* find_crop_item(std::vector<Item>& items, std::string_view name) {
    auto it = std::ranges::find_if(items, [&](const Item& item) { return item.kind == "crop" && item.name == name; });
    return it == items.end() ? nullptr : &*it;
}

std::optional<std::string> scan_mission_vehicles(ScanContext& ctx, std::vector<Item>& items,
                                                 const std::unordered_set<std::string>& crop_names,
                                                 const std::unordered_map<std::string, std::string>& vehicle_files) {
    const auto list = read_list_doc(ctx, DocKind::Missions);
    if (!list) return std::nullopt;
    const auto doc = parse_list_doc(*list);
    if (!doc) return std::nullopt;
    std::vector<Span> spans;
    for (XmlNode mission : child_elements_named(doc->root(), "mission")) {
        const auto type = mission.attribute("type");
        // Groups of a mission without a type are not examined and so stay in the base list.
        if (!type) continue;
        for (XmlNode element : child_elements_named(mission, "group")) {
            Group group{*type, upper_name(element.attribute("variant").value_or("")),
                        element_span_text(list->text, element), own_vehicle_files(element)};
            const bool is_crop = crop_names.contains(group.variant);
            // A group of another variant that uses the map's files is cut but attached to nothing,
            // since a target map would lack those files. A group with neither a crop of the map
            // nor such files stays.
            if (is_crop || !group.files.empty()) spans.push_back({element.start(), element.end()});
            if (is_crop) attach_group(ctx, *list, group, items, vehicle_files);
        }
    }
    return base_list(list->text, spans);
}

}  // namespace vrn
