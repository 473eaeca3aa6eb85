/*
 * Turns one opened map into a pack of library items by running a fixed chain of steps over one
 * shared record. Each step reads what earlier steps left there and adds its own part, so the order
 * of calls is part of the logic: store entries come before fill types, fill types before crops,
 * and crops before whatever asks for crop names. A step that must succeed hands its error up and
 * ends the scan, while optional inputs are left empty. Texts come last, once the item list is
 * complete, and the finished items are then moved into the pack.
 */
#include "core/content/scan/scan.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/base/files.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scan/bales.hpp"
#include "core/content/scan/crops.hpp"
#include "core/content/scan/effects.hpp"
#include "core/content/scan/fillitems.hpp"
#include "core/content/scan/itemlinks.hpp"
#include "core/content/scan/itemtexts.hpp"
#include "core/content/scan/missions.hpp"
#include "core/content/scan/modtexts.hpp"
#include "core/content/packs/store.hpp"
#include "core/content/scancontext.hpp"
#include "core/content/scanstate.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/content/scan/storeentries.hpp"
#include "core/content/scan/storeitems.hpp"
#include "core/content/scan/trees.hpp"
#include "core/layers/foliage.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// Everything one scan builds and hands from step to step, in the order the steps make it.
struct ScanRun {
    // A run can't exist without an opened context and a parsed map XML; the other fields start
    // empty and are filled by the steps.
    ScanRun(ScanContext context, MapXml xml) : ctx(std::move(context)), map_xml(std::move(xml)) {}

    ScanContext ctx;
    MapXml map_xml;
    // Empty when the map has none or it can't be used; the fill step takes it in either state.
    std::optional<LoadedList> animal_food;
    StoreEntries store_entries;
    // Handed to the fill scan and read again by link_own_pallets, which has to wait until the
    // store items are known.
    std::vector<ClaimedPallet> claimed_pallets;
    std::vector<Item> items;
    FillDocs fill_docs;
    NameSet map_fill_names;
    NameSet base_fill_names;
    // Kept apart from items until the crops are grouped with them, then merged by order_scan_items
    // and cleared.
    std::vector<Item> fill_items;
    FoliageSetup foliage;
    CropSetup crops;
    StoreItemsResult store_items;
    // Set by the mission step and moved into the pack unchanged.
    std::optional<std::string> mission_base;
    ScanTexts texts;
};

// Text and tree stay together because element_span_text cuts an element out of the text by the
// offsets its node holds; a tree paired with another text would give wrong snippets.
Result<MapXml> read_map_xml(const ScanContext& ctx) {
    auto text = read_text(ctx.map.map_xml);
    if (!text) return fail(std::move(text.error()));
    std::string name = rel_path(ctx.map_dir, ctx.map.map_xml);
    auto tree = parse_xml(*text, name);
    if (!tree) return fail(std::move(tree.error()));
    return MapXml{std::move(name), std::move(*text), std::move(*tree)};
}

// The animal food document is optional: anything wrong with it only leaves it out.
std::optional<LoadedList> read_animal_food(const ScanContext& ctx) {
    // No path, a failed read and a failed parse end the same way, with no value and no error, so
    // the caller can't tell them apart and needn't.
    if (!ctx.docs.animal_food) return std::nullopt;
    auto text = read_text(*ctx.docs.animal_food);
    if (!text) return std::nullopt;
    ListDoc doc{"animalFood", std::move(*text)};
    auto tree = parse_xml(doc.text, doc.name);
    if (!tree) return std::nullopt;
    return LoadedList{std::move(doc), std::move(*tree)};
}

// The folder is that of the map's i3d file relative to the map folder, with '/' separators
// whatever the platform's path style gives.
Result<FoliageSetup> read_foliage_setup(const ScanContext& ctx) {
    auto layers = read_foliage_layers(ctx.map);
    if (!layers) return fail(std::move(layers.error()));
    std::string folder = rel_path(ctx.map_dir, ctx.map.map_i3d.parent_path());
    std::ranges::replace(folder, '\\', '/');
    return FoliageSetup{std::move(*layers), std::move(folder)};
}

Result<CropSetup> load_crop_setup(const ScanContext& ctx) {
    CropSetup crops;
    // A list that isn't there leaves crops.fruit unset and the scan goes on; one that is there but
    // doesn't parse stops it.
    if (auto doc = read_list_doc(ctx, DocKind::Fruit)) {
        auto tree = parse_xml(doc->text, doc->name);
        if (!tree) return fail(std::move(tree.error()));
        crops.fruit = LoadedList{std::move(*doc), std::move(*tree)};
    }
    return crops;
}

// The animal food and the map's store entries.
Status read_store_side(ScanRun& run) {
    run.animal_food = read_animal_food(run.ctx);
    // The map's own list has to be read first: the descriptor step skips keys already present, so
    // the map's own entry wins when both declare the same file.
    run.store_entries = read_store_list_entries(run.ctx);
    return add_moddesc_store_entries(run.ctx, run.store_entries);
}

// Fill types, crops and other foliage, ordered.
Status scan_fills_and_crops(ScanRun& run) {
    auto fill_docs = load_fill_docs(run.ctx);
    if (!fill_docs) return fail(std::move(fill_docs.error()));
    run.fill_docs = std::move(*fill_docs);
    run.map_fill_names = map_fill_names(run.fill_docs);
    run.base_fill_names = base_fill_names(run.ctx.env);
    // Needs read_store_side to have run, since the animal food and the store entries are among the
    // inputs.
    const FillEditInputs inputs{run.fill_docs, run.animal_food, run.map_xml, run.map_fill_names, run.store_entries};
    run.fill_items = scan_fill_items(run.ctx, run.base_fill_names, inputs, run.claimed_pallets);

    auto foliage = read_foliage_setup(run.ctx);
    if (!foliage) return fail(std::move(foliage.error()));
    run.foliage = std::move(*foliage);
    auto crops = load_crop_setup(run.ctx);
    if (!crops) return fail(std::move(crops.error()));
    run.crops = std::move(*crops);
    // Takes the fill documents and the map's fill names, so it can't move above the fill part.
    scan_crop_items(run.ctx, run.map_xml, run.foliage, run.fill_docs, run.map_fill_names, run.crops, run.items);
    // Must come before the merge below, which moves the fill items out of their own list.
    group_crop_fills(run.crops, run.fill_items);
    order_scan_items(run.items, std::move(run.fill_items));
    // The list was moved from, so clearing it gives it a known empty state.
    run.fill_items.clear();
    return {};
}

// Bales, tree types, store items and what links them.
Status scan_other_kinds(ScanRun& run) {
    if (auto bales = scan_bale_items(run.ctx, run.map_fill_names, run.items); !bales) return bales;
    if (auto trees = scan_tree_items(run.ctx, run.items); !trees) return trees;
    // Gets the items found so far, because a store item whose key is already listed is skipped.
    auto store_items = scan_store_items(run.ctx, run.store_entries, run.map_fill_names, run.items);
    if (!store_items) return fail(std::move(store_items.error()));
    run.store_items = std::move(*store_items);
    link_own_pallets(run.items, run.claimed_pallets, run.store_items);
    link_store_items(run.ctx, run.items, run.store_items);
    // Taken after the crops have joined the items; it serves both the mission and the effect step.
    const NameSet crop_names = names_of_kind(run.items, "crop");
    run.mission_base = scan_mission_vehicles(run.ctx, run.items, crop_names, run.store_items.vehicle_files);
    scan_motion_path_effects(run.ctx, run.map_xml.tree, run.items, crop_names);
    return {};
}

// The context comes first because it supplies the path of the map XML and the folder its name is
// made relative to.
Result<ScanRun> open_scan(const MapFiles& map, const GameEnv& env) {
    auto ctx = open_scan_context(map, env);
    if (!ctx) return fail(std::move(ctx.error()));
    auto map_xml = read_map_xml(*ctx);
    if (!map_xml) return fail(std::move(map_xml.error()));
    return ScanRun(std::move(*ctx), std::move(*map_xml));
}

}  // namespace

Result<Pack> scan_map_content(const MapFiles& map, const GameEnv& env) {
    // A scan of a big map takes a while: the page shows how many of its steps are done.
    const ScopedJobIfIdle job(content_scan_job_title);
    // Must match the calls below: they report 0 to 4 as each step starts and 5 of 5 at the end, so
    // a new step needs a higher total and renumbered calls.
    constexpr std::uint64_t steps = 5;
    job_step(0, steps, "map.xml");
    auto run = open_scan(map, env);
    if (!run) return fail(std::move(run.error()));
    job_step(1, steps, "store entries");
    if (auto step = read_store_side(*run); !step) return fail(std::move(step.error()));
    job_step(2, steps, "fill types and crops");
    if (auto step = scan_fills_and_crops(*run); !step) return fail(std::move(step.error()));
    job_step(3, steps, "bales, trees and store items");
    if (auto step = scan_other_kinds(*run); !step) return fail(std::move(step.error()));
    job_step(4, steps, "texts");
    run->texts.texts = read_l10n_texts(map, run->ctx.index);
    // Has to see the complete item list and run before the items are moved out below; the names it
    // returns decide which texts the pack keeps.
    run->texts.used = finish_items(run->items, run->ctx.map_dir, run->texts.texts);
    job_step(steps, steps, "");
    return build_scan_pack(map, env, std::move(run->items), run->texts.texts, run->texts.used,
                           std::move(run->mission_base));
}

// With "a" as the used name, en {a, b} and de {b} give en {a}: de keeps nothing and is dropped. A
// used name that no language has adds nothing.
PackTexts used_texts(const PackTexts& texts, const std::set<std::string>& used_names) {
    PackTexts out;
    for (const auto& [language, entries] : texts) {
        std::map<std::string, std::string> kept;
        for (const auto& [name, text] : entries) {
            if (used_names.contains(name)) kept.emplace(name, text);
        }
        if (!kept.empty()) out.emplace(language, std::move(kept));
    }
    return out;
}

// Reads no files and can't report an error; the items and the mission text are taken over by move,
// the texts are copied through the filter.
Pack build_scan_pack(const MapFiles& map, const GameEnv& env, std::vector<Item> items, const PackTexts& texts,
                     const std::set<std::string>& used_names, std::optional<std::string> mission_base) {
    Pack pack;
    pack.id = sanitize_name(env.mod_name);
    pack.title = map.title;
    pack.source = utf8_lossy(path_utf8(map.mod_dir));
    pack.version = map.version;
    pack.author = map.author;
    pack.created = std::string();
    pack.items = std::move(items);
    pack.l10n = used_texts(texts, used_names);
    pack.mission_base = std::move(mission_base);
    return pack;
}

}  // namespace vrn
