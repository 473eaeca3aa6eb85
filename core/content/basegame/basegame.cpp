/*
 * Builds the plan of rows by which a map can go back to the game's own values.
 * compare_with_base_game picks the base map and finds the game's data folder, then passes one plan
 * through the comparisons in turn; fill types and spray types are compared here. For these two, a
 * map list and the game's list are parsed, entries are paired by upper-cased name, and differing
 * values become rows through add_choice. Each such row is switched back by cutting text out of the
 * map's file. The to_json functions at the end turn the plan into its report, without the edits.
 */
#include "core/content/basegame/basegame.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "core/base/files.hpp"
#include "core/base/jsonwrite.hpp"
#include "core/base/unicode.hpp"
#include "core/content/basegame/compare.hpp"
#include "core/content/namesets.hpp"
#include "core/content/basegame/settinglabels.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Besides being compared, this file is the one game_data_dir looks for to accept a data folder,
// and the source of game_fill_type_names.
constexpr std::string_view kGameFillTypes = "maps/maps_fillTypes.xml";
constexpr std::string_view kGameSprayTypes = "maps/maps_sprayTypes.xml";

// Flags the game reads as false when an entry leaves them out; both sides get them so that an
// omitted flag and an explicit "false" compare equal.
constexpr std::string_view kDefaultFalseFlags[] = {"#isBulkType", "#isPalletType", "#isBaleType"};

// The settings of a spray type that are compared, in the order the changes are listed.
constexpr std::string_view kSprayAttributes[] = {"litersPerSecond", "type", "sprayGroundType"};

// One of the map's lists and the game's list of the same kind, both parsed.
struct ListKind {
    // Tells map_doc_path which of the map's documents holds the list.
    DocKind doc;
    std::string_view game_file;  // below the game's data folder
    std::string_view game_name;  // the name the game's file is parsed under
    // In the map this is looked for among the root's direct children; in the game's file it is
    // walked to from the root.
    std::string_view list_tag;
    std::string_view entry_tag;
};

constexpr ListKind kComparedFillList{DocKind::Fill, kGameFillTypes, "maps_fillTypes.xml", "fillTypes", "fillType"};
constexpr ListKind kSprayList{DocKind::Spray, kGameSprayTypes, "maps_sprayTypes.xml", "sprayTypes", "sprayType"};

// Both documents are kept here because the comparisons work on nodes found in them, so this must
// stay alive until the last entry has been handled.
struct ComparedList {
    fs::path file;    // the map's file that holds the list
    std::string rel;  // that file, map-relative
    // True when the list's file is the map XML itself. There an element with the list's tag may
    // just carry a "filename", and find_list_element then passes over it.
    bool in_map_xml = false;
    XmlDocument map_doc;
    XmlDocument game_doc;
};

// ---- choosing the base map ----

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
    // Counts matches that do not overlap, as each search starts behind the last match. The needle
    // must not be empty: an empty one would be found at the same spot again and the loop would not
    // end.
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// ---- reading a list pair ----

// The map's list of that kind and the game's, read and parsed; none when the map uses the game's
// list or either file cannot be read or parsed.
std::optional<ComparedList> read_compared_list(const MapFiles& files, const MapDocs& docs, const fs::path& data_dir,
                                               const ListKind& kind) {
    auto file = map_doc_path(docs, kind.doc);
    // Without a document of this kind there is nothing of the map's own to compare, so the caller
    // adds no rows and reports no error.
    if (!file) return std::nullopt;
    auto map_text = read_text(*file);
    auto game_text = read_game_file(data_dir, kind.game_file);
    if (!map_text || !game_text) return std::nullopt;
    ComparedList list;
    list.file = *file;
    list.rel = rel_path(files.mod_dir, *file);
    // The list's file and the map XML are compared as paths, without looking at their content.
    list.in_map_xml = same_lexical_path(*file, files.map_xml);
    auto map_doc = parse_xml(*map_text, list.rel);
    auto game_doc = parse_xml(*game_text, kind.game_name);
    if (!map_doc || !game_doc) return std::nullopt;
    list.map_doc = std::move(*map_doc);
    list.game_doc = std::move(*game_doc);
    return list;
}

// An empty game value is shown as the "not set" label, so a setting the game's entry lacks and one
// it leaves empty look the same in the row. The map's value is shown as it stands.
BaseGameChange change_of(std::string_view key, std::string_view map_value, std::string_view game_value) {
    return {setting_label(key), std::string(map_value),
            game_value.empty() ? std::string(not_set_label) : std::string(game_value)};
}

// The span runs from the element's '<' to just after its end, so its children go with it, while
// white space around it stays.
FileEdit remove_element(const fs::path& file, const XmlNode& element) {
    return {file, RemoveSpan{element.start(), element.end()}};
}

// ---- fill types ----

struct FillDifferences {
    // Differences outside the economy element. If there is at least one, the type gets a "fill:"
    // row.
    std::vector<BaseGameChange> entry;
    std::vector<BaseGameChange> prices;
    // Kept as a number because the months are shown as one summary line in prices, not as one line
    // each.
    std::size_t curve = 0;  // price factors of the year that differ
};

// Flattens with an empty prefix, so the entry's own attributes get keys such as "#isBulkType".
// try_emplace adds "false" just where the flag is absent; an explicit "true" stays.
FlatMap flat_fill_entry(const XmlNode& entry) {
    FlatMap flat;
    flatten_element(entry, "", flat);
    for (std::string_view flag : kDefaultFalseFlags) flat.try_emplace(std::string(flag), "false");
    return flat;
}

// Goes through the map's keys alone: a setting found only in the game's entry gives no difference.
// For example, a map price of 0.6 against the game's 0.5 under "economy#pricePerLiter" lands in
// prices, while a differing "#isBulkType" lands in entry.
FillDifferences fill_differences(const XmlNode& map_entry, const XmlNode& game_entry) {
    const FlatMap map_flat = flat_fill_entry(map_entry);
    const FlatMap game_flat = flat_fill_entry(game_entry);
    FillDifferences diff;
    for (const auto& [key, map_value] : map_flat) {
        // The entries were paired by name already, so a different spelling of it is not a change.
        if (key == "#name") continue;
        const auto game_it = game_flat.find(key);
        // A key the game lacks becomes an empty value. An empty value in the map then counts as
        // equal, and any other is listed against "not set".
        const std::string_view game_value = game_it == game_flat.end() ? std::string_view() : game_it->second;
        if (values_equal(map_value, game_value)) continue;
        // This test has to come before the one for "economy", which is a prefix of these keys too;
        // the other way round each month would be listed as a price of its own.
        if (key.starts_with("economy.factors")) {
            ++diff.curve;
        } else if (key.starts_with("economy")) {
            diff.prices.push_back(change_of(key, map_value, game_value));
        } else {
            diff.entry.push_back(change_of(key, map_value, game_value));
        }
    }
    // With three differing factors this adds the single line "3 of 12 months differ". It also
    // makes prices non-empty, so a changed curve alone is enough for a price row.
    if (diff.curve > 0) {
        diff.prices.push_back(
            {"Price through the year", fmt::format("{} of 12 months differ", diff.curve), "the game's curve"});
    }
    return diff;
}

// The rows of one fill type the map sets differently: its whole entry, its prices, or both (the
// entry row then covers the price row, whose own edit takes out only the prices).
void add_fill_rows(BaseGamePlan& plan, const ComparedList& list, const std::string& name, const XmlNode& entry,
                   const FillDifferences& diff) {
    // Differences in both parts give two rows, "fill:WHEAT" and "price:WHEAT"; differences in one
    // part give just that row. The caller has made sure that at least one part differs.
    const std::string title = display_name(name);
    const std::string price_key = "price:" + name;
    if (!diff.entry.empty()) {
        BaseGameChoice row{
            .key = "fill:" + name,
            .group = "fills",
            .title = title,
            .action = fmt::format("Take the map's entry for {} out of {}, so the game's values apply", name, list.rel),
            .changes = diff.entry,
            .file = list.rel};
        // Cutting the whole entry takes its prices out as well, so the row lists them after its
        // own changes. The span of the price row then lies inside this row's span, which is why
        // the price key goes into covers.
        row.changes.insert(row.changes.end(), diff.prices.begin(), diff.prices.end());
        if (!diff.prices.empty()) row.covers.push_back(price_key);
        add_choice(plan, std::move(row), {remove_element(list.file, entry)});
    }
    if (!diff.prices.empty()) {
        const XmlNode economy = child_element(entry, "economy");
        // When other settings differ too, only the economy element is cut, so those settings stay
        // as the map has them. When prices are the only difference found, the whole entry goes,
        // since nothing else in it was found to differ from the game's.
        const XmlNode removed = !diff.entry.empty() && economy ? economy : entry;
        BaseGameChoice row{.key = price_key,
                           .group = "prices",
                           .title = title,
                           .action = fmt::format("Take the map's prices for {} out of {}", name, list.rel),
                           .changes = diff.prices,
                           .file = list.rel};
        add_choice(plan, std::move(row), {remove_element(list.file, removed)});
    }
}

void compare_fill_types(const MapFiles& files, const MapDocs& docs, const fs::path& data_dir, BaseGamePlan& plan) {
    const auto list = read_compared_list(files, docs, data_dir, kComparedFillList);
    if (!list) return;
    // A null node means the map's document has no such list, which ends the comparison without
    // rows.
    const XmlNode map_list = find_list_element(list->map_doc, kComparedFillList.list_tag, list->in_map_xml);
    if (!map_list) return;
    // If the game's document lacks the list, the index is empty and the loop below passes over
    // each entry.
    const auto game_entries =
        index_by_name(walk_xml_path(list->game_doc.root(), kComparedFillList.list_tag), kComparedFillList.entry_tag);
    for (XmlNode entry : child_elements_named(map_list, kComparedFillList.entry_tag)) {
        // A missing name attribute is read as an empty name, which the check below passes over.
        // The upper-casing has to match the keys index_by_name makes.
        const std::string name = upper_name(entry.attribute("name").value_or(""));
        const auto game_entry = game_entries.find(name);
        // The map's own fill types (and nameless entries) have nothing to go back to.
        if (name.empty() || game_entry == game_entries.end()) continue;
        const FillDifferences diff = fill_differences(entry, game_entry->second);
        // An entry that repeats the game's values gets no row, but is named in plan.same so that
        // the report can show it was compared.
        if (diff.entry.empty() && diff.prices.empty()) {
            plan.same.push_back(fmt::format("{} ({})", display_name(name), list->rel));
            continue;
        }
        add_fill_rows(plan, *list, name, entry, diff);
    }
}

// ---- spray types ----

// The listed attributes that the map's entry sets to something else than the game's entry.
std::vector<BaseGameChange> attribute_changes(const XmlNode& map_entry, const XmlNode& game_entry,
                                              std::span<const std::string_view> attributes) {
    std::vector<BaseGameChange> changes;
    for (std::string_view attr : attributes) {
        const auto map_value = map_entry.attribute(attr);
        // A setting the map's entry leaves out is not counted as a change, even if the game's
        // entry sets it.
        if (!map_value) continue;
        const std::string_view game_value = game_entry.attribute(attr).value_or("");
        if (values_equal(*map_value, game_value)) continue;
        // The '#' gives the key the form flatten_element uses for attributes, such as
        // "#litersPerSecond", so setting_label gets one kind of key from both comparisons.
        changes.push_back(change_of(fmt::format("#{}", attr), *map_value, game_value));
    }
    return changes;
}

// Works like compare_fill_types, but looks at the attributes in kSprayAttributes alone, gives one
// row per entry and does not add equal entries to plan.same.
void compare_spray_types(const MapFiles& files, const MapDocs& docs, const fs::path& data_dir, BaseGamePlan& plan) {
    const auto list = read_compared_list(files, docs, data_dir, kSprayList);
    if (!list) return;
    const XmlNode map_list = find_list_element(list->map_doc, kSprayList.list_tag, list->in_map_xml);
    if (!map_list) return;
    const auto game_entries =
        index_by_name(walk_xml_path(list->game_doc.root(), kSprayList.list_tag), kSprayList.entry_tag);
    for (XmlNode entry : child_elements_named(map_list, kSprayList.entry_tag)) {
        const std::string name = upper_name(entry.attribute("name").value_or(""));
        const auto game_entry = game_entries.find(name);
        if (name.empty() || game_entry == game_entries.end()) continue;
        // Differences in other attributes or in child elements are not looked at, yet the row's
        // edit removes the entry with all of them.
        std::vector<BaseGameChange> changes = attribute_changes(entry, game_entry->second, kSprayAttributes);
        if (changes.empty()) continue;
        BaseGameChoice row{.key = "spray:" + name,
                           .group = "sprays",
                           .title = display_name(name),
                           .action = fmt::format("Take the map's entry for {} out of {}", name, list->rel),
                           .changes = std::move(changes),
                           .file = list->rel};
        add_choice(plan, std::move(row), {remove_element(list->file, entry)});
    }
}

// ---- the game's fill type names ----

// The names the game's fill type list declares. A plain pattern over the text, so that a list the
// reader would refuse still gives its names.
std::set<std::string, std::less<>> game_fill_type_names(const fs::path& data_dir) {
// A macro, because the white space class has to be joined with the neighbouring string literals.
// The one right after the tag must match a character, which keeps the list's own <fillTypes> tag
// out.
#define VRN_WS VRN_UNICODE_SPACE_CLASS
    // The last literal uses the delimiter "re" because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain raw string. Being static, the pattern is
    // compiled once.
    static const RE2 pattern("<fillType" VRN_WS R"([^>]*?name)" VRN_WS "*=" VRN_WS R"re(*"([^"]+)")re");
#undef VRN_WS
    std::set<std::string, std::less<>> names;
    const auto text = read_game_file(data_dir, kGameFillTypes);
    if (!text) return names;
    // Only a view of the text, which must outlive the loop. FindAndConsume moves it past each
    // match, so the loop ends once no further name is found.
    re2::StringPiece input(*text);
    std::string name;
    while (RE2::FindAndConsume(&input, pattern, &name)) names.insert(upper_name(name));
    return names;
}

// The game's data folder, when the game folder is set and holds the game's fill type list.
std::optional<fs::path> game_data_dir(const GameEnv& env) {
    if (!env.game_dir || env.game_dir->empty()) return std::nullopt;
    fs::path data = *env.game_dir / "data";
    // A folder named "data" is not enough: without the fill type list in it, the comparison
    // reports a problem instead of an empty result.
    if (!path_is_file(data / utf8_path(kGameFillTypes))) return std::nullopt;
    return data;
}

}  // namespace

// The returned view points into BASE_MAPS and not into an argument, so it stays valid after the
// call.
std::string_view choose_base_map(std::string_view map_xml_text, const std::optional<std::string>& base_map) {
    for (const BaseMap& map : BASE_MAPS) {
        if (base_map && *base_map == map.id) return map.id;
    }
    std::size_t counts[BASE_MAPS.size()] = {};
    for (std::size_t i = 0; i < BASE_MAPS.size(); ++i) {
        // The closing slash keeps an id from matching a longer folder name that starts with it.
        counts[i] = count_occurrences(map_xml_text, fmt::format("$data/maps/{}/", BASE_MAPS[i].id));
    }
    std::size_t chosen = 0;
    // The comparisons are strict, so a tie goes to the earlier map. Counts of 2, 3 and 3 choose
    // index 1, because the third is not above the larger of the first two; counts of 1, 2 and 3
    // choose index 2.
    if (counts[1] > counts[0]) chosen = 1;
    if (counts[2] > std::max(counts[0], counts[1])) chosen = 2;
    return BASE_MAPS[chosen].id;
}

void add_choice(BaseGamePlan& plan, BaseGameChoice choice, std::vector<FileEdit> edits) {
    // The key has to be read before the next line moves the row away.
    plan.edits.insert_or_assign(choice.key, std::move(edits));
    plan.choices.push_back(std::move(choice));
}

Result<BaseGamePlan> compare_with_base_game(const MapFiles& files, const GameEnv& env,
                                            const std::optional<std::string>& base_map) {
    // Read before the game folder is looked for, so the plan names its base map even when it
    // carries only a problem.
    auto map_xml_text = read_text(files.map_xml);
    if (!map_xml_text) return fail(std::move(map_xml_text.error()));
    BaseGamePlan plan;
    plan.base_map = std::string(choose_base_map(*map_xml_text, base_map));

    const auto data_dir = game_data_dir(env);
    if (!data_dir) {
        plan.problem = std::string(kNoGameFolderProblem);
        return plan;
    }
    auto docs = read_map_docs(files);
    if (!docs) return fail(std::move(docs.error()));

    compare_fruit_types(files, env, *data_dir, *docs, plan.base_map, plan);
    compare_fill_types(files, *docs, *data_dir, plan);
    compare_spray_types(files, *docs, *data_dir, plan);
    const auto fill_names = game_fill_type_names(*data_dir);
    // The names are passed in so that the animals can be checked against the game's fill types;
    // the set is empty when the list could not be read. An error here or in the config files
    // discards the rows gathered so far.
    if (auto animals = compare_animals(files, env, *map_xml_text, fill_names, plan); !animals) {
        return fail(std::move(animals.error()));
    }
    if (auto config = compare_config_files(files, env, *data_dir, *map_xml_text, plan.base_map, plan); !config) {
        return fail(std::move(config.error()));
    }
    return plan;
}

// ---- JSON ----

void to_json(nlohmann::ordered_json& json, const BaseGameChange& change) {
    json = nlohmann::ordered_json::object();
    json["what"] = change.what;
    json["map"] = change.map;
    json["game"] = change.game;
}

void to_json(nlohmann::ordered_json& json, const BaseGameChoice& choice) {
    json = nlohmann::ordered_json::object();
    json["key"] = choice.key;
    json["group"] = choice.group;
    json["title"] = choice.title;
    json["about"] = choice.about;
    json["action"] = choice.action;
    // The library finds the to_json overload for BaseGameChange by argument lookup and writes an
    // array with one object per change.
    json["changes"] = choice.changes;
    json["status"] = choice.status;
    json["reason"] = choice.reason;
    json["file"] = choice.file;
    json["covers"] = choice.covers;
    json["needs"] = choice.needs;
}

void to_json(nlohmann::ordered_json& json, const BaseGamePlan& plan) {
    json = nlohmann::ordered_json::object();
    json["base_map"] = plan.base_map;
    json["base_maps"] = nlohmann::ordered_json::array();
    // Two plain strings in braces become an array, such as ["mapUS", "Riverbend Springs (US)"]. In
    // the "never" list below, braces holding pairs that start with a string become an object.
    for (const BaseMap& map : BASE_MAPS) json["base_maps"].push_back({map.id, map.label});
    json["choices"] = plan.choices;
    json["same"] = plan.same;
    json["never"] = nlohmann::ordered_json::array();
    for (const BaseGameNever& never : BASE_GAME_NEVER)
        json["never"].push_back({{"title", never.title}, {"reason", never.reason}});
    json["problem"] = json_or_null(plan.problem);
}

}  // namespace vrn
