/*
 * Gathers what a map's default lists, farmlands file and i3d scene say into one FarmMap and writes
 * that as JSON. build_farm_map drives the run: it counts the farmland layer's pixels per id, turns
 * the counts into areas, prices and labels, then reads each list entry as an object placed on that
 * layer. The order matters, because objects are matched against the farmland ids and preplaced
 * spots found before them, and hand tools take their place from racks only once all lists are
 * read. Most read failures become notes or a file's error text, so one bad file doesn't end the
 * run.
 */
#include "core/world/farms/map.hpp"

#include <cmath>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/scene.hpp"
#include "core/map/scenematrix.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/farms/lists.hpp"
#include "core/world/farms/pictures.hpp"
#include "core/world/farms/store.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/fileops.hpp"

namespace vrn {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The texts with {} are filled through fmt::runtime, so the compiler doesn't check their
// placeholders: each must keep exactly as many as its caller passes.
constexpr struct {
    std::string_view farmlands_unread = "farmlands.xml could not be read: {}";
    std::string_view no_farmlands = "The map names no farmlands file, so farmlands are not outlined.";
    std::string_view no_layer =
        "The farmland layer named by farmlands.xml was not found, so farmlands are not outlined.";
    std::string_view no_i3d = "The map i3d could not be read, so preplaced placeables have no position: {}";
} farm_map_texts;

// Looks at direct children only and stops at the first one whose name matches, even when that one
// carries no value.
std::optional<std::string_view> user_attribute_value(const XmlNode& element, std::string_view wanted) {
    for (XmlNode child : element.child_elements())
        if (child.attribute("name") == std::optional(wanted)) return child.attribute("value");
    return std::nullopt;
}

// A missing attribute and a text that doesn't parse both come back empty, so callers can pass an
// attribute lookup straight in.
std::optional<std::uint32_t> read_u32(std::optional<std::string_view> text) {
    return text ? read_game_u32(*text) : std::nullopt;
}

std::optional<double> read_double(std::optional<std::string_view> text) {
    return text ? read_game_decimal(*text) : std::nullopt;
}

}  // namespace

// ---- preplaced spots ----

Result<PreplacedSpots> preplaced_spots_of(std::string_view i3d_text) {
    // Works in two passes, because ids and positions are stored apart: the UserAttribute elements
    // give each node id its unique id and xml name, and the Scene tree gives the node's place. A
    // node is reported only when both passes know its node id.
    auto doc = parse_xml(i3d_text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    std::unordered_map<std::string, std::pair<std::string, std::optional<std::string>>> by_node;
    for (const XmlNode& node : elements_in_order(*doc)) {
        if (node.name() != "UserAttribute") continue;
        const auto node_id = node.attribute("nodeId");
        const auto unique_id = user_attribute_value(node, "uniqueId");
        // The xml name is optional, but without a node id there is nothing to join on and without
        // a unique id no list entry could ask for the spot.
        if (!node_id || !unique_id) continue;
        const auto xml = user_attribute_value(node, "xmlFilename");
        by_node[std::string(*node_id)] = {std::string(*unique_id),
                                          xml ? std::optional<std::string>(*xml) : std::nullopt};
    }
    PreplacedSpots spots;
    const XmlNode scene = first_element_named(*doc, "Scene");
    // An i3d without a Scene is not an error: the result is just empty, and list entries then rely
    // on their own positions.
    if (!scene) return spots;
    // An explicit stack replaces recursion, so a deeply nested scene can't exhaust the call stack.
    // Each item pairs a node with the world matrix of its parent.
    std::vector<std::pair<XmlNode, NodeMatrix>> stack;
    for (XmlNode child : scene.child_elements()) stack.emplace_back(child, identity_node_matrix());
    while (!stack.empty()) {
        // Taken by value on purpose: pop_back destroys the stack's item, and a reference to it
        // would dangle.
        const auto [node, parent] = stack.back();
        stack.pop_back();
        const NodeMatrix world = compose_node_matrix(parent, node_local_matrix(node));
        if (const auto id = node.attribute("nodeId")) {
            if (const auto found = by_node.find(std::string(*id)); found != by_node.end()) {
                // The heading is read from where the node's z axis points in the ground plane,
                // turned from radians to degrees. With 1 at (0, 2) and 0 at (2, 2) it gives
                // atan2(1, 0), which is 90 degrees. Using the world matrix includes the rotation
                // of all parents.
                const double heading = std::atan2(world.at(0, 2), world.at(2, 2)) * 57.29577951308232;
                // A unique id met twice keeps the spot visited last. Children are popped in
                // reverse, so among siblings that is the one standing first in the document.
                spots[found->second.first] = {found->second.second, static_cast<float>(world.at(0, 3)),
                                              static_cast<float>(world.at(1, 3)), static_cast<float>(world.at(2, 3)),
                                              static_cast<float>(heading)};
            }
        }
        for (XmlNode child : node.child_elements()) stack.emplace_back(child, world);
    }
    return spots;
}

Result<PreplacedSpots> read_preplaced_spots(const MapFiles& files) {
    auto text = read_text(files.map_i3d);
    if (!text) return fail(named_in_map(std::move(text.error()), files, files.map_i3d));
    return preplaced_spots_of(*text);
}

// ---- farmlands ----

namespace {

// One streaming pass: the counts, sums and bounds of every id, the slot found by the id itself.
void count_farmland_pixels(const FarmlandPicture& layer, std::array<FarmlandSlot, 256>& slots) {
    const std::uint32_t w = layer.width, h = layer.height;
    const std::uint16_t* row_ids = layer.ids.data();
    for (std::uint32_t r = 0; r < h; ++r, row_ids += w) {
        for (std::uint32_t c = 0; c < w; ++c) {
            const std::uint16_t v = row_ids[c];
            // The slots cover ids 0 to 255 and the pixels are 16 bits wide, so this test keeps the
            // index inside the array.
            if (v > 255) continue;
            FarmlandSlot& s = slots[v];
            ++s.count;
            s.sum_col += c;
            s.sum_row += r;
            if (c < s.min_col) s.min_col = c;
            if (c > s.max_col) s.max_col = c;
            if (r < s.min_row) s.min_row = r;
            // Rows are visited in rising order, so the latest row seen is the largest and needs no
            // comparison. Columns restart on each row and do need one.
            s.max_row = r;
        }
    }
}

// The even pixel of each id nearest its centre, where its label stands.
void find_farmland_labels(const FarmlandPicture& layer, std::array<FarmlandSlot, 256>& slots) {
    // Needs the counts and sums of count_farmland_pixels. The centre is the mean pixel rounded
    // down: columns 3 to 6 sum to 18, and 18 / 4 gives 4. It can lie outside a curved or split
    // farmland, which is why the label goes to the nearest pixel that carries the id.
    std::array<std::int64_t, 256> centre_c{}, centre_r{};
    for (std::size_t v = 0; v < slots.size(); ++v) {
        if (!slots[v].count) continue;
        centre_c[v] = static_cast<std::int64_t>(slots[v].sum_col / slots[v].count);
        centre_r[v] = static_cast<std::int64_t>(slots[v].sum_row / slots[v].count);
    }
    const std::uint32_t w = layer.width, h = layer.height;
    // Stepping by two in both directions visits a quarter of the pixels, at the price of missing
    // ids that have no even pixel; farmland_stats handles those afterwards.
    for (std::uint32_t r = 0; r < h; r += 2) {
        const std::uint16_t* row_ids = layer.ids.data() + static_cast<std::size_t>(r) * w;
        for (std::uint32_t c = 0; c < w; c += 2) {
            const std::uint16_t v = row_ids[c];
            if (v > 255) continue;
            FarmlandSlot& s = slots[v];
            // The centres are signed 64-bit, so the unsigned column and row are widened first and
            // a pixel left of or above the centre gives a negative difference instead of wrapping.
            const std::int64_t dc = c - centre_c[v], dr = r - centre_r[v];
            const auto dist = static_cast<std::uint64_t>(dc * dc + dr * dr);
            // The empty optional marks a slot with no candidate yet. The strict comparison keeps
            // the first of equally near pixels in row order, so the same layer gives the same
            // label each time.
            if (!s.label_dist || dist < *s.label_dist) {
                s.label_dist = dist;
                s.label_col = c;
                s.label_row = r;
            }
        }
    }
}

}  // namespace

std::array<FarmlandSlot, 256> farmland_stats(const FarmlandPicture& layer) {
    std::array<FarmlandSlot, 256> slots{};
    count_farmland_pixels(layer, slots);
    find_farmland_labels(layer, slots);
    // A farmland with no even pixel (a one-pixel strip on odd rows or columns) is labelled at its
    // centre pixel, which lies on it for such a strip.
    for (FarmlandSlot& s : slots) {
        if (s.count && !s.label_dist) {
            s.label_col = static_cast<std::uint32_t>(s.sum_col / s.count);
            s.label_row = static_cast<std::uint32_t>(s.sum_row / s.count);
        }
    }
    return slots;
}

namespace {

// Turns pixel figures into map units, with the origin in the middle of the map. For a 2048 wide
// map and a 1024 wide layer, t is 2 and half_w is 1024, so column 0 begins at -1024.
std::vector<Farmland> farmlands_of_slots(const FarmlandsXml& xml, const std::array<FarmlandSlot, 256>& slots,
                                         std::uint32_t width, std::uint32_t height, std::array<float, 2> size) {
    const float t = size[0] / static_cast<float>(width);
    const float u = size[1] / static_cast<float>(height);
    const float half_w = size[0] / 2, half_h = size[1] / 2;
    std::vector<Farmland> out;
    for (const FarmlandEntry& entry : xml.entries) {
        // The id test must come first, as it keeps the lookup beside it within the 256 slots.
        // Entries without pixels are dropped, so they appear neither in the list nor among the ids
        // objects may stand on.
        if (entry.id > 254 || slots[entry.id].count == 0) continue;
        const FarmlandSlot& s = slots[entry.id];
        Farmland land{entry.id, entry.npc_name, entry.price_scale, entry.default_farm_property, 0, 0, {}, {}};
        // Pixel count times pixel area, over 10000 square metres per hectare: 2500 pixels of 2 by
        // 2 make 10000, so 1 ha. The product is taken in double, since a float can't hold every
        // large pixel count exactly.
        land.area_ha = static_cast<double>(u) * (static_cast<double>(t) * static_cast<double>(s.count)) / 10000.0;
        land.price = xml.price_per_ha * land.area_ha * entry.price_scale;
        // The half pixel moves the label from the pixel's corner to its middle: with t at 2,
        // column 0 gives 0.5 * 2 - 1024 = -1023.
        land.label = {(static_cast<float>(s.label_col) + 0.5f) * t - half_w,
                      (static_cast<float>(s.label_row) + 0.5f) * u - half_h};
        // The far edges use max + 1 because a pixel has width: a farmland one column wide at
        // column 0 runs from -1024 to -1022, not from -1024 to -1024.
        land.bounds = {static_cast<float>(s.min_col) * t - half_w, static_cast<float>(s.min_row) * u - half_h,
                       static_cast<float>(s.max_col + 1) * t - half_w, static_cast<float>(s.max_row + 1) * u - half_h};
        out.push_back(std::move(land));
    }
    return out;
}

// Holds the facts of one picture only; asking about another replaces them. Both pointers are read
// and written under the lock and must change together, or facts would be served for the wrong
// picture.
struct FarmlandFactsCache {
    std::mutex lock;
    std::weak_ptr<const FarmlandPicture> layer;  // never keeps a picture the layer cache let go
    std::shared_ptr<const FarmlandLayerFacts> facts;
};

// The function-local static is built on first use, and the language guarantees that happens once
// even when threads race to it.
FarmlandFactsCache& farmland_facts_cache() {
    static FarmlandFactsCache cache;
    return cache;
}

}  // namespace

std::vector<Farmland> list_farmlands(const FarmlandsXml& xml, const FarmlandPicture& layer, std::array<float, 2> size) {
    return farmlands_of_slots(xml, farmland_stats(layer), layer.width, layer.height, size);
}

// Same result as the overload above for the same layer, but without counting its pixels again.
std::vector<Farmland> list_farmlands(const FarmlandsXml& xml, const FarmlandLayerFacts& facts,
                                     std::array<float, 2> size) {
    return farmlands_of_slots(xml, facts.slots, facts.width, facts.height, size);
}

// Serves the facts from the cache when they belong to this very picture object and hold the
// pictures if those are wanted. Otherwise it builds what is missing and stores it. The layer must
// not be null. The lock is held during the work, so a second caller waits and then finds the
// result ready instead of computing it too.
Result<std::shared_ptr<const FarmlandLayerFacts>> farmland_layer_facts(
    const std::shared_ptr<const FarmlandPicture>& layer, bool pictures) {
    FarmlandFactsCache& cache = farmland_facts_cache();
    std::scoped_lock held(cache.lock);
    // Compares identity, not content. If the cached picture is gone, lock() gives null, which
    // doesn't equal a live layer, so a new picture at a reused address isn't mistaken for the old
    // one.
    const bool same = cache.facts && cache.layer.lock() == layer;
    if (same && (!pictures || cache.facts->pictures)) return cache.facts;
    // Facts already handed out are shared with other callers and stay unchanged, so pictures are
    // added to a copy. The copy also saves counting the pixels a second time.
    auto facts = same ? std::make_shared<FarmlandLayerFacts>(*cache.facts) : std::make_shared<FarmlandLayerFacts>();
    if (!same) *facts = FarmlandLayerFacts{layer->width, layer->height, farmland_stats(*layer), std::nullopt};
    if (pictures) {
        auto made = farmland_layer_pictures(*layer);
        // Returning here leaves the cache as it was, so statistics stored earlier stay usable and
        // a later request tries the pictures again.
        if (!made) return fail(std::move(made.error()));
        facts->pictures = std::move(*made);
    }
    cache.layer = layer;
    cache.facts = std::move(facts);
    return cache.facts;
}

// ---- the lists' entries ----

namespace {

// What one filename leads to, shared by all entries that name it. found tells whether the file was
// read where the entry points; when only suggest led to a file, found stays false although shop
// may be filled.
struct EntryFile {
    std::string source;
    bool found = false;
    std::optional<std::string> map_file;
    std::optional<std::string> suggest;
    std::optional<StoreInfo> shop;
};

// Carries what every entry needs through the list reading. Apart from the size and the cache it
// only refers to objects of build_farm_map, so it must not outlive that call. layer is null when
// no farmland layer was read. The cache is keyed by the filename as written, so a model used fifty
// times is resolved and parsed once.
struct ListContext {
    const MapFiles& files;
    const FarmMapInputs& inputs;
    std::array<float, 2> size;
    const FarmlandPicture* layer;
    const std::unordered_set<std::uint32_t>& listed;
    const PreplacedSpots& spots;
    std::unordered_map<std::string, EntryFile> cache;
};

std::optional<std::string> small_file_text(const fs::path& path) {
    if (!path_is_file(path)) return std::nullopt;
    std::uintmax_t size = 0;
    // file_size reports failure through its return value. Checking the size first means a file
    // above the limit is never loaded.
    if (file_ops().file_size(path, size) || size > kMaxEntryXml) return std::nullopt;
    auto text = read_text(path);
    return text ? std::optional(std::move(*text)) : std::nullopt;
}

// Gives the path relative to the mod folder, or nothing for a file that is missing or lies
// elsewhere, such as one of the game or another mod.
std::optional<std::string> inside_map(const MapFiles& files, const fs::path& path) {
    if (!path_is_file(path) || !inside_mod_dir(files, path)) return std::nullopt;
    return rel_path(files.mod_dir, path);
}

// Tries the place the entry names, then the mods folders if the source is a mod, and last a file
// at the same relative path inside this map.
EntryFile find_entry_file(ListContext& ctx, const std::string& filename) {
    EntryFile out;
    const ResolvedFile resolved = resolve_map_file(ctx.files, ctx.inputs.mods_dirs, ctx.inputs.mod_name, filename);
    out.source = resolved.source;
    if (resolved.path) out.map_file = inside_map(ctx.files, *resolved.path);
    std::optional<std::string> text = resolved.path ? small_file_text(*resolved.path) : std::nullopt;
    // resolve_map_file may know the mod without giving a readable path, so the text is then asked
    // for through the mods folders.
    if (!text && out.source.starts_with("mod ")) text = open_mod_file(ctx.inputs.mods_dirs, filename);
    std::string ref = filename;
    std::ranges::replace(ref, '\\', '/');
    std::optional<std::string> suggestion;
    // The search starts after the 8 characters of the prefix and cuts off the mod's name:
    // $moddir$SomeMod/sheds/a.xml becomes sheds/a.xml, which is then looked for in this map's
    // folder.
    if (starts_with_ascii_ci(ref, "$moddir$")) {
        const auto slash = ref.find('/', 8);
        if (slash != std::string::npos && path_is_file(ctx.files.mod_dir / utf8_path(ref.substr(slash + 1))))
            suggestion = ref.substr(slash + 1);
    }
    // Used only when nothing else could be read. The shop data still comes from the suggested
    // file, so the object gets a proper name and price while found stays false to show that the
    // entry's own reference leads nowhere.
    if (!text && suggestion) {
        text = small_file_text(ctx.files.mod_dir / utf8_path(*suggestion));
        out.map_file = *suggestion;
        out.suggest = "$mapdir$/" + *suggestion;
        out.found = false;
    } else {
        out.found = text.has_value();
    }
    if (text) out.shop = read_store_info(*text);
    return out;
}

// Names an object that has no shop name, from the file's stem or, when there is no filename, from
// the unique id. The id loses its prefix and its last underscore part: preplaced_barn_3 becomes
// barn_3 and then barn, which display_name finishes.
std::string fallback_name(const std::string& filename, const std::string& unique_id) {
    std::string ref = filename;
    std::ranges::replace(ref, '\\', '/');
    std::string_view stem = ref;
    if (const auto slash = stem.rfind('/'); slash != std::string_view::npos) stem.remove_prefix(slash + 1);
    while (stem.ends_with(".xml")) stem.remove_suffix(4);
    if (!stem.empty()) return farm::display_name(stem);
    std::string_view id = unique_id;
    while (id.starts_with("preplaced_")) id.remove_prefix(10);
    if (const auto cut = id.rfind('_'); cut != std::string_view::npos) id = id.substr(0, cut);
    return farm::display_name(id);
}

// Sets position, rotation and farmland, or leaves all three empty when no place is known. The
// position may sit on the entry or on a nested element, of which the first in document order
// counts.
void place_object(const ListContext& ctx, const XmlNode& entry, const PreplacedSpot* spot, FarmObject& obj) {
    XmlNode at = entry.has_attribute("position") ? entry : XmlNode();
    if (!at) {
        for (XmlNode node : entry.descendants())
            if (node.is_element() && node.has_attribute("position")) {
                at = node;
                break;
            }
    }
    std::optional<std::array<double, 4>> p;
    if (at) {
        const Vec3 pos = parse_vec3(at.attribute("position"), {0, 0, 0});
        p = {pos[0], pos[1], pos[2], parse_vec3(at.attribute("rotation"), {0, 0, 0})[1]};
    }
    // The i3d spot replaces a position from the entry, since a preplaced object stands where the
    // scene has it.
    if (spot) p = {spot->x, spot->y, spot->z, spot->heading};
    // Zero in both x and z counts as not placed, whatever the height. Such an object can still get
    // a position later from its rack in hang_tools.
    if (!p || ((*p)[0] == 0 && (*p)[2] == 0)) return;
    obj.pos =
        std::array<float, 3>{static_cast<float>((*p)[0]), static_cast<float>((*p)[1]), static_cast<float>((*p)[2])};
    obj.rot_y = static_cast<float>((*p)[3]);
    if (!ctx.layer) return;
    // Maps the centred coordinate to 0 up to 1 across the map. With size 2048 and a 1024 wide
    // layer, x = 100 gives 1124 / 2048, which times 1024 is column 562.
    const double u = ((*p)[0] + ctx.size[0] / 2.0) / ctx.size[0];
    const double v = ((*p)[2] + ctx.size[1] / 2.0) / ctx.size[1];
    // An object outside the map keeps its position but gets no farmland; a point exactly on the
    // far edge gives 1 and counts as outside.
    if (u < 0 || u >= 1 || v < 0 || v >= 1) return;
    const auto col = std::min<std::uint32_t>(ctx.layer->width - 1, static_cast<std::uint32_t>(u * ctx.layer->width));
    const auto row = std::min<std::uint32_t>(ctx.layer->height - 1, static_cast<std::uint32_t>(v * ctx.layer->height));
    const std::uint32_t id = ctx.layer->ids[static_cast<std::size_t>(row) * ctx.layer->width + col];
    // The layer may hold ids that farmlands.xml doesn't list, and those are left out so that every
    // farmland set here can be found in the map's farmland list.
    if (ctx.listed.contains(id)) obj.farmland = id;
}

// The steps build on each other: the unique id finds the spot, the spot may supply the filename,
// the filename finds the shop data, and that fills in price and name.
FarmObject read_object(ListContext& ctx, std::string_view kind, std::uint64_t index, const XmlNode& entry) {
    FarmObject obj;
    obj.kind = std::string(kind);
    obj.index = index;
    obj.tag = std::string(entry.name());
    obj.unique_id = std::string(entry.attribute("uniqueId").value_or(""));
    obj.preplaced = entry.attribute("isPreplaced") == std::optional<std::string_view>("true");
    const auto spot_it = ctx.spots.find(obj.unique_id);
    const PreplacedSpot* spot = spot_it == ctx.spots.end() ? nullptr : &spot_it->second;
    // The entry's own filename wins; the one noted in the i3d is used only when the attribute is
    // absent.
    if (const auto file = entry.attribute("filename"))
        obj.filename = std::string(*file);
    else if (spot && spot->xml)
        obj.filename = *spot->xml;
    auto cached = ctx.cache.find(obj.filename);
    if (cached == ctx.cache.end()) cached = ctx.cache.emplace(obj.filename, find_entry_file(ctx, obj.filename)).first;
    // The reference stays valid, because an unordered_map doesn't move its elements when it grows.
    const EntryFile& file = cached->second;
    obj.farm_id = read_u32(entry.attribute("farmId"));
    obj.starter = entry.attribute("defaultFarmProperty") == std::optional<std::string_view>("true");
    // A price on the entry goes before the shop's, which steps in when the attribute is missing or
    // isn't a number.
    obj.price = read_double(entry.attribute("price"));
    if (!obj.price && file.shop) obj.price = file.shop->price;
    if (file.shop) {
        obj.type_name = file.shop->type_name;
        obj.category = file.shop->category;
    }
    if (const XmlNode holder = entry.child("holder")) {
        const std::string_view id = trim_white_space(holder.attribute("uniqueId").value_or(""));
        if (!id.empty()) obj.holder = std::string(id);
    }
    place_object(ctx, entry, spot, obj);
    obj.name = file.shop && !file.shop->name.empty() ? file.shop->name : fallback_name(obj.filename, obj.unique_id);
    obj.source = file.source;
    obj.found = file.found;
    obj.map_file = file.map_file;
    obj.suggest = file.suggest;
    return obj;
}

// Collects racks at any depth inside the entry. Kind and index are copied along because together
// they lead hang_tools back to the object that carries the rack.
void read_holders(const FarmObject& obj, const XmlNode& entry, std::vector<ToolHolder>& holders) {
    for (XmlNode node : entry.descendants()) {
        if (!node.is_element() || node.name() != "handToolHolder") continue;
        const std::string_view id = trim_white_space(node.attribute("uniqueId").value_or(""));
        // Tools find their rack by id alone, so one without an id could never be matched.
        if (id.empty()) continue;
        holders.push_back(
            {std::string(id), obj.kind, obj.index, obj.name, obj.farm_id, read_u32(node.attribute("index"))});
    }
}

// Gives each tool without a position the place and farmland of the object whose rack it names.
// Tools with their own position are left alone, and rot_y isn't taken over.
void hang_tools(FarmMap& map) {
    for (const ToolHolder& holder : map.holders) {
        const FarmObject* carrier = nullptr;
        for (const FarmObject& obj : map.objects)
            if (obj.kind == holder.kind && obj.index == holder.index) carrier = &obj;
        if (!carrier) continue;
        // A copy, because the loop below writes to the same vector and could reach the carrier
        // itself.
        const FarmObject rack = *carrier;
        for (FarmObject& obj : map.objects) {
            if (obj.pos || obj.holder != holder.unique_id) continue;
            obj.holder_name = rack.name;
            obj.pos = rack.pos;
            obj.farmland = rack.farmland;
        }
    }
}

// Adds one file record per default list, also for lists that are missing or don't parse, so the
// caller can show their state. A list that fails keeps its error and the next one is read.
void read_lists(ListContext& ctx, FarmMap& map) {
    for (const auto& [kind, path] : ctx.files.default_lists) {
        FarmMapFile file{kind, rel_path(ctx.files.mod_dir, path), path_is_file(path), std::nullopt, 0, {}};
        if (file.exists) {
            if (auto bytes = read_file(path)) file.stamp = content_stamp(*bytes);
            auto text = read_text(path);
            auto doc = text ? parse_xml(*text, file.path) : Result<XmlDocument>(fail(text.error()));
            if (!doc) {
                file.error = named_in_map(doc.error(), ctx.files, path).message();
            } else {
                for (XmlNode entry : doc->root().child_elements()) {
                    // The count before the increment is the entry's zero-based index, and after
                    // the last entry it is the total.
                    FarmObject obj = read_object(ctx, kind, file.count++, entry);
                    // Must run before the move below, which would leave the kind and name it
                    // copies empty.
                    read_holders(obj, entry, map.holders);
                    map.objects.push_back(std::move(obj));
                }
            }
        }
        map.files.push_back(std::move(file));
    }
    // Waits for all lists, since a tool may be read before the object that carries its rack.
    hang_tools(map);
}

}  // namespace

// ---- the whole run ----

namespace {

// xml has three states: an error, a success without a value when the map names no farmlands file,
// and the parsed file. layer is set only in the third.
struct FarmlandsRead {
    Result<std::optional<FarmlandsXml>> xml = std::optional<FarmlandsXml>();
    std::shared_ptr<const FarmlandPicture> layer;
};

// Each branch rules out one reason for having no layer, so at most one note is added and it names
// the first obstacle.
FarmlandsRead read_farmlands(const MapFiles& files, const FarmMapInputs& inputs, std::vector<std::string>& notes) {
    FarmlandsRead read{read_farmlands_xml(files), nullptr};
    const auto& xml = read.xml;
    if (!xml)
        notes.push_back(fmt::format(fmt::runtime(farm_map_texts.farmlands_unread), xml.error().message()));
    else if (!*xml)
        notes.emplace_back(farm_map_texts.no_farmlands);
    else if (!(*xml)->layer)
        notes.emplace_back(farm_map_texts.no_layer);
    else if (auto layer = read_farmland_layer(*(*xml)->layer, inputs.converter, inputs.scratch))
        read.layer = *layer;
    else
        notes.push_back(layer.error().message());
    return read;
}

// The i3d is parsed only when a placeables list exists to use the spots, which spares the work on
// other maps. A failure costs positions, not the whole result.
PreplacedSpots read_spots(const MapFiles& files, std::vector<std::string>& notes) {
    const bool has_placeables = std::ranges::any_of(
        files.default_lists, [](const auto& list) { return list.first == "placeables" && path_is_file(list.second); });
    if (!has_placeables) return {};
    auto read = read_preplaced_spots(files);
    if (read) return std::move(*read);
    notes.push_back(fmt::format(fmt::runtime(farm_map_texts.no_i3d), read.error().message()));
    return {};
}

void add_pictures(const MapFiles& files, const std::optional<fs::path>& overview, const FarmlandsRead& lands,
                  const FarmlandLayerFacts* facts, FarmMap& map) {
    // Takes every id of farmlands.xml, including those without pixels, unlike the farmland list of
    // the map.
    std::vector<std::uint32_t> ids;
    if (lands.xml && *lands.xml)
        for (const FarmlandEntry& entry : (*lands.xml)->entries) ids.push_back(entry.id);
    const FarmlandLayerPictures* layer = facts && facts->pictures ? &*facts->pictures : nullptr;
    FarmPicturesAndFields made = make_farm_pictures(files, overview, layer, ids);
    map.pictures = std::move(made.pictures);
    map.fields = std::move(made.fields);
    map.notes.insert(map.notes.end(), made.notes.begin(), made.notes.end());
}

}  // namespace

// Fails only when map.xml can't be read or parsed, or when the facts or pictures of a layer can't
// be made; other trouble ends up in the notes or in a file's error.
Result<FarmMap> build_farm_map(const MapFiles& files, const FarmMapInputs& inputs) {
    auto text = read_text(files.map_xml);
    if (!text) return fail(named_in_map(std::move(text.error()), files, files.map_xml));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    FarmMap map;
    map.game_dir_set = files.game_dir.has_value();
    map.size = {map_xml_side(doc->root(), "width"), map_xml_side(doc->root(), "height")};
    const std::optional<fs::path> overview = overview_picture_file(files, doc->root());

    const FarmlandsRead lands = read_farmlands(files, inputs, map.notes);
    std::shared_ptr<const FarmlandLayerFacts> facts;
    if (lands.layer) {
        auto found = farmland_layer_facts(lands.layer, inputs.pictures);
        if (!found) return fail(std::move(found.error()));
        facts = std::move(*found);
    }
    std::unordered_set<std::uint32_t> listed;
    if (facts) {
        // Facts exist only if a layer was read, and that needs a parsed farmlands.xml, so both
        // dereferences have a value here.
        map.farmlands = list_farmlands(**lands.xml, *facts, map.size);
        for (const Farmland& land : map.farmlands) listed.insert(land.id);
    }

    const PreplacedSpots spots = read_spots(files, map.notes);
    // Built after the farmlands and the spots, as it refers to both while objects are read.
    ListContext ctx{files, inputs, map.size, lands.layer.get(), listed, spots, {}};
    read_lists(ctx, map);
    if (inputs.pictures) add_pictures(files, overview, lands, facts.get(), map);
    // Independent of the layer: the price per hectare is reported even when no farmland could be
    // outlined, and stays 0 without a farmlands file.
    if (lands.xml && *lands.xml) map.price_per_ha = (*lands.xml)->price_per_ha;
    return map;
}

// ---- JSON ----

namespace {

// JSON has no form for infinity or NaN, so both are written as null.
Json finite(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// Empty optionals become null instead of being left out, so a reader finds the same keys on every
// object, in the order written here.
Json object_json(const FarmObject& o) {
    Json j = Json::object();
    j["kind"] = o.kind;
    j["index"] = o.index;
    j["tag"] = o.tag;
    j["farm_id"] = json_or_null(o.farm_id);
    j["name"] = o.name;
    j["type_name"] = o.type_name;
    j["category"] = o.category;
    j["filename"] = o.filename;
    j["unique_id"] = o.unique_id;
    j["source"] = o.source;
    j["found"] = o.found;
    j["pos"] = o.pos ? Json::array({finite((*o.pos)[0]), finite((*o.pos)[1]), finite((*o.pos)[2])}) : Json(nullptr);
    j["rot_y"] = o.rot_y ? finite(*o.rot_y) : Json(nullptr);
    j["preplaced"] = o.preplaced;
    j["starter"] = o.starter;
    j["farmland"] = json_or_null(o.farmland);
    j["price"] = o.price ? finite(*o.price) : Json(nullptr);
    j["map_file"] = json_or_null(o.map_file);
    j["suggest"] = json_or_null(o.suggest);
    j["holder"] = json_or_null(o.holder);
    j["holder_name"] = json_or_null(o.holder_name);
    return j;
}

}  // namespace

// Found by nlohmann::json through argument-dependent lookup, so a FarmMap converts to Json
// directly. A braced list whose items all are pairs starting with a string becomes an object;
// other lists, such as the size, become arrays.
void to_json(Json& json, const FarmMap& map) {
    json = Json::object();
    json["size"] = {finite(map.size[0]), finite(map.size[1])};
    json["files"] = Json::array();
    for (const FarmMapFile& f : map.files)
        json["files"].push_back({{"kind", f.kind},
                                 {"path", f.path},
                                 {"exists", f.exists},
                                 {"error", json_or_null(f.error)},
                                 {"count", f.count},
                                 {"stamp", f.stamp}});
    json["objects"] = Json::array();
    for (const FarmObject& o : map.objects) json["objects"].push_back(object_json(o));
    json["farmlands"] = Json::array();
    for (const Farmland& f : map.farmlands)
        json["farmlands"].push_back({{"id", f.id},
                                     {"npc", f.npc},
                                     {"price_scale", finite(f.price_scale)},
                                     {"default_owned", f.default_owned},
                                     {"area_ha", finite(f.area_ha)},
                                     {"price", finite(f.price)},
                                     {"label", f.label},
                                     {"bounds", f.bounds}});
    json["price_per_ha"] = finite(map.price_per_ha);
    json["pictures"] = map.pictures ? Json(*map.pictures) : Json(nullptr);
    json["fields"] = map.fields ? Json(*map.fields) : Json(nullptr);
    json["holders"] = Json::array();
    for (const ToolHolder& h : map.holders)
        json["holders"].push_back({{"unique_id", h.unique_id},
                                   {"kind", h.kind},
                                   {"index", h.index},
                                   {"name", h.name},
                                   {"farm_id", json_or_null(h.farm_id)},
                                   {"slot", json_or_null(h.slot)}});
    json["notes"] = map.notes;
    json["game_dir_set"] = map.game_dir_set;
}

}  // namespace vrn
