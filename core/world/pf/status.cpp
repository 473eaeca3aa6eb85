/*
 * Gathers what a map has of precision farming into one PfStatus and turns that into JSON.
 * read_pf_status reads the map xml and the map i3d, looks up the soil map file, its paint layer,
 * the mod and the crops, and the helpers above it each fill one part. The note helpers read the
 * half-filled status, so soil, layer and config have to be set before they run. A map xml, i3d or
 * foliage that cannot be read fails the whole call, while a mod or spray file that cannot be read
 * just leaves its part empty.
 */
#include "core/world/pf/status.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/base/unicode.hpp"
#include "core/content/namesets.hpp"
#include "core/content/scan/crops.hpp"
#include "core/formats/zipread.hpp"
#include "core/layers/foliage.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/pf/files.hpp"
#include "core/world/pf/soil.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Most of these are fmt templates passed through fmt::runtime, so the compiler does not check
// their placeholders. Changing the number or order of {} means changing the call too: other_layer
// takes the layer's file first and the soil map's filename second.
constexpr struct {
    std::string_view two_blocks =
        "The map xml has more than one <precisionFarming> element. The mod reads one of them; the app shows and edits the first.";
    std::string_view not_grle =
        "The soil map {} is not a .grle file. The mod expects the GRLE that GIANTS Editor writes beside the PNG.";
    std::string_view unreadable = "{} could not be read as a GRLE.";
    std::string_view missing =
        "The soil map {} is named in the map xml but is not in the map. The mod then falls back to its own generic soil map.";
    std::string_view generic = "No soil map of its own: the mod gives the map its generic soil map.";
    std::string_view no_layer =
        "The map i3d has no soilMap info layer, so the soil map cannot be painted in GIANTS Editor. Linking it adds the layer.";
    std::string_view other_layer =
        "The map i3d's soilMap info layer is {}, not {}: what is painted in GIANTS Editor does not end up in the soil map the mod loads.";
    std::string_view channels = "The soilMap info layer of the map i3d has {} channels; the mod's soil map has 3.";
    std::string_view misplaced =
        "{} directly below <precisionFarming> is not where the mod's guide puts it (entries belong inside their list element), so it is most likely not read. It is left as it is.";
    std::string_view requirement = "Nitrogen requirement of {}: it should have one line for each of the 4 soil types.";
    std::string_view seed_rate =
        "Seed rate of {}: rates, usages and yields each need three values (low, medium, high).";
} pf_status_texts;

// The element names accepted directly below <precisionFarming>. They are compared with exact case,
// so a name missing here is reported to the user as misplaced.
constexpr std::string_view kListed[] = {"soilMap",      "subsidies",       "cropSensor",       "seedRateMap",
                                        "npcTramlines", "fertilizerUsage", "applicationRates", "fruitRequirements"};

// Gives 0 on an error, so a file that is not there looks the same as an empty one; soil_state
// keeps a separate exists flag for that reason.
std::uint64_t file_length(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// Returns nothing when the block, the <soilMap> element or its filename is missing or blank. A
// named file that is not on disk still gives a state, with exists false, size 0 and no width or
// height, which is what leads to the "missing" note.
std::optional<SoilMapState> soil_state(const MapFiles& files, const XmlNode& block) {
    const XmlNode soil = block ? block.child("soilMap") : XmlNode();
    const auto raw = soil ? soil.attribute("filename") : std::nullopt;
    if (!raw || trim_white_space(*raw).empty()) return std::nullopt;
    SoilMapState state;
    state.filename = std::string(trim_white_space(*raw));
    state.path = normalize_map_path(state.filename);
    const fs::path file = files.mod_dir / utf8_path(state.path);
    // The comma keeps both assignments under the if, so width and height are set together or not
    // at all. add_soil_notes relies on this and tests the width alone.
    if (const auto size = grle_size(file)) state.width = size->first, state.height = size->second;
    state.exists = path_is_file(file);
    state.size = file_length(file);
    return state;
}

// Picks files by lower-cased name, so infoLayer_soilMap.grle and SOILMAP.GRLE both qualify. A file
// with the right name but no readable GRLE head is dropped by soil_file_entry.
std::vector<SoilFile> find_soil_files(const MapFiles& files) {
    std::vector<SoilFile> out;
    for (const platform::FolderEntry& listed : entries_below(files.mod_dir)) {
        if (listed.type != fs::file_type::regular) continue;
        const std::string name = ascii_lower(path_utf8(listed.path.filename()));
        if (!name.ends_with(".grle") || name.find("soilmap") == std::string::npos) continue;
        if (auto entry = soil_file_entry(files, listed.path, listed.size)) out.push_back(std::move(*entry));
    }
    // Sorted without regard to ASCII case; the stable sort keeps paths that differ only in case in
    // the order they were found.
    std::stable_sort(out.begin(), out.end(),
                     [](const SoilFile& a, const SoilFile& b) { return ascii_lower(a.path) < ascii_lower(b.path); });
    return out;
}

// Joins the misplaced child names into one text for the note, empty when there are none. A name is
// skipped only when it equals the last one collected, so a long run of the same element shows
// once, but a, a, b, a gives "<a>, <b>, <a>".
std::string misplaced_names(const XmlNode& block) {
    std::vector<std::string> names;
    for (XmlNode child : block.child_elements()) {
        const std::string name = fmt::format("<{}>", child.name());
        if (!is_pf_child_misplaced(child.name()) || (!names.empty() && names.back() == name)) continue;
        names.push_back(name);
    }
    return fmt::format("{}", fmt::join(names, ", "));
}

// Soil indices in the configuration count from 1 to 4, unlike the pixel values of a soil map,
// which run from 0 to 3.
bool soils_complete(const FruitRequirement& entry) {
    if (entry.soils.size() != 4) return false;
    return std::all_of(entry.soils.begin(), entry.soils.end(),
                       [](const SoilNeed& s) { return s.index >= 1 && s.index <= 4; });
}

// Rates and usages need exactly three values each. An entry without any soil lines passes, because
// all_of is true for an empty range; lines that are there need three yields and an index from 1 to
// 4.
bool seed_rate_complete(const SeedRate& entry) {
    if (entry.rates.size() != 3 || entry.usages.size() != 3) return false;
    return std::all_of(entry.soils.begin(), entry.soils.end(),
                       [](const SoilYield& s) { return s.yields.size() == 3 && s.index >= 1 && s.index <= 4; });
}

// Gives at most one note on the file itself (wrong extension, unreadable or missing), then the
// notes on the fallback and the layer. has_block is passed in so that a map without precision
// farming is not told about the generic soil map.
void add_soil_notes(const PfStatus& status, bool has_block, std::vector<std::string>& notes) {
    if (status.soil && status.soil->exists) {
        if (!ascii_lower(status.soil->path).ends_with(".grle"))
            notes.push_back(fmt::format(fmt::runtime(pf_status_texts.not_grle), status.soil->filename));
        else if (!status.soil->width)
            notes.push_back(fmt::format(fmt::runtime(pf_status_texts.unreadable), status.soil->filename));
    } else if (status.soil) {
        notes.push_back(fmt::format(fmt::runtime(pf_status_texts.missing), status.soil->filename));
    }
    // A soil_map_id in config.th also counts as naming a soil map, so it holds this note back.
    if (has_block && !status.soil && !(status.config.th && status.config.th->soil_map_id))
        notes.emplace_back(pf_status_texts.generic);
    if (status.soil && !status.layer) notes.emplace_back(pf_status_texts.no_layer);
    if (status.soil && status.layer && !status.layer->matches)
        notes.push_back(
            fmt::format(fmt::runtime(pf_status_texts.other_layer), status.layer->file_ref, status.soil->filename));
    // A layer that states no channel count gets no note; only a stated number other than 3 does.
    if (status.layer && status.layer->num_channels && *status.layer->num_channels != 3)
        notes.push_back(fmt::format(fmt::runtime(pf_status_texts.channels), *status.layer->num_channels));
}

// The block may be an empty node, in which case the search for misplaced children is skipped. The
// checks on fruit requirements and seed rates use the configuration already read and give one note
// for each incomplete entry.
void add_config_notes(const PfStatus& status, const XmlNode& block, std::vector<std::string>& notes) {
    if (block) {
        const std::string names = misplaced_names(block);
        if (!names.empty()) notes.push_back(fmt::format(fmt::runtime(pf_status_texts.misplaced), names));
    }
    for (const FruitRequirement& entry : status.config.fruit_requirements)
        if (!soils_complete(entry)) notes.push_back(fmt::format(fmt::runtime(pf_status_texts.requirement), entry.name));
    for (const SeedRate& entry : status.config.seed_rates)
        if (!seed_rate_complete(entry))
            notes.push_back(fmt::format(fmt::runtime(pf_status_texts.seed_rate), entry.name));
}

// Files of a mod folder and its direct subfolders, or every entry of its zip.
std::vector<std::string> mod_file_names(const fs::path& mod) {
    std::vector<std::string> names;
    // Anything that is not a folder is read as a zip, and a zip that cannot be read gives an empty
    // list instead of an error.
    if (!path_is_folder(mod)) return zip_entry_names(mod).value_or(std::vector<std::string>{});
    std::error_code ec;
    fs::recursive_directory_iterator it(mod, fs::directory_options::skip_permission_denied, ec);
    // The non-throwing increment reports through ec, and an error ends the walk with the names
    // found so far.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Entries directly in the mod have depth 0 and may be entered; those at depth 1 may not.
        // So soilMaps/a.grle is listed and soilMaps/old/a.grle is not.
        if (it.depth() >= 1) it.disable_recursion_pending();
        std::error_code type_ec;
        // symlink_status does not follow links, so linked files are left out. It has its own error
        // code so that one bad entry does not stop the loop, which tests ec.
        if (it->symlink_status(type_ec).type() == fs::file_type::regular) names.push_back(rel_path(mod, it->path()));
    }
    return names;
}

// The version stays empty when modDesc.xml is missing, does not parse or has no <version>.
// defaults is an output that is replaced only when PrecisionFarming.xml was read in full, so
// otherwise the caller's value stays.
PfModInfo mod_info(const fs::path& mod, Config& defaults) {
    PfModInfo info{path_display(mod), {}, {}};
    if (const auto desc = read_mod_text(mod, "modDesc.xml"))
        if (auto doc = parse_xml(*desc, "modDesc"))
            if (const XmlNode version = doc->root().child("version"))
                info.version = std::string(trim_white_space(version.text().value_or("")));
    for (const std::string& name : mod_file_names(mod)) {
        // The prefix has 9 characters and the extension 5, hence 14, and the length test keeps the
        // subtraction below from wrapping. For soilMaps/map01.grle, 19 characters long, substr(9,
        // 5) gives map01.
        if (name.size() < 14 || !name.starts_with("soilMaps/") || !name.ends_with(".grle")) continue;
        const std::string map = name.substr(9, name.size() - 14);
        if (is_mod_soil_map_name(map)) info.soil_maps.push_back(map);
    }
    std::sort(info.soil_maps.begin(), info.soil_maps.end());
    if (const auto text = read_mod_text(mod, "PrecisionFarming.xml"))
        if (auto read = read_pf_defaults(*text)) defaults = std::move(*read);
    return info;
}

// The foliage xml decides when it can be read: a plain text search for "<fruitType" is enough,
// without parsing.
bool is_crop_foliage(const FoliageTypeInfo& type, const fs::path& folder, const MapFiles& files) {
    // A file that cannot be found or read (the game's own without the game folder) leaves only the
    // name: the game's decoration foliage, stones and weeds are no crops.
    const bool may_be_crop = is_base_crop_name(upper_name(type.name)) || !is_base_foliage_name(type.name);
    const auto file = resolve_file_ref(type.xml, folder, files.game_dir);
    if (!file) return may_be_crop;
    const auto text = read_text(*file);
    if (!text) return may_be_crop;
    return text->find("<fruitType") != std::string::npos;
}

// Takes the crops from a single foliage layer, the one with the most types among those that have
// type bits. Crop names keep the order of that layer.
Result<std::vector<std::string>> map_crops(const MapFiles& files) {
    auto info = read_foliage_layers(files);
    if (!info) return fail(std::move(info.error()));
    const FoliageLayer* best = nullptr;
    // The >= lets a later layer win a tie: with 12, 30 and 30 types the third is taken. best
    // points into info->layers, so info has to stay alive and unchanged until the loop below is
    // done.
    for (const FoliageLayer& layer : info->layers)
        if (layer.type_bits > 0 && (!best || layer.types.size() >= best->types.size())) best = &layer;
    std::vector<std::string> crops;
    // A map without a typed foliage layer has no crops, which is a valid result and not an error.
    if (!best) return crops;
    for (const FoliageTypeInfo& type : best->types)
        if (is_crop_foliage(type, map_i3d_folder(files), files)) crops.push_back(type.name);
    return crops;
}

// Searches at any depth below the container and compares the type without regard to case. A
// <sprayType> that yields no name is skipped, and repeated names are kept.
void add_fertilizers(const XmlNode& container, std::vector<std::string>& out) {
    for (XmlNode node : container.descendants()) {
        if (!node.is_element() || node.name() != "sprayType") continue;
        if (!iequals_ascii(trim_white_space(node.attribute("type").value_or("")), "fertilizer")) continue;
        if (auto name = attr_text_opt(node, "name")) out.push_back(std::move(*name));
    }
}

// Collects the fertilizers written in the map xml first, then those of the file that <sprayTypes>
// may point to. Each early return hands back what was found so far, so a missing or broken file
// never costs the inline ones.
std::vector<std::string> map_fertilizers(const MapFiles& files, const XmlNode& root) {
    std::vector<std::string> out;
    const XmlNode spray = root.child("sprayTypes");
    if (!spray) return out;
    add_fertilizers(spray, out);
    const auto raw = spray.attribute("filename");
    if (!raw) return out;
    std::string name(trim_white_space(*raw));
    // Has to come before the prefix test, so that a path written as $data\maps\x.xml is also
    // recognised as a game file.
    std::replace(name.begin(), name.end(), '\\', '/');
    fs::path file;
    // "$data/" is 6 characters, so $data/maps/x.xml is looked up as maps/x.xml in the game's data.
    // Without a game folder there is nothing to look in and the inline names are returned.
    if (name.starts_with("$data/")) {
        auto game_file =
            files.game_dir ? game_data_ref_path(*files.game_dir, std::string_view(name).substr(6)) : std::nullopt;
        if (!game_file) return out;
        file = std::move(*game_file);
    } else {
        // Other names are taken relative to the mod folder, not to the folder of the map xml.
        file = files.mod_dir / utf8_path(name);
    }
    const auto text = read_text(file);
    if (!text) return out;
    if (auto doc = parse_xml(*text, "spray types")) {
        std::vector<std::string> more;
        add_fertilizers(doc->root(), more);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// Only the width is read. A missing width, or one that does not parse, gives 2048, the same
// default as PfStatus::map_size.
std::uint32_t map_size_of(const XmlNode& root) {
    const auto width = root.attribute("width");
    return width ? parse_pf_index(*width).value_or(2048) : 2048;
}

}  // namespace

// Exact match against kListed: soilMap is in its place, while soilmap counts as misplaced.
bool is_pf_child_misplaced(std::string_view name) {
    return std::find(std::begin(kListed), std::end(kListed), name) == std::end(kListed);
}

// Expects the name after mod_info has cut off the soilMaps/ prefix and the extension, so a slash
// still in it means a deeper folder, as in old/map01.
bool is_mod_soil_map_name(std::string_view name) {
    return name.find("noise") == std::string_view::npos && name.find('/') == std::string_view::npos;
}

// The size comes from the caller, which already has it from the folder listing, so the file is
// opened only for its head. The path is stored relative to the mod folder.
std::optional<SoilFile> soil_file_entry(const MapFiles& files, const fs::path& file, std::uint64_t size) {
    const auto grle = grle_size(file);
    if (!grle) return std::nullopt;
    return SoilFile{rel_path(files.mod_dir, file), grle->first, grle->second, size};
}

// The order matters here: soil is needed to judge whether the layer matches, and soil, layer and
// config are needed for the notes.
Result<PfStatus> read_pf_status(const MapFiles& files, const std::vector<fs::path>& mods_folders) {
    auto xml = read_text(files.map_xml);
    if (!xml) return fail(std::move(xml.error()));
    PfStatus status;
    auto config = read_pf_config(*xml);
    if (!config) return fail(std::move(config.error()));
    status.config = std::move(*config);
    auto doc = parse_xml(*xml, "map xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    const XmlNode block = root.child("precisionFarming");
    status.enabled = static_cast<bool>(block);
    status.soil = soil_state(files, block);
    auto i3d = read_text(files.map_i3d);
    if (!i3d) return fail(std::move(i3d.error()));
    auto layer = find_soil_layer(*i3d, files);
    if (!layer) return fail(std::move(layer.error()));
    if (layer->file_ref) {
        // The layer's file is relative to the folder of the i3d and the soil map's path to the mod
        // folder, so both are brought to the mod folder before comparing. With the i3d in maps,
        // data/soil.grle becomes maps/data/soil.grle.
        const std::string joined =
            normalize_map_path(rel_path(files.mod_dir, map_i3d_folder(files) / utf8_path(*layer->file_ref)));
        // Without a soil map in the map xml this is false, but add_soil_notes gives the mismatch
        // note only when there is one.
        const bool matches = status.soil && same_layer_key(joined, status.soil->path);
        status.layer = SoilLayerState{*layer->file_ref, layer->num_channels, matches};
    }
    status.soil_files = find_soil_files(files);
    std::size_t blocks = 0;
    // Adds the comparison as 0 or 1 and so counts the blocks; from two on, the user is told that
    // only the first is shown.
    for (XmlNode child : root.child_elements()) blocks += child.name() == "precisionFarming";
    if (blocks >= 2) status.notes.emplace_back(pf_status_texts.two_blocks);
    add_soil_notes(status, static_cast<bool>(block), status.notes);
    add_config_notes(status, block, status.notes);
    // Without the mod, pf stays unset and defaults stays an empty Config.
    if (const auto mod = find_pf_mod(mods_folders)) status.pf = mod_info(*mod, status.defaults);
    auto crops = map_crops(files);
    if (!crops) return fail(std::move(crops.error()));
    status.crops = std::move(*crops);
    status.map_xml = rel_path(files.mod_dir, files.map_xml);
    // Set even when the i3d has no soil layer yet: the folder comes from find_soil_layer, so the
    // page can show where a new soil map would go.
    status.soil_dest = rel_path(files.mod_dir, (layer->dest_folder / "infoLayer_soilMap.grle").lexically_normal());
    status.fertilizers = map_fertilizers(files, root);
    status.soil_types.assign(kSoilTypeNames.begin(), kSoilTypeNames.end());
    status.map_size = map_size_of(root);
    return status;
}

// soil, layer and pf start as JSON null and stay so when there is nothing to show, while files
// starts as an array. The reader thus finds every key each time, with null for a missing record
// and [] for an empty list.
void to_json(Json& json, const PfStatus& s) {
    Json soil, layer, files = Json::array(), pf;
    if (s.soil)
        soil = Json{{"filename", s.soil->filename},
                    {"path", s.soil->path},
                    {"exists", s.soil->exists},
                    {"width", json_or_null(s.soil->width)},
                    {"height", json_or_null(s.soil->height)},
                    {"size", s.soil->size}};
    if (s.layer)
        layer = Json{{"file_ref", s.layer->file_ref},
                     {"num_channels", json_or_null(s.layer->num_channels)},
                     {"matches", s.layer->matches}};
    for (const SoilFile& f : s.soil_files)
        files.push_back(Json{{"path", f.path}, {"width", f.width}, {"height", f.height}, {"size", f.size}});
    if (s.pf) pf = Json{{"path", s.pf->path}, {"version", s.pf->version}, {"soil_maps", s.pf->soil_maps}};
    json = Json{{"map_xml", s.map_xml},
                {"enabled", s.enabled},
                {"soil", soil},
                {"layer", layer},
                {"soil_files", files},
                {"soil_dest", s.soil_dest},
                {"config", s.config},
                {"pf", pf},
                {"defaults", s.defaults},
                {"crops", s.crops},
                {"fertilizers", s.fertilizers},
                {"soil_types", s.soil_types},
                {"map_size", s.map_size},
                {"notes", s.notes}};
}

}  // namespace vrn
