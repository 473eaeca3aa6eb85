/*
 * Lists the map entries of a mod's descriptor, adds a copy of one under a new id, and removes one
 * together with the files nothing else uses. Adding and removing both first build a plan of writes
 * in memory, where the checks are made, and then hand it to the backup's write function. The order
 * of writes matters: an added map's files come before the descriptor that names them, and a
 * removed map leaves the descriptor before its files are deleted. Entries are addressed by their
 * position in the list map_nodes gives, so each function that takes an index must count the same
 * way.
 */
#include "core/mods/mapoptions.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/nametaken.hpp"
#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/map/refscan.hpp"
#include "core/mods/moddesc.hpp"
#include "core/mods/mods.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads (besides map_entry_gone_text of the descriptor editors).
constexpr std::string_view outside_mod_text = "{} lies outside the mod folder, so nothing was changed.";
// The limit and the letter rule in this text and the next repeat what is_plain_name tests; change
// them together.
constexpr std::string_view bad_map_id_text =
    "The map id must start with a letter and hold only letters, digits and underscores (40 at most).";
constexpr std::string_view bad_folder_text =
    "The folder name must start with a letter and hold only letters, digits and underscores (40 at most).";
constexpr std::string_view no_title_text = "The new map needs a title, so players can tell it from the other one.";
constexpr std::string_view taken_map_id_text =
    "The mod already has a map with the id {}. Savegames are tied to the id, so each map needs its own.";
constexpr std::string_view source_gone_text = "modDesc.xml no longer has the map to copy.";
constexpr std::string_view no_maps_element_text = "modDesc.xml has no <maps> element.";
constexpr std::string_view entry_not_written_text =
    "The new map entry could not be written into modDesc.xml. Nothing was changed.";
constexpr std::string_view no_scene_text = "{} names no scene (<filename>), so it cannot be copied.";
constexpr std::string_view scene_missing_text = "The scene {} of the map to copy is missing.";
constexpr std::string_view already_exists_text = "{} already exists. Pick another folder name.";
constexpr std::string_view no_filename_text = "{} has no <filename>.";
constexpr std::string_view only_map_text = "This is the mod's only map. A map mod needs at least one.";
constexpr std::string_view changed_meanwhile_text = "modDesc.xml changed in the meantime. Open the map options again.";

// A path taken from the mod's own files must stay inside the mod before anything is written or
// deleted through it.
Status check_inside(const fs::path& mod_dir, std::string_view rel) {
    // An empty path is refused as well, as it would stand for the mod folder itself.
    if (path_inside_folder(mod_dir, path_as_found(mod_dir, rel)) && !rel.empty()) return {};
    return fail_msg(fmt::format(outside_mod_text, rel));
}

}  // namespace

XmlNode find_child(const XmlNode& element, std::string_view name) {
    // Taking an empty node lets lookups be chained without a test after each step.
    if (!element) return {};
    return child_element(element, name);
}

std::vector<XmlNode> map_nodes(const XmlDocument& doc) {
    std::vector<XmlNode> out;
    const XmlNode root = doc.root();
    if (!root) return out;
    for (XmlNode n : root.descendants()) {
        // An entry's position in this list is its index everywhere in this code. Map elements
        // without a configFilename are not counted, so changing this condition changes what stored
        // indexes mean.
        if (n.is_element() && n.name() == "map" && n.has_attribute("configFilename")) out.push_back(n);
    }
    return out;
}

std::string map_entry_title(const XmlNode& map) {
    if (const XmlNode title = find_child(map, "title")) {
        // English is preferred, else the first language listed. If the chosen one turns out blank,
        // the id is used and no other language is tried.
        XmlNode lang = find_child(title, "en");
        if (!lang) lang = title.first_child_element();
        if (lang) {
            std::string joined;
            // Joins direct text with the text of child elements one level down, so a title that is
            // partly wrapped in markup still comes out whole. Blanks are trimmed only after
            // joining, which keeps the spaces between the pieces.
            for (XmlNode child : lang.children()) {
                if (child.is_text()) {
                    joined += child.value();
                } else if (child.is_element()) {
                    if (auto t = child.text()) joined += *t;
                }
            }
            const std::string_view trimmed = trim_white_space(joined);
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    return std::string(map.attribute("id").value_or(""));
}

std::string map_entry_config_file(const XmlNode& map) {
    const std::string slashed = to_forward_slashes(map.attribute("configFilename").value_or(""));
    // If the dot segments cannot be collapsed, the path is kept as written, with forward slashes,
    // so it can still be shown and tested later.
    return collapse_dot_segments(slashed).value_or(slashed);
}

std::optional<std::string> map_scene_file(const fs::path& mod_dir, std::string_view config) {
    // An unreadable or damaged configuration, or one without a scene name, gives none instead of
    // an error. That lets read_map_options list the entry anyway.
    auto text = read_text(path_as_found(mod_dir, config));
    if (!text) return std::nullopt;
    auto doc = parse_xml(*text, config);
    if (!doc) return std::nullopt;
    const XmlNode filename = find_child(doc->root(), "filename");
    if (!filename) return std::nullopt;
    const auto body = filename.text();
    if (!body) return std::nullopt;
    // The result is relative to the mod folder, like the configuration path, and not to the
    // configuration's own folder.
    return collapse_dot_segments(to_forward_slashes(trim_white_space(*body)));
}

Result<std::vector<MapOption>> read_map_options(const fs::path& mod_dir) {
    auto text = read_text(moddesc_path(mod_dir));
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, kModDescFileName);
    if (!doc) return fail(std::move(doc.error()));
    std::vector<MapOption> out;
    for (const XmlNode& node : map_nodes(*doc)) {
        MapOption o;
        // Taken before the push, so it equals the entry's position in map_nodes.
        o.index = out.size();
        o.map_id = std::string(node.attribute("id").value_or(""));
        o.title = map_entry_title(node);
        o.config = map_entry_config_file(node);
        o.i3d = map_scene_file(mod_dir, o.config);
        out.push_back(std::move(o));
    }
    // Needs a second pass, since an entry may share its scene with a later one. Entries without a
    // scene are skipped: two empty values compare equal and would count as sharing.
    for (MapOption& o : out) {
        if (!o.i3d) continue;
        o.shares_i3d = std::any_of(out.begin(), out.end(),
                                   [&](const MapOption& other) { return &other != &o && other.i3d == o.i3d; });
    }
    return out;
}

// ---- adding ----

bool is_plain_name(std::string_view text) {
    // The tests are on plain ASCII bytes, independent of the locale. "north_2" passes; "2north",
    // "_north" and any accented letter fail. Names that pass go into paths and attributes as they
    // are, without escaping.
    if (text.empty() || text.size() > 40) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

std::string join_dir(std::string_view folder, std::string_view name) {
    // Without a folder there must be no leading slash, or the result would no longer be a relative
    // path.
    if (folder.empty()) return std::string(name);
    return fmt::format("{}/{}", folder, name);
}

void replace_first(std::string& buffer, std::string_view pattern, std::string_view replacement) {
    // An empty pattern is found at position 0, which would put the replacement at the front of the
    // buffer.
    if (pattern.empty()) return;
    const auto at = buffer.find(pattern);
    if (at != std::string::npos) buffer.replace(at, pattern.size(), replacement);
}

Result<std::string> write_map_entry(std::string_view entry_text, std::string_view map_id, std::string_view config,
                                    std::string_view title) {
    // Edits the text of the entry in place, so attributes and children other than the id, the
    // configuration and the title carry over to the copy. Position 0 is where the map element
    // begins in this text.
    std::string text = set_attribute(entry_text, 0, "id", map_id);
    text = set_attribute(text, 0, "configFilename", config);
    // The entry's own line ending is used for line breaks in the title.
    const std::string_view eol = entry_text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const std::string body = "<en>" + xml_text_block(title, false, eol) + "</en>";
    // Parsed after the attribute edits, because the offsets used below must belong to the edited
    // text.
    auto doc = parse_xml(text, kModDescFileName);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    if (const XmlNode t = find_child(root, "title")) {
        // The whole body is replaced, so titles in other languages are dropped; they would still
        // name the source map.
        return set_element_body(text, t.start(), t.end(), t.qname(), body);
    }
    return insert_child(text, element_span(root), "<title>" + body + "</title>");
}

namespace {

struct NewMapNames {
    std::string map_id;
    std::string folder;
    std::string title;
};

// All three values are trimmed first and only the trimmed forms are used from here on. The id is
// tested first, then the folder, then the title, and the first failure is the one reported.
Result<NewMapNames> checked_names(const AddRequest& request) {
    NewMapNames names{std::string(trim_white_space(request.map_id)), std::string(trim_white_space(request.folder)),
                      std::string(trim_white_space(request.title))};
    if (!is_plain_name(names.map_id)) return fail_msg(std::string(bad_map_id_text));
    if (!is_plain_name(names.folder)) return fail_msg(std::string(bad_folder_text));
    if (names.title.empty()) return fail_msg(std::string(no_title_text));
    return names;
}

bool path_is_taken(const fs::path& path) { return name_taken(path); }

// The descriptor with the copy of entry `from` beside it.
struct DescriptorEntry {
    std::string source_config;  // mod-relative, "/" separators
    std::string new_config;
    std::string text;
};

// The insertion re-indents every line of the entry, which would shift the lines of a multi-line
// title inside its CDATA section: the entry goes in with a one-line stand-in title whose body is
// then replaced in place.
Result<std::string> with_title_in_place(std::string text, const NewMapNames& names, std::string_view new_config,
                                        std::string_view eol) {
    auto check = parse_xml(text, kModDescFileName);
    if (!check) return fail(std::move(check.error()));
    const auto after = map_nodes(*check);
    // Finds the inserted copy by its id and configuration. plan_descriptor_entry has already
    // refused an id that is in use, so no older entry can be taken for it.
    const auto it = std::find_if(after.begin(), after.end(), [&](const XmlNode& n) {
        return n.attribute("id").value_or("") == names.map_id && map_entry_config_file(n) == new_config;
    });
    const XmlNode en = it == after.end() ? XmlNode{} : find_child(find_child(*it, "title"), "en");
    if (!en) return fail_msg(std::string(entry_not_written_text));
    // The offsets come from the parse of the text before this change, so no node of that parse may
    // be used afterwards.
    text = set_element_body(text, en.start(), en.end(), en.qname(), xml_text_block(names.title, false, eol));
    // Parsed once more, so that a descriptor damaged by the edit never gets into a plan.
    if (auto again = parse_xml(text, kModDescFileName); !again) return fail(std::move(again.error()));
    return text;
}

Result<DescriptorEntry> plan_descriptor_entry(std::string_view desc_text, const NewMapNames& names,
                                              std::uint64_t from) {
    auto doc = parse_xml(desc_text, kModDescFileName);
    if (!doc) return fail(std::move(doc.error()));
    const auto nodes = map_nodes(*doc);
    for (const XmlNode& n : nodes) {
        // Compared without regard to case: "North" is refused if "north" exists.
        if (iequals_ascii(n.attribute("id").value_or(""), names.map_id)) {
            return fail_msg(fmt::format(taken_map_id_text, names.map_id));
        }
    }
    // The index comes from an earlier listing, and the descriptor may have lost entries since
    // then.
    if (from >= nodes.size()) return fail_msg(std::string(source_gone_text));
    const XmlNode source = nodes[from];

    DescriptorEntry out;
    out.source_config = map_entry_config_file(source);
    // Keeps the source's file name under the new folder: "maps/config/map.xml" with the folder
    // "north" becomes "north/config/map.xml".
    out.new_config = fmt::format("{}/config/{}", names.folder, last_path_part(out.source_config));
    const XmlNode parent = source.parent();
    if (!parent || !parent.is_element()) return fail_msg(std::string(no_maps_element_text));

    // Node offsets are byte positions in the parsed text, so this is the entry exactly as written.
    const std::string_view source_text = desc_text.substr(source.start(), source.end() - source.start());
    auto entry = write_map_entry(source_text, names.map_id, out.new_config, "-");
    if (!entry) return fail(std::move(entry.error()));
    auto text = with_title_in_place(insert_child_node(desc_text, parent, *entry), names, out.new_config,
                                    text_line_ending(source_text));
    if (!text) return fail(std::move(text.error()));
    out.text = std::move(*text);
    return out;
}

// The scene of the copied map, which must be there.
Result<std::string> source_scene_of(const fs::path& mod_dir, std::string_view source_config) {
    const auto scene = map_scene_file(mod_dir, source_config);
    // No scene also covers a configuration that could not be read or parsed, since map_scene_file
    // does not tell these apart.
    if (!scene) return fail_msg(fmt::format(no_scene_text, source_config));
    if (!path_is_file(path_as_found(mod_dir, *scene))) return fail_msg(fmt::format(scene_missing_text, *scene));
    return *scene;
}

// A new file of the mod: inside it, and not there yet.
Status check_new_file(const fs::path& mod_dir, std::string_view rel) {
    // Used for both the new configuration and the new scene. The folder name is part of either
    // path, which is why the message for a taken path asks for another folder name.
    if (auto st = check_inside(mod_dir, rel); !st) return st;
    if (path_is_taken(path_as_found(mod_dir, rel))) return fail_msg(fmt::format(already_exists_text, rel));
    return {};
}

// The own scene of the new map: "<stem>_<folder>.i3d" beside the source, with the companion files
// ("<scene name>.*") renamed the same way.
struct SceneCopy {
    std::string source;  // mod-relative
    std::string name;    // the source's file name, spelled as on disk
    std::string new_scene;
    std::string new_name;
    std::vector<std::pair<std::string, std::string>> companions;  // (source, copy), mod-relative, sorted
};

Result<SceneCopy> plan_scene_copy(const fs::path& mod_dir, const std::string& source_scene, std::string_view folder) {
    SceneCopy copy;
    copy.source = source_scene;
    const fs::path source_file = path_as_found(mod_dir, source_scene);
    // The spelling on disk is needed because the companion files are matched against it case by
    // case below.
    copy.name = path_utf8(source_file.filename());
    const std::string scene_folder(parent_path_part(source_scene));
    // Only the last extension is cut: with the folder "north", "map.i3d" gives "map_north.i3d" and
    // "a.b.i3d" gives "a.b_north.i3d".
    const auto dot = copy.name.rfind('.');
    const std::string stem = dot == std::string::npos ? copy.name : copy.name.substr(0, dot);
    copy.new_name = fmt::format("{}_{}.i3d", stem, folder);
    copy.new_scene = join_dir(scene_folder, copy.new_name);
    // The folder is listed only after the new scene's path has proved to be inside the mod and
    // free.
    if (Status st = check_new_file(mod_dir, copy.new_scene); !st) return fail(std::move(st.error()));

    const fs::path scene_dir = source_file.parent_path();
    std::vector<fs::directory_entry> entries;
    if (const std::error_code ec = file_ops().list_folder(scene_dir, entries)) return fail(io_error(scene_dir, ec));
    // The dot keeps out the scene itself and files such as "map.i3dx", which merely begin with the
    // same letters.
    const std::string prefix = copy.name + ".";
    for (const fs::directory_entry& entry : entries) {
        const std::string name = path_utf8(entry.path().filename());
        if (!name.starts_with(prefix)) continue;
        std::error_code type_ec;
        // Folders are skipped, and so are entries whose type cannot be read.
        if (!entry.is_regular_file(type_ec)) continue;
        // Everything from the dot after the scene's name is kept: "map.i3d.shapes" becomes
        // "map_north.i3d.shapes" in the same folder.
        copy.companions.emplace_back(join_dir(scene_folder, name),
                                     join_dir(scene_folder, copy.new_name + name.substr(copy.name.size())));
    }
    // A folder listing has no fixed order; sorting gives the same plan and the same list of
    // created files each time.
    std::sort(copy.companions.begin(), copy.companions.end());
    for (const auto& [old_path, new_path] : copy.companions) {
        if (auto st = check_inside(mod_dir, new_path); !st) return fail(std::move(st.error()));
    }
    return copy;
}

// The copied configuration, naming the new map's scene, in the form the source was read in.
Result<PlannedWrite> plan_config_write(const fs::path& mod_dir, const DescriptorEntry& entry,
                                       const EditText& config_text, std::string_view new_scene) {
    auto config_doc = parse_xml(config_text.text, entry.source_config);
    if (!config_doc) return fail(std::move(config_doc.error()));
    const XmlNode filename = find_child(config_doc->root(), "filename");
    if (!filename) return fail_msg(fmt::format(no_filename_text, entry.source_config));
    // Only the body of the filename element changes; all other settings are those of the source
    // map. The path is escaped because a folder or file name may hold characters such as "&".
    const std::string text =
        set_element_body(config_text.text, filename.start(), filename.end(), filename.qname(), escape_attr(new_scene));
    // Catches an edit that broke the document before it becomes a planned write.
    if (auto check = parse_xml(text, entry.new_config); !check) return fail(std::move(check.error()));
    return planned_edit_write(path_as_found(mod_dir, entry.new_config), config_text, text);
}

// The copied scene, its own name and its companion files' names written into it.
Result<PlannedWrite> plan_scene_write(const fs::path& mod_dir, const SceneCopy& copy) {
    auto scene = read_file(path_as_found(mod_dir, copy.source), ReadKind::Text);
    if (!scene) return fail(std::move(scene.error()));
    // The scene is edited as text and not parsed. The pattern has to match exactly, double quotes
    // included; if it does not occur, the scene keeps its old name and no error is raised.
    replace_first(*scene, fmt::format("<i3D name=\"{}\"", copy.name), fmt::format("<i3D name=\"{}\"", copy.new_name));
    for (const auto& [old_path, new_path] : copy.companions) {
        const std::string_view old_name = last_path_part(old_path);
        const std::string_view new_name = last_path_part(new_path);
        // Both attributes are tried for each companion, and a pattern that does not occur changes
        // nothing. For "map.i3d.shapes" the value of externalShapesFile becomes
        // "map_north.i3d.shapes", while other companions leave the text alone.
        for (std::string_view attr : {"externalShapesFile", "externalAnimFile"}) {
            replace_first(*scene, fmt::format("{}=\"{}\"", attr, old_name), fmt::format("{}=\"{}\"", attr, new_name));
        }
    }
    return PlannedWrite{path_as_found(mod_dir, copy.new_scene), std::move(*scene)};
}

// Keeps the list of new files and their total size in step; each planned new file has to be
// reported through here.
void add_created(AddPlan& plan, std::string rel, std::uint64_t bytes) {
    plan.result.created.push_back(std::move(rel));
    plan.result.bytes += bytes;
}

}  // namespace

// Only reads and plans. Each check returns before anything is written, so a failure here leaves
// the mod as it was.
Result<AddPlan> plan_add_map_option(const fs::path& mod_dir, const AddRequest& request) {
    const fs::path desc_path = moddesc_path(mod_dir);
    auto desc = read_edit_text(desc_path);
    if (!desc) return fail(std::move(desc.error()));
    auto names = checked_names(request);
    if (!names) return fail(std::move(names.error()));
    auto entry = plan_descriptor_entry(desc->text, *names, request.from);
    if (!entry) return fail(std::move(entry.error()));
    // Read in its editable form, since plan_config_write needs that form again to write the copy
    // the way the source was stored.
    auto config_text = read_edit_text(path_as_found(mod_dir, entry->source_config));
    if (!config_text) return fail(std::move(config_text.error()));
    auto source_scene = source_scene_of(mod_dir, entry->source_config);
    if (!source_scene) return fail(std::move(source_scene.error()));
    // Tested even when the scene is shared, because the configuration is a new file in either
    // case.
    if (Status free = check_new_file(mod_dir, entry->new_config); !free) return fail(std::move(free.error()));
    std::optional<SceneCopy> scene;
    if (request.own_scene) {
        auto copy = plan_scene_copy(mod_dir, *source_scene, names->folder);
        if (!copy) return fail(std::move(copy.error()));
        scene = std::move(*copy);
    }

    AddPlan plan;
    plan.result.map_id = names->map_id;
    plan.result.config = entry->new_config;
    // Without an own scene the new configuration names the source's scene, and the two maps then
    // share it.
    plan.result.i3d = scene ? scene->new_scene : *source_scene;
    plan.result.own_scene = request.own_scene;
    auto config = plan_config_write(mod_dir, *entry, *config_text, plan.result.i3d);
    if (!config) return fail(std::move(config.error()));
    // The size has to be taken before the next line moves the bytes away.
    add_created(plan, entry->new_config, config->bytes.size());
    plan.files.push_back(std::move(*config));
    if (scene) {
        auto scene_write = plan_scene_write(mod_dir, *scene);
        if (!scene_write) return fail(std::move(scene_write.error()));
        add_created(plan, scene->new_scene, scene_write->bytes.size());
        plan.files.push_back(std::move(*scene_write));
        for (const auto& [old_path, new_path] : scene->companions) {
            const fs::path from = path_as_found(mod_dir, old_path);
            std::error_code ec;
            const std::uintmax_t size = fs::file_size(from, ec);
            // A size that cannot be read counts as 0 and does not stop the plan; it only lowers
            // the reported total.
            add_created(plan, new_path, ec ? 0 : size);
            // Companions are planned as copies from path to path, so their contents are not part
            // of the edited files above.
            plan.companions.push_back(PlannedWrite::copy_of(from, path_as_found(mod_dir, new_path)));
        }
    }
    auto desc_write = planned_edit_write(desc_path, *desc, entry->text);
    if (!desc_write) return fail(std::move(desc_write.error()));
    plan.descriptor = std::move(*desc_write);
    return plan;
}

Status apply_add_plan(Backup& backup, const AddPlan& plan) {
    // The descriptor goes last: if an earlier step fails, it still lists just the old maps and
    // names no file that was not written. The first failure ends the function, which does not
    // itself undo the steps before it.
    if (Status files = apply_planned_writes(backup, plan.files); !files) return files;
    if (Status copies = apply_planned_writes(backup, plan.companions); !copies) return copies;
    return apply_planned_writes(backup, std::span(&plan.descriptor, 1));
}

Result<AddResult> add_map_option(const fs::path& mod_dir, Backup& backup, const AddRequest& request) {
    auto plan = plan_add_map_option(mod_dir, request);
    if (!plan) return fail(std::move(plan.error()));
    // The result is handed out only after all writes succeeded, so a caller never sees created
    // files that are merely planned.
    if (Status applied = apply_add_plan(backup, *plan); !applied) return fail(std::move(applied.error()));
    return std::move(plan->result);
}

// ---- removing ----

namespace {

// The files that only the entry uses: reachable from the whole descriptor but not from the rest,
// the descriptor itself left out; and how many of its files the rest uses too.
Status add_files_only_it_uses(const fs::path& mod_dir, const GameEnv& env, std::string_view whole,
                              std::string_view rest_text, std::string_view own_text, RemovalPlan& plan) {
    auto listing = list_files(mod_dir);
    if (!listing) return fail(std::move(listing.error()));
    // One graph serves all three walks, so the references of a file are worked out once. The
    // listing is moved in, and the positions in the three flag lists all refer to this index.
    ReferenceGraph graph{mod_dir, std::move(*listing), env, {}};
    const std::vector<bool> all = files_reachable_from(graph, whole);
    const std::vector<bool> rest = files_reachable_from(graph, rest_text);
    const std::vector<bool> own = files_reachable_from(graph, own_text);

    // The descriptor is edited, not deleted, so it must not land in the list of files. The lookup
    // uses the lower-cased path because its spelling on disk may differ.
    std::optional<std::size_t> moddesc_pos;
    if (auto it = graph.index.by_lower.find("moddesc.xml"); it != graph.index.by_lower.end()) moddesc_pos = it->second;
    for (std::size_t i = 0; i < graph.index.files.size(); ++i) {
        if (moddesc_pos == i) continue;
        // Suppose the entry uses a.i3d and sky.dds, and another map uses sky.dds too: a.i3d is
        // reached only through the whole descriptor and is listed, while sky.dds is reached from
        // the rest and stays. A file reached from neither text is left alone.
        if (all[i] && !rest[i]) {
            plan.files.emplace_back(graph.index.files[i].path, graph.index.files[i].size);
            plan.bytes += graph.index.files[i].size;
        }
        // Counted for the user's information only; these files stay in the mod.
        if (own[i] && rest[i]) ++plan.shared;
    }
    return {};
}

// Each file is recorded in the backup, then deleted through the file-operation table; folders
// the deletion leaves empty go too, up to (not including) the mod folder.
std::vector<PlannedWrite> planned_deletions(const fs::path& mod_dir,
                                            std::span<const std::pair<std::string, std::uint64_t>> files) {
    std::vector<PlannedWrite> deletions;
    // The paths come from the file index and are relative to the mod folder. The size is not
    // needed here.
    for (const auto& [path, size] : files) deletions.push_back(PlannedWrite::deletion(mod_dir / utf8_path(path)));
    return deletions;
}

}  // namespace

// Plans without writing, so it can also serve as a preview of what a removal would delete.
Result<RemovalPlan> removal_plan(const fs::path& mod_dir, const GameEnv& env, std::size_t index) {
    const fs::path desc_path = moddesc_path(mod_dir);
    auto desc = read_edit_text(desc_path);
    if (!desc) return fail(std::move(desc.error()));
    auto doc = parse_xml(desc->text, kModDescFileName);
    if (!doc) return fail(std::move(doc.error()));
    const auto nodes = map_nodes(*doc);
    // Tested before the count, so an outdated index is reported as a missing entry and not as the
    // only map.
    if (index >= nodes.size()) return fail_msg(std::string(map_entry_gone_text));
    if (nodes.size() == 1) return fail_msg(std::string(only_map_text));
    const XmlNode entry = nodes[index];

    RemovalPlan plan;
    plan.index = index;
    plan.map_id = std::string(entry.attribute("id").value_or(""));
    plan.title = map_entry_title(entry);
    const std::string remaining = remove_span(desc->text, entry.start(), entry.end());
    // The shortened descriptor must still read as that of a map mod; otherwise the removal is
    // refused while nothing has been changed.
    if (auto check = read_map_moddesc(remaining, std::nullopt); !check) return fail(std::move(check.error()));
    auto write = planned_edit_write(desc_path, *desc, remaining);
    if (!write) return fail(std::move(write.error()));
    plan.descriptor = std::move(*write);
    // Wraps the entry alone in a root element, so that a walk from this text starts with the
    // references of this entry and no others.
    const std::string own_text = fmt::format(
        "<modDesc>{}</modDesc>", std::string_view(desc->text).substr(entry.start(), entry.end() - entry.start()));
    if (Status files = add_files_only_it_uses(mod_dir, env, desc->text, remaining, own_text, plan); !files) {
        return fail(std::move(files.error()));
    }
    return plan;
}

Result<RemovalPlan> remove_map_option(const fs::path& mod_dir, const GameEnv& env, Backup& backup, std::size_t index,
                                      std::string_view map_id) {
    // The plan is made afresh from the files on disk, not taken from an earlier preview, so files
    // added or changed since then are taken into account.
    auto plan = removal_plan(mod_dir, env, index);
    if (!plan) return plan;
    // If entries were added or removed since the listing, the index may now point at another map.
    // The id the caller saw has to match exactly, or nothing is deleted.
    if (plan->map_id != map_id) return fail_msg(std::string(changed_meanwhile_text));
    // All paths are tested before the first write; testing them one at a time while deleting could
    // stop halfway.
    for (const auto& [path, size] : plan->files) {
        if (auto st = check_inside(mod_dir, path); !st) return fail(std::move(st.error()));
    }
    // The descriptor is written first. If a deletion then fails, some unused files are left over,
    // but the descriptor does not name a map whose files are gone.
    if (Status written = apply_planned_writes(backup, std::span(&plan->descriptor, 1)); !written) {
        return fail(std::move(written.error()));
    }
    const std::vector<PlannedWrite> deletions = planned_deletions(mod_dir, plan->files);
    if (Status deleted = apply_planned_writes(backup, deletions); !deleted) return fail(std::move(deleted.error()));
    return plan;
}

void to_json(nlohmann::ordered_json& json, const MapOption& option) {
    json = nlohmann::ordered_json::object();
    json["index"] = option.index;
    json["map_id"] = option.map_id;
    json["title"] = option.title;
    json["config"] = option.config;
    // A scene that could not be determined is written as null, so the key is present for each
    // option. Both branches are wrapped because the conditional needs one common type.
    json["i3d"] = option.i3d ? nlohmann::ordered_json(*option.i3d) : nlohmann::ordered_json(nullptr);
    json["shares_i3d"] = option.shares_i3d;
}

void to_json(nlohmann::ordered_json& json, const AddResult& result) {
    json = nlohmann::ordered_json::object();
    json["map_id"] = result.map_id;
    json["config"] = result.config;
    json["i3d"] = result.i3d;
    json["own_scene"] = result.own_scene;
    // Paths relative to the mod folder, in the order planned: the configuration, then the scene
    // and its companions if it has its own.
    json["created"] = result.created;
    json["bytes"] = result.bytes;
}

// The planned descriptor write is not part of the output; only what would be deleted and the
// counts are.
void to_json(nlohmann::ordered_json& json, const RemovalPlan& plan) {
    json = nlohmann::ordered_json::object();
    json["index"] = plan.index;
    json["map_id"] = plan.map_id;
    json["title"] = plan.title;
    // Set up as an array first, so that an entry with no files of its own gives an empty list and
    // not a missing key.
    json["files"] = nlohmann::ordered_json::array();
    // Each file becomes a pair of path and size in bytes, such as "maps/a.i3d" and 1200.
    for (const auto& [path, size] : plan.files) json["files"].push_back(nlohmann::ordered_json::array({path, size}));
    json["bytes"] = plan.bytes;
    json["shared"] = plan.shared;
}

}  // namespace vrn
