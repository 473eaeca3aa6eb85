/*
 * Reads the map's files into a RowcropState and reduces that to the RowcropStatus for display.
 * read_rowcrop_state collects the fruit, weed, ground and field info grids and a CropEntry for
 * each type in the crop layer. A grid gets its file, and a crop its local_file, only when the
 * source is Map, which tells later steps what they may write. Unreadable foliage layers, map.xml
 * or map i3d end the reading with an error; an unreadable crop file, field ground file or
 * modDesc.xml only leaves details out.
 */
#include "core/world/rowcrop/status.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/layers/foliage.hpp"
#include "core/map/map_layers.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/rowcrop/foliage.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view no_crop_layer_note = "The map i3d has no foliage layer that holds crops.";
constexpr std::string_view game_field_layers_note =
    "The field info layers (lime, spray, plow level) are the base game's and stay as they are.";
constexpr std::string_view several_maps_note =
    "This mod holds {} maps. Everything here is about \"{}\" ({}), the one picked at the top; the others are not "
    "changed, apart from files they share with it.";
constexpr std::string_view game_crops_note =
    "{} of the crops use the base game's own foliage file, which is never changed. Planting one of them in rows "
    "copies the crop's files into the map first{}.";
constexpr std::string_view game_folder_hint = " - set the game folder in Settings for that";

struct SuggestedWidth {
    // A row with fewer than 7 words is filled up with empty views. suggested_row_width has to skip
    // those, since an empty word is found in every name.
    std::array<std::string_view, 7> words;
    double width;
};
constexpr std::array<SuggestedWidth, 2> suggested_widths{{
    {{"cotton", "peanut"}, 1.0},
    {{"maize", "corn", "soy", "sunflower", "sorghum", "sugarbeet", "beetroot"}, 0.75},
}};

// Indexed by the numeric value of RowcropSource, so the order here must follow the enum.
constexpr std::array<std::string_view, 4> source_names{"map", "game", "missing", "outside"};

struct ParsedFile {
    std::string text;
    XmlDocument doc;
};

Result<ParsedFile> read_parsed(const fs::path& path, std::string_view name) {
    auto text = read_text(path);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, name);
    if (!doc) return fail(std::move(doc.error()));
    return ParsedFile{std::move(*text), std::move(*doc)};
}

// Returns its own copy, since read_crop_foliage keeps the value after its parsed document is gone.
std::optional<std::string> trimmed_attr(const XmlNode& element, std::string_view name) {
    auto value = element.attribute(name);
    if (!value) return std::nullopt;
    return std::string(trim_white_space(*value));
}

// The error code form does not throw; a file that cannot be measured counts as 0 bytes.
std::uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::optional<std::string> file_head(const fs::path& path, std::size_t limit) { return read_head_of_file(path, limit); }

std::optional<std::uint64_t> layer_file_dimension(std::string_view kind, const fs::path& file) {
    if (kind == "grle") {
        auto head = file_head(file, 12);
        if (!head || head->size() < 12 || !head->starts_with("GRLE")) return std::nullopt;
        // The side is stored low byte first, in units of 256: bytes 8 and 0 give 8 * 256 = 2048.
        // The casts keep a byte of 128 or more from turning negative where char is signed.
        const auto lo = static_cast<unsigned char>((*head)[6]);
        const auto hi = static_cast<unsigned char>((*head)[7]);
        return (std::uint64_t{hi} << 8 | lo) * 256;
    }
    auto size = png_size(file);
    if (!size) return std::nullopt;
    return size->first;
}

// The file of a map reference that a change may write: an existing file inside the mod folder.
RowcropSource map_file_source(const MapFiles& files, const fs::path& path) {
    // Existence is tested first, so Outside means a file that is there but not in the mod folder.
    if (!path_is_file(path)) return RowcropSource::Missing;
    return inside_mod_dir(files, path) ? RowcropSource::Map : RowcropSource::Outside;
}

GridEntry density_grid(const MapFiles& files, std::string_view role, std::string_view name, std::string_view reference,
                       std::uint32_t type_bits) {
    GridEntry grid;
    grid.role = role;
    grid.name = name;
    grid.kind = "gdm";
    grid.type_bits = type_bits;
    const std::string_view trimmed = trim_white_space(reference);
    // A leading $ marks a base-game reference. The file is not opened, so dimension and file stay
    // empty and resize_grids only adds a note about it.
    if (trimmed.starts_with("$")) {
        grid.path = trimmed;
        grid.source = RowcropSource::Game;
        return grid;
    }
    const fs::path path = density_map_path(files, trimmed);
    grid.path = rel_path(files.mod_dir, path);
    grid.source = map_file_source(files, path);
    if (grid.source == RowcropSource::Missing) return grid;
    // Only the first 64 bytes are read, not the whole density map. When the header cannot be
    // parsed, dimension stays empty and the layer is not resized.
    if (auto head = file_head(path, 64)) {
        if (auto header = parse_gdm_header(*head)) grid.dimension = header->side();
    }
    grid.size = file_size_or_zero(path);
    if (grid.source == RowcropSource::Map) grid.file = path;
    return grid;
}

// The foliage layer that holds the crops: of those with type-index channels, the one with the
// most foliage types, the later one on a tie.
const FoliageLayer* crop_layer_of(const std::vector<FoliageLayer>& layers) {
    const FoliageLayer* best = nullptr;
    for (const FoliageLayer& layer : layers) {
        if (layer.type_bits == 0) continue;
        if (!best || layer.types.size() >= best->types.size()) best = &layer;
    }
    return best;
}

// Adds what the crop's foliage file tells. When the file cannot be read the entry stays as it was,
// so the crop is still listed, only without these details.
void read_crop_foliage(const fs::path& xml_file, CropEntry& crop) {
    auto parsed = read_parsed(xml_file, "foliage xml");
    if (!parsed) return;
    if (XmlNode row = find_row_element(parsed->doc)) {
        crop.tag = std::string(row.name());
        crop.spacing_width = trimmed_attr(row, "spacingWidth");
        crop.spacing_length = trimmed_attr(row, "spacingLength");
    }
    const std::vector<FoliageLayerSite> sites = foliage_layer_sites(parsed->doc);
    // The first layer speaks for the whole crop here, even when later layers have other values.
    if (!sites.empty()) crop.plant_separation = sites.front().attrs.plant_separation;
    // A readable mark is what makes a crop restorable. copied_from stays empty when the mark names
    // no base-game reference.
    if (auto mark = read_row_mark(parsed->doc)) {
        crop.restorable = true;
        crop.copied_from = mark->from;
    }
}

// reference keeps type.xml as written, while xml becomes the path inside the mod once the file is
// found there. A base-game crop is looked up through the game folder; if its file is not found,
// copy_bytes stays empty and the foliage is not read.
CropEntry crop_entry(const MapFiles& files, const fs::path& base, const FoliageTypeInfo& type) {
    CropEntry crop;
    crop.name = type.name;
    crop.reference = type.xml;
    crop.xml = type.xml;
    crop.suggested = suggested_row_width(type.name);
    std::optional<fs::path> foliage_file;
    if (trim_white_space(type.xml).starts_with("$")) {
        crop.source = RowcropSource::Game;
        auto game_file = resolve_file_ref(type.xml, base, files.game_dir);
        if (game_file && path_is_file(*game_file)) {
            // Planting a base-game crop copies its files into the map, so the size is summed over
            // the foliage file's folder and not taken from the XML alone.
            std::uint64_t total = 0;
            for (const FolderFile& file : folder_files(game_file->parent_path())) total += file.size;
            crop.copy_bytes = total;
            foliage_file = *game_file;
        }
    } else if (auto file = resolve_file_ref(type.xml, base, std::nullopt)) {
        crop.source = map_file_source(files, *file);
        // A file outside the mod folder is still read for display, but it gets no local_file.
        if (crop.source != RowcropSource::Missing) foliage_file = *file;
        if (crop.source == RowcropSource::Map) {
            crop.xml = rel_path(files.mod_dir, *file);
            crop.local_file = *file;
        }
    }
    if (foliage_file) read_crop_foliage(*foliage_file, crop);
    return crop;
}

std::optional<std::string> file_name_for_id(const XmlDocument& doc, std::string_view id) {
    for (std::uint32_t i = 0; i < doc.nodes.size(); ++i) {
        const XmlNode node = doc.node(i);
        // An element without a fileId compares unequal to id, so it is skipped too. The first
        // match decides, even when it has no filename.
        if (!node.is_element() || node.name() != "File" || node.attribute("fileId") != id) continue;
        auto name = node.attribute("filename");
        return name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
    }
    return std::nullopt;
}

Status add_ground_grid(const MapFiles& files, RowcropState& state) {
    auto i3d = read_parsed(files.map_i3d, "map i3d");
    if (!i3d) return fail(std::move(i3d.error()));
    for (std::uint32_t i = 0; i < i3d->doc.nodes.size(); ++i) {
        const XmlNode node = i3d->doc.node(i);
        if (!node.is_element() || node.name() != "DetailLayer") continue;
        if (!iequals_ascii(node.attribute("name").value_or(""), "terrainDetail")) continue;
        auto id = node.attribute("densityMapId");
        auto file = id ? file_name_for_id(i3d->doc, *id) : std::nullopt;
        // The type bits are not known here. The 0 makes check_resized_gdm take the count from the
        // file's header. A map without this layer or its file entry simply gets no ground grid.
        if (file) state.grids.push_back(density_grid(files, "ground", "Ground density map", *file, 0));
        break;
    }
    return {};
}

GridEntry info_grid(const MapFiles& files, std::string_view element, const std::string& reference) {
    GridEntry grid;
    grid.role = "info";
    grid.name = element;
    grid.path = reference;
    grid.kind = "png";
    if (reference.starts_with("$")) {
        grid.source = RowcropSource::Game;
        return grid;
    }
    // The extension in the reference is replaced and .grle is tried first: info.png leads to
    // info.grle when that exists, otherwise to info.png.
    for (std::string_view ext : {".grle", ".png"}) {
        const fs::path candidate = (files.mod_dir / utf8_path(reference)).replace_extension(utf8_path(ext));
        const RowcropSource source = map_file_source(files, candidate);
        if (source == RowcropSource::Missing) continue;
        grid.path = rel_path(files.mod_dir, candidate);
        // Set before layer_file_dimension is called, which reads the side by kind; resized_layer
        // later picks its method by the same text.
        grid.kind = ext.substr(1);
        grid.source = source;
        grid.dimension = layer_file_dimension(grid.kind, candidate);
        grid.size = file_size_or_zero(candidate);
        if (source == RowcropSource::Map) grid.file = candidate;
        break;
    }
    return grid;
}

void add_info_grids(const MapFiles& files, const XmlDocument& map_xml, RowcropState& state) {
    XmlNode field_ground;
    for (std::uint32_t i = 0; i < map_xml.nodes.size() && !field_ground; ++i) {
        const XmlNode node = map_xml.node(i);
        if (node.is_element() && node.name() == "fieldGround") field_ground = node;
    }
    if (!field_ground) return;
    auto filename = trimmed_attr(field_ground, "filename");
    if (!filename) return;
    // When the field ground file itself is the base game's, one note takes the place of all info
    // grids.
    if (filename->starts_with("$")) {
        state.notes.emplace_back(game_field_layers_note);
        return;
    }
    auto ground = read_parsed(files.mod_dir / utf8_path(backslashes_to_slashes(*filename)), "field ground xml");
    if (!ground) return;
    std::vector<std::string> seen;
    for (std::uint32_t i = 0; i < ground->doc.nodes.size(); ++i) {
        const XmlNode node = ground->doc.node(i);
        if (!node.is_element() || !node.name().ends_with("Level")) continue;
        auto reference = trimmed_attr(node, "filename");
        if (!reference) continue;
        const std::string ref = backslashes_to_slashes(*reference);
        const std::string lower = ascii_lower(ref);
        // Several elements can name one file, which would otherwise be listed and converted more
        // than once. Case is ignored, so Data/Lime.grle and data/lime.grle count as one.
        if (std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
        seen.push_back(lower);
        state.grids.push_back(info_grid(files, node.name(), ref));
    }
}

void add_several_maps_note(const MapFiles& files, RowcropState& state) {
    auto desc = read_parsed(files.mod_dir / "modDesc.xml", "modDesc.xml");
    if (!desc) return;
    std::size_t maps = 0;
    for (XmlNode node : desc->doc.root().descendants())
        if (node.is_element() && node.name() == "map" && node.has_attribute("configFilename")) ++maps;
    if (maps <= 1) return;
    const std::string& name = files.title.empty() ? files.map_id : files.title;
    state.notes.push_back(
        fmt::format(fmt::runtime(several_maps_note), maps, name, rel_path(files.mod_dir, files.map_xml)));
}

void add_game_crops_note(const MapFiles& files, RowcropState& state) {
    const auto count = std::count_if(state.crops.begin(), state.crops.end(),
                                     [](const CropEntry& crop) { return crop.source == RowcropSource::Game; });
    if (count == 0) return;
    state.notes.push_back(
        fmt::format(fmt::runtime(game_crops_note), count, files.game_dir ? std::string_view() : game_folder_hint));
}

const FoliageLayer* weed_layer_of(const std::vector<FoliageLayer>& layers, const FoliageLayer* crop_layer) {
    for (const FoliageLayer& layer : layers) {
        const bool has_weed = std::any_of(layer.types.begin(), layer.types.end(),
                                          [](const FoliageTypeInfo& type) { return iequals_ascii(type.name, "weed"); });
        // A weed type in the crop layer's own file is passed over: that file is already listed as
        // the fruit density map and would be converted a second time.
        if (has_weed && (!crop_layer || layer.file_ref != crop_layer->file_ref)) return &layer;
    }
    return nullptr;
}

}  // namespace

std::string_view rowcrop_source_name(RowcropSource source) { return source_names[static_cast<std::size_t>(source)]; }

// A missing or unreadable width counts as 2048.
std::uint64_t map_size_from_width(std::optional<std::string_view> width) {
    return read_game_unsigned(width.value_or("")).value_or(2048);
}

// Gives the smallest power of two that is at least twice the map size, no lower than 1024 and no
// higher than row_crop_side. Below that cap, 2048 gives 4096, and so does 1025, as 2050 no longer
// fits in 2048. The cap is tested before the loop, which also keeps the doubling of a huge map
// size from overflowing.
std::uint64_t standard_dimension_for(std::uint64_t map_size) {
    if (map_size == 0) return 1024;
    if (map_size > row_crop_side / 2) return row_crop_side;
    std::uint64_t side = 1024;
    while (side < 2 * map_size) side *= 2;
    return side;
}

// A word counts anywhere in the name, whatever the case: "Popcorn" holds "corn" and gives 0.75.
// The rows are tried in order and the first hit wins; a name without a hit has no suggestion.
std::optional<double> suggested_row_width(std::string_view crop_name) {
    const std::string lower = ascii_lower(crop_name);
    for (const SuggestedWidth& row : suggested_widths) {
        for (std::string_view word : row.words)
            if (!word.empty() && lower.find(word) != std::string::npos) return row.width;
    }
    return std::nullopt;
}

// Keeps regular files only, so folders add nothing to the copy size summed in crop_entry.
std::vector<FolderFile> folder_files(const fs::path& folder) {
    std::vector<FolderFile> out;
    for (const platform::FolderEntry& entry : entries_below(folder))
        if (entry.type == fs::file_type::regular) out.push_back({entry.path, entry.size});
    return out;
}

Result<RowcropState> read_rowcrop_state(const MapFiles& files) {
    auto foliage = read_foliage_layers(files);
    if (!foliage) return fail(std::move(foliage.error()));
    const fs::path base = map_i3d_folder(files);
    auto map_xml = read_parsed(files.map_xml, "map.xml");
    if (!map_xml) return fail(std::move(map_xml.error()));

    RowcropState state;
    state.map_size = map_size_from_width(map_xml->doc.root().attribute("width"));
    // Points into foliage->layers, so foliage must stay alive and unchanged while this is used.
    const FoliageLayer* crop_layer = crop_layer_of(foliage->layers);
    // A map without crops is not an error: the state then has no fruits grid, and resolution_plan
    // finds no current side.
    if (!crop_layer) {
        state.notes.emplace_back(no_crop_layer_note);
    } else {
        state.grids.push_back(
            density_grid(files, "fruits", "Fruit density map", crop_layer->file_ref, crop_layer->type_bits));
        for (const FoliageTypeInfo& type : crop_layer->types) state.crops.push_back(crop_entry(files, base, type));
    }
    if (const FoliageLayer* weed = weed_layer_of(foliage->layers, crop_layer))
        state.grids.push_back(density_grid(files, "weed", "Weed density map", weed->file_ref, weed->type_bits));
    if (Status ground = add_ground_grid(files, state); !ground) return fail(std::move(ground.error()));
    add_info_grids(files, map_xml->doc, state);
    add_several_maps_note(files, state);
    // Counts the base-game crops, so it must run after the crops have been collected above.
    add_game_crops_note(files, state);
    return state;
}

Result<RowcropStatus> build_rowcrop_status(const MapFiles& files) {
    auto state = read_rowcrop_state(files);
    if (!state) return fail(std::move(state.error()));
    RowcropStatus status;
    status.map_size = state->map_size;
    for (const CropEntry& crop : state->crops) {
        // Only a crop file inside the mod counts, as a base-game file with a row element says
        // nothing about this map. Either element name that find_row_element looks for is enough.
        if (crop.source == RowcropSource::Map && crop.tag) status.enabled = true;
        status.crops.push_back(crop);
    }
    for (const GridEntry& grid : state->grids) {
        status.grids.push_back(grid);
    }
    auto fruits = std::find_if(state->grids.begin(), state->grids.end(),
                               [](const GridEntry& grid) { return grid.role == "fruits"; });
    // Stays empty when there is no fruits grid or its side could not be read.
    if (fruits != state->grids.end()) status.dimension = fruits->dimension;
    status.standard_dimension = standard_dimension_for(state->map_size);
    status.row_crop_dimension = row_crop_side;
    status.game_dir = files.game_dir.has_value();
    status.notes = std::move(state->notes);
    return status;
}

}  // namespace vrn
