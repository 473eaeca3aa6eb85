// Stray lights and levels of detail without a material, fixed as text edits of the i3d files.

#include "core/fixes/steps/i3d_nodes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/scene.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The fallback stands in for a missing attribute only; one that is present but empty stays empty.
std::string attribute_or(const XmlNode& element, std::string_view name, std::string_view fallback) {
    return std::string(element.attribute(name).value_or(fallback));
}

using Span = std::pair<std::size_t, std::size_t>;

// Reads the file again for writing: a file the detection found must still be readable.
Result<ParsedMapFile> reread(const fs::path& map_dir, std::string_view rel) {
    // Detection passes over a file it cannot read, but here a path outside the map or a failed
    // read is an error, since a change was already decided on.
    auto path = inside_map_path(map_dir, rel);
    if (!path) return fail_msg(fmt::format("{} lies outside the map folder, so it was not changed.", rel));
    auto read = read_text_doc(*path);
    if (!read) return fail(std::move(read.error()));
    // The document is left empty because the callers edit the text alone.
    return ParsedMapFile{std::move(*path), std::move(*read), {}};
}

// Checks one reported light against the scene as it is now. The index counts the scene's direct
// child elements from 0; a file without a Scene is passed over without a note.
void judge_light(const ParsedMapFile& file, const std::string& rel, std::uint64_t index, StrayLights& out) {
    const XmlNode scene = first_element_named(file.doc, "Scene");
    if (!scene) return;
    std::vector<XmlNode> top;
    for (const XmlNode child : scene.child_elements()) top.push_back(child);
    if (index >= top.size() || top[index].name() != "Light") {
        out.kept.push_back({rel, fmt::format("node {} at the top is not a light any more", index)});
        return;
    }
    const XmlNode light = top[index];
    // Removing a node moves up all that follow it. With a Light at 0 and a Shape at 1, the Shape
    // would become 0 and index paths to it would break, so the light is kept. With a Shape at 0
    // and Lights at 1 and 2, either light can go.
    const bool only_lights_follow = std::all_of(top.begin() + static_cast<std::ptrdiff_t>(index) + 1, top.end(),
                                                [](const XmlNode& n) { return n.name() == "Light"; });
    if (!only_lights_follow) {
        out.kept.push_back({rel, fmt::format("{} (index {}): other nodes follow it at the top, whose index would "
                                             "change; delete it in GIANTS Editor",
                                             attribute_or(light, "name", "light"), index)});
        return;
    }
    // Reached only for a light that will be removed, so a file listed in spans has at least one
    // span.
    auto& spans = out.spans[rel];
    const Span span{light.start(), light.end()};
    // The same light can be reported twice. A second equal span would cut text that had moved into
    // its place.
    if (std::find(spans.begin(), spans.end(), span) != spans.end()) return;
    spans.push_back(span);
    out.removed.push_back(
        {rel, fmt::format("light \"{}\" removed from the top of the scene", attribute_or(light, "name", ""))});
}

bool begins_with_lod(std::string_view name) { return starts_with_ascii_ci(name, "LOD"); }

// The one material id of a materialIds value, or none when it lists none or several.
std::optional<std::string> single_material(const XmlNode& shape) {
    // Ids are separated by spaces or commas: " 12 " gives "12", while "12,13" and "12 13" give
    // none, as there is no telling which one fits.
    const std::string_view ids = trim_white_space(shape.attribute("materialIds").value_or(""));
    if (ids.empty() || ids.find_first_of(" ,") != std::string_view::npos) return std::nullopt;
    return std::string(ids);
}

// Looks among the Shapes under the same parent, in document order. Siblings named as levels of
// detail are asked first and any other Shape second; within a pass the first with a single
// material wins.
std::optional<std::string> material_of_other_level(const XmlNode& shape) {
    std::vector<XmlNode> siblings;
    if (const XmlNode parent = shape.parent(); parent && parent.is_element())
        for (const XmlNode child : parent.child_elements())
            if (child.name() == "Shape" && !(child == shape)) siblings.push_back(child);
    for (const XmlNode& sibling : siblings)
        if (begins_with_lod(sibling.attribute("name").value_or("")))
            if (auto id = single_material(sibling)) return id;
    for (const XmlNode& sibling : siblings)
        if (auto id = single_material(sibling)) return id;
    return std::nullopt;
}

// Returns an empty node when no Shape has the id, which judge_shape tests for.
XmlNode shape_with_node_id(const XmlDocument& doc, std::string_view node) {
    for (const XmlNode element : doc.root().descendants())
        if (element.is_element() && element.name() == "Shape" && element.attribute("nodeId") == node) return element;
    return {};
}

void judge_shape(const XmlDocument& doc, const std::string& rel, const std::string& node, MaterialPlan& plan) {
    const XmlNode shape = shape_with_node_id(doc, node);
    // A shape that is gone or has been given a material since the report needs nothing and gets no
    // note.
    if (!shape || !trim_white_space(shape.attribute("materialIds").value_or("")).empty()) return;
    const std::string name = attribute_or(shape, "name", "");
    const auto material = material_of_other_level(shape);
    // Both are required: a material to take, and a name that marks this shape as a level of
    // detail. Lacking either, it is noted as skipped.
    if (material && begins_with_lod(name)) {
        // The start offset is what apply_materials later uses to find the tag to edit.
        plan.fixes[rel].push_back(
            {*material, shape.start(),
             fmt::format("{} (node {}) gets material {}, as its other levels of detail", name, node, *material)});
        return;
    }
    plan.skipped.push_back(
        {rel,
         fmt::format("{} (node {}): no level of detail with one material next to it to take it from", name, node)});
}

}  // namespace

// Judges the reports one by one in their given order; a file that cannot be read or parsed adds
// nothing.
StrayLights find_stray_lights(const fs::path& map_dir,
                              const std::vector<std::pair<std::string, std::uint64_t>>& outside_lights) {
    StrayLights out;
    for (const auto& [rel, index] : outside_lights)
        if (const auto file = read_parsed_map_file(map_dir, rel, rel)) judge_light(*file, rel, index, out);
    return out;
}

Result<std::uint64_t> apply_stray_lights(const fs::path& map_dir, const TestResult& result, Backup& backup) {
    std::uint64_t count = 0;
    // The spans were measured in the text find_stray_lights read, and are cut from a fresh read,
    // so the file must stay the same between the two.
    for (auto& [rel, spans] : find_stray_lights(map_dir, result.facts.lights_outside_component).spans) {
        auto file = reread(map_dir, rel);
        if (!file) return fail(std::move(file.error()));
        // Cut from the back so that the spans still to come keep their offsets. With 100-150 and
        // 200-250, cutting the first one first would move the second to 150-200.
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first > b.first; });
        std::string text = file->read.text;
        for (const auto& [start, end] : spans) text = remove_span(text, start, end);
        // A failed write ends the run, and files earlier in the order have been written by then.
        if (Status written = write_fixed_file(backup, file->path, file->read, text); !written)
            return fail(std::move(written.error()));
        count += spans.size();
    }
    return count;
}

MaterialPlan plan_materials(const fs::path& map_dir,
                            const std::vector<std::pair<std::string, std::string>>& empty_material_nodes) {
    // Grouped by file so that each is read and parsed once, however many of its shapes were
    // reported.
    std::map<std::string, std::vector<std::string>> by_file;
    for (const auto& [rel, node] : empty_material_nodes) by_file[rel].push_back(node);
    MaterialPlan plan;
    for (const auto& [rel, nodes] : by_file) {
        const auto file = read_parsed_map_file(map_dir, rel, rel);
        if (!file) continue;
        for (const std::string& node : nodes) judge_shape(file->doc, rel, node, plan);
    }
    return plan;
}

std::vector<FixNote> material_items(const MaterialPlan& plan) {
    std::vector<FixNote> items;
    for (const auto& [rel, fixes] : plan.fixes)
        for (const MaterialFix& fix : fixes) items.push_back({rel, fix.note});
    return items;
}

// Plans anew from the report instead of taking a plan, so shapes mended since are not touched.
Result<std::uint64_t> apply_materials(const fs::path& map_dir, const TestResult& result, Backup& backup) {
    std::uint64_t count = 0;
    for (const auto& [rel, fixes] : plan_materials(map_dir, result.facts.empty_material_ids).fixes) {
        auto file = reread(map_dir, rel);
        if (!file) return fail(std::move(file.error()));
        std::vector<AttributeEdit> edits;
        // All offsets refer to the unedited text, so a file's edits are handed over together and
        // not applied one by one.
        for (const MaterialFix& fix : fixes) edits.push_back({"materialIds", fix.offset, fix.material});
        const std::string text = apply_attribute_edits(file->read.text, std::move(edits));
        if (Status written = write_fixed_file(backup, file->path, file->read, text); !written)
            return fail(std::move(written.error()));
        count += fixes.size();
    }
    return count;
}

FolderPlanned plan_step_materials(FixPlanning& planning) {
    MaterialPlan materials = plan_materials(planning.work_dir, planning.result.facts.empty_material_ids);
    // material_items reads only the fixes, so moving skipped out in the same call is harmless in
    // whatever order the arguments are evaluated.
    return folder_step_planned(fix_plan_step(kFixMaterials, material_items(materials), std::move(materials.skipped)));
}

// Only the notes are used here; the spans are dropped and found again when the step runs.
FolderPlanned plan_step_stray_lights(FixPlanning& planning) {
    StrayLights lights = find_stray_lights(planning.work_dir, planning.result.facts.lights_outside_component);
    return folder_step_planned(fix_plan_step(kFixStrayLights, std::move(lights.removed), std::move(lights.kept)));
}

// The count is of shapes, not files.
Result<FixDone> run_step_materials(const FixRunInputs& in) {
    return counted_direct(apply_materials(in.work_dir, in.result, in.backup), "shape", "material set on {}");
}

Result<FixDone> run_step_stray_lights(const FixRunInputs& in) {
    return counted_direct(apply_stray_lights(in.work_dir, in.result, in.backup), "light", "{} removed");
}

}  // namespace vrn
