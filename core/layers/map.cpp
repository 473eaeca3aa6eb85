/*
 * Turns a map's files into titled groups of display text. Two public reports share the same
 * helpers: the full one parses the map i3d and map.xml first and then builds its groups from those
 * documents, the parsed foliage layers and a walk of the mod folder, while the other does without
 * the i3d. Helpers return rows and do not report errors: a fact that cannot be found becomes a
 * "?", a substitute text or a missing row. Only the two parsed documents can make the full report
 * fail. The JSON writer at the end turns one group into parallel arrays of rows and keys.
 */
#include "core/layers/map.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/layers/foliage.hpp"
#include "core/map/map_layers.hpp"
#include "core/map/scene.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user: group titles, row labels and values.
constexpr struct {
    std::string_view mod = "Mod";
    std::string_view title = "Title";
    std::string_view map_id = "Map id";
    std::string_view author = "Author";
    std::string_view version = "Version";
    std::string_view desc_version = "modDesc version";
    std::string_view multiplayer = "Multiplayer";
    std::string_view supported = "Supported";
    std::string_view not_declared = "Not declared";

    std::string_view terrain = "Terrain";
    std::string_view map_size = "Map size";
    // Texts with {} are fmt patterns filled in order by position, so reordering the words of one
    // also changes which value lands where unless its call is changed too.
    std::string_view metres = "{} x {} m";
    std::string_view height_map = "Height map";
    std::string_view pixels = "{} px";
    std::string_view units_per_pixel = "Units per pixel";
    std::string_view height_scale = "Height scale";
    std::string_view ground_texture_layers = "Ground texture layers";
    std::string_view info_layers = "Info layers";
    std::string_view layer_channels = "{} channels";
    std::string_view unnamed_detail_layer = "detail layer";
    std::string_view density_map_resolution = "Density map resolution";

    std::string_view foliage = "Foliage";
    // With 12 types, a capacity of 63, 6 type bits and 4 state bits this reads "12 of 63 foliage
    // types, 6 type + 4 state channels".
    std::string_view typed_layer = "{} of {} foliage types, {} type + {} state channels";
    std::string_view plain_layer = "{}, {} channels";
    std::string_view no_type = "-";
    std::string_view game_limit = "Game limit";
    std::string_view game_limit_value = "{} fruit types, {} type-index channels";

    std::string_view content = "Content";
    std::string_view farmlands = "Farmlands";
    std::string_view fields = "Fields (i3d)";
    std::string_view default_list = "Default {}";
    std::string_view game_list = "the game's own list";
    std::string_view list_missing = "file missing";
    std::string_view shapes = "Shapes in i3d";
    std::string_view transform_groups = "Transform groups in i3d";
    std::string_view lights = "Lights in i3d";
    std::string_view i3d_files = "Files referenced by i3d";
    std::string_view max_trees = "Max trees";

    std::string_view files = "Files";  // the group's title and its row of the file count
    std::string_view unpacked_size = "Unpacked size";
    std::string_view extension = ".{}";
    std::string_view no_extension = "(none)";
    std::string_view files_of_extension = "{} files, {}";
    std::string_view one_file_of_extension = "{} file, {}";

    std::string_view map_settings = "Map settings (map.xml)";
    std::string_view fruit_types = "Extra fruit types (map.xml)";

    std::string_view unknown = "?";
} map_texts;

using Rows = std::vector<OverviewRow>;

// A row labelled by one of the texts above.
OverviewRow row(std::string_view label, std::string value, std::string key) {
    return {std::string(label), std::move(value), std::move(key)};
}

// An empty node is accepted and reads like a missing attribute, so callers can pass a document's
// root without testing it first.
std::string attr_or_unknown(const XmlNode& el, std::string_view name) {
    const auto v = el ? el.attribute(name) : std::nullopt;
    return std::string(v ? *v : map_texts.unknown);
}

// A template because it counts both in a plain vector of nodes and in the ElementsInOrder of a
// whole document. Names must match exactly, including case.
template <class Elements>
std::uint64_t count_named(const Elements& elements, std::string_view name) {
    return static_cast<std::uint64_t>(
        std::ranges::count_if(elements, [&](const XmlNode& n) { return n.name() == name; }));
}

// Counts direct children only, whatever their names; elements nested deeper do not add to the
// number.
std::uint64_t count_child_elements(const XmlNode& el) {
    std::uint64_t n = 0;
    for (XmlNode c : el.child_elements()) {
        (void)c;
        ++n;
    }
    return n;
}

// The group and every element under it.
std::vector<XmlNode> subtree_elements(const XmlNode& el) {
    // The group itself comes first, since descendants() does not include the node it is called on.
    std::vector<XmlNode> out{el};
    for (XmlNode n : el.descendants()) {
        if (n.is_element()) out.push_back(n);
    }
    return out;
}

// Map size comes from the map.xml root, the density map resolution from the foliage layers, and
// the rest from the i3d's terrain element. Without that element those middle rows are left out and
// the other two sources still give theirs.
Rows terrain_rows(const MapFiles& files, const MapInfo& info, const XmlDocument& i3d, const XmlDocument& map_xml) {
    Rows rows;
    const XmlNode map_root = map_xml.root();
    rows.push_back(
        row(map_texts.map_size,
            fmt::format(map_texts.metres, attr_or_unknown(map_root, "width"), attr_or_unknown(map_root, "height")),
            "map_size"));
    if (const XmlNode terrain = first_element_named(i3d, "TerrainTransformGroup")) {
        // The height map is found in steps: the terrain's id is looked up in the i3d's file table,
        // the path found there is taken relative to the i3d's folder, and the PNG there is asked
        // for its size. If a step gives nothing, this one row is dropped and the terrain rows
        // after it still follow.
        if (const auto id = terrain.attribute("heightMapId")) {
            const I3dFileTable table = i3d_file_table(i3d);
            if (const auto it = table.find(*id); it != table.end()) {
                const fs::path parent = files.map_i3d.parent_path();
                // An i3d path without a folder part has an empty parent, so the mod folder stands
                // in for it.
                if (const auto size = png_size((parent.empty() ? files.mod_dir : parent) / utf8_path(it->second))) {
                    rows.push_back(row(map_texts.height_map,
                                       fmt::format(map_texts.pixels, sides_text(size->first, size->second)),
                                       "height_map"));
                }
            }
        }
        rows.push_back(row(map_texts.units_per_pixel, attr_or_unknown(terrain, "unitsPerPixel"), "units_per_pixel"));
        rows.push_back(row(map_texts.height_scale, attr_or_unknown(terrain, "heightScale"), "height_scale"));
        // Counts stay within the terrain's own subtree, so elements of the same name elsewhere in
        // the scene do not add to them.
        const std::vector<XmlNode> elements = subtree_elements(terrain);
        rows.push_back(row(map_texts.ground_texture_layers, std::to_string(count_named(elements, "Layer")),
                           "ground_texture_layers"));
        rows.push_back(row(map_texts.info_layers, std::to_string(count_named(elements, "InfoLayer")), "info_layers"));
        for (const XmlNode& el : elements) {
            if (el.name() != "DetailLayer") continue;
            const auto name = el.attribute("name");
            // One row per detail layer, so it carries no key. A layer named "fruits" is labelled
            // "fruits channels", an unnamed one "detail layer channels".
            rows.push_back({fmt::format(map_texts.layer_channels, name ? *name : map_texts.unnamed_detail_layer),
                            attr_or_unknown(el, "numDensityMapChannels")});
        }
    }
    // Stays empty until a layer with a density map is met, which keeps "no density map" apart from
    // a size of 0 and leaves the row out. Layers of 1024, none and 4096 give 4096.
    std::optional<std::uint64_t> largest;
    for (const FoliageLayer& layer : info.layers) {
        if (layer.gdm) largest = std::max(largest.value_or(0), layer.gdm->dimension);
    }
    if (largest) {
        rows.push_back(row(map_texts.density_map_resolution,
                           fmt::format(map_texts.pixels, sides_text(*largest, *largest)), "density_map_resolution"));
    }
    return rows;
}

// One row per foliage layer in the order of the map info, then the fixed limit row, so this group
// has at least one row even for a map without foliage layers.
Rows foliage_rows(const MapInfo& info) {
    Rows rows;
    for (const FoliageLayer& layer : info.layers) {
        std::string label = layer.file_ref;
        if (const auto slash = label.rfind('/'); slash != std::string::npos) label.erase(0, slash + 1);
        // Removes ".png" wherever it stands in the name, not just at the end: "maps/fruits.png"
        // becomes "fruits" and "fruits.png.gdm" becomes "fruits.gdm". The search resumes where the
        // text was cut out.
        for (auto pos = label.find(".png"); pos != std::string::npos; pos = label.find(".png", pos))
            label.erase(pos, 4);
        // Type bits mean the layer's channels are split between a type and a state, so both widths
        // are shown. Without them the layer is described by its first type's name and its total
        // channel count.
        if (layer.type_bits > 0) {
            rows.push_back({std::move(label), fmt::format(map_texts.typed_layer, layer.types.size(), layer.capacity,
                                                          layer.type_bits, layer.state_bits)});
        } else {
            // The empty test must come first, as front() of an empty vector is undefined. The view
            // points into the map info, which outlives this call.
            const std::string_view first_type = layer.types.empty() ? map_texts.no_type : layer.types.front().name;
            rows.push_back({std::move(label), fmt::format(map_texts.plain_layer, first_type, layer.num_channels)});
        }
    }
    // Constant values, not read from the map. Six channels can tell 64 values apart, one more than
    // the 63 types stated.
    rows.push_back(row(map_texts.game_limit, fmt::format(map_texts.game_limit_value, 63, 6), "game_limit"));
    return rows;
}

// Mixes facts from map.xml, the i3d and the default lists. The farmland, field and tree rows
// appear only when their source is found; the default lists and the element counts give a row each
// time.
Rows content_rows(const MapFiles& files, const XmlDocument& i3d, const XmlDocument& map_xml) {
    Rows rows;
    const XmlNode map_root = map_xml.root();
    if (const XmlNode farmlands = child_element(map_root, "farmlands")) {
        const auto filename = farmlands.attribute("filename");
        // A path starting with '$' does not lie in the mod folder, so joining it to that folder
        // would look in the wrong place; the row is left out instead.
        if (filename && !filename->starts_with('$')) {
            if (auto text = read_text(files.mod_dir / utf8_path(*filename))) {
                if (auto doc = parse_xml(*text, "farmlands.xml")) {
                    rows.push_back(
                        row(map_texts.farmlands, std::to_string(count_farmland_elements(doc->root())), "farmlands"));
                }
            }
        }
    }
    // Taken once for the whole i3d and reused by the fields search and the four counts below.
    const ElementsInOrder elements = elements_in_order(i3d);
    for (const XmlNode& el : elements) {
        // The name is compared without regard to ASCII case, so "Fields" matches too. The first
        // match in document order wins, and its direct children are the count.
        if (el.name() == "TransformGroup" && iequals_ascii(el.attribute("name").value_or(""), "fields")) {
            rows.push_back(row(map_texts.fields, std::to_string(count_child_elements(el)), "fields"));
            break;
        }
    }
    for (const auto& [kind, path] : files.default_lists) {
        std::string value;
        auto text = read_text(path);
        // A failed read is carried over as a failed document, so the one test below covers both an
        // unreadable and an unparsable list.
        auto doc = text ? parse_xml(*text, rel_path(files.mod_dir, path)) : Result<XmlDocument>(fail(text.error()));
        if (doc)
            value = std::to_string(count_child_elements(doc->root()));
        else if (rel_path(files.mod_dir, path).starts_with('$'))
            value = map_texts.game_list;
        else
            value = map_texts.list_missing;
        rows.push_back({fmt::format(map_texts.default_list, kind), std::move(value), fmt::format("default_{}", kind)});
    }
    rows.push_back(row(map_texts.shapes, std::to_string(count_named(elements, "Shape")), "shapes"));
    rows.push_back(
        row(map_texts.transform_groups, std::to_string(count_named(elements, "TransformGroup")), "transform_groups"));
    rows.push_back(row(map_texts.lights, std::to_string(count_named(elements, "Light")), "lights"));
    rows.push_back(row(map_texts.i3d_files, std::to_string(count_named(elements, "File")), "i3d_files"));
    if (const XmlNode trees = child_element(map_root, "treeTypes")) {
        if (const auto max = trees.attribute("maxNumTrees"))
            rows.push_back(row(map_texts.max_trees, std::string(*max), "max_trees"));
    }
    return rows;
}

// Tallies files and bytes per extension in one walk of the folder, then shows the totals and the
// largest extensions.
Rows file_rows(const fs::path& folder) {
    struct Tally {
        std::uint64_t files = 0;
        std::uint64_t bytes = 0;
    };
    std::map<std::string, Tally> by_ext;
    Tally total;
    for (const platform::FolderEntry& entry : entries_below(folder)) {
        // An entry whose type could not be determined counts neither in the totals nor under an
        // extension.
        if (entry.type == fs::file_type::unknown) continue;
        const std::uint64_t size = entry.size;
        const std::string name = utf8_lossy(path_utf8(entry.path.filename()));
        const auto dot = name.rfind('.');
        // The text after the last dot, in lower case: "a.tar.GZ" counts as "gz". A name whose only
        // dot comes first, such as ".cache", has no extension.
        const std::string ext = dot == std::string::npos || dot == 0 ? std::string(map_texts.no_extension)
                                                                     : to_lower_unicode(name.substr(dot + 1));
        Tally& t = by_ext[ext];
        ++t.files;
        t.bytes += size;
        ++total.files;
        total.bytes += size;
    }
    Rows rows;
    rows.push_back(row(map_texts.files, std::to_string(total.files), "files"));
    rows.push_back(row(map_texts.unpacked_size, bytes_text(total.bytes), "unpacked_size"));
    std::vector<std::pair<std::string, Tally>> sorted(by_ext.begin(), by_ext.end());
    // The map hands over its entries in order of extension and the stable sort keeps that order
    // for equal sizes, so the result does not vary between runs: png and dds of 500 bytes each and
    // xml of 20 come out as dds, png, xml.
    std::ranges::stable_sort(sorted, [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    // At most eight extensions get a row, chosen by bytes and not by number of files, so these
    // rows can add up to less than the totals above.
    for (std::size_t i = 0; i < sorted.size() && i < 8; ++i) {
        const auto& [ext, tally] = sorted[i];
        const std::string size = bytes_text(tally.bytes);
        rows.push_back({fmt::format(map_texts.extension, ext),
                        tally.files == 1 ? fmt::format(map_texts.one_file_of_extension, tally.files, size)
                                         : fmt::format(map_texts.files_of_extension, tally.files, size)});
    }
    return rows;
}

}  // namespace

// An empty node gives 0. The node itself is tested separately because its descendants do not
// include it, and farmlands nested at any depth count.
std::uint64_t count_farmland_elements(const XmlNode& node) {
    if (!node) return 0;
    std::uint64_t n = node.is_element() && node.name() == "farmland" ? 1 : 0;
    for (XmlNode d : node.descendants()) {
        if (d.is_element() && d.name() == "farmland") ++n;
    }
    return n;
}

namespace {

// Built from fields already in MapFiles without touching the disk, so both reports can start with
// it even when the i3d cannot be read.
OverviewGroup mod_report_group(const MapFiles& files) {
    return {std::string(map_texts.mod),
            "mod",
            {row(map_texts.title, files.title, "title"), row(map_texts.map_id, files.map_id, "map_id"),
             row(map_texts.author, files.author, "author"), row(map_texts.version, files.version, "version"),
             row(map_texts.desc_version, files.desc_version, "desc_version"),
             row(map_texts.multiplayer, std::string(files.multiplayer ? map_texts.supported : map_texts.not_declared),
                 "multiplayer")}};
}

// The files map.xml names: its settings and, when there are any, its fruit types.
void add_map_xml_groups(std::vector<OverviewGroup>& groups, const XmlDocument& map_xml) {
    OverviewGroup settings{std::string(map_texts.map_settings), "map_settings", {}};
    OverviewGroup fruits{std::string(map_texts.fruit_types), "fruit_types", {}};
    // Looks at the whole document, not just the root's children, and keeps document order within
    // each group. Elements without a filename attribute are passed over, and so is additionalFile.
    for (const XmlNode& el : elements_in_order(map_xml)) {
        const auto filename = el.attribute("filename");
        if (!filename) continue;
        // Both lists label a file by the element that names it.
        if (el.name() == "fruitType")
            fruits.rows.push_back({std::string(el.name()), std::string(*filename)});
        else if (el.name() != "additionalFile")
            settings.rows.push_back({std::string(el.name()), std::string(*filename)});
    }
    // The settings group is added even when it has no rows; the fruit types group only when it has
    // some.
    groups.push_back(std::move(settings));
    if (!fruits.rows.empty()) groups.push_back(std::move(fruits));
}

}  // namespace

// Both documents are read and parsed before a group is built from them, so a failure returns the
// error alone and not a partial report. The order of the calls below is the order of the groups in
// the result.
Result<std::vector<OverviewGroup>> map_info_report(const MapFiles& files, const MapInfo& info) {
    std::vector<OverviewGroup> groups{mod_report_group(files)};
    auto i3d_text = read_text(files.map_i3d);
    if (!i3d_text) return fail(std::move(i3d_text.error()));
    auto i3d = parse_xml_checked(*i3d_text, files.map_i3d);
    if (!i3d) return fail(std::move(i3d.error()));
    auto map_text = read_text(files.map_xml);
    if (!map_text) return fail(std::move(map_text.error()));
    auto map_xml = parse_xml_checked(*map_text, files.map_xml);
    if (!map_xml) return fail(std::move(map_xml.error()));

    groups.push_back({std::string(map_texts.terrain), "terrain", terrain_rows(files, info, *i3d, *map_xml)});
    groups.push_back({std::string(map_texts.foliage), "foliage", foliage_rows(info)});
    groups.push_back({std::string(map_texts.content), "content", content_rows(files, *i3d, *map_xml)});
    groups.push_back({std::string(map_texts.files), "files", file_rows(files.mod_dir)});
    add_map_xml_groups(groups, *map_xml);
    return groups;
}

// Has no way to fail: when map.xml cannot be read or parsed, the result simply ends after the mod
// and files groups.
std::vector<OverviewGroup> map_report_without_i3d(const MapFiles& files) {
    std::vector<OverviewGroup> groups{mod_report_group(files)};
    groups.push_back({std::string(map_texts.files), "files", file_rows(files.mod_dir)});
    auto map_text = read_text(files.map_xml);
    if (!map_text) return groups;
    if (auto map_xml = parse_xml_checked(*map_text, files.map_xml)) add_map_xml_groups(groups, *map_xml);
    return groups;
}

void to_json(nlohmann::ordered_json& json, const OverviewGroup& group) {
    json = nlohmann::ordered_json::object();
    json["title"] = group.title;
    // Both lists start as empty arrays, since a group without rows, as the settings can be, would
    // otherwise be written as null.
    json["rows"] = nlohmann::ordered_json::array();
    json["row_keys"] = nlohmann::ordered_json::array();
    for (const OverviewRow& row : group.rows) {
        json["rows"].push_back(nlohmann::ordered_json::array({row.label, row.value}));
        // Pushed once per row, even when the key is empty; skipping one would shift the later keys
        // onto the wrong rows.
        json["row_keys"].push_back(row.key);
    }
    json["key"] = group.key;
}

}  // namespace vrn
