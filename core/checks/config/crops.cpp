// The crops (the game's fruit types) the game and the map define together: counted against the
// game's limit, the map's own crop files read the way the game reads them, the crop categories of
// the map's crop list checked, and the whole set of crop names left for the weed check.

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCropsArea = "Crops";
constexpr std::string_view kGameCropList = "data/maps/maps_fruitTypes.xml";
constexpr std::size_t kMaxCrops = 63;

constexpr std::string_view kMissingNameText =
    "The crop file {} has no <fruitType name=\"...\">: the game ignores it (\"Missing fruitType name\").";
constexpr std::string_view kInvalidCropNameText =
    "Crop \"{}\" ({}) is not a valid crop name (letters, digits, _ and . only): the game ignores it.";
constexpr std::string_view kWindrowText =
    "Crop {0} ({1}) names {2} fill type {3}, which does not exist{4}: the crop leaves no {2} (\"FruitType {2} "
    "fillType ... not defined\"). Add the fill type or correct the name.";
constexpr std::string_view kCropLimitText =
    "The game and the map have {} crops together, more than the 63 the game supports (\"too many fruit types\"). "
    "Remove crops the map does not use.";
constexpr std::string_view kCropCategoryNameText =
    "Crop category \"{}\" is not a valid name (letters, digits, _ and . only): the game ignores it.";
constexpr std::string_view kCropCategoryListText =
    "Crop category {} lists {} the map does not have: {} (\"FruitType ... referenced in fruitTypeCategory ... is "
    "not defined\"). Tools that use the category do not handle {}.";

// The fill types a crop's windrow leaves, in the order they are checked.
struct WindrowFillType {
    std::string_view attribute;
    std::string_view label;
};
constexpr WindrowFillType kWindrowFillTypes[] = {{"fillType", "windrow"}, {"cutFillType", "cut windrow"}};

// The crops counted so far. Incomplete as soon as one crop cannot be named, so that no check
// relies on a set that may lack a crop the game has.
struct CropCount {
    ConfigNameSet names;  // upper case
    bool complete = true;
    std::size_t new_crops = 0;  // crops of the map's list that the game's list does not name
};

SharedXml read_xml_file(const fs::path& path, std::string_view name) {
    auto doc = read_xml_once(path, name);
    return doc ? std::move(*doc) : nullptr;
}

// The game's own crops; none when its list cannot be read.
std::optional<CropCount> count_game_crops(const ConfigCheckContext& context) {
    const auto doc = read_xml_file(*context.env.game_dir / utf8_path(kGameCropList), "maps_fruitTypes.xml");
    if (!doc) return std::nullopt;
    CropCount count;
    for (const XmlNode& crop : select_elements(doc->root(), "fruitTypes.fruitType")) {
        const auto filename = crop.attribute("filename");
        const CropName name =
            filename ? read_crop_name(resolve_reference(context.files.mod_dir, context.env, *filename)) : CropName{};
        if (name.kind == CropName::Kind::Name)
            count.names.insert(to_upper_unicode(name.name));
        else
            count.complete = false;
    }
    return count;
}

void check_windrow_fill_types(ConfigCheckContext& context, const fs::path& path, std::string_view reference,
                              std::string_view crop_name, const std::string& file) {
    const auto doc = read_xml_file(path, reference);
    if (!doc) return;
    const XmlNode windrow = doc->root().child("fruitType").child("windrow");
    for (const WindrowFillType& fill : kWindrowFillTypes) {
        const auto value = windrow.attribute(fill.attribute);
        if (!value || is_known_fill_type(context, *value)) continue;
        context.add("warning", kCropsArea,
                    fmt::format(kWindrowText, crop_name, reference, fill.label, *value, context.dependency_note), file,
                    windrow);
    }
}

// One entry of the map's crop list. Only a crop file of the mod gets findings; the game's are
// taken as correct.
void check_map_crop(ConfigCheckContext& context, std::string_view reference, CropCount& count) {
    const RefTarget target = resolve_reference(context.files.mod_dir, context.env, reference);
    const CropName crop = read_crop_name(target);
    if (crop.kind == CropName::Kind::Unreadable) {
        if (target.kind == RefTarget::Kind::Unresolved) count.complete = false;
        return;
    }
    const bool in_mod = target.kind == RefTarget::Kind::Mod;
    const std::string file = in_mod ? rel_path(context.files.mod_dir, target.path) : std::string();
    if (crop.kind == CropName::Kind::NoName) {
        if (in_mod) context.add_at("warning", kCropsArea, fmt::format(kMissingNameText, reference), file, crop.offset);
        return;
    }
    if (!is_valid_config_name(crop.name)) {
        if (in_mod)
            context.add_at("warning", kCropsArea, fmt::format(kInvalidCropNameText, crop.name, reference), file,
                           crop.offset);
        return;
    }
    // A crop counts only when a fill type of its name exists.
    if (is_known_fill_type(context, crop.name) && count.names.insert(to_upper_unicode(crop.name)).second)
        ++count.new_crops;
    if (in_mod) check_windrow_fill_types(context, target.path, reference, crop.name, file);
}

void check_map_crops(ConfigCheckContext& context, const XmlNode& root, const std::string& file, CropCount& count) {
    for (const XmlNode& crop : select_elements(root, "fruitTypes.fruitType"))
        if (const auto filename = crop.attribute("filename")) check_map_crop(context, *filename, count);
    if (count.names.size() > kMaxCrops && count.new_crops > 0)
        context.add("error", kCropsArea, fmt::format(kCropLimitText, count.names.size()), file,
                    root.child("fruitTypes"));
}

// The words of a category that are no crop of the map, in text order with repeats.
std::vector<std::string> missing_category_crops(const ConfigNameSet& crops, std::string_view text) {
    std::vector<std::string> missing;
    for (const std::string_view word : split_config_words(text))
        if (!is_valid_config_name(word) || !crops.contains(to_upper_unicode(word))) missing.emplace_back(word);
    return missing;
}

void check_crop_categories(ConfigCheckContext& context, const XmlNode& root, const std::string& file) {
    for (const XmlNode& category : select_elements(root, "fruitTypeCategories.fruitTypeCategory")) {
        const std::string_view name = category.attribute("name").value_or("");
        if (!is_valid_config_name(name)) {
            context.add("warning", kCropsArea, fmt::format(kCropCategoryNameText, name), file, category);
            continue;
        }
        if (!context.crops) continue;
        const auto missing = missing_category_crops(*context.crops, category.text().value_or(""));
        if (missing.empty()) continue;
        const bool one = missing.size() == 1;
        context.add("warning", kCropsArea,
                    fmt::format(kCropCategoryListText, name, one ? "a crop" : "crops", list_names(missing),
                                one ? "it" : "them"),
                    file, category);
    }
}

}  // namespace

CropName read_crop_name(const RefTarget& target) {
    if (target.kind == RefTarget::Kind::Unresolved) return {};
    const auto text = read_text(target.path);
    if (!text) return {};
    const auto doc = parse_xml(*text, "foliage");
    if (!doc) return {};
    const XmlNode root = doc->root();
    const XmlNode fruit = root.child("fruitType");
    if (!fruit || root.name() != "foliageType") return {CropName::Kind::NoName, {}, root.start()};
    const auto name = fruit.attribute("name");
    if (!name) return {CropName::Kind::NoName, {}, fruit.start()};
    return {CropName::Kind::Name, std::string(*name), fruit.start()};
}

void check_crops_and_categories(ConfigCheckContext& context) {
    if (!context.env.game_dir) return;
    auto count = count_game_crops(context);
    if (!count) return;
    // The map's crop list: the file map.xml names, else map.xml itself (a game file is counted too).
    const auto list =
        find_config_or_map_xml(context.root, context.files, context.env, context.map_xml_file, "fruitTypes");
    const auto doc = list ? config_xml(*list) : nullptr;
    if (doc) check_map_crops(context, doc->root(), list->display_name, *count);
    if (count->complete) context.crops = std::move(count->names);
    if (doc && list->in_mod) check_crop_categories(context, doc->root(), list->display_name);
}

}  // namespace vrn
