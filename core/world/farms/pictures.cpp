/*
 * Turns picture references found in map.xml and in store item XML into picture data for the front
 * end. An overview request reads the size and picture name from map.xml's root; an unreadable or
 * malformed map.xml is an error, while a missing or undecodable picture only leaves the overview
 * empty. An icon request takes two hops: the reference is resolved to an entry XML, then the image
 * named there is looked up, through the general resolver or inside the mod that holds the entry.
 * Nothing is cached here, so repeated requests read the files again.
 */
#include "core/world/farms/pictures.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/zipread.hpp"
#include "core/map/scene.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/fileops.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// The order matters in the zip lookup of mod_picture: when the exact name is absent, dds is tried
// before png.
constexpr std::string_view kPictureExtensions[] = {"dds", "png"};
// 32 MiB, compared with the size the zip states and also passed to the read as its limit.
constexpr std::uint64_t kMaxZipPicture = 33554432;

std::optional<fs::path> picture_file(const std::optional<fs::path>& path) {
    if (!path) return std::nullopt;
    return existing_file_entry(*path, kPictureExtensions);
}

// An absent path, a file that is not there and a picture that cannot be decoded all end as none,
// so a caller cannot tell them apart.
std::optional<PictureData> picture_of(const std::optional<fs::path>& path, std::uint32_t limit, bool centre) {
    const auto found = picture_file(path);
    if (!found) return std::nullopt;
    auto picture = picture_file_data_url(*found, limit, centre);
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

// A reference comes from the front end or a map's XML: a file it names is read only when it lies
// inside the map, the game's data folder, or (for a "mod" reference) that mod's folder, once ".."
// and links are resolved.
bool readable_for_icon(const MapFiles& files, std::span<const fs::path> mods_dirs, std::string_view mod_name,
                       const fs::path& path) {
    // Without a mod name the rule for the map's and the game's own files applies; with one, only
    // that mod's folder under one of the mods folders counts.
    if (mod_name.empty()) return readable_for_map(files, path);
    return std::ranges::any_of(
        mods_dirs, [&](const fs::path& dir) { return path_inside_folder(dir / utf8_path(mod_name), path); });
}

// The mod a resolved reference lies in; empty for the map's and the game's own files.
std::string_view holder_mod(const ResolvedFile& resolved) {
    // "mod abc" gives "abc". The result is a view into resolved.source, so the ResolvedFile must
    // outlive it and must not be a temporary.
    return resolved.source.starts_with("mod ") ? std::string_view(resolved.source).substr(4) : std::string_view();
}

// The entry XML's text: the file itself, or for a mod's file its zip.
std::optional<std::string> entry_xml(const MapFiles& files, const ResolvedFile& resolved,
                                     std::span<const fs::path> mods_dirs, std::string_view reference) {
    if (resolved.path && path_is_file(*resolved.path) &&
        readable_for_icon(files, mods_dirs, holder_mod(resolved), *resolved.path)) {
        std::uintmax_t size = 0;
        // A false result from file_size means success, so a file whose size cannot be read is
        // skipped like one above the limit.
        if (!file_ops().file_size(*resolved.path, size) && size <= kMaxEntryXml) {
            if (auto text = read_text(*resolved.path)) return std::move(*text);
        }
    }
    // Reached also when the mod's file on disk was absent or refused above; files from other
    // sources have no second place to look.
    if (resolved.source.starts_with("mod ")) return open_mod_file(mods_dirs, reference);
    return std::nullopt;
}

std::optional<std::string> store_image(std::string_view xml) {
    auto doc = parse_xml(xml, "store item");
    if (!doc) return std::nullopt;
    // Tests the starting node itself before its descendants, so a root that is itself storeData is
    // found too. An empty XmlNode stands for not found and tests false.
    auto first_named = [](XmlNode from, std::string_view name) -> XmlNode {
        if (from.name() == name) return from;
        for (XmlNode node : from.descendants())
            if (node.is_element() && node.name() == name) return node;
        return {};
    };
    const XmlNode store = first_named(doc->root(), "storeData");
    const XmlNode image = store ? first_named(store, "image") : XmlNode();
    // Only the first child of the image element is looked at, so an element that is empty or
    // begins with another element names no picture.
    const XmlNode text = image ? image.first_child() : XmlNode();
    if (!text || !text.is_text()) return std::nullopt;
    std::string ref(trim_white_space(*text.text()));
    // Backslashes become slashes before the reference is resolved or searched in a zip:
    // "store\plough.png" turns into "store/plough.png".
    std::ranges::replace(ref, '\\', '/');
    if (ref.empty()) return std::nullopt;
    return ref;
}

// "store/plough.png" with "dds" gives "store/plough.dds"; the folder part stays.
std::string with_extension(std::string_view name, std::string_view ext) {
    return generic_path_utf8(utf8_path(name).replace_extension(utf8_path(ext)));
}

// A picture inside the mod that holds the entry XML: its folder, else its zip.
std::optional<PictureData> mod_picture(const MapFiles& files, std::span<const fs::path> mods_dirs,
                                       std::string_view mod_name, std::string_view image, std::uint32_t limit) {
    // The first mods folder that has the picture, or a zip named after the mod, settles the
    // search. Later folders are tried only when this one has neither; a zip without the picture
    // ends it with none.
    for (const fs::path& dir : mods_dirs) {
        const auto inside = join_below_root(dir / utf8_path(mod_name), image);
        if (!inside) return std::nullopt;
        if (const auto found = existing_file_entry(*inside, kPictureExtensions)) {
            // The check is made on the file actually found, since its extension may differ from
            // the one the XML names.
            if (!readable_for_icon(files, mods_dirs, mod_name, *found)) return std::nullopt;
            auto picture = picture_file_data_url(*found, limit, false);
            return picture ? std::optional(std::move(*picture)) : std::nullopt;
        }
        const fs::path zip_path = dir / utf8_path(std::string(mod_name) + ".zip");
        if (!path_is_file(zip_path)) continue;
        auto zip = open_zip(zip_path);
        if (!zip) return std::nullopt;
        // The exact name goes first; the loop below tries an alternative extension only while no
        // entry has been found.
        std::optional<std::size_t> entry = zip->find(image);
        for (std::string_view ext : kPictureExtensions)
            if (!entry) entry = zip->find(with_extension(image, ext));
        if (!entry) return std::nullopt;
        auto stat = zip->stat(*entry);
        if (!stat || stat->size > kMaxZipPicture) return std::nullopt;
        auto bytes = zip->read(*entry, kMaxZipPicture);
        if (!bytes) return std::nullopt;
        // The entry's name is handed on with the bytes, because here there is no file path that
        // goes with them.
        auto picture = picture_data_url(*bytes, stat->name, limit, false);
        return picture ? std::optional(std::move(*picture)) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

float map_xml_side(const XmlNode& root, std::string_view name) {
    const auto value = read_game_float(root.attribute(name).value_or(""));
    // Infinity is caught by the finite test; zero, negative values and NaN fail the comparison,
    // which is written negated for NaN's sake.
    if (!value || !std::isfinite(*value) || !(*value > 0)) return 2048.0f;
    return *value;
}

std::optional<fs::path> overview_picture_file(const MapFiles& files, const XmlNode& map_root) {
    const auto image = map_root.attribute("imageFilename");
    if (!image) return std::nullopt;
    // The empty mods list and mod name keep this lookup from reaching into other mods.
    return picture_file(resolve_map_file(files, {}, {}, *image).path);
}

Result<MapOverview> read_map_overview(const MapFiles& files, std::uint32_t longest_side) {
    auto text = read_text(files.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();
    MapOverview overview;
    overview.size = {map_xml_side(root, "width"), map_xml_side(root, "height")};
    if (const auto file = overview_picture_file(files, root)) {
        // A decoding failure is dropped on purpose of the result type: the map size is still
        // returned, with the overview left empty.
        auto picture = picture_file_data_url(*file, longest_side, true);
        if (picture) overview.overview = std::move(*picture);
    }
    return overview;
}

std::optional<PictureData> read_object_icon(const MapFiles& files, std::span<const fs::path> mods_dirs,
                                            std::string_view mod_name, std::string_view reference,
                                            std::uint32_t longest_side) {
    const ResolvedFile resolved = resolve_map_file(files, mods_dirs, mod_name, reference);
    const auto xml = entry_xml(files, resolved, mods_dirs, reference);
    const auto image = xml ? store_image(*xml) : std::nullopt;
    if (!image) return std::nullopt;
    // A request for 5 pixels becomes 16 and one for 5000 becomes 1024.
    const std::uint32_t limit = std::clamp<std::uint32_t>(longest_side, 16, 1024);
    const std::string_view holder = holder_mod(resolved);
    // An image name starting with "$" is resolved afresh even when the entry lies in a mod, while
    // a plain name in a mod's entry is relative to that mod and goes to mod_picture.
    if (holder.empty() || image->starts_with('$')) {
        const ResolvedFile picture = resolve_map_file(files, mods_dirs, mod_name, *image);
        const auto found = picture_file(picture.path);
        // Access is judged by the holder of the picture, not of the entry XML, since the second
        // resolution may end in a different place.
        if (!found || !readable_for_icon(files, mods_dirs, holder_mod(picture), *found)) return std::nullopt;
        return picture_of(*found, limit, false);
    }
    return mod_picture(files, mods_dirs, holder, *image, limit);
}

nlohmann::ordered_json picture_json(const PictureData& picture) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["url"] = picture.url;
    json["width"] = picture.width;
    json["height"] = picture.height;
    json["format"] = picture.format == "PNG" ? "PNG" : "DDS";
    return json;
}

void to_json(nlohmann::ordered_json& json, const MapOverview& overview) {
    json = nlohmann::ordered_json::object();
    json["size"] = overview.size;
    // The key is written even without a picture, as null, so readers can rely on its presence.
    json["overview"] = overview.overview ? picture_json(*overview.overview) : nlohmann::ordered_json(nullptr);
}

}  // namespace vrn
