/*
 * Plans and carries out the move of a game layer into the map's own folder. Planning looks the
 * layer up in the map's layer list, finds the i3d entries that name it, picks a free file name,
 * then builds the new i3d text and the copied bytes in memory. A failure at any of these steps
 * returns before a file is touched. Only the second public function writes, by handing the
 * finished plan to the change runner together with the backup.
 */
#include "core/layers/layercopy.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/nametaken.hpp"
#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/layers/datalayers.hpp"
#include "core/map/map_layers.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view not_a_game_layer = "{} is not a base game layer of this map.";
    std::string_view not_in_game_folder = "{} was not found in the game folder. Check the game folder in Settings.";
    std::string_view no_longer_named = "The map i3d no longer names {}.";
    std::string_view data_folder_not_below_i3d =
        "The map's data folder is not below its i3d, so the copy cannot be referenced.";
} layercopy_texts;

bool taken(const fs::path& path) { return name_taken(path); }

// The game file's name, or stem_N.ext with N counting up from 2 until nothing has that name.
fs::path free_name(const fs::path& folder, const std::string& name, std::string_view kind) {
    // The plain name is tried first, so a suffix appears only on a clash: with "weed.grle" and
    // "weed_2.grle" both taken, the result is "weed_3.grle". The kind serves as the extension only
    // for a name without a dot, and only once a number is needed.
    if (!taken(folder / utf8_path(name))) return folder / utf8_path(name);
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string(kind) : name.substr(dot + 1);
    for (unsigned n = 2;; ++n) {
        fs::path candidate = folder / utf8_path(fmt::format("{}_{}.{}", stem, n, ext));
        if (!taken(candidate)) return candidate;
    }
}

// The target relative to the folder, component by component with '/'; none when it does not
// lie below it.
std::optional<std::string> relative_below(const fs::path& folder, const fs::path& target) {
    // Both paths are normalised as text, without asking the disk, so "." and ".." parts do not
    // disturb the comparison and the target need not exist yet.
    const fs::path base = folder.lexically_normal();
    const fs::path full = target.lexically_normal();
    auto b = base.begin();
    auto t = full.begin();
    for (; b != base.end(); ++b, ++t) {
        if (b->empty()) continue;  // the empty last part of a folder written with a trailing '/'
        if (t == full.end() || *b != *t) return std::nullopt;
    }
    std::string out;
    for (; t != full.end(); ++t) {
        if (t->empty()) continue;
        if (!out.empty()) out += '/';
        out += t->string();
    }
    // A target equal to the folder itself leaves nothing to name and counts as not below it.
    if (out.empty()) return std::nullopt;
    return out;
}

// The start of every live File element whose filename names the layer.
std::vector<std::size_t> file_entries_naming(const XmlDocument& tree, std::string_view layer_path) {
    // Both sides go through layer_path_key, so entries are matched by key and not by their exact
    // spelling. The layer list lookup in plan_layer_copy, by contrast, wants the exact path.
    const std::string key = layer_path_key(layer_path);
    std::vector<std::size_t> offsets;
    for (std::uint32_t id = 0; id < tree.nodes.size(); ++id) {
        const XmlNode node = tree.node(id);
        if (!node.is_element() || node.name() != "File") continue;
        if (auto name = node.attribute("filename"); name && layer_path_key(*name) == key)
            offsets.push_back(node.start());
    }
    return offsets;
}

// Next to the map's first referenced layer, else in "data" beside the i3d.
fs::path copy_folder(const MapFiles& files, const std::vector<DataLayer>& layers, const fs::path& i3d_dir) {
    // Only a layer that is the map's own and is also referenced decides the folder; an unused
    // layer file lying elsewhere does not. The list's order settles which one counts as first.
    const auto first_used = std::find_if(layers.begin(), layers.end(),
                                         [](const DataLayer& l) { return l.source == "map" && l.referenced; });
    return first_used != layers.end() ? (files.mod_dir / utf8_path(first_used->path)).parent_path() : i3d_dir / "data";
}

}  // namespace

Result<LayerCopyPlan> plan_layer_copy(const MapFiles& files, std::string_view layer_path) {
    auto layers = list_data_layers(files);
    if (!layers) return fail(std::move(layers.error()));
    const auto entry = std::find_if(layers->begin(), layers->end(),
                                    [&](const DataLayer& l) { return l.path == layer_path && l.source == "game"; });
    if (entry == layers->end()) return fail_msg(fmt::format(layercopy_texts.not_a_game_layer, layer_path));
    const auto game_file = game_layer_file(files, layer_path);
    if (!game_file) return fail_msg(fmt::format(layercopy_texts.not_in_game_folder, layer_path));
    // A bare i3d file name has no parent path, so the map folder stands in as the base for
    // references.
    const fs::path i3d_dir = files.map_i3d.has_parent_path() ? files.map_i3d.parent_path() : files.mod_dir;

    // Read and written in the form it has on disk (byte-order mark, Latin-1).
    auto doc = read_text_doc(files.map_i3d);
    if (!doc) return fail(std::move(doc.error()));
    auto tree = parse_xml(doc->text, "map i3d");
    if (!tree) return fail(std::move(tree.error()));
    const std::vector<std::size_t> offsets = file_entries_naming(*tree, layer_path);
    const fs::path data_dir = copy_folder(files, *layers, i3d_dir);
    // Without an entry to redirect, the copy would be a file that nothing reads, so the plan fails
    // instead.
    if (offsets.empty()) return fail_msg(fmt::format(layercopy_texts.no_longer_named, layer_path));

    const fs::path target = free_name(data_dir, path_utf8(game_file->filename()), entry->kind);
    // The reference is relative to the i3d's folder, while the plan's copy path is relative to the
    // map folder. With the i3d at maps/map.i3d and the target at maps/data/weed.grle, the entry
    // gets "data/weed.grle" and the caller "maps/data/weed.grle".
    const auto reference = relative_below(i3d_dir, target);
    if (!reference) return fail_msg(std::string(layercopy_texts.data_folder_not_below_i3d));
    // Both files written here come from the map's own files: neither may lie outside the map.
    if (auto inside = layer_write_path(files, target); !inside) return fail(std::move(inside.error()));
    if (auto inside = layer_write_path(files, files.map_i3d); !inside) return fail(std::move(inside.error()));

    // The offsets were taken from the unedited text, and a new filename of another length shifts
    // everything behind it. Editing from the last entry back to the first keeps the remaining
    // offsets right. This relies on the offsets being in rising order, as they are collected by
    // node id.
    std::string text = doc->text;
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it)
        text = set_attribute(text, *it, "filename", *reference);
    // The edited text is parsed once more, so an edit that broke the XML ends here and not in the
    // map.
    if (auto parsed = parse_xml_checked(text, files.map_i3d); !parsed) return fail(std::move(parsed.error()));
    auto encoded = encode_text_doc(*doc, text, "map i3d");
    if (!encoded) return fail(std::move(encoded.error()));
    // The layer's bytes travel inside the plan, so applying it does not depend on the game file
    // any more.
    auto bytes = read_file(*game_file, ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));

    LayerCopyPlan plan;
    plan.copy = rel_path(files.mod_dir, target);
    plan.writes.push_back({target, std::move(*bytes)});
    plan.writes.push_back({files.map_i3d, std::move(*encoded)});
    return plan;
}

// A failed plan returns before the backup is used. The path is handed back only after the writes
// have succeeded, so a caller holding a path knows the i3d names the copy.
Result<std::string> localize_layer(const MapFiles& files, Backup& backup, std::string_view layer_path) {
    auto plan = plan_layer_copy(files, layer_path);
    if (!plan) return fail(std::move(plan.error()));
    if (Status written = apply_planned_writes(backup, plan->writes); !written) return fail(std::move(written.error()));
    // The path is a member of the plan and not a local of its own, so without the explicit move it
    // would be copied.
    return std::move(plan->copy);
}

}  // namespace vrn
