/*
 * Turns the map's motion path effects into edits and files on items that already exist. The map
 * XML leads to a list file, the list to effect files, and each effect entry in those is sorted
 * into one case. That case decides whether the item receives a trimmed copy of the entry or a
 * request to join a game entry. The set of new names, held by one rewriter for the whole run,
 * drives both the choice of case and the trimming. The items must be in place beforehand, because
 * fill names are read from them and results are attached by key. A file that cannot be read or
 * parsed adds nothing.
 */
#include "core/content/scan/effects.hpp"

#include <algorithm>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scan/stepnames.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

constexpr std::string_view kTypeAttrs[] = {"fruitTypes", "fillTypes"};

// Upper-cases the whole value first, then cuts it at Unicode white space, so " wheat  Barley"
// gives WHEAT and BARLEY. Order and repeats are kept.
std::vector<std::string> upper_tokens(std::string_view value) {
    std::vector<std::string> out;
    const std::string upper = upper_name(value);
    std::string_view rest = upper;
    while (!rest.empty()) {
        rest = trim_start_white_space(rest);
        std::size_t end = 0;
        while (end < rest.size()) {
            std::size_t len = 0;
            if (is_white_space(decode_utf8(rest, end, len))) break;
            end += len;
        }
        // After trailing white space is trimmed, rest is empty and end stays 0, so no empty token
        // is added and the loop ends.
        if (end > 0) out.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    return out;
}

// Each token keeps the attribute it came from, because effect_name_key needs it when a name is
// both a crop and a fill type.
std::vector<EffectTypeName> entry_type_names(const XmlNode& type_definition) {
    std::vector<EffectTypeName> out;
    for (std::string_view attr : kTypeAttrs) {
        for (std::string& token : upper_tokens(type_definition.attribute(attr).value_or(""))) {
            out.emplace_back(std::string(attr), std::move(token));
        }
    }
    return out;
}

// The listed path of the effects list the map XML names; none when it uses the game's.
std::optional<std::string> effects_list_path(const ScanContext& ctx, const XmlDocument& map_xml) {
    const XmlNode element = child_element(map_xml.root(), "motionPathEffects");
    if (!element) return std::nullopt;
    const auto reference = own_reference(element.attribute("filename").value_or(""));
    if (!reference) return std::nullopt;
    const auto collapsed = collapse_dot_segments(*reference);
    if (!collapsed) return std::nullopt;
    const auto hit = find_listed_file(ctx.index, *collapsed);
    if (!hit) return std::nullopt;
    return ctx.index.files[hit->index].path;
}

std::vector<std::string> effect_files(const ScanContext& ctx, const XmlDocument& map_xml) {
    const auto list_path = effects_list_path(ctx, map_xml);
    if (!list_path) return {};
    auto text = read_text(ctx.map_dir / utf8_path(*list_path));
    auto doc = parse_xml(text ? *text : std::string(), *list_path);
    if (!doc) return {};
    return effect_file_list(ctx, *doc, *list_path);
}

// The size is added only together with a new path, so a file that several entries share counts
// once in the item's bytes.
void add_files(const ScanContext& ctx, const FileClosure& closure, Item& item) {
    for (std::size_t pos : closure.files) {
        const ListedFile& file = ctx.index.files[pos];
        if (std::ranges::find(item.files, file.path) != item.files.end()) continue;
        item.files.push_back(file.path);
        item.bytes += file.size;
    }
}

// One entry of an effect file as the cases read it.
struct Entry {
    XmlNode element;
    // This view and the next point into the text and path that scan_effect_file holds, so an Entry
    // must not outlive that call.
    std::string_view text;
    std::string_view file;  // listed path of the effect file
    std::vector<EffectTypeName> names;
};

// Own means every type name is new to the game. The two shared cases take the rest, by where the
// effect file lives. An entry with base-game names only can land there too, but it yields no edit,
// as none of its names leads to an item.
enum class EntryCase { Own, OwnEffectShared, GameEffectShared, None };

EntryCase entry_case(const EffectRewriter& rw, const Entry& entry) {
    if (std::ranges::all_of(entry.names, [&](const EffectTypeName& n) { return rw.is_new(n.second); })) {
        return EntryCase::Own;
    }
    const auto filename = entry.element.attribute("filename");
    if (filename && listed_reference_index(rw.ctx, *filename, entry.file)) return EntryCase::OwnEffectShared;
    // The effectType is required because add_game_effect_lists copies it into each request along
    // with the game path.
    if (filename && trim_white_space(*filename).starts_with('$') && entry.element.has_attribute("effectType")) {
        return EntryCase::GameEffectShared;
    }
    return EntryCase::None;
}

// Cases of the map's own effect: the entry, its file references rewritten, goes to each item it
// serves with its files. A script among the files keeps the edit out (and, when the entry also
// serves base-game names, the files too).
void add_own_effect(ScanContext& ctx, const EffectRewriter& rw, const Entry& entry, bool shared,
                    std::vector<Item>& items) {
    const std::string text1 = rewrite_filenames(rw, entry.text, entry.file);
    // References are collected from the original text, which is still relative to entry.file;
    // text1 already holds listed paths.
    const FileClosure closure = collect_item_files(ctx, referenced_files(ctx, entry.text, entry.file));
    if (shared && closure.scripts) return;
    // A name that is both a crop and a fill type, and stands in both lists, gives two pairs, so
    // both items get the entry.
    for (const auto& [key, name] : key_name_pairs(rw, entry.names)) {
        // Pruning must come before keep_only_name. A material line without type lists counts as
        // serving the name, so if the lists were cut first, a line for other names would lose its
        // list and survive. For NEWA, a shared fruitTypes="NEWA WHEAT" becomes fruitTypes="NEWA",
        // while an unshared entry keeps base-game names in its material lists.
        std::string xml = shared ? keep_only_name(rw, prune_effect_materials(rw, text1, name), name)
                                 : keep_own_or_base_names(rw, text1, name);
        Item* item = find_item_by_key(items, key);
        if (!item) continue;
        add_files(ctx, closure, *item);
        if (!closure.scripts) item->edits.emplace_back(edit::Effect{std::move(xml)});
    }
}

// A game effect shared with base-game names: each new name asks for a place in the target's entry.
void add_game_effect_lists(const EffectRewriter& rw, const Entry& entry, std::vector<Item>& items) {
    const std::string file(trim_white_space(entry.element.attribute("filename").value_or("")));
    const std::string effect_type(entry.element.attribute("effectType").value_or(""));
    for (XmlNode element : entry.element.descendants()) {
        if (!element.is_element() || (element.name() != "typeDefinition" && element.name() != "effectMaterial"))
            continue;
        for (std::string_view attr : kTypeAttrs) {
            const std::vector<std::string> tokens = upper_tokens(element.attribute(attr).value_or(""));
            // Collects the base-game names standing beside the new ones. For "WHEAT NEWA NEWB"
            // this is WHEAT, and the items of NEWA and NEWB each get a request carrying it. A list
            // of new names only has no such neighbour and gives no request.
            std::vector<std::string> co;
            for (const std::string& token : tokens) {
                if (!rw.is_new(token)) co.push_back(token);
            }
            if (co.empty()) continue;
            for (const std::string& token : tokens) {
                if (!rw.is_new(token)) continue;
                const auto key = effect_name_key(rw, attr, token);
                Item* item = key ? find_item_by_key(items, *key) : nullptr;
                if (!item) continue;
                const auto material = element.attribute("materialType");
                item->edits.emplace_back(
                    edit::EffectList{effect_type, file, std::string(element.name()), std::string(attr),
                                     material ? std::optional<std::string>(*material) : std::nullopt, co});
            }
        }
    }
}

void scan_effect_file(ScanContext& ctx, const EffectRewriter& rw, const std::string& path, std::vector<Item>& items) {
    const auto text = read_text(ctx.map_dir / utf8_path(path));
    if (!text) return;
    const auto doc = parse_xml(*text, path);
    if (!doc) return;
    for (XmlNode element : child_elements_named(doc->root(), "motionPathEffect")) {
        // Only the typeDefinition decides the case; names in effectMaterial elements play no part
        // in it.
        const XmlNode type_definition = child_element(element, "typeDefinition");
        if (!type_definition) continue;
        Entry entry{element, element_span_text(*text, element), path, entry_type_names(type_definition)};
        // entry_case tests with all_of, which is true for an empty list, so an entry without names
        // would otherwise pass as Own.
        if (entry.names.empty()) continue;
        switch (entry_case(rw, entry)) {
            case EntryCase::Own: add_own_effect(ctx, rw, entry, false, items); break;
            case EntryCase::OwnEffectShared: add_own_effect(ctx, rw, entry, true, items); break;
            case EntryCase::GameEffectShared: add_game_effect_lists(rw, entry, items); break;
            case EntryCase::None: break;
        }
    }
}

}  // namespace

std::vector<std::string> effect_file_list(const ScanContext& ctx, const XmlDocument& list, std::string_view list_path) {
    std::vector<std::string> out;
    for (XmlNode element : child_elements_named(list.root(), "motionPathEffect")) {
        const auto filename = element.attribute("filename");
        if (!filename) continue;
        if (auto pos = listed_reference_index(ctx, *filename, list_path)) out.push_back(ctx.index.files[*pos].path);
    }
    return out;
}

// For a name X in both sets, fruitTypes gives crop:X and fillTypes gives fill:X. A name in one set
// only gets that kind under either attribute. The name must already be upper case.
std::optional<std::string> effect_name_key(const EffectRewriter& rw, std::string_view attr, std::string_view name) {
    const std::string text(name);
    const bool crop = rw.crop_names.contains(text);
    const bool fill = rw.fill_names.contains(text);
    if (crop && (!fill || attr == "fruitTypes")) return "crop:" + text;
    if (fill) return "fill:" + text;
    return std::nullopt;
}

// The pointer refers into the vector, so it holds only until items is resized; null means no item
// has the key.
Item* find_item_by_key(std::vector<Item>& items, std::string_view key) {
    auto it = std::ranges::find_if(items, [&](const Item& item) { return item.key == key; });
    return it == items.end() ? nullptr : &*it;
}

// The set merges a crop-only name found under both attributes into one pair, so its item gets the
// entry once.
std::set<std::pair<std::string, std::string>> key_name_pairs(const EffectRewriter& rw,
                                                             const std::vector<EffectTypeName>& names) {
    std::set<std::pair<std::string, std::string>> out;
    for (const auto& [attr, name] : names) {
        if (auto key = effect_name_key(rw, attr, name)) out.emplace(std::move(*key), name);
    }
    return out;
}

void scan_motion_path_effects(ScanContext& ctx, const XmlDocument& map_xml, std::vector<Item>& items,
                              const std::unordered_set<std::string>& crop_names) {
    const std::vector<std::string> files = effect_files(ctx, map_xml);
    if (files.empty()) return;
    const std::unordered_set<std::string> fill_names = names_of_kind(items, "fill");
    // The rewriter keeps references to ctx and both name sets, so fill_names must stay alive until
    // the last file is scanned.
    const EffectRewriter rw = make_effect_rewriter(ctx, crop_names, fill_names);
    for (const std::string& path : files) scan_effect_file(ctx, rw, path, items);
}

}  // namespace vrn
