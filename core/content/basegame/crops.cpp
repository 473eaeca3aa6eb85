// The crops of the base-game comparison: the map's own copies of the game's crop files against
// the game's, with their calendars. A crop that differs gets a row that points the map's list
// entry back at the game's file and, when only its growth should go back, a row that copies the
// game's growth section into the map's crop file.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/basegame/compare.hpp"
#include "core/content/basegame/basegame.hpp"
#include "core/content/basegame/growth.hpp"
#include "core/content/basegame/settinglabels.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/layers/foliage.hpp"
#include "core/map/refs.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGameFruitTypes = "maps/maps_fruitTypes.xml";

// A crop file of the game, by the name its fruit type declares.
struct GameCropEntry {
    std::string reference;  // as the game's list writes it
    fs::path path;
};
using GameCropIndex = std::map<std::string, GameCropEntry, std::less<>>;

// The foliage file the map i3d paints each crop with, by crop name.
using PaintedFoliage = std::map<std::string, fs::path, std::less<>>;

// A file read and parsed; the document's nodes are only valid while it stays where it is.
struct ParsedFile {
    fs::path path;
    std::string text;
    XmlDocument doc;
};

std::unique_ptr<ParsedFile> read_parsed(const fs::path& path, std::string_view name) {
    auto text = read_text(path);
    if (!text) return nullptr;
    auto doc = parse_xml(*text, name);
    if (!doc) return nullptr;
    return std::make_unique<ParsedFile>(ParsedFile{path, std::move(*text), std::move(*doc)});
}

XmlNode fruit_type_of(const XmlDocument& doc) { return child_element(doc.root(), "fruitType"); }

// The trimmed name of a crop file's fruit type; none without the element, its name or any name.
std::optional<std::string> declared_crop_name(const XmlDocument& doc) {
    const auto name = fruit_type_of(doc).attribute("name");
    if (!name || trim_white_space(*name).empty()) return std::nullopt;
    return std::string(trim_white_space(*name));
}

std::optional<std::string> crop_name_of_file(const fs::path& path) {
    const auto file = read_parsed(path, "foliage");
    return file ? declared_crop_name(file->doc) : std::nullopt;
}

// ---- the game's crops ----

// The crop files the game's list names, then the base map's meadow.
std::vector<std::string> game_crop_references(const fs::path& data_dir, std::string_view base_map) {
    std::vector<std::string> references;
    if (const auto text = read_game_file(data_dir, kGameFruitTypes)) {
        if (const auto doc = parse_xml(*text, "maps_fruitTypes.xml")) {
            for (XmlNode entry : child_elements_named(walk_xml_path(doc->root(), "fruitTypes"), "fruitType")) {
                if (const auto filename = entry.attribute("filename")) references.emplace_back(*filename);
            }
        }
    }
    std::string_view region = base_map;
    while (region.starts_with("map")) region.remove_prefix(3);
    references.push_back(fmt::format("$data/foliage/meadow/meadow{0}/meadow{0}.xml", region));
    return references;
}

// The first file that declares a name keeps it.
GameCropIndex game_crop_index(const fs::path& data_dir, std::string_view base_map) {
    GameCropIndex index;
    for (std::string& reference : game_crop_references(data_dir, base_map)) {
        const auto path = game_data_path(data_dir, reference);
        if (!path) continue;
        const auto name = crop_name_of_file(*path);
        if (!name || index.contains(*name)) continue;
        index.emplace(*name, GameCropEntry{std::move(reference), *path});
    }
    return index;
}

// ---- what the map i3d paints ----

// A foliage type registers its file under the crop name that file declares, else under its own
// name; a later registration replaces an earlier one.
PaintedFoliage painted_foliage(const MapFiles& files) {
    PaintedFoliage painted;
    const fs::path i3d_folder = files.map_i3d.parent_path();
    if (i3d_folder.empty()) return painted;
    const auto layers = read_foliage_layers(files);
    if (!layers) return painted;
    for (const FoliageLayer& layer : layers->layers) {
        for (const FoliageTypeInfo& type : layer.types) {
            // A type that names no file has nothing to read its stages from.
            if (trim_white_space(type.xml).empty()) continue;
            const auto path = resolve_file_ref(type.xml, i3d_folder, files.game_dir);
            if (!path) continue;
            std::string key = crop_name_of_file(*path).value_or(std::string(trim_white_space(type.name)));
            painted.insert_or_assign(std::move(key), *path);
        }
    }
    return painted;
}

// ---- comparing one crop ----

// What stays the same for every crop of one scan.
struct CropScan {
    const MapFiles& files;
    const GameEnv& env;
    fs::path list_file;
    std::string list_rel;
    GameCropIndex game;
    PaintedFoliage painted;
};

// One crop of the map next to the game's.
struct CropPair {
    std::string name;
    std::string display;
    std::unique_ptr<ParsedFile> map;
    std::string map_rel;
    const GameCropEntry* game_entry = nullptr;
    std::unique_ptr<ParsedFile> game;
};

std::string shown_value(std::string_view value) {
    return value.empty() ? std::string(not_set_label) : std::string(value);
}

// Every flattened setting of the two fruit types that differs, in ascending key order.
std::vector<BaseGameChange> fruit_attribute_changes(const XmlNode& map_fruit, const XmlNode& game_fruit) {
    FlatMap map_flat;
    FlatMap game_flat;
    flatten_element(map_fruit, "", map_flat);
    flatten_element(game_fruit, "", game_flat);
    FlatMap keys = map_flat;
    keys.insert(game_flat.begin(), game_flat.end());
    std::vector<BaseGameChange> changes;
    for (const auto& [key, unused] : keys) {
        if (key == "#name") continue;
        const auto map_it = map_flat.find(key);
        const auto game_it = game_flat.find(key);
        const std::string_view map_value = map_it == map_flat.end() ? std::string_view() : map_it->second;
        const std::string_view game_value = game_it == game_flat.end() ? std::string_view() : game_it->second;
        if (values_equal(map_value, game_value)) continue;
        changes.push_back({setting_label(key), shown_value(map_value), shown_value(game_value)});
    }
    return changes;
}

// The map's crop file behind a list entry and the game's file of the same crop; none when the
// entry is the game's already, a file cannot be read, or the game has no such crop.
std::optional<CropPair> pair_crop(const CropScan& scan, const XmlNode& entry) {
    const auto filename = entry.attribute("filename");
    if (!filename) return std::nullopt;
    const RefTarget target = resolve_reference(scan.files.mod_dir, scan.env, *filename);
    if (target.kind != RefTarget::Kind::Mod) return std::nullopt;
    CropPair pair;
    pair.map_rel = rel_path(scan.files.mod_dir, target.path);
    pair.map = read_parsed(target.path, pair.map_rel);
    if (!pair.map || !fruit_type_of(pair.map->doc)) return std::nullopt;
    pair.name = std::string(trim_white_space(fruit_type_of(pair.map->doc).attribute("name").value_or("")));
    const auto game_it = scan.game.find(pair.name);
    if (pair.name.empty() || game_it == scan.game.end()) return std::nullopt;
    pair.game_entry = &game_it->second;
    pair.game = read_parsed(game_it->second.path, game_it->second.reference);
    if (!pair.game || !fruit_type_of(pair.game->doc)) return std::nullopt;
    pair.display = crop_display_name(pair.name);
    return pair;
}

// ---- the verdict on one crop ----

struct CropVerdict {
    std::vector<BaseGameChange> attributes;
    FoliageStages map_stages;
    FoliageStages game_stages;
    bool stages_differ = false;
    bool same_growth = false;
    std::vector<BaseGameChange> calendar;

    bool same_as_game() const { return same_growth && attributes.empty() && !stages_differ; }
};

bool same_growth_of(const XmlDocument& map_doc, const XmlDocument& game_doc) {
    const XmlNode map_growth = find_growth(map_doc);
    const XmlNode game_growth = find_growth(game_doc);
    if (!map_growth && !game_growth) return true;
    return map_growth && game_growth && growth_signature(map_growth) == growth_signature(game_growth);
}

CropVerdict judge_crop(const CropPair& pair) {
    CropVerdict verdict;
    verdict.attributes = fruit_attribute_changes(fruit_type_of(pair.map->doc), fruit_type_of(pair.game->doc));
    verdict.map_stages = foliage_stages(pair.map->doc);
    verdict.game_stages = foliage_stages(pair.game->doc);
    verdict.stages_differ = !stage_lists_equal(verdict.map_stages.states, verdict.game_stages.states) ||
                            verdict.map_stages.channels != verdict.game_stages.channels;
    verdict.same_growth = same_growth_of(pair.map->doc, pair.game->doc);
    if (!verdict.same_growth) verdict.calendar = calendar_changes(pair.map->doc, pair.game->doc);
    return verdict;
}

// ---- whether the map's painted fields still fit the game's crop ----

struct PaintingCheck {
    bool blocked = false;
    std::string reason;
};

std::string extra_stages_reason(const FoliageStages& painted, std::size_t game_count) {
    std::vector<std::string> extra(painted.states.begin() + static_cast<std::ptrdiff_t>(game_count),
                                   painted.states.end());
    return fmt::format("The map's extra stages ({}) are no longer used: the game's crop does not make them.",
                       fmt::join(extra, ", "));
}

// The fields the map i3d paints with this crop keep their stage numbers; the game's crop must read
// them as the same stages. The painting file is the one the i3d registers, else the crop file.
PaintingCheck painting_check(const CropScan& scan, const CropPair& pair, const FoliageStages& game_stages) {
    const auto registered = scan.painted.find(pair.name);
    const fs::path file = registered == scan.painted.end() ? pair.map->path : registered->second;
    const auto text = read_text(file);
    if (!text) return {};
    const auto painted = foliage_stages_of_text(*text);
    if (!painted) return {};
    if (stages_compatible(*painted, game_stages)) {
        if (painted->states.size() <= game_stages.states.size()) return {};
        return {false, extra_stages_reason(*painted, game_stages.states.size())};
    }
    return {true,
            fmt::format("The map i3d paints {} with {}, whose growth stages differ from the game's ({}). The "
                        "fields are painted with those stages, so they would mean other stages with the game's crop.",
                        pair.display, display_rel_path(scan.files.mod_dir, file),
                        describe_stage_difference(painted->states, game_stages.states))};
}

// ---- the rows ----

void add_crop_row(BaseGamePlan& plan, const CropScan& scan, const CropPair& pair, const XmlNode& entry,
                  const CropVerdict& verdict) {
    const PaintingCheck painting = painting_check(scan, pair, verdict.game_stages);
    BaseGameChoice row{
        .key = "crop:" + pair.name,
        .group = "crops",
        .title = pair.display,
        .action = fmt::format("Use the game's {}: map's entry points at {}", pair.display, pair.game_entry->reference),
        .changes = verdict.attributes,
        .status = painting.blocked ? "blocked" : "safe",
        .reason = painting.reason,
        .file = scan.list_rel};
    row.changes.insert(row.changes.end(), verdict.calendar.begin(), verdict.calendar.end());
    if (verdict.stages_differ) {
        row.changes.push_back({"Growth stages", fmt::format("{} stages", verdict.map_stages.states.size()),
                               fmt::format("{} stages", verdict.game_stages.states.size())});
    }
    if (!verdict.same_growth) row.covers.push_back("calendar:" + pair.name);
    FileEdit edit{scan.list_file, SetAttribute{entry.start(), "filename", pair.game_entry->reference}};
    add_choice(plan, std::move(row), {std::move(edit)});
}

// The stages the game's calendar names that the map's crop file does not define, lower-cased.
std::set<std::string> stages_missing_for(const XmlNode& game_growth, const FoliageStages& map_stages) {
    std::set<std::string> missing = growth_stage_refs(game_growth);
    for (const std::string& state : map_stages.states) missing.erase(to_lower_unicode(state));
    return missing;
}

// The game's growth section in place of the map's, or added to the map crop file's root when it
// has none. The replacement sits where the map's section stood: its first line follows the
// indentation already in front of it, the lines below keep their depth relative to it.
FileEdit growth_edit(const CropPair& pair, const XmlNode& game_growth) {
    const std::string_view game_text =
        std::string_view(pair.game->text).substr(game_growth.start(), game_growth.end() - game_growth.start());
    const XmlNode map_growth = find_growth(pair.map->doc);
    if (!map_growth) return {pair.map->path, InsertChild{pair.map->doc.root().start(), std::string(game_text)}};
    const std::string_view line_ending = pair.map->text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string_view indent = line_indent(pair.map->text, map_growth.start());
    // With its own line's indentation in front, the game's section reindents as a whole.
    const std::string fragment =
        std::string(line_indent(pair.game->text, game_growth.start())) + std::string(game_text);
    std::string replacement = reindent(fragment, indent, line_ending);
    replacement.erase(0, indent.size());
    return {pair.map->path, ReplaceSpan{map_growth.start(), map_growth.end(), std::move(replacement)}};
}

void add_calendar_row(BaseGamePlan& plan, const CropScan& scan, const CropPair& pair, const CropVerdict& verdict) {
    const XmlNode game_growth = find_growth(pair.game->doc);
    const std::set<std::string> missing = stages_missing_for(game_growth, verdict.map_stages);
    BaseGameChoice row{
        .key = "calendar:" + pair.name,
        .group = "calendar",
        .title = pair.display,
        .action = fmt::format("Copy the game's crop calendar into {}; its yields and the rest stay", pair.map_rel),
        .changes = verdict.calendar,
        .status = missing.empty() ? "safe" : "blocked",
        .reason = missing.empty() ? "" : missing_stage_message(scan.files.mod_dir, pair.map->path, missing),
        .file = pair.map_rel};
    add_choice(plan, std::move(row), {growth_edit(pair, game_growth)});
}

void compare_crop(const CropScan& scan, const XmlNode& entry, BaseGamePlan& plan) {
    const auto pair = pair_crop(scan, entry);
    if (!pair) return;
    const CropVerdict verdict = judge_crop(*pair);
    if (verdict.same_as_game()) {
        plan.same.push_back(fmt::format("{} ({})", pair->display, pair->map_rel));
        return;
    }
    add_crop_row(plan, scan, *pair, entry, verdict);
    if (!verdict.same_growth && find_growth(pair->game->doc)) add_calendar_row(plan, scan, *pair, verdict);
}

}  // namespace

void compare_fruit_types(const MapFiles& files, const GameEnv& env, const fs::path& game_data_dir, const MapDocs& docs,
                         std::string_view base_map, BaseGamePlan& plan) {
    const auto list_file = map_doc_path(docs, DocKind::Fruit);
    if (!list_file) return;
    const std::string list_rel = rel_path(files.mod_dir, *list_file);
    const auto list = read_parsed(*list_file, list_rel);
    if (!list) return;
    const XmlNode list_element =
        find_list_element(list->doc, "fruitTypes", same_lexical_path(*list_file, files.map_xml));
    if (!list_element) return;
    CropScan scan{files, env, *list_file, list_rel, game_crop_index(game_data_dir, base_map), {}};
    if (scan.game.empty()) return;
    scan.painted = painted_foliage(files);
    for (XmlNode entry : child_elements_named(list_element, "fruitType")) compare_crop(scan, entry, plan);
}

}  // namespace vrn
