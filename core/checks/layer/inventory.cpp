// Building the layer inventory: the map i3d's terrain, then the map XML's field-ground, weed and
// farmlands files, then every layer's file head.

#include <fmt/format.h>

#include <system_error>

#include "core/base/files.hpp"
#include "core/formats/readonce.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/layer/check.hpp"
#include "core/checks/modfilecase.hpp"
#include "core/checks/terrainsize.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/map_layers.hpp"
#include "core/map/scene.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Collects the layer files a map refers to into one LayerInventory for the checks.
// map_layer_inventory fills a Build in a fixed order: the i3d's terrain first, then the
// configuration files named in the map XML. Both routes build their entries through
// make_inventory_layer, except for file ids the i3d does not list. Once the list is complete,
// size_layers works out the sizes, and only then can terrain_from_height_map derive the terrain's
// side. The lookup functions at the end hand out pointers into the finished list.
constexpr struct {
    std::string_view height_map = "Height map";
    std::string_view weight_map = "Weight map ({})";
    std::string_view info_layer = "Info layer \"{}\"";
    std::string_view ground = "Ground (terrainDetail)";
    std::string_view ground_height = "Ground height (terrainDetailHeight)";
    std::string_view detail_layer = "Detail layer \"{}\"";
    std::string_view foliage_many = "Foliage layer ({} types)";
    std::string_view foliage_one = "Foliage \"{}\"";
    std::string_view weed = "Weed info layer";
    std::string_view farmland = "Farmland layer";
    std::string_view missing_file_id = "fileId {}";
} kinds;

constexpr struct {
    std::string_view from, to;
} field_ground_labels[] = {
    {"limeLevel", "Lime level"},   {"plowLevel", "Plow level"},     {"fieldType", "Field type"},
    {"sprayLevel", "Spray level"}, {"rollerLevel", "Roller level"}, {"stubbleShredLevel", "Stubble shred level"},
};

std::string trimmed_attr(const XmlNode& element, std::string_view name) {
    return std::string(trim_white_space(element.attribute(name).value_or("")));
}

std::optional<double> decimal_attr(const XmlNode& element, std::string_view name) {
    return read_game_decimal(trimmed_attr(element, name));
}

// The state shared by the steps of one inventory.
struct Build {
    const MapFiles& files;
    LayerInventory inventory;
    I3dFileTable table;
    fs::path i3d_dir;
    std::string i3d_source;
    ModFileCase case_files;
};

// A layer file the game finds on Windows though the folder spells it in another letter case.
void note_other_case(Build& build, InventoryLayer& layer, CandidateList candidates) {
    if (layer.path || !layer.resolved) return;
    for (const std::string_view extension : candidates) {
        fs::path candidate = *layer.resolved;
        // An empty extension stands for the reference as written; the others replace its ending,
        // so a.png with .gdm is looked for as a.gdm.
        if (!extension.empty()) candidate.replace_extension(utf8_path(extension));
        // The assignment inside the condition is intended: the first candidate that matches wins,
        // and without a match other_case ends up empty.
        if ((layer.other_case = other_case_file_at(build.case_files, candidate, false))) return;
    }
}

// Adds one layer for an i3d element that names its file by id. No attribute means no layer; an id
// without an entry in the table still gives a layer, so that the checks can report it.
void add_layer_by_file_id(Build& build, const XmlNode& element, std::optional<std::string_view> attribute,
                          CandidateList candidates, LayerRole role, std::string kind,
                          std::optional<std::uint32_t> channels) {
    if (!attribute) return;
    const std::string id(trim_white_space(*attribute));
    const auto found = build.table.find(id);
    if (found != build.table.end()) {
        InventoryLayer layer = make_inventory_layer(build.files, build.i3d_dir, found->second, candidates,
                                                    std::move(role), std::move(kind), channels, build.i3d_source);
        note_other_case(build, layer, candidates);
        layer.element_offset = element.start();
        build.inventory.layers.push_back(std::move(layer));
        return;
    }
    InventoryLayer layer;
    layer.element_offset = element.start();
    layer.kind = std::move(kind);
    // There is no file name to show, so id 57 appears as fileId 57. The path stays unset too, and
    // readers have to look at file_id_missing before they look at path.
    layer.file = fmt::format(fmt::runtime(kinds.missing_file_id), id);
    layer.source = build.i3d_source;
    layer.role = std::move(role);
    layer.file_id_missing = true;
    build.inventory.layers.push_back(std::move(layer));
}

std::string detail_kind(const std::string& name) {
    if (name == "terrainDetail") return std::string(kinds.ground);
    if (name == "terrainDetailHeight") return std::string(kinds.ground_height);
    return fmt::format(fmt::runtime(kinds.detail_layer), name);
}

layer_role::Foliage foliage_role(const XmlNode& element) {
    layer_role::Foliage role;
    for (const XmlNode type : child_elements_named(element, "FoliageType"))
        if (auto name = type.attribute("name")) role.types.emplace_back(trim_white_space(*name));
    // An absent attribute gives 0, which makes crop_density_map pass the layer over.
    role.type_index_channels = attribute_u32(element, "numTypeIndexChannels").value_or(0);
    return role;
}

void add_terrain_element(Build& build, const XmlNode& element) {
    const std::string name = trimmed_attr(element, "name");
    const std::string_view tag = element.name();
    if (tag == "Layer") {
        add_layer_by_file_id(build, element, element.attribute("weightMapId"), kPictureCandidates,
                             layer_role::WeightMap{name}, fmt::format(fmt::runtime(kinds.weight_map), name),
                             std::nullopt);
    } else if (tag == "InfoLayer") {
        // Recorded before the file is looked up, so the name is known even for an info layer
        // without a fileId or with an unlisted one.
        build.inventory.info_layer_names.push_back(name);
        add_layer_by_file_id(build, element, element.attribute("fileId"), kInfoLayerCandidates, layer_role::Info{name},
                             fmt::format(fmt::runtime(kinds.info_layer), name), attribute_u32(element, "numChannels"));
    } else if (tag == "DetailLayer") {
        add_layer_by_file_id(build, element, element.attribute("densityMapId"), kDensityCandidates,
                             layer_role::Detail{name}, detail_kind(name),
                             attribute_u32(element, "numDensityMapChannels"));
    } else if (tag == "FoliageMultiLayer") {
        layer_role::Foliage role = foliage_role(element);
        // Built in its own statement because the call below moves role away, and the order in
        // which arguments are evaluated is not fixed. One type is shown by name; none or several
        // give a count, such as Foliage layer (3 types).
        std::string kind = role.types.size() == 1 ? fmt::format(fmt::runtime(kinds.foliage_one), role.types.front())
                                                  : fmt::format(fmt::runtime(kinds.foliage_many), role.types.size());
        add_layer_by_file_id(build, element, element.attribute("densityMapId"), kDensityCandidates, std::move(role),
                             std::move(kind), attribute_u32(element, "numChannels"));
    }
}

// Uses the first TerrainTransformGroup in document order and ignores later ones, but a root
// element of that name takes precedence. Without a terrain the inventory stays as it was.
void read_terrain(Build& build, const XmlDocument& i3d) {
    XmlNode terrain;
    for (const XmlNode node : i3d.root().descendants())
        if (node.is_element() && node.name() == "TerrainTransformGroup") {
            terrain = node;
            break;
        }
    if (i3d.root().name() == "TerrainTransformGroup") terrain = i3d.root();
    if (!terrain) return;
    build.inventory.has_terrain = true;
    build.inventory.terrain_offset = terrain.start();
    // A missing or non-positive value keeps the inventory's default, since the terrain's length in
    // metres is worked out from it.
    if (auto units = decimal_attr(terrain, "unitsPerPixel"); units && *units > 0)
        build.inventory.units_per_pixel = *units;
    add_layer_by_file_id(build, terrain, terrain.attribute("heightMapId"), kPictureCandidates, layer_role::HeightMap{},
                         std::string(kinds.height_map), std::nullopt);
    for (const XmlNode node : terrain.descendants())
        if (node.is_element()) add_terrain_element(build, node);
}

// A configuration file the map XML names, read and parsed.
struct ConfigFile {
    std::string display;
    // Set only for a file inside the mod folder; for the game's own files it stays empty.
    std::optional<fs::path> own_path;
    SharedXml doc;
};

// Gives nothing if the element, its filename, a resolved path or a readable document is lacking.
// Callers treat all four alike and leave that kind of layer out.
std::optional<ConfigFile> read_map_config_ref(const MapFiles& files, const XmlNode& map_root, std::string_view name) {
    const XmlNode element = child_element(map_root, name);
    if (!element || !element.attribute("filename")) return std::nullopt;
    const std::string reference(trim_white_space(*element.attribute("filename")));
    const auto path = resolve_file_ref(reference, files.mod_dir, files.game_dir);
    if (!path) return std::nullopt;
    // A leading $ marks one of the game's files. It is shown as written but with forward slashes,
    // while a mod file is shown relative to the mod folder.
    const bool game_file = reference.starts_with('$');
    std::string display = game_file ? backslashes_to_slashes(reference) : rel_path(files.mod_dir, *path);
    auto doc = read_xml_once(*path, display);
    if (!doc) return std::nullopt;
    std::optional<fs::path> own;
    // A reference can climb out of the mod folder without a $, so the location is checked as well
    // as the prefix.
    if (!game_file && lies_inside_folder(files.mod_dir, *path)) own = *path;
    return ConfigFile{std::move(display), std::move(own), std::move(*doc)};
}

void add_config_layer(Build& build, const ConfigFile& config, std::string_view reference, CandidateList candidates,
                      LayerRole role, std::string kind, std::optional<std::uint32_t> channels, bool keep_config) {
    // References in these files are resolved from the mod folder, not from the folder of the
    // configuration file or the i3d.
    InventoryLayer layer = make_inventory_layer(build.files, build.files.mod_dir, reference, candidates,
                                                std::move(role), std::move(kind), channels, config.display);
    note_other_case(build, layer, candidates);
    if (keep_config) layer.config_path = config.own_path;
    build.inventory.layers.push_back(std::move(layer));
}

void read_field_ground(Build& build, const XmlNode& map_root) {
    const auto config = read_map_config_ref(build.files, map_root, "fieldGround");
    if (!config) return;
    for (const XmlNode node : config->doc->root().descendants()) {
        // Only direct children of densityMaps declare layers; the walk meets every other element
        // of the document too.
        if (!node.is_element() || node.parent().name() != "densityMaps") continue;
        if (iequals_ascii(trim_white_space(node.attribute("useDefaultTerrainDetail").value_or("")), "true")) continue;
        const auto filename = node.attribute("filename");
        if (!filename) continue;
        const std::string element(node.name());
        add_config_layer(build, *config, *filename, kInfoLayerCandidates, layer_role::FieldGround{element},
                         field_ground_label(element), attribute_u32(node, "numChannels"), true);
    }
}

void read_weed(Build& build, const XmlNode& map_root) {
    const auto config = read_map_config_ref(build.files, map_root, "weed");
    if (!config) return;
    const XmlNode weed = first_element_named(*config->doc, "weed");
    if (!weed) return;
    // An absent or blank name leaves the inventory's default in place. The name is stored before
    // the info layer is looked for, because weed_density_map needs it either way.
    if (std::string name = trimmed_attr(weed, "name"); !name.empty()) build.inventory.weed_name = std::move(name);
    const XmlNode info = child_element(weed, "infoLayer");
    if (!info || !info.attribute("filename")) return;
    add_config_layer(build, *config, *info.attribute("filename"), kInfoLayerCandidates, layer_role::Weed{},
                     std::string(kinds.weed), attribute_u32(info, "numChannels").value_or(1), true);
}

void read_farmlands(Build& build, const XmlNode& map_root) {
    const auto config = read_map_config_ref(build.files, map_root, "farmlands");
    if (!config) return;
    const XmlNode farmlands = first_element_named(*config->doc, "farmlands");
    if (!farmlands) return;
    // An info layer named here wins over densityMapFilename. No farmland layer is added then,
    // because info layers enter the inventory through the i3d's InfoLayer elements.
    if (std::string info = trimmed_attr(farmlands, "infoLayer"); !info.empty()) {
        build.inventory.farmland_info_layer = std::move(info);
        return;
    }
    const auto filename = farmlands.attribute("densityMapFilename");
    if (!filename) return;
    add_config_layer(build, *config, *filename, kInfoLayerCandidates, layer_role::Farmland{},
                     std::string(kinds.farmland), attribute_u32(farmlands, "numChannels").value_or(8), false);
}

void read_map_xml(Build& build) {
    const auto doc = read_xml_once(build.files.map_xml, "map.xml");
    if (!doc) return;
    const XmlNode root = (*doc)->root();
    read_field_ground(build, root);
    read_weed(build, root);
    read_farmlands(build, root);
    // A first value, which terrain_from_height_map overwrites when the height map's size is known.
    if (auto width = decimal_attr(root, "width")) build.inventory.terrain_metres = *width;
}

void size_layers(LayerInventory& inventory, const fs::path& converter, const fs::path& scratch) {
    for (InventoryLayer& layer : inventory.layers)
        if (!layer.unresolved && layer.path) size_inventory_layer(layer, converter, scratch);
}

// Takes the width alone as the terrain's side. Without a sized height map the metres from the map
// XML stand and terrain_pixels is not touched.
void terrain_from_height_map(LayerInventory& inventory) {
    const InventoryLayer* height_map = find_layer(inventory, layer_role::HeightMap{});
    if (!height_map || !height_map->size) return;
    inventory.terrain_pixels = terrain_side_cells(height_map->size->first);
    inventory.terrain_metres = terrain_side_metres(height_map->size->first, inventory.units_per_pixel);
}

}  // namespace

std::optional<LayerInventory> map_layer_inventory(const MapFiles& files, const fs::path& converter,
                                                  const fs::path& scratch) {
    const auto i3d = read_xml_once(files.map_i3d, "map i3d");
    if (!i3d) return std::nullopt;

    Build build{.files = files,
                .inventory = {},
                .table = i3d_file_table(**i3d),
                .i3d_dir = files.map_i3d.parent_path(),
                .i3d_source = rel_path(files.mod_dir, files.map_i3d),
                .case_files = {files.mod_dir, std::nullopt}};
    // A map i3d given without a folder has an empty parent path, so its references are resolved
    // from the mod folder.
    if (build.i3d_dir.empty()) build.i3d_dir = files.mod_dir;
    read_terrain(build, **i3d);
    read_map_xml(build);
    size_layers(build.inventory, converter, scratch);
    terrain_from_height_map(build.inventory);
    // A plain return does not move a member out, so without std::move the whole list would be
    // copied.
    return std::move(build.inventory);
}

std::string field_ground_label(std::string_view element) {
    for (const auto& row : field_ground_labels)
        if (row.from == element) return std::string(row.to);
    return std::string(element);
}

// Works on the text alone, with / as the only separator: maps/../data//./a.png becomes data/a.png.
// A .. with nothing left to remove is dropped, so ../a becomes a, and leading and trailing slashes
// vanish.
std::string normalize_rel_path(std::string_view text) {
    std::vector<std::string_view> kept;
    std::size_t start = 0;
    // start may equal the size, after a trailing slash or for empty text; the segment is then
    // empty and is skipped.
    while (start <= text.size()) {
        const std::size_t slash = std::min(text.find('/', start), text.size());
        const std::string_view segment = text.substr(start, slash - start);
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string_view segment : kept) {
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

// Roles are compared whole, so a Detail role for terrainDetail does not match another detail
// layer. The pointer aims into the inventory's vector and holds only while that stays unchanged.
const InventoryLayer* find_layer(const LayerInventory& inventory, const LayerRole& role) {
    for (const InventoryLayer& layer : inventory.layers)
        if (layer.role == role) return &layer;
    return nullptr;
}

const InventoryLayer* crop_density_map(const LayerInventory& inventory) {
    const InventoryLayer* best = nullptr;
    std::size_t best_types = 0;
    for (const InventoryLayer& layer : inventory.layers) {
        const auto* foliage = std::get_if<layer_role::Foliage>(&layer.role);
        // Without type index channels a foliage layer is not considered, however many types it
        // lists.
        if (!foliage || foliage->type_index_channels == 0) continue;
        // On a tie the later layer wins: with 10, 3 and 10 types the third is taken.
        if (!best || foliage->types.size() >= best_types) best = &layer, best_types = foliage->types.size();
    }
    return best;
}

// Returns the first foliage layer that has a type named like the weed, letter case aside, or null.
const InventoryLayer* weed_density_map(const LayerInventory& inventory) {
    for (const InventoryLayer& layer : inventory.layers)
        if (const auto* foliage = std::get_if<layer_role::Foliage>(&layer.role))
            for (const std::string& type : foliage->types)
                if (iequals_ascii(type, inventory.weed_name)) return &layer;
    return nullptr;
}

}  // namespace vrn
