#include "core/mods/mapoptions.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xmledit.hpp"
#include "core/formats/xmlread.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/map/refscan.hpp"
#include "core/mods/moddesc.hpp"
#include "core/mods/mods.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModDesc = "modDesc.xml";

std::string slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// A path taken from the mod's own files must stay inside the mod before anything is written or
// deleted through it.
Status check_inside(const fs::path& mod_dir, std::string_view rel) {
    if (path_inside_folder(mod_dir, mod_dir / fs::path(rel)) && !rel.empty()) return {};
    return fail_msg(fmt::format("{} lies outside the mod folder, so nothing was changed.", rel));
}

}  // namespace

XmlNode find_child(const XmlNode& element, std::string_view name) {
    if (!element) return {};
    return child_element(element, name);
}

std::vector<XmlNode> map_nodes(const XmlDocument& doc) {
    std::vector<XmlNode> out;
    const XmlNode root = doc.root();
    if (!root) return out;
    for (XmlNode n : root.descendants()) {
        if (n.is_element() && n.name() == "map" && n.has_attribute("configFilename")) out.push_back(n);
    }
    return out;
}

std::string map_entry_title(const XmlNode& map) {
    if (const XmlNode title = find_child(map, "title")) {
        XmlNode lang = find_child(title, "en");
        if (!lang) lang = title.first_child_element();
        if (lang) {
            std::string joined;
            for (XmlNode child : lang.children()) {
                if (child.is_text()) {
                    joined += child.data().text;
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
    const std::string slashed = slashes(map.attribute("configFilename").value_or(""));
    return collapse_dot_segments(slashed).value_or(slashed);
}

std::optional<std::string> map_scene_file(const fs::path& mod_dir, std::string_view config) {
    auto text = read_text(mod_dir / fs::path(config));
    if (!text) return std::nullopt;
    auto doc = parse_xml(*text, config);
    if (!doc) return std::nullopt;
    const XmlNode filename = find_child(doc->root(), "filename");
    if (!filename) return std::nullopt;
    const auto body = filename.text();
    if (!body) return std::nullopt;
    return collapse_dot_segments(slashes(trim_white_space(*body)));
}

Result<std::vector<MapOption>> read_map_options(const fs::path& mod_dir) {
    auto text = read_text(mod_dir / kModDesc);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, kModDesc);
    if (!doc) return fail(std::move(doc.error()));
    std::vector<MapOption> out;
    for (const XmlNode& node : map_nodes(*doc)) {
        MapOption o;
        o.index = out.size();
        o.map_id = std::string(node.attribute("id").value_or(""));
        o.title = map_entry_title(node);
        o.config = map_entry_config_file(node);
        o.i3d = map_scene_file(mod_dir, o.config);
        out.push_back(std::move(o));
    }
    for (MapOption& o : out) {
        if (!o.i3d) continue;
        o.shares_i3d = std::any_of(out.begin(), out.end(),
                                   [&](const MapOption& other) { return &other != &o && other.i3d == o.i3d; });
    }
    return out;
}

// ---- adding ----

bool is_plain_name(std::string_view text) {
    if (text.empty() || text.size() > 40) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

std::string join_dir(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    return fmt::format("{}/{}", folder, name);
}

void replace_first(std::string& buffer, std::string_view pattern, std::string_view replacement) {
    if (pattern.empty()) return;
    const auto at = buffer.find(pattern);
    if (at != std::string::npos) buffer.replace(at, pattern.size(), replacement);
}

Result<std::string> write_map_entry(std::string_view entry_text, std::string_view map_id, std::string_view config,
                                    std::string_view title) {
    std::string text = set_attribute(entry_text, 0, "id", map_id);
    text = set_attribute(text, 0, "configFilename", config);
    const std::string_view eol = entry_text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    const std::string body = "<en>" + xml_text_block(title, false, eol) + "</en>";
    auto doc = parse_xml(text, kModDesc);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    if (const XmlNode t = find_child(root, "title")) {
        return set_element_body(text, t.start(), t.end(), t.qname(), body);
    }
    return insert_child(text, element_span(root), "<title>" + body + "</title>");
}

Result<AddResult> add_map_option(const fs::path& mod_dir, Backup& backup, const AddRequest& request) {
    const fs::path desc_path = mod_dir / kModDesc;
    auto desc = read_edit_text(desc_path);
    if (!desc) return fail(std::move(desc.error()));

    const std::string map_id(trim_white_space(request.map_id));
    const std::string folder(trim_white_space(request.folder));
    const std::string title(trim_white_space(request.title));
    if (!is_plain_name(map_id)) {
        return fail_msg("The map id must start with a letter and hold only letters, digits and underscores (40 at most).");
    }
    if (!is_plain_name(folder)) {
        return fail_msg(
            "The folder name must start with a letter and hold only letters, digits and underscores (40 at most).");
    }
    if (title.empty()) return fail_msg("The new map needs a title, so players can tell it from the other one.");

    auto doc = parse_xml(desc->text, kModDesc);
    if (!doc) return fail(std::move(doc.error()));
    const auto nodes = map_nodes(*doc);
    for (const XmlNode& n : nodes) {
        if (iequals_ascii(n.attribute("id").value_or(""), map_id)) {
            return fail_msg(fmt::format(
                "The mod already has a map with the id {}. Savegames are tied to the id, so each map needs its own.",
                map_id));
        }
    }
    if (request.from >= nodes.size()) return fail_msg("modDesc.xml no longer has the map to copy.");
    const XmlNode source = nodes[request.from];

    const std::string source_config = map_entry_config_file(source);
    const std::string new_config = fmt::format("{}/config/{}", folder, last_path_part(source_config));

    const XmlNode parent = source.parent();
    if (!parent || !parent.is_element()) return fail_msg("modDesc.xml has no <maps> element.");

    const std::string_view source_text = std::string_view(desc->text).substr(source.start(), source.end() - source.start());
    // The insertion re-indents every line of the entry, which would shift the lines of a
    // multi-line title inside its CDATA section: the entry goes in with a one-line stand-in title
    // whose body is then replaced in place.
    auto entry = write_map_entry(source_text, map_id, new_config, "-");
    if (!entry) return fail(std::move(entry.error()));
    std::string new_desc = insert_child_node(desc->text, parent, *entry);

    {
        auto check = parse_xml(new_desc, kModDesc);
        if (!check) return fail(std::move(check.error()));
        const auto after = map_nodes(*check);
        const auto it = std::find_if(after.begin(), after.end(), [&](const XmlNode& n) {
            return n.attribute("id").value_or("") == map_id && map_entry_config_file(n) == new_config;
        });
        const XmlNode en = it == after.end() ? XmlNode{} : find_child(find_child(*it, "title"), "en");
        if (!en) return fail_msg("The new map entry could not be written into modDesc.xml. Nothing was changed.");
        const std::string_view eol = source_text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
        new_desc = set_element_body(new_desc, en.start(), en.end(), en.qname(), xml_text_block(title, false, eol));
        if (auto again = parse_xml(new_desc, kModDesc); !again) return fail(std::move(again.error()));
    }

    const fs::path source_config_path = mod_dir / fs::path(source_config);
    auto config_text = read_edit_text(source_config_path);
    if (!config_text) return fail(std::move(config_text.error()));

    const auto source_scene = map_scene_file(mod_dir, source_config);
    if (!source_scene) return fail_msg(fmt::format("{} names no scene (<filename>), so it cannot be copied.", source_config));
    const fs::path source_scene_path = mod_dir / fs::path(*source_scene);
    if (!path_is_file(source_scene_path)) {
        return fail_msg(fmt::format("The scene {} of the map to copy is missing.", *source_scene));
    }

    if (auto st = check_inside(mod_dir, new_config); !st) return fail(std::move(st.error()));
    const fs::path new_config_path = mod_dir / fs::path(new_config);
    std::error_code ec;
    if (fs::symlink_status(new_config_path, ec).type() != fs::file_type::not_found) {
        return fail_msg(fmt::format("{} already exists. Pick another folder name.", new_config));
    }

    const std::string scene_name(last_path_part(*source_scene));
    const std::string scene_folder(parent_path_part(*source_scene));
    const std::string new_scene_name = [&] {
        const auto dot = scene_name.rfind('.');
        const std::string stem = dot == std::string::npos ? scene_name : scene_name.substr(0, dot);
        return fmt::format("{}_{}.i3d", stem, folder);
    }();

    std::string new_scene = *source_scene;
    std::vector<std::pair<std::string, std::string>> pairs;
    if (request.own_scene) {
        new_scene = join_dir(scene_folder, new_scene_name);
        if (auto st = check_inside(mod_dir, new_scene); !st) return fail(std::move(st.error()));
        if (fs::symlink_status(mod_dir / fs::path(new_scene), ec).type() != fs::file_type::not_found) {
            return fail_msg(fmt::format("{} already exists. Pick another folder name.", new_scene));
        }
        const fs::path scene_dir = source_scene_path.parent_path();
        fs::directory_iterator it(scene_dir, ec);
        if (ec) return fail(io_error(scene_dir, ec));
        const std::string prefix = scene_name + ".";
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with(prefix)) continue;
            std::error_code type_ec;
            if (!it->is_regular_file(type_ec)) continue;
            pairs.emplace_back(join_dir(scene_folder, name),
                               join_dir(scene_folder, new_scene_name + name.substr(scene_name.size())));
        }
        if (ec) return fail(io_error(scene_dir, ec));
        std::sort(pairs.begin(), pairs.end());
        for (const auto& [old_path, new_path] : pairs) {
            if (auto st = check_inside(mod_dir, new_path); !st) return fail(std::move(st.error()));
        }
    }

    auto config_doc = parse_xml(config_text->text, source_config);
    if (!config_doc) return fail(std::move(config_doc.error()));
    const XmlNode filename = find_child(config_doc->root(), "filename");
    if (!filename) return fail_msg(fmt::format("{} has no <filename>.", source_config));
    const std::string new_config_text =
        set_element_body(config_text->text, filename.start(), filename.end(), filename.qname(), escape_attr(new_scene));
    if (auto check = parse_xml(new_config_text, new_config); !check) return fail(std::move(check.error()));

    // Everything is checked; from here on every file is recorded before it is written.
    if (auto st = backup_file(backup, desc_path); !st) return fail(std::move(st.error()));
    if (auto st = backup_file(backup, new_config_path); !st) return fail(std::move(st.error()));

    AddResult result;
    result.map_id = map_id;
    result.config = new_config;
    result.i3d = new_scene;
    result.own_scene = request.own_scene;

    const fs::path config_dir = new_config_path.parent_path();
    if (auto e = file_ops().create_directories(config_dir)) return fail(io_error(config_dir, e));
    if (auto st = write_edit_text(new_config_path, *config_text, new_config_text); !st) return fail(std::move(st.error()));
    result.created.push_back(new_config);
    result.bytes += fs::file_size(new_config_path, ec);

    if (request.own_scene) {
        auto scene = read_file(source_scene_path);
        if (!scene) return fail(std::move(scene.error()));
        replace_first(*scene, fmt::format("<i3D name=\"{}\"", scene_name), fmt::format("<i3D name=\"{}\"", new_scene_name));
        for (const auto& [old_path, new_path] : pairs) {
            const std::string_view old_name = last_path_part(old_path);
            const std::string_view new_name = last_path_part(new_path);
            for (std::string_view attr : {"externalShapesFile", "externalAnimFile"}) {
                replace_first(*scene, fmt::format("{}=\"{}\"", attr, old_name), fmt::format("{}=\"{}\"", attr, new_name));
            }
        }
        const fs::path new_scene_path = mod_dir / fs::path(new_scene);
        if (auto st = backup_file(backup, new_scene_path); !st) return fail(std::move(st.error()));
        if (auto st = write_file(new_scene_path, *scene); !st) return fail(std::move(st.error()));
        result.created.push_back(new_scene);
        result.bytes += scene->size();
        for (const auto& [old_path, new_path] : pairs) {
            const fs::path from = mod_dir / fs::path(old_path);
            const fs::path to = mod_dir / fs::path(new_path);
            if (auto st = backup_file(backup, to); !st) return fail(std::move(st.error()));
            if (auto e = file_ops().copy_file(from, to)) return fail(io_error(from, e));
            result.created.push_back(new_path);
            result.bytes += fs::file_size(to, ec);
        }
    }

    if (auto st = write_edit_text(desc_path, *desc, new_desc); !st) return fail(std::move(st.error()));
    return result;
}

// ---- removing ----

namespace {

Result<RemovalPlan> plan_removal(const fs::path& mod_dir, const GameEnv& env, std::size_t index, EditText& desc) {
    auto read = read_edit_text(mod_dir / kModDesc);
    if (!read) return fail(std::move(read.error()));
    desc = std::move(*read);
    auto doc = parse_xml(desc.text, kModDesc);
    if (!doc) return fail(std::move(doc.error()));
    const auto nodes = map_nodes(*doc);
    if (index >= nodes.size()) return fail_msg("modDesc.xml no longer has that map.");
    if (nodes.size() == 1) return fail_msg("This is the mod's only map. A map mod needs at least one.");
    const XmlNode entry = nodes[index];

    RemovalPlan plan;
    plan.index = index;
    plan.remaining_text = remove_span(desc.text, entry.start(), entry.end());
    plan.map_id = std::string(entry.attribute("id").value_or(""));
    plan.title = map_entry_title(entry);
    if (auto check = read_map_moddesc(plan.remaining_text, std::nullopt); !check) return fail(std::move(check.error()));

    auto listing = list_files(mod_dir);
    if (!listing) return fail(std::move(listing.error()));
    ReferenceGraph graph{mod_dir, std::move(*listing), env, {}};
    const std::string own_text =
        fmt::format("<modDesc>{}</modDesc>", std::string_view(desc.text).substr(entry.start(), entry.end() - entry.start()));
    const std::vector<bool> all = files_reachable_from(graph, desc.text);
    const std::vector<bool> rest = files_reachable_from(graph, plan.remaining_text);
    const std::vector<bool> own = files_reachable_from(graph, own_text);

    std::optional<std::size_t> moddesc_pos;
    if (auto it = graph.index.by_lower.find("moddesc.xml"); it != graph.index.by_lower.end()) moddesc_pos = it->second;
    for (std::size_t i = 0; i < graph.index.files.size(); ++i) {
        if (moddesc_pos == i) continue;
        if (all[i] && !rest[i]) {
            plan.files.emplace_back(graph.index.files[i].path, graph.index.files[i].size);
            plan.bytes += graph.index.files[i].size;
        }
        if (own[i] && rest[i]) ++plan.shared;
    }
    return plan;
}

}  // namespace

Result<RemovalPlan> removal_plan(const fs::path& mod_dir, const GameEnv& env, std::size_t index) {
    EditText desc;
    return plan_removal(mod_dir, env, index, desc);
}

Result<RemovalPlan> remove_map_option(const fs::path& mod_dir, const GameEnv& env, Backup& backup, std::size_t index,
                                      std::string_view map_id) {
    EditText desc;
    auto plan = plan_removal(mod_dir, env, index, desc);
    if (!plan) return plan;
    if (plan->map_id != map_id) return fail_msg("modDesc.xml changed in the meantime. Open the map options again.");
    for (const auto& [path, size] : plan->files) {
        if (auto st = check_inside(mod_dir, path); !st) return fail(std::move(st.error()));
    }

    const fs::path desc_path = mod_dir / kModDesc;
    if (auto st = backup_file(backup, desc_path); !st) return fail(std::move(st.error()));
    for (const auto& [path, size] : plan->files) {
        if (auto st = backup_file(backup, mod_dir / fs::path(path)); !st) return fail(std::move(st.error()));
    }
    if (auto st = write_edit_text(desc_path, desc, plan->remaining_text); !st) return fail(std::move(st.error()));

    const fs::path top = fs::absolute(mod_dir).lexically_normal();
    for (const auto& [path, size] : plan->files) {
        const fs::path file = mod_dir / fs::path(path);
        if (auto e = file_ops().remove(file)) return fail(io_error(file, e));
        // Folders the deletion leaves empty go too, up to (not including) the mod folder.
        fs::path dir = fs::absolute(file).lexically_normal().parent_path();
        while (dir != top && path_inside_folder(top, dir)) {
            if (file_ops().remove(dir)) break;
            dir = dir.parent_path();
        }
    }
    return plan;
}

void to_json(nlohmann::ordered_json& json, const MapOption& option) {
    json = nlohmann::ordered_json::object();
    json["index"] = option.index;
    json["map_id"] = option.map_id;
    json["title"] = option.title;
    json["config"] = option.config;
    json["i3d"] = option.i3d ? nlohmann::ordered_json(*option.i3d) : nlohmann::ordered_json(nullptr);
    json["shares_i3d"] = option.shares_i3d;
}

void to_json(nlohmann::ordered_json& json, const AddResult& result) {
    json = nlohmann::ordered_json::object();
    json["map_id"] = result.map_id;
    json["config"] = result.config;
    json["i3d"] = result.i3d;
    json["own_scene"] = result.own_scene;
    json["created"] = result.created;
    json["bytes"] = result.bytes;
}

void to_json(nlohmann::ordered_json& json, const RemovalPlan& plan) {
    json = nlohmann::ordered_json::object();
    json["index"] = plan.index;
    json["map_id"] = plan.map_id;
    json["title"] = plan.title;
    json["files"] = nlohmann::ordered_json::array();
    for (const auto& [path, size] : plan.files) json["files"].push_back(nlohmann::ordered_json::array({path, size}));
    json["bytes"] = plan.bytes;
    json["shared"] = plan.shared;
}

}  // namespace vrn
