/*
 * Settles which file holds the map's effect entries and gives its path to the steps that add to
 * it. map.xml is read through the document cache; its reference leads either to a file of the map,
 * used as it stands, or to a game file, whose text goes into the cache as a new document while
 * map.xml is changed to name it. A success is kept in the sync state, so later calls neither read
 * nor copy again. The lookups in a parsed list bring file names to one form first, so that spacing
 * and slash direction do not matter.
 */
#include "core/content/sync/effectslist.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/sync/ownlists.hpp"
#include "core/content/sync/effects.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view list_missing_text = "effects were not added - the map's list of effect files is missing";
constexpr std::string_view no_game_list_text =
    "effects were not added - the map uses the game's effect list and the game folder is not set in Settings";
constexpr std::string_view effects_list_outside_text =
    "effects were not added - map.xml names {} as the map's list of effect files, which lies outside the map folder";
constexpr std::string_view list_copied_note =
    "Created {} as the map's own list of effect files (a copy of the game's) and pointed map.xml at it.";

constexpr std::string_view kDataPrefix = "$data/";
constexpr std::string_view kListElement = "motionPathEffects";
constexpr std::string_view kListStem = "motionPathEffects";

// The map's own list that map.xml names: kept when the cache or the disk has it.
Result<fs::path> own_effects_list(SyncState& state, std::string_view ref) {
    auto path = mod_file_of_ref(state.map, ref);
    if (!path) return fail_msg(fmt::format(effects_list_outside_text, ref));
    // The cache is asked before the disk because a list put there earlier in this sync need not
    // exist as a file yet.
    if (!state.cache.texts.contains(*path) && !path_is_file(*path)) return fail_msg(std::string(list_missing_text));
    return *path;
}

// The map's copy of the game's list in the config folder, with map.xml pointed at it.
Result<fs::path> copy_game_effects_list(SyncState& state, const fs::path& game_file, const EffectsListRef& ref) {
    const fs::path copy = free_list_path(state, kListStem);
    if (auto inside = require_inside_mod(state, copy); !inside) return fail(std::move(inside.error()));
    if (auto inside = require_inside_mod(state, state.docs.map_xml); !inside) return fail(std::move(inside.error()));
    auto game_text = read_text(game_file);
    if (!game_text) return fail(std::move(game_text.error()));
    auto map_text = doc_text(state.cache, state.docs.map_xml);
    if (!map_text) return fail(std::move(map_text.error()));

    const std::string rel = rel_path(state.map.mod_dir, copy);
    // The offset was taken from map.xml's cached text by map_effects_list_ref and fits only while
    // that text is unchanged, so no put of map.xml may come between. Without an element,
    // point_map_element adds one.
    const auto start = ref.found ? std::optional<std::size_t>(ref.start) : std::nullopt;
    auto pointed = point_map_element(*map_text, start, kListElement, "filename", rel);
    if (!pointed) return fail(std::move(pointed.error()));

    // Both puts wait until nothing can fail any more; otherwise map.xml could name a list that the
    // cache does not hold.
    put_doc(state.cache, copy, std::move(*game_text));
    put_doc(state.cache, state.docs.map_xml, std::move(*pointed));
    state.notes.insert(fmt::format(list_copied_note, rel));
    return copy;
}

}  // namespace

std::string effect_ref_text(std::string_view value) {
    std::string text(trim_white_space(value));
    std::ranges::replace(text, '\\', '/');
    return text;
}

Result<EffectsListRef> map_effects_list_ref(SyncState& state) {
    auto text = doc_text(state.cache, state.docs.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    EffectsListRef ref;
    const XmlNode element = child_element(doc->root(), kListElement);
    if (!element) return ref;
    ref.found = true;
    ref.start = element.start();
    // A missing attribute and a blank one both end as no filename, while `found` stays true: the
    // existing element then gets the attribute instead of a second element being added.
    std::string filename = effect_ref_text(element.attribute("filename").value_or(""));
    if (!filename.empty()) ref.filename = std::move(filename);
    return ref;
}

std::vector<std::string> listed_effect_refs(const XmlDocument& list) {
    std::vector<std::string> refs;
    for (XmlNode node : list.root().descendants()) {
        if (node.is_element() && node.name() == "motionPathEffect") {
            // An entry without a filename is kept as an empty string, so the result has one item
            // per element.
            refs.push_back(effect_ref_text(node.attribute("filename").value_or("")));
        }
    }
    return refs;
}

XmlNode find_effect_entry(const XmlDocument& list, std::string_view path) {
    for (XmlNode node : list.root().descendants()) {
        if (!node.is_element() || node.name() != "motionPathEffect") continue;
        // Only the entry's side is converted, so `path` must already be in that form: an entry
        // "fx\a.xml " matches "fx/a.xml", but "FX/a.xml" does not.
        if (effect_ref_text(node.attribute("filename").value_or("")) == path) return node;
    }
    return {};
}

std::optional<fs::path> resolve_game_data_ref(const std::optional<fs::path>& game_dir, std::string_view ref) {
    const std::string_view trimmed = trim_white_space(ref);
    if (!game_dir || !trimmed.starts_with(kDataPrefix)) return std::nullopt;
    // Collapsed first, so that a reference cannot climb out of the game's data folder.
    const auto rest = collapse_dot_segments(trimmed.substr(kDataPrefix.size()));
    if (!rest || rest->empty()) return std::nullopt;
    // "$data/effects/x.xml" becomes "data/effects/x.xml" below the game folder.
    fs::path path = *game_dir / "data" / utf8_path(*rest);
    if (!path_is_plain_file(path)) return std::nullopt;
    return path;
}

Result<fs::path> effect_list_file(SyncState& state) {
    if (state.effects_list) return *state.effects_list;
    auto ref = map_effects_list_ref(state);
    if (!ref) return fail(std::move(ref.error()));
    const std::string reference = ref->filename.value_or(std::string(kGameEffectsList));

    // This refusal stands when a "$" reference does not resolve to a game file; the two branches
    // below replace it with their own result.
    Result<fs::path> list = fail_msg(std::string(no_game_list_text));
    if (!reference.starts_with('$')) {
        list = own_effects_list(state, reference);
    } else if (auto game_file = resolve_game_data_ref(state.game_dir, reference)) {
        list = copy_game_effects_list(state, *game_file, *ref);
    }
    // A failure is not kept, so the next call tries again.
    if (list) state.effects_list = *list;
    return list;
}

}  // namespace vrn
