/*
 * Finds the scene elements behind a list of reported node paths and lowers their clipDistance in
 * the i3d files. A scan groups the nodes by file, resolves each path in the parsed scene and
 * collects edits, addressed by the offset of the element's '<', beside the items and skipped notes
 * of the plan. Planning keeps only the step of that scan. Running scans afresh from the same facts
 * and options, so the offsets belong to the text as it is at that moment.
 */
#include "core/fixes/steps/clip.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <ranges>
#include <set>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Every element reached by following the names from the Scene element, each level taking every
// child element with that exact name.
std::vector<XmlNode> select_node_path(const XmlNode& scene, std::string_view node_path) {
    std::vector<XmlNode> selected{scene};
    // Names need not be unique among siblings, so "barn|lamp" can end in several elements: every
    // "lamp" under every "barn". Once a level matches nothing the list stays empty, which the
    // caller reports as a missing node.
    for (const auto part : std::views::split(node_path, '|')) {
        const std::string_view name(part.begin(), part.end());
        std::vector<XmlNode> next;
        for (const XmlNode& parent : selected)
            for (const XmlNode child : parent.child_elements())
                if (child.attribute("name") == name) next.push_back(child);
        selected = std::move(next);
    }
    return selected;
}

// A missing or unreadable clipDistance counts as too far. The comparison is strict: with a value
// of 300, "350" is edited while "300" and "120" stay, so a distance is never raised and a node
// already set is not listed again.
bool needs_lower_clip(const XmlNode& element, std::uint32_t value) {
    const auto current = element.attribute("clipDistance");
    if (!current) return true;
    const auto number = read_game_decimal(*current);
    return !number || *number > value;
}

void skip_all(ClipScan& scan, const std::string& path, std::span<const ClipDistanceNode* const> nodes,
              std::string_view reason) {
    for (const ClipDistanceNode* node : nodes)
        scan.step.skipped.push_back({path, fmt::format("{}: {}", node->node, reason)});
}

void scan_file(const fs::path& map_dir, const std::string& path, std::span<const ClipDistanceNode* const> nodes,
               ClipValues values, ClipScan& scan) {
    const auto doc = read_map_file_doc(map_dir, path);
    if (!doc) return skip_all(scan, path, nodes, kMovedI3d);
    const auto xml = parse_xml(doc->text, "i3d");
    if (!xml) return skip_all(scan, path, nodes, kUnreadableI3d);
    const XmlNode scene = first_scene_element(*xml);
    if (!scene) return;
    // A path reported more than once in a file is handled once, and its first entry decides
    // whether it is treated as a light. The views point into the caller's nodes, which outlive
    // this set.
    std::set<std::string_view> seen;
    for (const ClipDistanceNode* node : nodes) {
        if (!seen.insert(node->node).second) continue;
        const std::vector<XmlNode> selected = select_node_path(scene, node->node);
        if (selected.empty()) {
            scan.step.skipped.push_back({path, fmt::format("{}: {}", node->node, kNodeGone)});
            continue;
        }
        const std::uint32_t value =
            node->light ? values.light_clip.value_or(kStandardLightClip) : values.clip.value_or(kStandardClip);
        for (const XmlNode& element : selected) {
            // A light's path can also match elements of other kinds with the same name; they are
            // passed over without a note.
            if (node->light && element.name() != "Light") continue;
            if (!needs_lower_clip(element, value)) continue;
            // The map entry is made only when an edit is certain to follow, so apply_clip never
            // opens or rewrites a file that needs no change.
            std::vector<ClipEdit>& edits = scan.clip_edits[path];
            if (std::ranges::find(edits, element.start(), &ClipEdit::element) != edits.end()) continue;
            edits.push_back({element.start(), value});
            scan.step.items.push_back({path, fmt::format("{}: clip distance {}", node->node, value)});
        }
    }
}

}  // namespace

ClipScan fix_clip(const fs::path& map_dir, std::span<const ClipDistanceNode> nodes, ClipValues values) {
    // The ordered map gives one parse per file and a plan sorted by path. It holds pointers into
    // `nodes`, valid for the length of this call.
    std::map<std::string, std::vector<const ClipDistanceNode*>> by_file;
    for (const ClipDistanceNode& node : nodes) by_file[node.file].push_back(&node);
    ClipScan scan{fix_plan_step(kFixClip), {}};
    for (const auto& [path, of_file] : by_file) scan_file(map_dir, path, of_file, values, scan);
    return scan;
}

Result<FixDone> apply_clip(const fs::path& map_dir, std::span<const ClipDistanceNode> nodes, ClipValues values,
                           Backup& backup) {
    ClipScan scan = fix_clip(map_dir, nodes, values);
    std::uint64_t done = 0;
    for (auto& [path, edits] : scan.clip_edits) {
        const fs::path full = map_dir / utf8_path(path);
        auto doc = read_map_file_doc(map_dir, path);
        if (!doc) return fail(std::move(doc.error()));
        // Edits run from the end of the file to its start, because set_attribute can change the
        // length of the text: after an edit at offset 900, the one at offset 200 still points at
        // its '<'.
        std::ranges::sort(edits, [](const ClipEdit& a, const ClipEdit& b) {
            return a.element != b.element ? a.element > b.element : a.value > b.value;
        });
        done += edits.size();
        std::string text = doc->text;
        for (const ClipEdit& edit : edits)
            text = set_attribute(text, edit.element, "clipDistance", std::to_string(edit.value));
        if (Status written = write_recorded_text(backup, full, *doc, text); !written)
            return fail(std::move(written.error()));
    }
    if (done == 0) return FixDone{};
    return FixDone{done, 0, fmt::format("clip distance set on {}", plural_count(done, "node"))};
}

FolderPlanned plan_step_clip(FixPlanning& planning) {
    const ClipValues values{planning.options.clip, planning.options.light_clip};
    return folder_step_planned(fix_clip(planning.work_dir, planning.result.facts.clip_distances, values).step);
}

Result<FixDone> run_step_clip(const FixRunInputs& in) {
    return apply_clip(in.work_dir, in.result.facts.clip_distances, ClipValues{in.options.clip, in.options.light_clip},
                      in.backup);
}

}  // namespace vrn
