/*
 * Decides what becomes of every pack item that the chosen keys bring in and records it in a
 * SyncPlan; it reads the map, the game and the pack but writes to none of them. plan_sync gathers
 * the names the map and the game already have, lets decide_items give a first verdict, then runs
 * passes that can turn "add" into "blocked". Two lists carry the result and have to agree: the
 * entries keep every handled item, while the add list shrinks through block_plan_item. Messages
 * for the user collect in the state's notes and warnings.
 */
#include "core/content/sync/plan.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/filluse.hpp"
#include "core/content/namesets.hpp"
#include "core/content/packs/store.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The texts with {} are format strings passed through fmt::runtime, so the compiler does not check
// them against their arguments, and a placeholder without an argument throws while the plan is
// made. The order matters too: widened takes the old channel count, the new one and the type
// capacity.
struct PlanTexts {
    std::string_view same_map = "this is the map it came from";
    std::string_view already = "already in the map";
    std::string_view no_layer = "the map has no multi-type foliage layer";
    std::string_view repair_first = "the map's foliage layer has to be repaired first (Foliage layers tab)";
    std::string_view state_channels = "it needs {} state channels, the map's foliage layer has {}";
    std::string_view no_registration = "the pack does not say which foliage layer it belongs to";
    std::string_view base_fill = "a base game fill type (the pack only adjusts it)";
    std::string_view base_tree = "a base game tree type";
    std::string_view own_bale = "the map already has its own version of this bale";
    std::string_view in_store = "already in the map's store";
    std::string_view layer_full = "the foliage layer is full at the game's limit of {} type-index channels";
    std::string_view needs_missing = "it needs {}, which cannot be added";
    std::string_view two_tree_lines =
        "map.xml has two <treeTypes> lines and the game reads only the first, which names no file. Merge them "
        "into one line, or the map's own tree types (the new ones included) are not loaded.";
    std::string_view game_fills_unknown =
        "No game folder is set, so the game's own fill types cannot be told from new ones: every fill type below "
        "would be added to the map.";
    std::string_view widened =
        "The foliage layer is expanded from {} to {} type-index channels ({} types) to make room. Existing "
        "savegames need their copy of the fruit density map converted (Foliage layers tab) or a new save.";
};
constexpr PlanTexts texts;

// The game never goes past this many type-index channels.
constexpr int kGameTypeBitLimit = 6;

// Where a list keeps its names: the list element, the elements inside it and the attribute with
// the name. The height list is keyed by fillTypeName, so its names are those of fill types.
struct ListSpec {
    std::string_view list_tag;
    std::string_view item_tag;
    std::string_view attr;
};
constexpr ListSpec kFillNameList{"fillTypes", "fillType", "name"};
constexpr ListSpec kHeightList{"densityMapHeightTypes", "densityMapHeightType", "fillTypeName"};
constexpr ListSpec kTreeList{"treeTypes", "treeType", "name"};

std::string strip_trailing_xml(std::string name) {
    // Loops instead of cutting once, so "Bale.XML.xml" becomes "Bale". The size test keeps the
    // unsigned subtraction from wrapping on names shorter than four characters.
    while (name.size() >= 4 && ascii_lower(std::string_view(name).substr(name.size() - 4)) == ".xml")
        name.resize(name.size() - 4);
    return name;
}

// Splits only at '/': "a/b/c.xml" gives "c.xml", and a value without a slash comes back whole.
std::string last_segment(std::string_view ref) {
    const auto slash = ref.find_last_of('/');
    return std::string(slash == std::string_view::npos ? ref : ref.substr(slash + 1));
}

// Bales are compared by bare file name, so "OBJECTS/BALES/X.XML" counts as "X" wherever the file
// lies. Without a readable list the set is empty, and no pack bale is then taken for one the map
// has.
NameSet map_bale_names(const MapDocs& docs) {
    NameSet out;
    const auto path = map_doc_path(docs, DocKind::Bales);
    if (!path) return out;
    auto text = read_text(*path);
    if (!text) return out;
    for (const std::string& name : collect_xml_names(*text, "bales", "bale", "filename")) {
        // A reference with '$' does not count as the map's own bale, so a pack bale with the same
        // file name can still be added.
        if (name.starts_with('$')) continue;
        out.insert(strip_trailing_xml(last_segment(name)));
    }
    return out;
}

void add_store_names(const fs::path& file, NameSet& out) {
    auto text = read_text(file);
    if (!text) return;
    auto doc = parse_xml(*text, "storeItems");
    if (!doc) return;
    XmlNode list = doc->root();
    // Takes both shapes: a file whose root is the store list itself, and one that nests the list
    // below its root.
    if (list.name() != "storeItems") list = list.child("storeItems");
    if (!list) return;
    for (XmlNode entry : list.child_elements()) {
        if (entry.name() != "storeItem") continue;
        std::string ref(entry.attribute("xmlFilename").value_or(""));
        // last_segment knows only '/', so without this a path written with backslashes would stay
        // whole and not match the item's bare name.
        std::ranges::replace(ref, '\\', '/');
        out.insert(upper_name(strip_trailing_xml(last_segment(ref))));
    }
}

NameSet map_store_names(const MapDocs& docs) {
    NameSet out;
    // The game's own store list is left out, since its names would make pack items look as if they
    // were in the map's store. The mod description is read in either case, and both sources fill
    // one set.
    if (map_doc_lookup(docs, DocKind::Store).kind != DocSource::Kind::Game) {
        if (const auto path = map_doc_path(docs, DocKind::Store)) add_store_names(*path, out);
    }
    add_store_names(docs.mod_desc, out);
    return out;
}

NameSet kind_names(const MapDocs& docs, DocKind kind, const ListSpec& spec) {
    return read_list_names(map_doc_path(docs, kind), spec.list_tag, spec.item_tag, spec.attr);
}

std::optional<NameSet> game_names(const std::optional<fs::path>& game_dir, std::string_view file,
                                  const ListSpec& spec) {
    return read_game_list_names(game_dir, file, spec.list_tag, spec.item_tag, spec.attr);
}

// The map's foliage layers; an i3d that cannot be read has none, so crops are blocked, not failed.
std::vector<FoliageLayer> map_foliage_layers(const MapFiles& map) {
    auto info = read_foliage_layers(map);
    return info ? std::move(info->layers) : std::vector<FoliageLayer>{};
}

SyncNames read_sync_names(const SyncState& state, const std::vector<FoliageLayer>& layers) {
    // A base set without a value means "unknown", not "the game has no such types". Foliage names
    // are lower-cased here and again at the lookup in decide_crop, so the two places have to
    // change together.
    SyncNames names;
    names.map_fills = kind_names(state.docs, DocKind::Fill, kFillNameList);
    names.map_heights = kind_names(state.docs, DocKind::Height, kHeightList);
    names.map_trees = kind_names(state.docs, DocKind::Trees, kTreeList);
    names.base_fills = game_names(state.game_dir, "maps_fillTypes.xml", kFillNameList);
    names.base_heights = game_names(state.game_dir, "maps_densityMapHeightTypes.xml", kHeightList);
    names.base_trees = game_names(state.game_dir, "maps_treeTypes.xml", kTreeList);
    names.map_bales = map_bale_names(state.docs);
    names.map_store = map_store_names(state.docs);
    for (const FoliageLayer& layer : layers) {
        for (const FoliageTypeInfo& type : layer.types) names.map_foliage.insert(ascii_lower(type.name));
    }
    return names;
}

// The first <treeTypes> names no file and a later one does: the game reads only the first.
Result<bool> tree_types_on_two_lines(const fs::path& map_xml) {
    auto text = read_text(map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    bool first = true;
    bool first_names_file = false;
    for (XmlNode element : doc->root().child_elements()) {
        if (element.name() != "treeTypes") continue;
        const bool names_file = element.has_attribute("filename");
        if (first) {
            first_names_file = names_file;
            // Only the first line's state counts: for lines with no file, no file and a file, the
            // third returns true, while a first line that names a file makes the result false
            // whatever follows.
            first = false;
        } else if (names_file && !first_names_file) {
            return true;
        }
    }
    return false;
}

// The action is a view of one of the constants below, which live as long as the program. The
// reason owns its text, because some reasons are formatted for the single item.
struct Decision {
    std::string_view action;
    std::string reason;
};
constexpr std::string_view kAdd = "add", kSkip = "skip", kBlocked = "blocked";

// The order of the tests matters. The registration is checked before its layer name is read, and
// the layer before it is dereferenced. A crop the map already has is skipped even when the map's
// layer could not take it.
Decision decide_crop(const Item& item, const SyncPlan& plan) {
    if (!item.foliage) return {kBlocked, std::string(texts.no_registration)};
    if (plan.names.map_foliage.contains(ascii_lower(item.foliage->layer_name)))
        return {kSkip, std::string(texts.already)};
    if (!plan.multi_layer) return {kBlocked, std::string(texts.no_layer)};
    const FoliageLayer& layer = *plan.multi_layer;
    // A crop passes only when the layer needs no repair, has a gdm and both state the same channel
    // count; 10 channels in the layer against 9 in the gdm block it.
    if (layer.repair_from || !layer.gdm || layer.gdm->num_channels != layer.num_channels)
        return {kBlocked, std::string(texts.repair_first)};
    // A registration that states no need passes. With 4 state channels in the layer, a crop that
    // needs 4 passes and one that needs 5 is blocked; widening would not help, as it adds type
    // channels only.
    if (const auto needs = item.foliage->state_channels; needs && *needs > layer.state_bits)
        return {kBlocked, fmt::format(fmt::runtime(texts.state_channels), *needs, layer.state_bits)};
    return {kAdd, {}};
}

// A game list that was not read answers false, so a base game type can then be planned as an add
// like a new one.
bool known_base(const std::optional<NameSet>& base, const std::string& name) { return base && base->contains(name); }

Decision decide(const Item& item, const SyncPlan& plan) {
    // The item's own block comes first, so it is reported as blocked even when the map already has
    // the item.
    if (item.blocked) return {kBlocked, *item.blocked};
    const SyncNames& names = plan.names;
    if (item.kind == "crop" || item.kind == "foliage") return decide_crop(item, plan);
    const std::string upper = upper_name(item.name);
    if (item.kind == "fill") {
        // Fill names are looked up as they stand, unlike the tree, bale and store names below, so
        // a fill's name has to be in upper_name form already. The map is asked before the game: a
        // type in both is reported as already in the map.
        if (names.map_fills.contains(item.name)) return {kSkip, std::string(texts.already)};
        if (known_base(names.base_fills, item.name)) return {kSkip, std::string(texts.base_fill)};
        return {kAdd, {}};
    }
    if (item.kind == "tree") {
        if (names.map_trees.contains(upper)) return {kSkip, std::string(texts.already)};
        if (known_base(names.base_trees, upper)) return {kSkip, std::string(texts.base_tree)};
        return {kAdd, {}};
    }
    if (item.kind == "bale") {
        if (names.map_bales.contains(upper)) return {kSkip, std::string(texts.own_bale)};
        return {kAdd, {}};
    }
    // Every kind not handled above ends here, vehicles and store items included, and is compared
    // by name with the map's store entries.
    if (names.map_store.contains(upper)) return {kSkip, std::string(texts.in_store)};
    return {kAdd, {}};
}

void decide_items(SyncPlan& plan, const std::vector<HandledItem>& handled, bool same_map) {
    for (const HandledItem& h : handled) {
        // For a pack from this same map no test runs: all items are skipped, even those with a
        // block of their own, and the add list stays empty for the later passes.
        const Decision d = same_map ? Decision{kSkip, std::string(texts.same_map)} : decide(*h.item, plan);
        plan.entries.push_back({.key = h.item->key,
                                .kind = h.item->kind,
                                .name = h.item->name,
                                .action = std::string(d.action),
                                .reason = d.reason,
                                .dependency = h.dependency,
                                .missing_fills = {},
                                .title = h.item->title});
        if (d.action == kAdd) plan.add.push_back(h.item);
    }
}

std::vector<const Item*> new_crops(const SyncPlan& plan) {
    std::vector<const Item*> out;
    for (const Item* item : plan.add) {
        // The test is the foliage registration, not the kind. The step that registers the crops in
        // the i3d picks them the same way, so the slots counted here match the types it adds.
        if (item->foliage) out.push_back(item);
    }
    return out;
}

// The expand option for `needed` types: the first that holds them, else the widest.
const LayerOption* widening_option(const FoliageLayer& layer, std::size_t needed) {
    // Null means no widening: the types fit, or the layer offers no option. The options have to
    // run from narrow to wide, for the search as well as for the fallback to the last. With a
    // capacity of 15 and options for 31 and 63, 15 types give null, 20 give the option for 31, and
    // 70 give the one for 63, which still leaves 7 without room. The pointer refers into the
    // layer.
    if (needed <= layer.capacity || layer.expand_options.empty()) return nullptr;
    for (const LayerOption& option : layer.expand_options) {
        if (option.capacity >= needed) return &option;
    }
    return &layer.expand_options.back();
}

// New crops beyond what the layer can hold, even widened, are blocked.
void block_crops_without_room(SyncPlan& plan) {
    // This is a list of its own, so the blocking below can shrink plan.add while the loop goes on.
    const auto crops = new_crops(plan);
    if (!plan.multi_layer || crops.empty()) return;
    const FoliageLayer& layer = *plan.multi_layer;
    const std::size_t types = layer.types.size();
    const LayerOption* option = widening_option(layer, types + crops.size());
    const std::size_t capacity = option ? option->capacity : layer.capacity;
    // The comparison guards the unsigned subtraction, which would wrap to a huge number in an
    // overfull layer. With 60 types, 5 new crops and a widest option for 63, 3 slots are free: the
    // first three crops stay and the last two are blocked.
    const std::size_t free = capacity > types ? capacity - types : 0;
    for (std::size_t i = free; i < crops.size(); ++i)
        block_plan_item(plan.entries, plan.add, crops[i]->key,
                        fmt::format(fmt::runtime(texts.layer_full), kGameTypeBitLimit));
}

std::string_view key_tail(std::string_view key) {
    // Shortens a key for the message: "fill:WHEAT" is shown as "WHEAT", a key without a colon as
    // it is.
    const auto colon = key.find_last_of(':');
    return colon == std::string_view::npos ? key : key.substr(colon + 1);
}

// Blocks every added item that needs an item that is blocked or not in the pack, until a pass
// blocks nothing.
void block_unmet_dependencies(SyncPlan& plan) {
    // One pass is not enough for chains. If A needs B, B needs C and C is blocked, the first pass
    // blocks only B, because B still counted as available to A; the second blocks A and the third
    // finds nothing. Every pass that goes on takes at least one item off the add list, so the loop
    // ends.
    for (;;) {
        std::unordered_set<std::string_view> available;
        for (const SyncPlanItem& entry : plan.entries) {
            // A skipped item still meets a dependency. The views point into the entries, whose
            // keys the blocking leaves alone.
            if (entry.action != kBlocked) available.insert(entry.key);
        }
        // Collected first and blocked afterwards, because block_plan_item erases from plan.add,
        // the vector the next loop walks.
        std::vector<std::pair<std::string, std::string>> unmet;  // (item key, missing key)
        for (const Item* item : plan.add) {
            const auto missing =
                std::ranges::find_if(item->deps, [&](const std::string& dep) { return !available.contains(dep); });
            if (missing != item->deps.end()) unmet.emplace_back(item->key, *missing);
        }
        if (unmet.empty()) return;
        for (const auto& [key, dep] : unmet)
            block_plan_item(plan.entries, plan.add, key, fmt::format(fmt::runtime(texts.needs_missing), key_tail(dep)));
    }
}

std::uint32_t density_map_number(std::string_view id) {
    std::uint32_t value = 0;
    // from_chars leaves the value untouched when it fails, so an id that does not start with a
    // digit, or is too large, gives 0. Text after the digits is ignored: "12a" gives 12.
    std::from_chars(id.data(), id.data() + id.size(), value);
    return value;
}

// Decided after every blocking, from the crops still added: a sync that ends up adding no crop
// never widens the layer.
void decide_widening(SyncPlan& plan, SyncState& state) {
    const auto crops = new_crops(plan);
    if (!plan.multi_layer || crops.empty()) return;
    const FoliageLayer& layer = *plan.multi_layer;
    // Counted anew, since the dependency pass may have blocked crops after the room check. With a
    // capacity of 15 and 14 types, two crops need a wider layer; if one of them was blocked, the
    // total is 15 and the layer stays.
    const LayerOption* option = widening_option(layer, layer.types.size() + crops.size());
    if (!option) return;
    // Only the type channels differ between the two sides. This records the decision; the density
    // map itself is changed by the step that makes room for the new items.
    plan.expand_foliage = FoliageWidening{{layer.type_bits, layer.state_bits},
                                          {option->type_bits, layer.state_bits},
                                          density_map_number(layer.density_map_id)};
    state.notes.insert(fmt::format(fmt::runtime(texts.widened), layer.type_bits, option->type_bits, option->capacity));
}

void fill_missing_fills(SyncPlan& plan, const SyncState& state) {
    // Without the game's list, its own fill types would look missing from every vehicle, so
    // nothing is reported.
    if (!plan.names.base_fills) return;
    NameSet added;
    for (const Item* item : plan.add) {
        // Crops count as well, so a vehicle that uses a newly added crop is not reported as
        // lacking it.
        if (item->kind == "fill" || item->kind == "crop") added.insert(item->name);
    }
    for (const Item* item : plan.add) {
        if (item->kind != "vehicle" && item->kind != "store") continue;
        const auto store_xml = item_store_xml(*item);
        // An item without a store XML, or with one that cannot be read, keeps an empty list, so an
        // empty list alone does not prove that nothing is missing.
        if (!store_xml) continue;
        auto text = read_text(state.pack_dir / utf8_path(pack_files_folder) / utf8_path(*store_xml));
        if (!text) continue;
        std::vector<std::string> missing;
        for (const RawFillUse& use : store_xml_fill_uses(*text).uses) {
            if (plan.names.map_fills.contains(use.name) || plan.names.base_fills->contains(use.name) ||
                added.contains(use.name))
                continue;
            missing.push_back(use.name);
        }
        const auto entry = std::ranges::find(plan.entries, item->key, &SyncPlanItem::key);
        // The list only informs: a missing fill type does not block the item.
        if (entry != plan.entries.end()) entry->missing_fills = std::move(missing);
    }
}

}  // namespace

std::vector<HandledItem> handled_items(const Pack& pack, std::span<const std::string> keys) {
    const std::unordered_set<std::string_view> chosen(keys.begin(), keys.end());
    std::map<std::string_view, const Item*> by_key;
    // try_emplace keeps the first item of a repeated key, so the walk follows that item's links.
    // The map's keys are views into the pack.
    for (const Item& item : pack.items) by_key.try_emplace(item.key, &item);

    std::vector<std::string_view> stack;
    for (const Item& item : pack.items) {
        if (chosen.contains(item.key)) stack.push_back(item.key);
    }
    std::unordered_set<std::string_view> visited;
    while (!stack.empty()) {
        const std::string_view key = stack.back();
        stack.pop_back();
        // Marking the key before following it keeps items that need each other from looping
        // forever.
        if (!visited.insert(key).second) continue;
        const auto found = by_key.find(key);
        if (found == by_key.end()) continue;
        for (const std::string& dep : found->second->deps) stack.push_back(dep);
        for (const std::string& companion : found->second->companions) stack.push_back(companion);
    }
    std::vector<HandledItem> out;
    // Going over the pack again makes the result independent of the order of the walk. A chosen
    // item that another one also needs is not marked as a dependency.
    for (const Item& item : pack.items) {
        if (visited.contains(item.key)) out.push_back({&item, !chosen.contains(item.key)});
    }
    return out;
}

bool is_source_map(std::string_view pack_source, const fs::path& mod_dir) {
    if (pack_source == path_utf8(mod_dir)) return true;
    // Compares the paths as text without asking the disk, so symbolic links are not resolved. A
    // trailing slash leaves an empty file name, and taking the parent removes it: "maps/x/../a/"
    // becomes "maps/a/" and then "maps/a".
    const auto normal = [](const fs::path& p) {
        fs::path n = p.lexically_normal();
        return n.has_filename() ? n : n.parent_path();
    };
    return !pack_source.empty() && normal(utf8_path(pack_source)) == normal(mod_dir);
}

NameSet read_list_names(const std::optional<fs::path>& path, std::string_view list_tag, std::string_view item_tag,
                        std::string_view attr) {
    if (!path) return {};
    return read_xml_name_set(*path, list_tag, item_tag, attr);
}

std::optional<NameSet> read_game_list_names(const std::optional<fs::path>& game_dir, std::string_view file_name,
                                            std::string_view list_tag, std::string_view item_tag,
                                            std::string_view attr) {
    if (!game_dir) return std::nullopt;
    NameSet names = read_xml_name_set(*game_dir / "data" / "maps" / utf8_path(file_name), list_tag, item_tag, attr);
    // An empty set would claim that the game has no such types. known_base and fill_missing_fills
    // rely on none to tell an unknown list from a known one.
    if (names.empty()) return std::nullopt;
    return names;
}

std::optional<FoliageLayer> multi_type_layer(const std::vector<FoliageLayer>& layers) {
    const FoliageLayer* best = nullptr;
    for (const FoliageLayer& layer : layers) {
        if (layer.type_bits == 0) continue;
        if (!best || layer.types.size() >= best->types.size()) best = &layer;
    }
    if (!best) return std::nullopt;
    // Returned as a copy, so the plan keeps its layer after the vector it was chosen from is gone.
    return *best;
}

void block_plan_item(std::vector<SyncPlanItem>& entries, std::vector<const Item*>& add, std::string_view key,
                     std::string reason) {
    // Erases pointers, not items, so a key that is a view into an item is still valid for the
    // search below.
    std::erase_if(add, [&](const Item* item) { return item->key == key; });
    const auto entry = std::ranges::find(entries, key, &SyncPlanItem::key);
    if (entry == entries.end()) return;
    entry->action = std::string(kBlocked);
    entry->reason = std::move(reason);
}

AddedFillTypes added_fill_types(const SyncState& state, const SyncPlan& plan) {
    AddedFillTypes out;
    for (const Item* item : plan.add) {
        if (item->kind == "fill") out.names.push_back(item->name);
    }
    if (!state.game_dir && !out.names.empty()) out.warning = std::string(texts.game_fills_unknown);
    return out;
}

Result<SyncPlan> plan_sync(SyncState& state, std::span<const std::string> keys) {
    SyncPlan plan;
    const auto handled = handled_items(state.pack, keys);
    const bool same_map = is_source_map(state.pack.source, state.map.mod_dir);
    const auto layers = map_foliage_layers(state.map);
    plan.names = read_sync_names(state, layers);
    plan.multi_layer = multi_type_layer(layers);
    // Checked before any verdict, so a failure ends the plan before a note or warning has gone
    // into the state.
    auto two_tree_lines = tree_types_on_two_lines(state.docs.map_xml);
    if (!two_tree_lines) return fail(std::move(two_tree_lines.error()));

    decide_items(plan, handled, same_map);
    if (*two_tree_lines && std::ranges::any_of(plan.add, [](const Item* item) { return item->kind == "tree"; }))
        state.warnings.insert(std::string(texts.two_tree_lines));
    // Has to run before the dependency pass, or items that need a crop without room would stay on
    // the add list.
    block_crops_without_room(plan);
    block_unmet_dependencies(plan);
    decide_widening(plan, state);
    fill_missing_fills(plan, state);
    return plan;
}

}  // namespace vrn
