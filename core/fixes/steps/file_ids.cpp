// Material slots of i3d files that can never load: custom maps their shader variation does not
// use, and slots naming a file id the i3d does not list, removed or pointed at the file their
// namesake materials use.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "core/base/unicode.hpp"
#include "core/fixes/steps/i3d_nodes.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/base/fileops.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Lists each file once, in the order of first mention, with the files of undefined ids first. A
// file named by both kinds of finding is therefore scanned a single time, and its edits end up in
// one list.
std::vector<std::string> reported_files(const IssueFacts& facts) {
    std::vector<std::string> files;
    auto add = [&](const std::string& file) {
        if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
    };
    for (const std::string& file : facts.undefined_file_ids) add(file);
    for (const UnusedCustommap& record : facts.unused_custommaps) add(record.file);
    return files;
}

// Written after the run's result file, so the run's findings may no longer hold.
bool changed_since_run(const fs::path& path, const IssueFacts& facts) {
    // Without a result time, or when the write time cannot be read, the file counts as unchanged
    // and is still scanned.
    if (!facts.result_time) return false;
    fs::file_time_type written;
    if (file_ops().write_time(path, written)) return false;
    return std::chrono::file_clock::to_sys(written) > *facts.result_time;
}

std::vector<XmlNode> materials_of(const XmlDocument& doc) {
    std::vector<XmlNode> materials;
    for (const XmlNode node : doc.root().descendants())
        if (node.is_element() && node.name() == "Material") materials.push_back(node);
    return materials;
}

// A missing name becomes an empty one. fix_slot relies on this to tell unnamed materials apart, as
// they would otherwise all be namesakes of each other.
std::string_view material_name(const XmlNode& material) { return material.attribute("name").value_or(""); }

// Shared by both passes over one i3d file. It holds references only, so the parsed file, the path
// and both lists must outlive it. The edit positions refer to the text that was parsed.
struct I3dMaterialScan {
    const ParsedMapFile& file;
    const std::string& rel;
    std::vector<TextEdit>& edits;
    std::vector<FixNote>& findings;

    // An edit spans a whole element, so equal start and end positions identify it. This keeps a
    // slot from being edited twice, which would make the positions of the second edit wrong.
    bool has_edit(const XmlNode& element) const {
        return std::any_of(edits.begin(), edits.end(),
                           [&](const TextEdit& e) { return e.start == element.start() && e.end == element.end(); });
    }
};

// Works in two stages: first it collects materials with the recorded name that hold the recorded
// custom map, then it narrows them down by shader variation, as several materials can share a
// name.
void remove_unused_custom_maps(I3dMaterialScan& scan, const std::vector<XmlNode>& materials,
                               const UnusedCustommap& record) {
    std::vector<std::pair<XmlNode, XmlNode>> candidates;  // (material, custom map)
    for (const XmlNode& material : materials) {
        if (material_name(material) != record.material) continue;
        for (const XmlNode child : material.child_elements())
            if (child.name() == "Custommap" && child.attribute("name") == record.custommap) {
                candidates.emplace_back(material, child);
                // At most one custom map is taken from each material.
                break;
            }
    }
    std::vector<XmlNode> kept;
    // A material without customShaderVariation counts as using "base".
    for (const auto& [material, custom] : candidates)
        if (material.attribute("customShaderVariation").value_or("base") == record.variation) kept.push_back(custom);
    // When no variation matches, a single candidate is still unambiguous and is taken. With two or
    // more it is unclear which one was meant, so none is removed.
    if (kept.empty() && candidates.size() == 1) kept.push_back(candidates.front().second);
    for (const XmlNode& custom : kept) {
        if (scan.has_edit(custom)) continue;
        // An empty replacement text stands for removal; apply_file_ids tells the two kinds of edit
        // apart by it.
        scan.edits.push_back({custom.start(), custom.end(), {}});
        scan.findings.push_back({scan.rel, fmt::format("material \"{}\": custom map {}, which its shader variation {} "
                                                       "does not use, removed",
                                                       record.material, record.custommap, record.variation)});
    }
}

// fileId (trimmed) -> filename of the i3d's file list; a later File wins.
std::map<std::string, std::string> file_table(const XmlDocument& doc) {
    std::map<std::string, std::string> table;
    for (const XmlNode node : doc.root().descendants()) {
        // A File element without a filename still enters the table with an empty one, so its id
        // counts as listed.
        if (!node.is_element() || node.name() != "File") continue;
        if (const auto id = node.attribute("fileId"))
            table[std::string(trim_white_space(*id))] = std::string(node.attribute("filename").value_or(""));
    }
    return table;
}

// Two slots correspond when the element name and the name attribute agree. Slots that both lack
// the attribute match by element name alone.
bool same_slot(const XmlNode& a, const XmlNode& b) {
    return a.name() == b.name() && a.attribute("name").value_or("") == b.attribute("name").value_or("");
}

// Collects the ids that other materials of the same name use in the same slot. Being a set, it
// holds one id when two namesakes both use 5, but two when one uses 5 and the other 7, and
// fix_slot then has no clear answer.
std::set<std::string> namesake_ids(const std::vector<XmlNode>& materials, const XmlNode& material, const XmlNode& slot,
                                   const std::map<std::string, std::string>& table) {
    std::set<std::string> ids;
    for (const XmlNode& other : materials) {
        if (other == material || material_name(other) != material_name(material)) continue;
        for (const XmlNode child : other.child_elements()) {
            const auto id = child.attribute("fileId");
            if (!id || !same_slot(child, slot)) continue;
            const std::string trimmed(trim_white_space(*id));
            // Ids missing from the table are ignored, or one broken slot could be repaired with
            // the id of another.
            if (table.contains(trimmed)) ids.insert(trimmed);
        }
    }
    return ids;
}

// Points the slot at its namesakes' file when exactly one id is found, and otherwise removes it.
// The slot must have a fileId, because it is read here without a check; fix_undefined_file_ids
// makes sure of that.
void fix_slot(I3dMaterialScan& scan, const std::vector<XmlNode>& materials, const XmlNode& material,
              const XmlNode& slot, const std::map<std::string, std::string>& table) {
    const std::string id(trim_white_space(*slot.attribute("fileId")));
    const std::string_view name = material_name(material);
    const auto ids = namesake_ids(materials, material, slot, table);
    if (ids.size() == 1 && !name.empty()) {
        // The slot's own text with its fileId set, so no other attribute or child can be hit.
        const std::string_view text =
            std::string_view(scan.file.read.text).substr(slot.start(), slot.end() - slot.start());
        // The text was cut out at the slot's start, so the element begins at position 0 here,
        // while the edit itself keeps the positions in the whole file.
        scan.edits.push_back({slot.start(), slot.end(), set_attribute(text, 0, "fileId", *ids.begin())});
        // run_step_file_ids counts the notes that contain " now uses ", so these words must stay
        // in this note and out of the removal notes.
        scan.findings.push_back({scan.rel, fmt::format("material \"{}\": <{}> of file id {}, which the i3d does not "
                                                       "list, now uses {} like the other materials named {}",
                                                       name, slot.qname(), id, table.at(*ids.begin()), name)});
        return;
    }
    scan.edits.push_back({slot.start(), slot.end(), {}});
    scan.findings.push_back({scan.rel, fmt::format("material \"{}\": <{}> of file id {}, which the i3d does not list, "
                                                   "removed",
                                                   name, slot.qname(), id)});
}

void fix_undefined_file_ids(I3dMaterialScan& scan, const std::vector<XmlNode>& materials) {
    const auto table = file_table(scan.file.doc);
    for (const XmlNode& material : materials)
        for (const XmlNode slot : material.child_elements()) {
            const auto id = slot.attribute("fileId");
            // has_edit passes over custom maps that remove_unused_custom_maps has already marked
            // for removal, which is why that pass has to come first.
            if (!id || table.contains(std::string(trim_white_space(*id))) || scan.has_edit(slot)) continue;
            fix_slot(scan, materials, material, slot, table);
        }
}

}  // namespace

// Collects the edits and notes for every reported file without writing. Files outside the map
// folder, changed since the run or not parseable are passed over silently, and a file without
// edits gets no entry.
FileIdScan scan_file_ids(const fs::path& map_dir, const TestResult& result) {
    const IssueFacts& facts = result.facts;
    FileIdScan out;
    for (const std::string& rel : reported_files(facts)) {
        const auto path = inside_map_path(map_dir, rel);
        if (!path || changed_since_run(*path, facts)) continue;
        const auto file = read_parsed_map_file(map_dir, rel, rel);
        if (!file) continue;
        std::vector<TextEdit> edits;
        I3dMaterialScan scan{*file, rel, edits, out.findings};
        const auto materials = materials_of(file->doc);
        for (const UnusedCustommap& record : facts.unused_custommaps)
            if (record.file == rel) remove_unused_custom_maps(scan, materials, record);
        if (std::find(facts.undefined_file_ids.begin(), facts.undefined_file_ids.end(), rel) !=
            facts.undefined_file_ids.end())
            fix_undefined_file_ids(scan, materials);
        if (!edits.empty()) out.edits[rel] = std::move(edits);
    }
    return out;
}

// Scans again and writes the edits file by file, returning how many were made. The first read or
// write error ends the step, and files written before it stay written.
Result<std::uint64_t> apply_file_ids(const fs::path& map_dir, const TestResult& result, Backup& backup) {
    std::uint64_t count = 0;
    for (auto& [rel, edits] : scan_file_ids(map_dir, result).edits) {
        const auto path = inside_map_path(map_dir, rel);
        if (!path) continue;
        auto read = read_text_doc(*path);
        if (!read) return fail(std::move(read.error()));
        // Edits are applied from the end of the text to its start, so that a change in length does
        // not shift the ones still to come. With edits at 10 to 20 and 50 to 60, doing the one at
        // 50 first leaves 10 to 20 valid.
        std::stable_sort(edits.begin(), edits.end(),
                         [](const TextEdit& a, const TextEdit& b) { return a.start > b.start; });
        std::string text = read->text;
        for (const TextEdit& edit : edits)
            text = edit.text.empty() ? remove_span(text, edit.start, edit.end)
                                     : text.substr(0, edit.start) + edit.text + text.substr(edit.end);
        if (Status written = write_fixed_file(backup, *path, *read, text); !written)
            return fail(std::move(written.error()));
        count += edits.size();
    }
    return count;
}

FolderPlanned plan_step_file_ids(FixPlanning& planning) {
    return folder_step_planned(fix_plan_step(kFixFileIds, scan_file_ids(planning.work_dir, planning.result).findings));
}

Result<FixDone> run_step_file_ids(const FixRunInputs& in) {
    // The scan has to come before apply_file_ids, because the slots it reports are gone or
    // repaired once the files are written.
    const FileIdScan scan = scan_file_ids(in.work_dir, in.result);
    const auto namesakes = static_cast<std::uint64_t>(std::ranges::count_if(
        scan.findings, [](const FixNote& note) { return note.note.find(" now uses ") != std::string::npos; }));
    auto count = apply_file_ids(in.work_dir, in.result, in.backup);
    if (!count) return fail(std::move(count.error()));
    // The count is unsigned, and it can be smaller than the number of notes if a file was passed
    // over while applying, so the subtraction is guarded. With 5 edits and 2 namesakes, 3 were
    // removed.
    const std::uint64_t removed = namesakes > *count ? 0 : *count - namesakes;
    std::vector<std::string> parts;
    if (namesakes > 0)
        parts.push_back(fmt::format("{} given the file of its namesakes", plural_count(namesakes, "material map")));
    if (removed > 0) parts.push_back(fmt::format("{} removed", plural_count(removed, "material map")));
    return FixDone{*count, 0, fmt::format("{}", fmt::join(parts, ", "))};
}

}  // namespace vrn
