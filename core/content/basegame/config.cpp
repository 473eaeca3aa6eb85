// The whole config files of the base-game comparison: the files the map XML names (weather, NPCs,
// wildlife, bales and the like) against the base map's.

#include "core/content/basegame/basegame.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <re2/re2.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/basegame/compare.hpp"
#include "core/content/namesets.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/refs.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The map XML elements that name a whole config file, in the order their rows are listed.
struct ConfigFileRow {
    std::string_view element;
    std::string_view title;
    std::string_view about;
};

constexpr ConfigFileRow CONFIG_FILE_ROWS[] = {
    {"environment", "Weather and seasons", "Weather by season, temperatures, day length (latitude), the sky."},
    {"npcs", "NPCs", "The people who own farmland and give out contracts."},
    {"wildlife", "Wildlife", "Wild animals that roam the map."},
    {"licensePlates", "License plates", "How license plates look."},
    {"helpline", "Help pages", "The pages of the in-game Help menu."},
    {"gameplayHints", "Loading screen hints", "The tips shown while the map loads."},
    {"shop", "Shop layout", "How the shop's categories are arranged."},
    {"bales", "Bales", "The bale sizes and kinds balers make."},
    {"motionPathEffects", "Crop animations", "Animated crops under cutters, threshing and the like."},
};

// Config files whose entries are compared by file name: the entry element and what the reason
// calls the entries.
struct EntryListKind {
    std::string_view element;
    std::string_view entry;
    std::string_view noun;
};

constexpr EntryListKind kEntryLists[] = {
    {"bales", "bale", "bales"},
    {"wildlife", "species", "animals"},
    {"motionPathEffects", "motionPathEffect", "effects"},
};

constexpr std::string_view kPlainCopyReason = "The map's file is a plain copy of the game's.";

// RE2's \s knows ASCII only, so white space is spelled out as Unicode White_Space.
#define VRN_CONFIG_WS VRN_UNICODE_SPACE_CLASS
constexpr std::string_view kNpcNamePattern =
    "<npc" VRN_CONFIG_WS R"([^>]*?name)" VRN_CONFIG_WS "*=" VRN_CONFIG_WS R"re(*"([^"]+)")re";
constexpr std::string_view kFarmlandNpcPattern = "npcName" VRN_CONFIG_WS "*=" VRN_CONFIG_WS R"re(*"([^"]+)")re";
#undef VRN_CONFIG_WS

// What the comparison of one map looks at, read once.
struct ConfigScan {
    const MapFiles& files;
    const GameEnv& env;
    const fs::path& data_dir;
    std::string_view base_map;
    XmlNode map_root;
    XmlNode base_root;
    std::string map_xml_rel;
};

struct Verdict {
    std::string status = "safe";
    std::string reason;
};

// ---- reading ----

const RE2& npc_name_pattern() {
    static const RE2 pattern(re2::StringPiece(kNpcNamePattern.data(), kNpcNamePattern.size()));
    return pattern;
}

const RE2& farmland_npc_pattern() {
    static const RE2 pattern(re2::StringPiece(kFarmlandNpcPattern.data(), kFarmlandNpcPattern.size()));
    return pattern;
}

// The first group of every match of the pattern, trimmed and upper-cased. The pattern runs over
// the whole text, comments included.
SortedNameSet matched_names(const RE2& pattern, std::string_view text) {
    SortedNameSet names;
    re2::StringPiece input(text.data(), text.size());
    std::string name;
    while (RE2::FindAndConsume(&input, pattern, &name)) names.insert(upper_name(name));
    return names;
}

std::optional<std::string> read_game_reference(const fs::path& data_dir, std::string_view reference) {
    const auto path = game_data_path(data_dir, reference);
    if (!path) return std::nullopt;
    auto text = read_text(*path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Whether the map's file holds the game's text, white space at either end aside.
bool is_plain_copy(const fs::path& map_file, const std::optional<std::string>& game_text) {
    if (!game_text) return false;
    const auto map_text = read_text(map_file);
    return map_text && trim_white_space(*map_text) == trim_white_space(*game_text);
}

// ---- NPCs ----

// The map's farmland file, wherever its reference leads (the map or the game); empty when it
// cannot be read.
std::string farmland_text(const ConfigScan& scan) {
    const XmlNode farmlands = walk_xml_path(scan.map_root, "farmlands");
    const auto reference = farmlands ? farmlands.attribute("filename") : std::nullopt;
    if (!reference) return {};
    const RefTarget target = resolve_reference(scan.files.mod_dir, scan.env, *reference);
    if (target.kind == RefTarget::Kind::Unresolved) return {};
    return read_text(target.path).value_or("");
}

// Switching the NPCs is blocked while farmland belongs to an NPC that only the map's file has.
Verdict npc_verdict(const ConfigScan& scan, const std::optional<std::string>& game_text) {
    const SortedNameSet game_npcs = game_text ? matched_names(npc_name_pattern(), *game_text) : SortedNameSet();
    SortedNameSet missing;
    for (const std::string& owner : matched_names(farmland_npc_pattern(), farmland_text(scan))) {
        if (!game_npcs.contains(owner)) missing.insert(owner);
    }
    if (missing.empty()) return {};
    return {"blocked",
            fmt::format("Farmlands are owned by NPCs only the map's file has: {}.", fmt::join(missing, ", "))};
}

// ---- entry lists ----

// Every element of the tag anywhere in the document, the root included.
template <typename Visit>
void for_each_element_named(const XmlDocument& doc, std::string_view tag, Visit&& visit) {
    const XmlNode root = doc.root();
    if (root.qname() == tag) visit(root);
    for (XmlNode node : root.descendants()) {
        if (node.is_element() && node.qname() == tag) visit(node);
    }
}

// The file names of the game's entries; empty when the file cannot be read or parsed.
SortedNameSet game_entry_names(const std::optional<std::string>& game_text, std::string_view tag) {
    SortedNameSet names;
    if (!game_text) return names;
    const auto doc = parse_xml(*game_text, tag);
    if (!doc) return names;
    for_each_element_named(*doc, tag, [&](const XmlNode& entry) {
        if (const auto reference = entry.attribute("filename")) names.insert(ref_file_name(*reference));
    });
    return names;
}

// The references of the map's entries, trimmed, in document order; references into the game
// ("$...") are not the map's.
std::vector<std::string> map_entry_references(const fs::path& map_file, std::string_view tag) {
    std::vector<std::string> references;
    const auto text = read_text(map_file);
    if (!text) return references;
    const auto doc = parse_xml(*text, tag);
    if (!doc) return references;
    for_each_element_named(*doc, tag, [&](const XmlNode& entry) {
        const auto reference = entry.attribute("filename");
        if (!reference) return;
        const std::string_view trimmed = trim_white_space(*reference);
        if (!trimmed.starts_with('$')) references.emplace_back(trimmed);
    });
    return references;
}

// What of the map's own list goes with the switch: its own entries, or its copies of the game's.
Verdict entry_list_verdict(const EntryListKind& kind, const fs::path& map_file,
                           const std::optional<std::string>& game_text) {
    const SortedNameSet game_names = game_entry_names(game_text, kind.entry);
    std::vector<std::string> held;
    std::vector<std::string> own;
    for (const std::string& reference : map_entry_references(map_file, kind.entry)) {
        std::string name = ref_file_name(reference);
        (game_names.contains(name) ? held : own).push_back(std::move(name));
    }
    if (!own.empty()) return {"caution", fmt::format("The map's own {} go: {}.", kind.noun, fmt::join(own, ", "))};
    if (held.empty()) return {};
    if (kind.element == "motionPathEffects") {
        return {"caution",
                fmt::format("The map has its own versions of {}; they may animate the map's own crops, which "
                            "would then lose those animations.",
                            fmt::join(held, ", "))};
    }
    return {"safe",
            fmt::format("The map's copies of the game's {} are replaced by the game's.", fmt::join(held, ", "))};
}

// ---- one row ----

Verdict element_verdict(const ConfigScan& scan, std::string_view element, const fs::path& map_file,
                        const std::optional<std::string>& game_text) {
    if (element == "npcs") return npc_verdict(scan, game_text);
    if (element == "environment") {
        return {"safe", fmt::format("The weather, seasons and day length of {} come with it.", scan.base_map)};
    }
    for (const EntryListKind& kind : kEntryLists) {
        if (kind.element == element) return entry_list_verdict(kind, map_file, game_text);
    }
    return {};
}

// The row that points the element back at the base map's file, when the element names a file of
// the map's own and the base map names one too.
void compare_config_file(const ConfigScan& scan, const ConfigFileRow& row, BaseGamePlan& plan) {
    const XmlNode map_element = walk_xml_path(scan.map_root, row.element);
    const auto map_file = own_map_file(scan.files, scan.env, map_element);
    if (!map_file) return;
    const XmlNode base_element = walk_xml_path(scan.base_root, row.element);
    const auto game_value = base_element ? base_element.attribute("filename") : std::nullopt;
    if (!game_value) return;

    const auto game_text = read_game_reference(scan.data_dir, *game_value);
    Verdict verdict = is_plain_copy(*map_file, game_text) ? Verdict{"safe", std::string(kPlainCopyReason)}
                                                          : element_verdict(scan, row.element, *map_file, game_text);
    BaseGameChoice choice{.key = fmt::format("file:{}", row.element),
                          .group = "files",
                          .title = std::string(row.title),
                          .about = std::string(row.about),
                          .action = fmt::format("Point <{}> in {} at {}", row.element, scan.map_xml_rel, *game_value),
                          .changes = {{"File", rel_path(scan.files.mod_dir, *map_file), std::string(*game_value)}},
                          .status = std::move(verdict.status),
                          .reason = std::move(verdict.reason),
                          .file = scan.map_xml_rel};
    FileEdit edit{scan.files.map_xml, SetAttribute{map_element.start(), "filename", std::string(*game_value)}};
    add_choice(plan, std::move(choice), {std::move(edit)});
}

bool is_base_map_id(std::string_view id) {
    return std::any_of(BASE_MAPS.begin(), BASE_MAPS.end(), [&](const BaseMap& map) { return map.id == id; });
}

}  // namespace

std::optional<std::filesystem::path> own_map_file(const MapFiles& files, const GameEnv& env, const XmlNode& element) {
    if (!element) return std::nullopt;
    const auto reference = element.attribute("filename");
    if (!reference) return std::nullopt;
    const RefTarget target = resolve_reference(files.mod_dir, env, *reference);
    if (target.kind != RefTarget::Kind::Mod || !path_is_file(target.path)) return std::nullopt;
    return target.path;
}

Status compare_config_files(const MapFiles& files, const GameEnv& env, const std::filesystem::path& game_data_dir,
                            std::string_view map_xml_text, std::string_view base_map, BaseGamePlan& plan) {
    auto map_doc = parse_xml(map_xml_text, "map.xml");
    if (!map_doc) return fail(std::move(map_doc.error()));
    // Only the game's own base maps are looked up: the id becomes part of a path.
    if (!is_base_map_id(base_map)) return {};
    const std::string base_text = read_game_file(game_data_dir, fmt::format("maps/{0}/{0}.xml", base_map)).value_or("");
    const auto base_doc = parse_xml(base_text, "base map.xml");
    if (!base_doc) return {};

    const ConfigScan scan{
        files, env, game_data_dir, base_map, map_doc->root(), base_doc->root(), rel_path(files.mod_dir, files.map_xml)};
    for (const ConfigFileRow& row : CONFIG_FILE_ROWS) compare_config_file(scan, row, plan);
    return {};
}

}  // namespace vrn
