/*
 * Takes the rigid-body attributes off i3d nodes that the TestRunner reported below a dynamic node.
 * Findings are grouped by file, and the child positions of each are walked from the scene element
 * to a node, which is then tested against the i3d's present content. A node that passes is kept as
 * a start-tag offset in PhysicsScan, and one the tests refuse becomes a skipped note. Planning
 * stops there. The run repeats the scan and edits the text at the offsets it has just found, so it
 * never relies on offsets from the plan.
 */
#include "core/fixes/steps/physics.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <ranges>

#include "core/base/files.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/fixnotes.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/base/pathtext.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOtherNode = "another node is at that place now";
constexpr std::string_view kNoRigidBody = "it has no rigid body any more";
constexpr std::string_view kNotBelowDynamic = "it is not below a dynamic node any more";
constexpr std::string_view kCompound = "it is a compound with children of its own - correct it in GIANTS Editor";
constexpr std::string_view kTrigger =
    "it is a trigger, which needs its rigid body - move it out of the dynamic node in GIANTS Editor";

// Zero-based and counting elements only, so text and comments between the nodes do not shift the
// positions. Past the last child the result is an empty node, which tests false.
XmlNode element_child_at(const XmlNode& parent, std::uint64_t position) {
    std::uint64_t at = 0;
    for (const XmlNode child : parent.child_elements())
        if (at++ == position) return child;
    return {};
}

bool name_matches(const XmlNode& node, std::size_t step, std::span<const std::string_view> names) {
    const auto name = node.attribute("name");
    if (step >= names.size()) return !name;
    return name && *name == names[step];
}

// The finding's positions after the leading -1; none when one is negative.
std::optional<std::vector<std::uint64_t>> finding_positions(const InvalidPhysicsNode& finding) {
    std::vector<std::uint64_t> positions;
    for (const std::int64_t value : finding.node_path | std::views::drop(1)) {
        // {-1, 3, 0} gives {3, 0}; a second negative entry, as in {-1, -1}, gives none.
        if (value < 0) return std::nullopt;
        positions.push_back(static_cast<std::uint64_t>(value));
    }
    return positions;
}

// The views point into `node`, so the finding's text must outlive them.
std::vector<std::string_view> level_names(std::string_view node) {
    std::vector<std::string_view> names;
    for (const auto part : std::views::split(node, '|')) names.emplace_back(part.begin(), part.end());
    return names;
}

// The candidate whose names all match, else the first that reached a node.
std::optional<NodeOnPath> locate_node(const XmlNode& scene, std::span<const std::uint64_t> positions,
                                      std::span<const std::string_view> names) {
    const std::uint64_t first = positions.empty() ? 0 : positions.front();
    std::vector<std::size_t> candidates;
    // The first position is tried one lower and then as it stands: 3 tries child 2, then child 3,
    // while 0 leaves only child 0. The later positions are not varied.
    if (first >= 1) candidates.push_back(first - 1);
    candidates.push_back(first);
    std::optional<NodeOnPath> reached;
    for (const std::size_t candidate : candidates) {
        auto found = follow_node_path(scene, candidate, positions, names);
        if (found && found->names_match) return found;
        // A node under other names is kept only as a fallback; refusal() then compares its own
        // name with the finding.
        if (found && !reached) reached = found;
    }
    return reached;
}

// Why the node cannot be corrected, or empty when it is to be corrected.
std::string_view refusal(const std::optional<NodeOnPath>& found, std::string_view node_text) {
    if (!found) return kNodeGone;
    const XmlNode& node = found->node;
    // Only the end of the finding's text is compared: "root|cart|wheel" fits a node named "wheel".
    // A node without a name compares as empty text, which always fits.
    if (!node_text.ends_with(node.attribute("name").value_or(""))) return kOtherNode;
    // A node that an earlier run corrected has none of the three left, so running the fix again
    // skips it.
    if (!attribute_is_true(node, "static") && !attribute_is_true(node, "dynamic") &&
        !attribute_is_true(node, "kinematic"))
        return kNoRigidBody;
    if (!found->below_dynamic) return kNotBelowDynamic;
    if (attribute_is_true(node, "compound")) return kCompound;
    if (attribute_is_true(node, "trigger")) return kTrigger;
    return {};
}

void skip_all(PhysicsScan& scan, const std::string& path, std::span<const InvalidPhysicsNode* const> findings,
              std::string_view reason) {
    for (const InvalidPhysicsNode* finding : findings)
        scan.step.skipped.push_back({path, fmt::format("{}: {}", finding->node, reason)});
}

void scan_file(const fs::path& map_dir, const std::string& path, std::span<const InvalidPhysicsNode* const> findings,
               PhysicsScan& scan) {
    const auto doc = read_map_file_doc(map_dir, path);
    if (!doc) return skip_all(scan, path, findings, kMovedI3d);
    const auto xml = parse_xml(doc->text, path);
    if (!xml) return skip_all(scan, path, findings, kUnreadableI3d);
    const XmlNode scene = first_scene_element(*xml);
    if (!scene) return;
    for (const InvalidPhysicsNode* finding : findings) {
        const auto positions = finding_positions(*finding);
        if (!positions) continue;
        const std::vector<std::string_view> names = level_names(finding->node);
        const auto found = locate_node(scene, *positions, names);
        if (const std::string_view reason = refusal(found, finding->node); !reason.empty()) {
            scan.step.skipped.push_back({path, fmt::format("{}: {}", finding->node, reason)});
            continue;
        }
        // The entry is created only for a node to correct, so files with nothing but refusals
        // never reach the write in apply_physics.
        std::vector<std::size_t>& offsets = scan.nodes[path];
        // Two findings can lead to the same node. It is listed once, because apply_physics edits
        // at each offset and counts it as a corrected node.
        if (std::ranges::find(offsets, found->node.start()) != offsets.end()) continue;
        offsets.push_back(found->node.start());
        scan.step.items.push_back({path, finding->node});
    }
}

}  // namespace

std::optional<NodeOnPath> follow_node_path(const XmlNode& start, std::size_t first,
                                           std::span<const std::uint64_t> positions,
                                           std::span<const std::string_view> names) {
    NodeOnPath result{start, false, positions.size() == names.size()};
    for (std::size_t step = 0; step < positions.size(); ++step) {
        // Looks at the node reached so far before stepping down, so neither the start nor the
        // final node counts. On a path A, B, C, step 1 tests A and step 2 tests B.
        if (step >= 1 && attribute_is_true(result.node, "dynamic")) result.below_dynamic = true;
        result.node = element_child_at(result.node, step == 0 ? first : positions[step]);
        if (!result.node) return std::nullopt;
        if (!name_matches(result.node, step, names)) result.names_match = false;
    }
    return result;
}

PhysicsScan fix_physics(const fs::path& map_dir, std::span<const InvalidPhysicsNode> findings) {
    std::map<std::string, std::vector<const InvalidPhysicsNode*>> by_file;
    // The map holds pointers into `findings`; each i3d is then read and parsed once for all its
    // findings, in path order.
    for (const InvalidPhysicsNode& finding : findings) by_file[finding.file].push_back(&finding);
    PhysicsScan scan{fix_plan_step(kFixPhysics), {}};
    for (const auto& [path, of_file] : by_file) scan_file(map_dir, path, of_file, scan);
    return scan;
}

Result<FixDone> apply_physics(const fs::path& map_dir, std::span<const InvalidPhysicsNode> findings, Backup& backup) {
    PhysicsScan scan = fix_physics(map_dir, findings);
    std::uint64_t done = 0;
    for (auto& [path, offsets] : scan.nodes) {
        const fs::path full = map_dir / utf8_path(path);
        auto doc = read_map_file_doc(map_dir, path);
        if (!doc) return fail(std::move(doc.error()));
        done += offsets.size();
        // Removing text moves everything behind it. With nodes at 400 and 900, editing 900 first
        // leaves 400 valid; the other order would not. Within one node the offset stays valid, as
        // the attributes follow the start of the tag.
        std::ranges::sort(offsets, std::greater<>());
        std::string text = doc->text;
        for (const std::size_t offset : offsets)
            for (const std::string_view name : kRigidBodyAttributes) text = remove_attribute(text, offset, name);
        if (Status written = write_recorded_text(backup, full, *doc, text); !written)
            return fail(std::move(written.error()));
    }
    if (done == 0) return FixDone{};
    return FixDone{done, 0, fmt::format("{} corrected", plural_count(done, "node"))};
}

FolderPlanned plan_step_physics(FixPlanning& planning) {
    return folder_step_planned(fix_physics(planning.work_dir, planning.result.facts.invalid_physics).step);
}

Result<FixDone> run_step_physics(const FixRunInputs& in) {
    return apply_physics(in.work_dir, in.result.facts.invalid_physics, in.backup);
}

}  // namespace vrn
