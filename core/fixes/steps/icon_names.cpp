/*
 * Works out new file names for shop icons and the mod icon and turns them into planned moves
 * within each icon's own folder. The planners start from a name found in XML, resolve it to a file
 * index of the audit and record two things per move: a readable item and a FileFate keyed by that
 * index. The run functions do not take over an earlier plan; they call the same planners again and
 * pass only the fates to remove_map_files, so skipped entries and item texts have no effect on a
 * run. An icon that is already claimed is passed over without a note.
 */
#include "core/fixes/steps/icon_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/refs.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/fixes/fixremove.hpp"

namespace vrn {

namespace {

// "folder/name" for a file in a folder, the name alone for a file at the top.
std::string beside(std::string_view path, std::string_view name) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string(name) : fmt::format("{}/{}", path.substr(0, slash), name);
}

// Only the text is lowered, so the prefix has to be given in lower case; "FS25_" as the prefix
// would never match.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// The first reference the XML file makes whose file has the icon's file name (letter case ignored).
std::optional<std::size_t> icon_named_by(const FixAudit& audit, std::size_t xml, std::string_view icon) {
    // Backslashes become slashes first, so "textures\Store_A.dds" is cut down to its file name and
    // compared as "store_a.dds". The folder plays no part, but the extension does.
    std::string forward(icon);
    std::ranges::replace(forward, '\\', '/');
    const std::string wanted = to_lower_unicode(last_path_part(forward));
    for (const FileRef& ref : references_held_by(audit, xml))
        if (to_lower_unicode(last_path_part(audit.index.files[ref.target].path)) == wanted) return ref.target;
    return std::nullopt;
}

// Notes why the icon stays where it is; false when it may move to the new path.
bool note_blocked_move(const FixAudit& audit, std::size_t icon, const std::string& new_path, FixPlanStep& step) {
    const std::string& path = audit.index.files[icon].path;
    // The audit's own reason goes ahead of a taken name, so a blocked icon gets one note and not
    // two.
    if (auto reason = file_use_reason(audit, icon)) {
        step.skipped.push_back({path, std::move(*reason)});
        return true;
    }
    if (find_audit_file(audit, new_path)) {
        step.skipped.push_back({path, fmt::format("there is a {} already", new_path)});
        return true;
    }
    return false;
}

void plan_store_icon(const FixAudit& audit, std::string_view xml_path, std::string_view icon_text,
                     const ClaimedFiles& claimed_files, FixPlanStep& step) {
    // An XML file the audit does not list is dropped silently, while a reference that is gone from
    // a listed file leaves a note.
    const auto xml = find_audit_file(audit, xml_path);
    if (!xml) return;
    const auto icon = icon_named_by(audit, *xml, icon_text);
    if (!icon) {
        step.skipped.push_back(
            {std::string(xml_path), fmt::format("{} is not referenced from it any more", icon_text)});
        return;
    }
    // Several store item files can name one icon. The first plans its move and the later ones end
    // here, so the icon gets a single item and a single fate.
    if (claimed_files.contains(*icon) || step.fix_plan_step_files.contains(*icon)) return;
    const std::string& path = audit.index.files[*icon].path;
    const auto new_name = store_icon_name(last_path_part(path));
    if (!new_name) return;
    const std::string new_path = beside(path, *new_name);
    if (note_blocked_move(audit, *icon, new_path, step)) return;
    step.items.push_back({path, new_path});
    step.fix_plan_step_files[*icon] = FileFate{FileFate::Kind::Moved, new_path};
}

// The mod icon modDesc.xml names, as a listed file; none when it names none in the map.
std::optional<std::size_t> mod_icon_file(const FixAudit& audit) {
    const auto parsed = read_map_file_xml_once(audit.work_dir, "modDesc.xml");
    if (!parsed) return std::nullopt;
    const XmlNode root = (*parsed)->root();
    XmlNode element = root.name() == "iconFilename" ? root : XmlNode();
    // The loop runs on to the end, and the test on element keeps the first match in document
    // order. A root that is itself iconFilename wins over its descendants.
    for (const XmlNode node : root.descendants())
        if (!element && node.is_element() && node.name() == "iconFilename") element = node;
    const auto text = element ? element.text() : std::nullopt;
    if (!text || text->empty()) return std::nullopt;
    const auto resolved = resolve_ref_from_file(audit.index, audit.env.mod_name, *text, "modDesc.xml");
    if (!resolved) return std::nullopt;
    return resolved->index;
}

}  // namespace

std::optional<std::string> store_icon_name(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view("dds") : file_name.substr(dot + 1);
    // This test has to come before the cut below: "store_plow" would otherwise be stripped and
    // rebuilt as itself, and the planner would note the icon's own path as a name that is taken.
    if (stem.starts_with("store_")) return std::nullopt;
    // Five is the length of "store", and only these two spellings are cut. "Store_plow.png" leaves
    // "_plow", then "plow", and ends as "store_plow.png"; "store.dds" leaves nothing and gets no
    // new name; "STORE_plow.dds" keeps its stem and becomes "store_STORE_plow.dds".
    if (stem.starts_with("store") || stem.starts_with("Store")) stem.remove_prefix(5);
    while (!stem.empty() && (stem.front() == '_' || stem.front() == '-')) stem.remove_prefix(1);
    if (stem.empty()) return std::nullopt;
    return fmt::format("store_{}.{}", stem, extension);
}

// The result is a view into mod_name, so the caller's text has to outlive it.
std::string_view mod_icon_name_part(std::string_view mod_name) {
    while (mod_name.ends_with(".zip")) mod_name.remove_suffix(4);
    // Six characters are the prefix and at least one more: "FS25_A" gives "A", while a bare
    // "FS25_" stays whole instead of becoming empty.
    if (mod_name.size() >= 6 && starts_with_ignoring_case(mod_name, "fs25_")) mod_name.remove_prefix(5);
    return mod_name;
}

std::size_t count_references_to(const FixAudit& audit, std::size_t file) {
    std::size_t count = 0;
    // A file that names the icon twice adds two, because references are counted and not their
    // holders.
    for (const auto& [holder, refs] : audit.references)
        count += static_cast<std::size_t>(std::ranges::count(refs, file, &FileRef::target));
    return count;
}

FixPlanStep fix_store_icons(const FixAudit& audit,
                            std::span<const std::pair<std::string, std::string>> store_icon_names,
                            const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixStoreIcons);
    // One step collects the moves of all pairs, which lets plan_store_icon see what earlier pairs
    // have planned.
    for (const auto& [xml, icon] : store_icon_names) plan_store_icon(audit, xml, icon, claimed_files, step);
    return step;
}

FixPlanStep fix_icon_name(const FixAudit& audit, const ClaimedFiles& claimed_files) {
    FixPlanStep step = fix_plan_step(kFixIconName);
    const auto icon = mod_icon_file(audit);
    if (!icon || claimed_files.contains(*icon)) return step;
    const std::string& path = audit.index.files[*icon].path;
    const std::string_view name = last_path_part(path);
    // The prefix alone decides: "Icon_old.dds" stays as it is even when the rest differs from the
    // mod name.
    if (starts_with_ignoring_case(name, "icon_")) return step;
    const auto dot = name.rfind('.');
    // Unlike a shop icon, the mod icon gets its extension in lower case: "textures/logo.DDS" in
    // the mod "FS25_Valley" becomes "textures/icon_Valley.dds".
    const std::string extension =
        dot == std::string_view::npos ? std::string("dds") : ascii_lower(name.substr(dot + 1));
    const std::string_view name_part = mod_icon_name_part(audit.env.mod_name);
    if (name_part.find_first_of("/\\") != std::string_view::npos) return step;  // a name, never a path
    const std::string new_path = beside(path, fmt::format("icon_{}.{}", name_part, extension));
    if (note_blocked_move(audit, *icon, new_path, step)) return step;
    // The item's text has the reference count after the path, so it is for reading; the fate below
    // holds the bare path.
    step.items.push_back(
        {path, fmt::format("{} · {}", new_path, plural_count(count_references_to(audit, *icon), "reference"))});
    step.fix_plan_step_files[*icon] = FileFate{FileFate::Kind::Moved, new_path};
    return step;
}

FixPlanStep plan_step_icon_name(const FixAudit& audit, FixPlanning& planning) {
    return fix_icon_name(audit, planning.claimed);
}

FixPlanStep plan_step_store_icons(const FixAudit& audit, FixPlanning& planning) {
    return fix_store_icons(audit, planning.result.facts.store_icons, planning.claimed);
}

Result<FixDone> run_step_icon_name(const AuditedRun& run) {
    // Planning from the run's own audit gives file indexes that fit the audit passed to
    // remove_map_files.
    const FixPlanStep step = fix_icon_name(run.audit, run.claimed);
    if (step.fix_plan_step_files.empty()) return FixDone{};
    auto counts = remove_map_files(run.audit, run.in.backup, step.fix_plan_step_files);
    if (!counts) return fail(std::move(counts.error()));
    return FixDone{step.fix_plan_step_files.size(), 0,
                   fmt::format("mod icon renamed, {} rewritten", plural_count(counts->rewritten, "reference"))};
}

Result<FixDone> run_step_store_icons(const AuditedRun& run) {
    const FixPlanStep step = fix_store_icons(run.audit, run.in.result.facts.store_icons, run.claimed);
    if (step.fix_plan_step_files.empty()) return FixDone{};
    auto counts = remove_map_files(run.audit, run.in.backup, step.fix_plan_step_files);
    if (!counts) return fail(std::move(counts.error()));
    const std::uint64_t done = step.fix_plan_step_files.size();
    return FixDone{done, 0,
                   fmt::format("{} renamed, {} rewritten", plural_count(done, "shop icon"),
                               plural_count(counts->rewritten, "reference"))};
}

}  // namespace vrn
