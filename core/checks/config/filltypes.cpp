// The fill types the game will know when it loads the map: the game's own list, the map's fill types
// file, the mod's own file and those of the mods the map depends on. The map's file is then checked
// the way the game reads it: names, categories, sounds and the game's limit.

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"
#include "core/content/namesets.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFillTypesArea = "Fill types";
// The game's own fill types count as many as it lists, plus its built-in UNKNOWN.
constexpr std::size_t kBuiltInFillTypes = 1;
constexpr std::size_t kMaxFillTypes = 255;

constexpr std::string_view kInvalidNamesText =
    "{} not a valid fill type name (letters, digits, _ and . only): {}. The game ignores {} (\"is not a valid name "
    "for a fillType\").";
constexpr std::string_view kFillTypeCategoryNameText =
    "Fill type category \"{}\" is not a valid name (letters, digits, _ and . only): the game ignores the category "
    "and the fill types in it.";
constexpr std::string_view kFillTypeCategoryListText =
    "Fill type category {} lists {} that {} not exist{}: {}. The game warns \"Unknown FillType ... in "
    "fillTypeCategory\" and leaves {} out of the category. Remove {} or add the fill {}.";
constexpr std::string_view kSoundText =
    "A fill type sound names fill types that do not exist{}: {} (\"Unable to load fill type ... for "
    "fillTypeSound\").";
constexpr std::string_view kTooManyFillTypesText =
    "The game and the map have {} fill types together, more than the 255 the game supports: the rest are ignored "
    "(\"too many fill types\"). Remove fill types the map does not use.";
constexpr std::string_view kOneDependencyNote = " (unless {}, which the map depends on, adds it)";
constexpr std::string_view kDependenciesNote = " (unless one of the {} mods the map depends on adds it)";

std::string_view one_or_many(std::size_t count, std::string_view one, std::string_view many) {
    return count == 1 ? one : many;
}

// The file a mod's fillTypes element names, only when it lies inside that mod's folder: the
// reference comes from someone else's files, so an absolute path or one that climbs out with ".."
// (or through a link) is not followed.
std::optional<fs::path> fill_types_file_inside(const fs::path& folder, std::string_view reference) {
    std::string text(trim_white_space(reference));
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.starts_with('/') || contains_colon(text)) return std::nullopt;
    const RefTarget target = join_reference_path(folder, text);
    if (target.kind != RefTarget::Kind::Mod || !path_inside_folder(folder, target.path)) return std::nullopt;
    return target.path;
}

// A config file parsed under its display name; none when there is no file or it does not parse.
SharedXml parse_loaded(const std::optional<LoadedConfigFile>& file) { return file ? config_xml(*file) : nullptr; }

SharedXml read_moddesc(const fs::path& folder) {
    auto doc = read_xml_once(folder / utf8_path(kModDescFile), kModDescFile);
    return doc ? std::move(*doc) : nullptr;
}

// The names of the fill types file a mod's modDesc.xml names, upper-cased, without a name test.
void add_mod_fill_types(const fs::path& folder, const XmlNode& moddesc_root, ConfigNameSet& known) {
    const auto filename = moddesc_root.child("fillTypes").attribute("filename");
    if (!filename) return;
    const auto path = fill_types_file_inside(folder, *filename);
    if (!path) return;
    const auto doc = read_xml_once(*path, *filename);
    if (!doc) return;
    for (const XmlNode& type : select_elements((*doc)->root(), "fillTypes.fillType"))
        if (const auto name = type.attribute("name")) known.insert(to_upper_unicode(*name));
}

// A dependency is looked up only by a plain folder name, so that it cannot lead out of the mods
// folders.
bool is_single_folder_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\:") == std::string_view::npos;
}

// The unpacked mod folder of a dependency: the first mods folder holding it with a modDesc.xml.
std::optional<fs::path> find_dependency_folder(const GameEnv& env, std::string_view name) {
    if (!is_single_folder_name(name)) return std::nullopt;
    for (const fs::path& mods_dir : env.mods_dirs) {
        fs::path folder = mods_dir / utf8_path(name);
        if (path_is_file(folder / utf8_path(kModDescFile))) return folder;
    }
    return std::nullopt;
}

// Adds the fill types of every dependency found unpacked; answers the ones that were not found.
std::vector<std::string> add_dependency_fill_types(const GameEnv& env, const std::vector<std::string>& dependencies,
                                                   ConfigNameSet& known) {
    std::vector<std::string> unresolved;
    for (const std::string& name : dependencies) {
        if (const auto folder = find_dependency_folder(env, name))
            read_mod_fill_types(*folder, known);
        else
            unresolved.push_back(name);
    }
    return unresolved;
}

std::string dependency_note_for(const std::vector<std::string>& unresolved) {
    if (unresolved.size() == 1) return fmt::format(kOneDependencyNote, unresolved.front());
    return fmt::format(kDependenciesNote, unresolved.size());
}

// The map's own fill types that pass the name test, upper-cased in document order; each is known.
std::vector<std::string> add_map_fill_types(const XmlNode& root, ConfigNameSet& known) {
    std::vector<std::string> names;
    for (const XmlNode& type : select_elements(root, "fillTypes.fillType")) {
        const auto name = type.attribute("name");
        if (!name || !is_valid_config_name(*name)) continue;
        names.push_back(to_upper_unicode(*name));
        known.insert(names.back());
    }
    return names;
}

void check_fill_type_names(ConfigCheckContext& context, const XmlNode& root, const std::string& file) {
    std::vector<std::string> invalid;
    XmlNode first;  // one finding for all, at the first
    for (const XmlNode& type : select_elements(root, "fillTypes.fillType")) {
        const auto name = type.attribute("name");
        if (!name || is_valid_config_name(*name)) continue;
        invalid.emplace_back(*name);
        if (!first) first = type;
    }
    if (invalid.empty()) return;
    const std::size_t n = invalid.size();
    context.add("warning", kFillTypesArea,
                fmt::format(kInvalidNamesText, one_or_many(n, "This is", "These are"), list_names(invalid),
                            one_or_many(n, "it", "them")),
                file, first);
}

void check_fill_type_categories(ConfigCheckContext& context, const XmlNode& root, const std::string& file) {
    for (const XmlNode& category : select_elements(root, "fillTypeCategories.fillTypeCategory")) {
        const std::string_view name = category.attribute("name").value_or("");
        if (!is_valid_config_name(name)) {
            context.add("warning", kFillTypesArea, fmt::format(kFillTypeCategoryNameText, name), file, category);
            continue;
        }
        const auto unknown = unknown_fill_types(context, category.text().value_or(""));
        if (unknown.empty()) continue;
        const std::size_t n = unknown.size();
        context.add(
            "warning", kFillTypesArea,
            fmt::format(kFillTypeCategoryListText, name, one_or_many(n, "a fill type", "fill types"),
                        one_or_many(n, "does", "do"), context.dependency_note, list_names(unknown),
                        one_or_many(n, "it", "them"), one_or_many(n, "it", "them"), one_or_many(n, "type", "types")),
            file, category);
    }
}

void check_fill_type_sounds(ConfigCheckContext& context, const XmlNode& root, const std::string& file) {
    for (const XmlNode& sound : select_elements(root, "fillTypeSounds.fillTypeSound")) {
        const auto unknown = unknown_fill_types(context, sound.attribute("fillTypes").value_or(""));
        if (unknown.empty()) continue;
        context.add("warning", kFillTypesArea, fmt::format(kSoundText, context.dependency_note, list_names(unknown)),
                    file, sound);
    }
}

void check_fill_type_limit(ConfigCheckContext& context, const std::unordered_set<std::string>& game,
                           const std::vector<std::string>& map_names, const XmlNode& root, const std::string& file) {
    std::unordered_set<std::string> added;
    for (const std::string& name : map_names)
        if (!game.contains(name)) added.insert(name);
    const std::size_t total = game.size() + added.size() + kBuiltInFillTypes;
    if (total > kMaxFillTypes)
        context.add("error", kFillTypesArea, fmt::format(kTooManyFillTypesText, total), file, root.child("fillTypes"));
}

}  // namespace

bool is_known_fill_type(const ConfigCheckContext& context, std::string_view name) {
    if (!context.fill_types) return true;
    if (!is_valid_config_name(name)) return false;
    return context.fill_types->contains(to_upper_unicode(name));
}

std::vector<std::string_view> split_config_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size()) {
        pos += leading_white_space(text.substr(pos));
        std::size_t end = pos;
        while (end < text.size() && leading_white_space(text.substr(end)) == 0) {
            std::size_t len = 1;
            decode_utf8(text, end, len);
            end += len;
        }
        if (end > pos) words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

std::vector<std::string> unknown_fill_types(const ConfigCheckContext& context, std::string_view text) {
    std::vector<std::string> unknown;
    for (const std::string_view word : split_config_words(text))
        if (!is_known_fill_type(context, word)) unknown.emplace_back(word);
    return unknown;
}

void read_mod_fill_types(const fs::path& folder, ConfigNameSet& known) {
    if (const auto moddesc = read_moddesc(folder)) add_mod_fill_types(folder, moddesc->root(), known);
}

std::vector<std::string> mod_dependencies(const XmlDocument& moddesc) {
    std::vector<std::string> names;
    for (const XmlNode node : moddesc.root().descendants()) {
        if (!node.is_element() || node.name() != "dependency" || node.parent().name() != "dependencies") continue;
        const XmlNode first = node.first_child();
        if (!first || !first.is_text()) continue;
        const std::string_view name = trim_white_space(first.text().value_or(""));
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

void check_fill_types(ConfigCheckContext& context) {
    if (!context.env.game_dir) return;
    // Gather: the game's names, the map's file, the mod's own file and its dependencies.
    const auto game =
        read_xml_name_set(*context.env.game_dir / utf8_path(game_fill_types_path), "fillTypes", "fillType", "name");
    if (game.empty()) return;
    ConfigNameSet known(game.begin(), game.end());
    const auto map_file =
        find_config_or_map_xml(context.root, context.files, context.env, context.map_xml_file, "fillTypes");
    const auto map_doc = parse_loaded(map_file);
    const std::vector<std::string> map_names =
        map_doc ? add_map_fill_types(map_doc->root(), known) : std::vector<std::string>();
    const auto moddesc = read_moddesc(context.files.mod_dir);
    if (moddesc) add_mod_fill_types(context.files.mod_dir, moddesc->root(), known);
    const auto unresolved = add_dependency_fill_types(
        context.env, moddesc ? mod_dependencies(*moddesc) : std::vector<std::string>(), known);
    if (!unresolved.empty()) context.dependency_note = dependency_note_for(unresolved);
    context.fill_types = std::move(known);

    // Check the map's own file the way the game reads it; the game's files are taken as correct.
    if (!map_doc || !map_file->in_mod) return;
    const XmlNode root = map_doc->root();
    check_fill_type_names(context, root, map_file->display_name);
    check_fill_type_categories(context, root, map_file->display_name);
    check_fill_type_sounds(context, root, map_file->display_name);
    check_fill_type_limit(context, game, map_names, root, map_file->display_name);
}

}  // namespace vrn
