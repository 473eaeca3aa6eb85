/*
 * Walks the crops the map registers and compares each with its own file, the known fill types and
 * the foliage layers of the map i3d. check_map_crops first settles which document holds the crop
 * list, then gathers once, in a CropContext, what the crops are compared with, and hands that
 * context to check_crop for each entry. A crop stops at the first stage it fails, so it gives at
 * most one finding. Findings follow the order of the list and are filed under the file that holds
 * it, except that a missing list is filed under map.xml.
 */
#include "core/checks/map/crops.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/map/foliage.hpp"
#include "core/checks/map/refs.hpp"
#include "core/checks/modfilecase.hpp"
#include "core/content/namesets.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fixids.hpp"
#include "core/map/scene.hpp"
#include "core/mods/moddesc.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMapCropsArea = "Crops";

// What the user reads.
constexpr std::string_view kNoFruitTypesFileText =
    "The fruit types file {} does not exist: the map has only the game's crops.";
constexpr std::string_view kNoCropFileText = "The crop file {} does not exist: the game leaves that crop out.";
constexpr std::string_view kCropNoFillTypeText =
    "Crop {} ({}) has no fill type {}: the game ignores the crop (\"Missing fillType\"). Add the fill type to the "
    "map's fill types, or copy it in with the Products & library tab.";
constexpr std::string_view kLayerNamedOtherwiseText =
    "Crop {} ({}): the map i3d has its foliage layer under the name \"{}\". The game looks the layer up by the "
    "crop's name, so {} cannot grow or be harvested on this map. {} \"{}\".";
constexpr std::string_view kFixRenamesAction = "The fix renames the layer, and what refers to it by name, to";
constexpr std::string_view kEditorRenameAction = "Rename the foliage type in GIANTS Editor to";
constexpr std::string_view kOtherSpellingText =
    "Crop {} ({}): the map i3d has its foliage layer under another spelling. The game looks it up exactly, so the "
    "crop is left out of the map.";
constexpr std::string_view kNoLayerText =
    "Crop {} ({}) has no foliage layer of that name in the map i3d: it cannot be planted. Add it on the Foliage "
    "layers tab (\"Add a foliage type\").";

using NameHashSet = std::unordered_set<std::string>;

// The list of the map's crops and the file its findings are filed under.
struct FruitTypesSource {
    std::string label;
    SharedXml doc;  // none when the list does not parse
};

// Turns a failed parse into a null document, which check_map_crops takes as the end of the step,
// without a finding of its own.
SharedXml parsed_or_none(Result<SharedXml> doc) { return doc ? std::move(*doc) : nullptr; }

// What every crop is compared with.
struct CropContext {
    std::vector<I3dFoliageType> layers;
    NameHashSet layer_names_lower;
    // Pairs of a layer's present name and the crop name it would get; a crop offers the fix only
    // when its own pair is among them.
    std::vector<LayerRename> renames;
    std::optional<NameHashSet> fill_types;  // absent: fill types are not checked
    std::string label;
    ModFileCase case_files;
};

MapCheckFinding crop_finding(std::string_view severity, std::string text, const std::string& label,
                             std::optional<std::string> fix = std::nullopt) {
    return {std::string(severity), std::string(kMapCropsArea), std::move(text), label, std::move(fix)};
}

// map.xml's fruitTypes file, or map.xml itself when it names none. None ends the step: the map
// uses the game's crops, or its own list is missing (which is a finding).
std::optional<FruitTypesSource> fruit_types_source(const MapFiles& files, const GameEnv& env, const SharedXml& map_doc,
                                                   std::vector<MapCheckFinding>& findings) {
    const std::string map_label = rel_path(files.mod_dir, files.map_xml);
    const XmlNode list = child_named(map_doc->root(), "fruitTypes");
    const auto filename = list ? list.attribute("filename") : std::nullopt;
    if (!filename) return FruitTypesSource{map_label, map_doc};
    const auto path = resolve_mod_ref(files.mod_dir, env, *filename);
    // A list that resolves to nothing or to a file outside the mod folder is not the map's own, so
    // none of its crops are checked.
    if (!path || !path_inside_folder(files.mod_dir, *path)) return std::nullopt;
    // A file that cannot be read is an error here; one that reads but does not parse goes on with
    // a null doc. The text about another letter case, when there is one, replaces the general one.
    if (const auto text = read_text_once(*path); !text) {
        ModFileCase case_files{files.mod_dir, std::nullopt};
        auto message = other_case_text_at(case_files, *path, *filename, false);
        findings.push_back(crop_finding(
            "error", message ? std::move(*message) : fmt::format(kNoFruitTypesFileText, *filename), map_label));
        return std::nullopt;
    }
    std::string label = rel_path(files.mod_dir, *path);
    SharedXml doc = parsed_or_none(read_xml_once(*path, label));
    return FruitTypesSource{std::move(label), std::move(doc)};
}

// The game's fill types and the map's own; absent without a game folder or when the game's list
// names nothing.
std::optional<NameHashSet> known_fill_types(const MapFiles& files, const GameEnv& env, const XmlDocument& map_doc) {
    if (!env.game_dir) return std::nullopt;
    NameHashSet names =
        read_xml_name_set(*env.game_dir / utf8_path(game_fill_types_path), "fillTypes", "fillType", "name");
    // Returns no set rather than an empty one: against an empty set each crop would be reported as
    // having no fill type.
    if (names.empty()) return std::nullopt;
    const XmlNode own = child_named(map_doc.root(), "fillTypes");
    const auto filename = own ? own.attribute("filename") : std::nullopt;
    const auto path = filename ? resolve_mod_ref(files.mod_dir, env, *filename) : std::nullopt;
    // The map's names are added to the game's and do not replace them; a name in both is kept
    // once.
    if (path) names.merge(read_xml_name_set(*path, "fillTypes", "fillType", "name"));
    return names;
}

// The first fruitType directly under a foliageType decides: if it lacks the name attribute the
// crop has no name, even when a later one has it. A fruitType under another parent is passed over.
std::optional<std::string> crop_name(const XmlDocument& crop_doc) {
    for (const XmlNode node : crop_doc.root().descendants()) {
        if (!node.is_element() || node.name() != "fruitType") continue;
        const XmlNode parent = node.parent();
        if (!parent || parent.name() != "foliageType") continue;
        if (const auto name = node.attribute("name")) return std::string(*name);
        return std::nullopt;
    }
    return std::nullopt;
}

// The layer made from this crop's file, under whatever name, when the map i3d has one.
const I3dFoliageType* layer_of_crop_file(const CropContext& context, const fs::path& crop_file) {
    // Compares by file and not by name, which is how a layer under a different name is still
    // found.
    for (const I3dFoliageType& layer : context.layers)
        if (layer.xml && same_file(*layer.xml, crop_file)) return &layer;
    return nullptr;
}

// Gives nothing when no layers were read, as each crop would then look unplanted, or when a layer
// has the exact name. Otherwise there is one finding. The layer made from the crop's file is tried
// before the two general texts, since it can name the layer and perhaps a fix.
std::optional<MapCheckFinding> foliage_finding(const CropContext& context, const std::string& name,
                                               std::string_view filename, const fs::path& crop_file) {
    if (context.layers.empty()) return std::nullopt;
    if (std::ranges::any_of(context.layers, [&](const I3dFoliageType& l) { return l.name == name; }))
        return std::nullopt;
    // For a crop WHEAT and a layer wheat this is true, which keeps the finding a warning even for
    // a file under $data: the map has such a layer, only spelled otherwise. With no such layer a
    // $data crop is only an info.
    const bool case_match = context.layer_names_lower.contains(to_lower_unicode(name));
    // A crop of the game that the map does not plant is worth a note only.
    const bool game_crop = trim_white_space(filename).starts_with("$data") && !case_match;
    const std::string_view severity = game_crop ? "info" : "warning";
    if (const I3dFoliageType* layer = layer_of_crop_file(context, crop_file)) {
        // Both names must match: a rename of this layer to some other name would not help the
        // crop, and the text then sends the user to GIANTS Editor.
        const bool renamable =
            std::ranges::find(context.renames, LayerRename{layer->name, name}) != context.renames.end();
        std::string text = fmt::format(kLayerNamedOtherwiseText, name, filename, layer->name, name,
                                       renamable ? kFixRenamesAction : kEditorRenameAction, name);
        return crop_finding(severity, std::move(text), context.label,
                            renamable ? std::optional<std::string>(kFixFoliageNames) : std::nullopt);
    }
    std::string text =
        case_match ? fmt::format(kOtherSpellingText, name, filename) : fmt::format(kNoLayerText, name, filename);
    return crop_finding(severity, std::move(text), context.label);
}

// The stages run from file to name to fill type to layer. An entry whose filename is absent or
// does not resolve, a file that does not parse and one that gives no crop name are skipped without
// a finding.
void check_crop(CropContext& context, const GameEnv& env, const XmlNode& entry,
                std::vector<MapCheckFinding>& findings) {
    const auto filename = entry.attribute("filename");
    const auto crop_file = filename ? resolve_mod_ref(context.case_files.mod_dir, env, *filename) : std::nullopt;
    if (!crop_file) return;
    if (const auto text = read_text_once(*crop_file); !text) {
        auto message = other_case_text_at(context.case_files, *crop_file, *filename, false);
        findings.push_back(crop_finding(
            "error", message ? std::move(*message) : fmt::format(kNoCropFileText, *filename), context.label));
        return;
    }
    const auto doc = read_xml_once(*crop_file, *filename);
    const auto name = doc ? crop_name(**doc) : std::nullopt;
    if (!name) return;
    // The lookup and the text both use upper_name, so the user reads the name that was searched
    // for. A crop the game ignores anyway gets no second finding about its layer.
    if (context.fill_types && !context.fill_types->contains(upper_name(*name))) {
        findings.push_back(crop_finding("error", fmt::format(kCropNoFillTypeText, *name, *filename, upper_name(*name)),
                                        context.label));
        return;
    }
    if (auto finding = foliage_finding(context, *name, *filename, *crop_file)) findings.push_back(std::move(*finding));
}

CropContext crop_context(const MapFiles& files, const GameEnv& env, const XmlDocument& map_doc, std::string label) {
    CropContext context;
    context.layers = read_i3d_foliage_types(files, env);
    for (const I3dFoliageType& layer : context.layers) context.layer_names_lower.insert(to_lower_unicode(layer.name));
    context.renames = read_map_fruit_types(files, env);
    context.fill_types = known_fill_types(files, env, map_doc);
    context.label = std::move(label);
    context.case_files.mod_dir = files.mod_dir;
    return context;
}

}  // namespace

std::vector<MapCheckFinding> check_map_crops(const MapFiles& files, const GameEnv& env) {
    const auto map_doc = read_xml_once(files.map_xml, "map.xml");
    if (!map_doc) return {};
    std::vector<MapCheckFinding> findings;
    auto source = fruit_types_source(files, env, *map_doc, findings);
    // The missing list may already be in findings when source is empty, so findings is returned
    // and not an empty vector.
    if (!source || !source->doc) return findings;
    CropContext context = crop_context(files, env, **map_doc, source->label);
    const XmlNode list = first_element_named(*source->doc, "fruitTypes");
    if (!list) return findings;
    // Entries are taken at any depth under the list, not only as its direct children.
    for (const XmlNode node : list.descendants()) {
        if (node.is_element() && node.name() == "fruitType") check_crop(context, env, node, findings);
    }
    return findings;
}

}  // namespace vrn
