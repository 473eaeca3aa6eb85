/*
 * Lists the GDM and GRLE files below the map folder together with the base-game layers the map i3d
 * names, and turns a listed path back into a file. The i3d is read first, giving a table of roles
 * and channel counts by layer key. The folder walk then looks each file up in that table, and the
 * game layers follow in i3d order. References and files meet only through layer_path_key, so both
 * sides must build their keys with it. Lookups compare the listed path exactly, not by key.
 */
#include "core/layers/datalayers.hpp"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/map_layers.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// What this module says to the user.
constexpr struct {
    std::string_view foliage_one_type_role = "Foliage \"{}\"";
    std::string_view foliage_types_role = "Foliage layer ({} types)";
    std::string_view detail_layer_role = "Detail layer \"{}\"";
    std::string_view info_layer_role = "Info layer \"{}\"";
    std::string_view not_a_data_layer = "{} is not a data layer of this map.";
    std::string_view game_file_missing = "{} is a base game file and was not found. Check the game folder in Settings.";
} datalayers_texts;

// The text before its last '.', unless a '/' follows that '.' (then the whole text).
std::string_view cut_extension(std::string_view path) {
    // "maps/fruits.gdm" gives "maps/fruits" and "a.b.grle" gives "a.b". In "maps.v2/fruits" the
    // last '.' belongs to a folder, so the text comes back whole.
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return path;
    return path.substr(0, dot);
}

// The extension of a file name, lower-cased: none for names without a '.', names whose only
// '.' is their first character, and "..".
std::optional<std::string> file_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
    return to_lower_unicode(name.substr(dot + 1));
}

// How one kind of i3d element names its file and its channel count. The file attribute holds an id
// that is looked up in the i3d's file table, not a path.
struct LayerElement {
    std::string_view tag;
    std::string_view file_attr;
    std::string_view channel_attr;
};

// Elements whose tag is not in this table are passed over by read_layer_usage. A new entry also
// needs its wording in role_text, where a tag that is not matched falls through to the info layer
// text.
constexpr LayerElement kLayerElements[] = {
    {"FoliageMultiLayer", "densityMapId", "numChannels"},
    {"DetailLayer", "densityMapId", "numDensityMapChannels"},
    {"InfoLayer", "fileId", "numChannels"},
};

// Only types with a name attribute are counted, because foliage_type_names skips the others. A
// layer with no named type reads as "Foliage layer (0 types)".
std::string role_text(const XmlNode& element, std::string_view tag) {
    if (tag == "FoliageMultiLayer") {
        const auto names = foliage_type_names(element);
        if (names.size() == 1) return fmt::format(datalayers_texts.foliage_one_type_role, names.front());
        return fmt::format(datalayers_texts.foliage_types_role, names.size());
    }
    const std::string_view name = element.attribute("name").value_or("");
    if (tag == "DetailLayer") return fmt::format(datalayers_texts.detail_layer_role, name);
    return fmt::format(datalayers_texts.info_layer_role, name);
}

// What one element says about its file. The channel count stays empty when the element gives no
// usable number.
struct Usage {
    std::string role;
    std::optional<std::uint32_t> channels;
};

// The error_code overload keeps a file that vanishes or cannot be queried from throwing; its size
// then reads as 0.
std::uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Every regular file below the folder, links not followed; what cannot be read is passed over.
template <class Visit>
void walk_files(const fs::path& root, Visit&& visit) {
    // Folders still to visit are kept on this stack rather than in recursive calls, so deep
    // nesting does not use up the call stack.
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (const fs::directory_iterator end; it != end;) {
            std::error_code type_ec;
            // symlink_status describes the link itself, so a link to a folder is neither a
            // directory nor a regular file here. Following it could lead out of the map folder or
            // round in a circle.
            const fs::file_type type = it->symlink_status(type_ec).type();
            if (!type_ec) {
                if (type == fs::file_type::directory)
                    pending.push_back(it->path());
                else if (type == fs::file_type::regular)
                    visit(it->path());
            }
            // A failed step gives up the rest of this folder only; the folders already pending are
            // still walked.
            it.increment(ec);
            if (ec) break;
        }
    }
}

}  // namespace

// An unknown channel count is written as null, so the object has the same keys for every layer.
void to_json(nlohmann::ordered_json& json, const DataLayer& layer) {
    json = nlohmann::ordered_json::object();
    json["path"] = layer.path;
    json["kind"] = layer.kind;
    json["size"] = layer.size;
    json["role"] = layer.role;
    json["channels"] = layer.channels ? nlohmann::ordered_json(*layer.channels) : nlohmann::ordered_json(nullptr);
    json["source"] = layer.source;
    json["missing"] = layer.missing;
    json["referenced"] = layer.referenced;
}

// "Maps\Data\Fruits.GDM" becomes "maps/data/fruits". With the extension gone, a reference matches
// the file whichever extension either one carries, and two files that differ only in extension
// share one key.
std::string layer_path_key(std::string_view path) {
    const std::string slashed = to_forward_slashes(path);
    return to_lower_unicode(cut_extension(slashed));
}

// A relative path of "maps/../data/x.gdm" splits into four parts; ".." takes "maps" off again and
// the key is "data/x". Empty parts and "." are dropped on the way.
std::string layer_ref_key(const MapFiles& files, std::string_view file_ref) {
    const std::string ref = to_forward_slashes(trim_white_space(file_ref));
    if (ref.starts_with('$')) return layer_path_key(ref);
    const std::string rel = rel_path(files.mod_dir, map_i3d_folder(files) / utf8_path(ref));
    std::vector<std::string_view> parts;
    std::string_view rest = rel;
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part == "..") {
            // A ".." with nothing before it is dropped, so the key never begins with "..".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::string joined;
    for (std::string_view part : parts) {
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return layer_path_key(joined);
}

// "$data/x.png" loses its '$' and extension, then "data/x.grle" and "data/x.gdm" are tried below
// the game folder. The extension written in the reference plays no part, and GRLE wins when both
// exist.
std::optional<fs::path> game_layer_file(const MapFiles& files, std::string_view file_ref) {
    if (file_ref.empty() || file_ref.front() != '$' || !files.game_dir) return std::nullopt;
    const std::string rest = to_forward_slashes(cut_extension(file_ref.substr(1)));
    const fs::path base = *files.game_dir / utf8_path(rest);
    // The extension is added to the name as it stands, so "a.b" looks for "a.b.grle", not "a.grle".
    for (std::string_view ext : {".grle", ".gdm"}) {
        fs::path candidate = base;
        candidate += utf8_path(ext);
        if (path_is_plain_file(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> foliage_type_names(const XmlNode& foliage_multi_layer) {
    std::vector<std::string> names;
    for (XmlNode child : foliage_multi_layer.child_elements()) {
        if (child.name() != "FoliageType") continue;
        if (auto name = child.attribute("name")) names.emplace_back(*name);
    }
    return names;
}

namespace {

// What the i3d's layer elements say about each layer file they name, by layer key, and the
// game's layers among them in the i3d's order.
struct LayerUsage {
    // When several elements name one file, the last one in the document decides its role and
    // channels.
    std::unordered_map<std::string, Usage> by_key;
    std::vector<std::pair<std::string, std::string>> game_refs;  // (key, reference)
};

// Elements without a file attribute, or with an id the file table does not hold, leave no trace
// here; a file named only by such an element is later listed as not referenced.
LayerUsage read_layer_usage(const MapFiles& files, const XmlDocument& doc) {
    const I3dFileTable table = i3d_file_table(doc);
    LayerUsage usage;
    std::unordered_set<std::string> game_keys;
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        const XmlNode element = doc.node(id);
        if (!element.is_element()) continue;
        const std::string_view tag = element.name();
        const auto kind = std::find_if(std::begin(kLayerElements), std::end(kLayerElements),
                                       [&](const LayerElement& e) { return e.tag == tag; });
        if (kind == std::end(kLayerElements)) continue;
        const auto file_id = element.attribute(kind->file_attr);
        if (!file_id) continue;
        const auto entry = table.find(*file_id);
        if (entry == table.end()) continue;
        std::string key = layer_ref_key(files, entry->second);
        // The key is lower-cased already, so "$Data/" passes too. The insert fails for a key seen
        // before, which keeps one list entry per game layer with the spelling of its first
        // reference.
        if (key.starts_with("$data/") && game_keys.insert(key).second) {
            usage.game_refs.emplace_back(key, to_forward_slashes(trim_white_space(entry->second)));
        }
        // The key is moved away here, so the game reference above has to take its copy first.
        usage.by_key[std::move(key)] = Usage{role_text(element, tag), attribute_u32(element, kind->channel_attr)};
    }
    return usage;
}

// Every GRLE and GDM file in the map folder, in path order without regard to case.
std::vector<DataLayer> map_layer_files(const MapFiles& files, const LayerUsage& usage) {
    std::vector<DataLayer> layers;
    walk_files(files.mod_dir, [&](const fs::path& path) {
        const auto ext = file_extension(path_utf8(path.filename()));
        if (!ext || (*ext != "grle" && *ext != "gdm")) return;
        DataLayer layer;
        layer.path = rel_path(files.mod_dir, path);
        layer.kind = *ext;
        layer.size = file_size_or_zero(path);
        // The file's path goes through the same key function as the references did, which is what
        // makes case, slashes and extension irrelevant to the match.
        if (auto it = usage.by_key.find(layer_path_key(layer.path)); it != usage.by_key.end()) {
            layer.role = it->second.role;
            layer.channels = it->second.channels;
        } else {
            layer.role = std::string(kNotReferencedRole);
            layer.referenced = false;
        }
        layer.source = "map";
        layers.push_back(std::move(layer));
    });
    // Positions are sorted instead of the layers themselves, with each lower-cased path computed
    // once rather than in every comparison.
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) order.emplace_back(to_lower_unicode(layers[i].path), i);
    // Ties keep the byte order of the paths, so the list does not depend on the walk's order.
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return layers[a.second].path < layers[b.second].path;
    });
    std::vector<DataLayer> sorted;
    // Leaves room for the game layers that list_data_layers appends.
    sorted.reserve(layers.size() + usage.game_refs.size());
    // The layers may be moved out only now, since the comparison above still reads their paths.
    for (const auto& [lower, index] : order) sorted.push_back(std::move(layers[index]));
    return sorted;
}

// A game layer whose file is not found stays in the list, marked missing with "grle" as its kind,
// so the map's reference to it remains visible.
DataLayer game_layer(const MapFiles& files, const LayerUsage& usage, const std::string& key, const std::string& ref) {
    DataLayer layer;
    if (auto it = usage.by_key.find(key); it != usage.by_key.end()) {
        layer.role = it->second.role;
        layer.channels = it->second.channels;
    }
    if (auto file = game_layer_file(files, ref)) {
        layer.kind = file_extension(path_utf8(file->filename())).value_or("grle");
        layer.size = file_size_or_zero(*file);
    } else {
        layer.kind = "grle";
        layer.missing = true;
    }
    // The extension shown is that of the file found: "$data/x.png" backed by "x.gdm" is listed as
    // "$data/x.gdm". The '$' stays, so the path can be given to game_layer_file again.
    layer.path = fmt::format("{}.{}", cut_extension(ref), layer.kind);
    layer.source = "game";
    return layer;
}

}  // namespace

Result<std::vector<DataLayer>> list_data_layers(const MapFiles& files) {
    auto doc = read_xml_once(files.map_i3d, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    const LayerUsage usage = read_layer_usage(files, **doc);
    std::vector<DataLayer> layers = map_layer_files(files, usage);
    for (const auto& [key, ref] : usage.game_refs) layers.push_back(game_layer(files, usage, key, ref));
    return layers;
}

// Builds the whole list anew, with a walk of the map folder, on each call. A caller that already
// holds a list should use find_listed_data_layer.
Result<fs::path> find_data_layer(const MapFiles& files, std::string_view path) {
    auto layers = list_data_layers(files);
    if (!layers) return fail(std::move(layers.error()));
    return find_listed_data_layer(files, *layers, path);
}

Result<fs::path> find_listed_data_layer(const MapFiles& files, const std::vector<DataLayer>& layers,
                                        std::string_view path) {
    const auto it = std::find_if(layers.begin(), layers.end(), [&](const DataLayer& l) { return l.path == path; });
    if (it == layers.end()) return fail_msg(fmt::format(datalayers_texts.not_a_data_layer, path));
    // The game file is looked up again rather than remembered, so a layer listed as missing ends
    // in the message about the game folder.
    if (it->source == "game") {
        auto file = game_layer_file(files, path);
        if (!file) return fail_msg(fmt::format(datalayers_texts.game_file_missing, path));
        return *file;
    }
    // Reached only with a path equal to a list entry; other text has already failed above and is
    // never joined to the map folder.
    return files.mod_dir / utf8_path(path);
}

}  // namespace vrn
