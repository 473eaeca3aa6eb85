#include "core/content/sync/effects.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/sync/effectslist.hpp"
#include "core/content/sync/ownlists.hpp"
#include "core/content/sync/refs.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/refs.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/perthread.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view effect_file_outside_text =
    "effects were not changed - the map's list of effect files names {}, which lies outside the map folder";
constexpr std::string_view game_copy_note =
    "Created {} as the map's own copy of the game's {}, so the new types could be listed in it.";

constexpr std::string_view kSyncedEffectsName = "syncedEffects.xml";
constexpr std::string_view kSyncedEffectsBody = "<motionPathEffects>\n</motionPathEffects>\n";
constexpr std::string_view kListDocName = "motionPathEffects";
constexpr std::string_view kDefaultGameFolder = "$data/effects";

// A `filename` value that names a file beside the game's effects file (not a "$" reference).
constexpr std::string_view kRelativeFilenamePattern = R"re(\bfilename\s*=\s*"([^"$][^"]*)")re";

// ---- Finding the slot ---------------------------------------------------------------------

bool is_element(const XmlNode& node, std::string_view name) { return node.is_element() && node.name() == name; }

XmlNode find_effect(const XmlDocument& doc, const edit::EffectList& query) {
    for (XmlNode node : doc.root().descendants()) {
        if (!is_element(node, "motionPathEffect") || node.attribute("effectType") != query.effect_type) continue;
        if (iequals_ascii(trim_white_space(node.attribute("filename").value_or("")), query.file)) return node;
    }
    return {};
}

std::size_t co_names_listed(std::string_view list, const std::vector<std::string>& co) {
    return static_cast<std::size_t>(
        std::ranges::count_if(co, [&](const std::string& token) { return list_has_token(list, token); }));
}

bool is_slot_candidate(const XmlNode& node, const edit::EffectList& query) {
    if (!is_element(node, query.tag)) return false;
    const auto list = node.attribute(query.attr);
    if (!list) return false;
    if (query.material && node.attribute("materialType") != *query.material) return false;
    return node.name() == "typeDefinition" || co_names_listed(*list, query.co) > 0;
}

// ---- The game file's copy ---------------------------------------------------------------

const RE2& relative_filename_pattern() {
    thread_local const RE2* pattern = nullptr;
    return thread_object(pattern, [] { return RE2(kRelativeFilenamePattern); });
}

// The text with every relative `filename` value prefixed by the game folder of the file it came
// from, so that the copy still names the game's files. A text already prefixed stays as it is.
std::string with_game_folder_refs(std::string_view text, std::string_view folder) {
    std::string rewrite = escape_attr(folder);
    // RE2 reads backslashes in the rewrite as escapes.
    for (std::size_t at = rewrite.find('\\'); at != std::string::npos; at = rewrite.find('\\', at + 2)) {
        rewrite.insert(at, 1, '\\');
    }
    std::string out(text);
    RE2::GlobalReplace(&out, relative_filename_pattern(), "filename=\"" + rewrite + "/\\1\"");
    return out;
}

struct GameEffectCopy {
    EffectSlot::Kind kind = EffectSlot::Kind::None;
    std::string text;  // Open: the copy with the name listed
};

// The game file's copy with the item's name in its slot. The effect is looked for under the
// file's own `filename` values and, when not found so, under the game paths the copy gives them.
GameEffectCopy listed_game_copy(std::string_view game_text, std::string_view folder, const edit::EffectList& query,
                                std::string_view name) {
    std::string base(game_text);
    EffectSlot slot = find_effect_slot(query, name, base);
    if (slot.kind == EffectSlot::Kind::None) {
        base = with_game_folder_refs(game_text, folder);
        slot = find_effect_slot(query, name, base);
    }
    if (slot.kind != EffectSlot::Kind::Open) return {slot.kind, {}};
    auto listed = add_list_token(base, slot.start, slot.end, query.tag, query.attr, name);
    if (!listed) return {};
    return {EffectSlot::Kind::Open, with_game_folder_refs(*listed, folder)};
}

// ---- Placing a name -----------------------------------------------------------------------

// A file of the map that the effects list names. Settled when the name is (now) listed there.
Result<bool> place_in_map_effect(SyncState& state, std::string_view ref, const edit::EffectList& query,
                                 std::string_view name) {
    const auto path = mod_file_of_ref(state.map, ref);
    if (!path) return fail_msg(fmt::format(effect_file_outside_text, ref));
    if (!state.cache.texts.contains(*path) && !path_is_file(*path)) return false;
    auto text = doc_text(state.cache, *path);
    if (!text) return fail(std::move(text.error()));
    const EffectSlot slot = find_effect_slot(query, name, *text);
    if (slot.kind != EffectSlot::Kind::Open) return slot.kind == EffectSlot::Kind::Listed;
    auto listed = add_list_token(*text, slot.start, slot.end, query.tag, query.attr, name);
    if (!listed) return false;
    put_doc(state.cache, *path, std::move(*listed));
    return true;
}

// Re-points the map's own list from the game file to the copy at `copy_path`; false when the
// list has no entry naming the game file.
Result<bool> point_list_at_copy(SyncState& state, std::string_view ref, const fs::path& copy_path,
                                std::string copy_text) {
    auto list = effect_list_file(state);
    if (!list) return fail(std::move(list.error()));
    auto list_text = doc_text(state.cache, *list);
    if (!list_text) return fail(std::move(list_text.error()));
    auto doc = parse_xml(*list_text, kListDocName);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode entry = find_effect_entry(*doc, ref);
    if (!entry) return false;

    const std::string rel = rel_path(state.map.mod_dir, copy_path);
    put_doc(state.cache, copy_path, std::move(copy_text));
    put_doc(state.cache, *list, set_attribute(*list_text, entry.start(), "filename", rel));
    state.notes.insert(fmt::format(game_copy_note, rel, last_path_part(ref)));
    return true;
}

// A file of the game that the effects list names. Listing a new name there gives the map its own
// copy of the file under "effects" in the config folder; an earlier copy is never replaced.
Result<bool> place_in_game_effect(SyncState& state, std::string_view ref, const edit::EffectList& query,
                                  std::string_view name) {
    const auto game_file = resolve_game_data_ref(state.game_dir, ref);
    if (!game_file) return false;
    auto game_text = read_text(*game_file);
    if (!game_text) return fail(std::move(game_text.error()));
    const bool has_folder = ref.contains('/');
    const std::string_view folder = has_folder ? parent_path_part(ref) : kDefaultGameFolder;
    GameEffectCopy copy = listed_game_copy(*game_text, folder, query, name);
    if (copy.kind != EffectSlot::Kind::Open) return copy.kind == EffectSlot::Kind::Listed;

    const fs::path copy_path = state.docs.config_dir / "effects" / utf8_path(last_path_part(ref));
    if (auto inside = require_inside_mod(state, copy_path); !inside) return fail(std::move(inside.error()));
    if (doc_name_taken(state.cache, copy_path)) return false;
    return point_list_at_copy(state, ref, copy_path, std::move(copy.text));
}

// The text of the list the game reads for the map; none when that is the game's and the game's
// file is not available.
Result<std::optional<std::string>> effects_list_source(SyncState& state) {
    auto ref = map_effects_list_ref(state);
    if (!ref) return fail(std::move(ref.error()));
    const std::string reference = ref->filename.value_or(std::string(kGameEffectsList));
    if (reference.starts_with('$')) {
        const auto game_file = resolve_game_data_ref(state.game_dir, reference);
        if (!game_file) return std::nullopt;
        auto text = read_text(*game_file);
        if (!text) return fail(std::move(text.error()));
        return std::optional<std::string>(std::move(*text));
    }
    const auto path = mod_file_of_ref(state.map, reference);
    if (!path) return fail_msg(fmt::format(effect_file_outside_text, reference));
    auto text = doc_text(state.cache, *path);
    if (!text) return fail(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

// ---- Whole effects --------------------------------------------------------------------------

std::string without_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::size_t len = 1;
        const char32_t cp = decode_utf8(text, at, len);
        if (!is_white_space(cp)) out.append(text.substr(at, len));
        at += len;
    }
    return out;
}

// The synced effects file's current text, or the empty file it starts as.
Result<std::string> synced_effects_text(SyncState& state, const fs::path& path) {
    if (!doc_name_taken(state.cache, path)) return std::string(kOwnListHeader) + std::string(kSyncedEffectsBody);
    return doc_text(state.cache, path);
}

// The list's text with an entry naming `rel` added; none when an entry names it already.
Result<std::optional<std::string>> list_with_entry(std::string_view list_text, std::string_view rel) {
    auto doc = parse_xml(list_text, kListDocName);
    if (!doc) return fail(std::move(doc.error()));
    const std::vector<std::string> refs = listed_effect_refs(*doc);
    if (std::ranges::any_of(refs, [&](const std::string& ref) { return iequals_ascii(ref, rel); })) {
        return std::nullopt;
    }
    auto added = insert_at_path(list_text, {}, fmt::format("<motionPathEffect filename=\"{}\" />", escape_attr(rel)));
    if (!added) return fail(std::move(added.error()));
    return std::optional<std::string>(std::move(*added));
}

}  // namespace

EffectSlot find_effect_slot(const edit::EffectList& query, std::string_view name, std::string_view text) {
    const auto doc = parse_xml(text, "effects");
    if (!doc) return {};
    const XmlNode effect = find_effect(*doc, query);
    if (!effect) return {};
    XmlNode slot;
    std::size_t slot_names = 0;
    for (XmlNode node : effect.descendants()) {
        if (!is_slot_candidate(node, query)) continue;
        const std::size_t names = co_names_listed(*node.attribute(query.attr), query.co);
        if (!slot || names >= slot_names) {
            slot = node;
            slot_names = names;
        }
    }
    if (!slot) return {};
    if (list_has_token(*slot.attribute(query.attr), name)) return {EffectSlot::Kind::Listed};
    return {EffectSlot::Kind::Open, slot.start(), slot.end()};
}

Status apply_effect_edit(SyncState& state, const edit::Effect& edit) {
    auto list = effect_list_file(state);
    if (!list) return fail(std::move(list.error()));
    const fs::path synced = state.docs.config_dir / utf8_path(kSyncedEffectsName);
    if (auto inside = require_inside_mod(state, synced); !inside) return fail(std::move(inside.error()));
    auto list_text = doc_text(state.cache, *list);
    if (!list_text) return fail(std::move(list_text.error()));
    auto synced_text = synced_effects_text(state, synced);
    if (!synced_text) return fail(std::move(synced_text.error()));

    // Plan both changes before storing either.
    auto new_list = list_with_entry(*list_text, rel_path(state.map.mod_dir, synced));
    if (!new_list) return fail(std::move(new_list.error()));
    const std::string fragment = rewrite_filename_refs(edit.xml, std::nullopt, state.pack_files, state.synced_dir);
    // A broken definition would break the whole synced file, and with it the sync.
    if (auto parsed = parse_xml(fragment, "snippet"); !parsed) return fail(std::move(parsed.error()));
    if (!without_white_space(*synced_text).contains(without_white_space(fragment))) {
        auto inserted = insert_at_path(*synced_text, {}, fragment);
        if (!inserted) return fail(std::move(inserted.error()));
        synced_text = std::move(*inserted);
    }

    if (*new_list) put_doc(state.cache, *list, std::move(**new_list));
    if (!state.cache.texts.contains(synced) || state.cache.texts.at(synced) != *synced_text) {
        put_doc(state.cache, synced, std::move(*synced_text));
    }
    return {};
}

Result<bool> apply_effect_list_edit(SyncState& state, const edit::EffectList& edit, std::string_view name) {
    auto source = effects_list_source(state);
    if (!source) return fail(std::move(source.error()));
    if (!*source) return false;
    auto list = parse_xml(**source, kListDocName);
    if (!list) return fail(std::move(list.error()));

    for (const std::string& ref : listed_effect_refs(*list)) {
        if (ref.empty()) continue;
        auto settled = ref.starts_with('$') ? place_in_game_effect(state, ref, edit, name)
                                            : place_in_map_effect(state, ref, edit, name);
        if (!settled) return fail(std::move(settled.error()));
        if (*settled) return true;
    }
    return false;
}

}  // namespace vrn
