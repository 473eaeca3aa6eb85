/*
 * Turns file references into paths and reads names, texts and foliage types for the map check and
 * its fixes. Separators are unified before a prefix is tested, so both spellings of a reference
 * take the same way. resolve_mod_ref serves reading and may lead to the game folder, while
 * resolve_local_ref refuses whatever could leave the mod folder.
 */
#include "core/checks/map/refs.hpp"

#include <algorithm>
#include <system_error>

#include "core/formats/readonce.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/map/map_layers.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDataPrefix = "$data/";
// This prefix and the next must stay equally long: the code cuts either one off by the length of
// this one.
constexpr std::string_view kMapDirPrefix = "$mapdir$/";
constexpr std::string_view kModDirPrefix = "$moddir$/";

std::string forward_slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool starts_with_mod_prefix(std::string_view text) {
    return text.starts_with(kMapDirPrefix) || text.starts_with(kModDirPrefix);
}

// Without a known game folder a "$data/" reference has no path, and callers get none rather than a
// guess.
std::optional<fs::path> game_data_path(const GameEnv& env, std::string_view below_data) {
    if (!env.game_dir) return std::nullopt;
    return game_data_ref_path(*env.game_dir, below_data);
}

// A foliage XML file name from the i3d's file table, relative to the i3d's folder.
std::optional<fs::path> foliage_xml_path(std::string_view filename, const fs::path& base, const GameEnv& env) {
    const std::string name = forward_slashes(filename);
    const std::string_view view = name;
    if (view.starts_with(kDataPrefix)) return game_data_path(env, view.substr(kDataPrefix.size()));
    // Comes after the "$data/" test, which would otherwise never be reached. Here "$mapdir$/" and
    // "$moddir$/" give none as well, unlike in resolve_mod_ref.
    if (view.starts_with('$')) return std::nullopt;
    return base / utf8_path(name);
}

}  // namespace

// "$moddir$\maps\a.xml" becomes "maps/a.xml" under the mod folder. The result need not exist, nor
// lie inside the mod folder; a caller that needs that tests it, as own_fruit_types does.
std::optional<fs::path> resolve_mod_ref(const fs::path& mod_dir, const GameEnv& env, std::string_view reference) {
    const std::string ref = forward_slashes(trim_white_space(reference));
    const std::string_view view = ref;
    if (view.empty()) return std::nullopt;
    if (view.starts_with(kDataPrefix)) return game_data_path(env, view.substr(kDataPrefix.size()));
    if (starts_with_mod_prefix(view)) return join_below_root(mod_dir, view.substr(kMapDirPrefix.size()));
    if (view.starts_with('$')) return std::nullopt;
    return mod_dir / utf8_path(ref);
}

std::optional<fs::path> resolve_local_ref(const fs::path& mod_dir, std::string_view reference) {
    std::string ref = forward_slashes(trim_white_space(reference));
    if (starts_with_mod_prefix(ref)) ref.erase(0, kMapDirPrefix.size());
    const fs::path relative = utf8_path(ref);
    // Two dots are refused anywhere in the text, so a name like "a..b.xml" gives none too. The "$"
    // test works because the two allowed prefixes are already cut off.
    if (ref.empty() || ref.starts_with('$') || ref.find("..") != std::string::npos) return std::nullopt;
    // All three tests are needed on Windows, where "C:a.xml" and "/a.xml" are not absolute, yet
    // joining them would drop all or part of the mod folder.
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
    return mod_dir / relative;
}

bool file_or_dds_exists(const fs::path& path) {
    if (path_is_regular_file(path)) return true;
    fs::path twin = path;
    // Replaces the extension rather than appending one: "tex.png" is looked for as "tex.dds".
    twin.replace_extension("dds");
    return path_is_regular_file(twin);
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec_a;
    std::error_code ec_b;
    const fs::path canon_a = fs::canonical(a, ec_a);
    const fs::path canon_b = fs::canonical(b, ec_b);
    // canonical returns an empty path on failure, so without the error tests two missing files
    // would count as the same file.
    return !ec_a && !ec_b && canon_a == canon_b;
}

// Child texts win over the element's own text. A title with "Map" under en and blanks under de
// gives just ("en", "Map"); a title holding "Map" directly gives ("", "Map").
std::vector<ElementText> element_texts(const XmlNode& element) {
    std::vector<ElementText> texts;
    for (const XmlNode child : element.child_elements()) {
        const std::string_view text = trim_white_space(child.text().value_or(""));
        if (!text.empty()) texts.emplace_back(std::string(child.name()), std::string(text));
    }
    if (!texts.empty()) return texts;
    const std::string_view own = trim_white_space(element.text().value_or(""));
    if (!own.empty()) texts.emplace_back(std::string(), std::string(own));
    return texts;
}

std::vector<std::string> first_n_names(const std::vector<std::string>& names, std::size_t n) {
    // The minimum keeps the end inside the list when n is larger than it.
    return {names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(n, names.size()))};
}

std::vector<I3dFoliageType> read_i3d_foliage_types(const MapFiles& files, const GameEnv& env) {
    const auto doc = read_xml_once(files.map_i3d, "map i3d");
    if (!doc) return {};
    const I3dFileTable table = i3d_file_table(**doc);
    // References in the i3d are relative to its own folder; the mod folder stands in when the
    // i3d's path has no folder part.
    const fs::path base = files.map_i3d.has_parent_path() ? files.map_i3d.parent_path() : files.mod_dir;
    std::vector<I3dFoliageType> types;
    for (const XmlNode node : (*doc)->root().descendants()) {
        if (!node.is_element() || node.name() != "FoliageType") continue;
        const auto name = node.attribute("name");
        if (!name) continue;
        // The type is kept even when its XML stays unset, through an absent id, an id not in the
        // file table or an unresolved name. Its name still matters to callers that look for a
        // layer by name.
        I3dFoliageType type{std::string(*name), std::nullopt};
        if (const auto id = node.attribute("foliageXmlId")) {
            if (const auto file = table.find(*id); file != table.end())
                type.xml = foliage_xml_path(file->second, base, env);
        }
        types.push_back(std::move(type));
    }
    return types;
}

}  // namespace vrn
