/*
 * Lists the pictures of a library item and renders one of them on request. For the list, the
 * item's fill-type snippets are parsed into a map from stored path to picture kind; each picture
 * file then takes its kind from that map or, failing that, from its file name. The kind supplies
 * both the label and the sort order, and the order is dropped once the list is sorted. Rendering
 * shares none of this: it loads the pack itself, checks the requested path against the stored ones
 * and only then touches the file.
 */
#include "core/content/items/libpictures.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/base/unicode.hpp"
#include "core/content/icons.hpp"
#include "core/content/packs/folders.hpp"
#include "core/content/packs/store.hpp"
#include "core/content/scancontext.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this module says to the user.
constexpr struct { std::string_view not_in_pack = "That picture is not part of the library entry."; } libpictures_texts;

// What a picture is, and where it sorts: lower orders are shown first.
struct PictureKind {
    std::string_view label;
    // Definition kinds and file-name kinds share this one scale, so changing a number moves a
    // picture relative to both groups.
    std::uint8_t order;
};

constexpr PictureKind icon_from_fill_type{"Icon (from its fill type)", 0};
constexpr PictureKind any_other_texture{"Texture", 3};

// The attributes of a fill-type definition that name pictures, in the order they are asked.
constexpr struct {
    // The array order matters when one element names the same file twice: a file given as both
    // "hud" and "diffuse" is labelled "Icon", because "hud" is asked first.
    std::string_view attribute;
    PictureKind kind;
} fill_picture_attributes[] = {
    {"hud", {"Icon", 0}},
    {"diffuse", {"Fill texture", 2}},
    {"distance", {"Fill texture seen from afar", 3}},
    {"normal", {"Fill normal map", 5}},
    {"height", {"Fill height map", 6}},
    {"displacement", {"Fill displacement map", 6}},
};

// Rules on the lower-cased file name; the first that fits decides.
enum class NameTest { BeginsWith, Contains };
// Order decides when several words fit: "store_icon.dds" is a shop picture, and
// "wheat_distance_normal.dds" counts as seen from afar, not as a normal map.
constexpr struct {
    NameTest test;
    std::string_view word;
    PictureKind kind;
} file_name_rules[] = {
    {NameTest::BeginsWith, "store_", {"Shop picture", 1}},
    {NameTest::BeginsWith, "hud_", {"Icon", 1}},
    {NameTest::Contains, "icon", {"Icon", 1}},
    {NameTest::Contains, "distance", {"Seen from afar", 4}},
    {NameTest::Contains, "normal", {"Normal map", 7}},
    {NameTest::Contains, "alpha", {"Mask", 8}},
    {NameTest::Contains, "mask", {"Mask", 8}},
    {NameTest::Contains, "specular", {"Mask", 8}},
};

// Stored path -> what the fill-type definitions name it as; the first naming wins.
using TextureMap = std::map<std::string, PictureKind, std::less<>>;

// Carries the sort order beside the image, since ItemImage itself has no field for it.
struct SortedImage {
    ItemImage image;
    std::uint8_t order = 0;
};

void name_textures_of_element(const Item& item, XmlNode element, TextureMap& textures) {
    for (const auto& [attribute, kind] : fill_picture_attributes) {
        const auto value = element.attribute(attribute);
        if (!value) continue;
        // The map is keyed by the path normalize_ref_key finds among the item's files, so
        // item_images can look stored paths up directly. try_emplace leaves an earlier naming in
        // place.
        if (auto file = normalize_ref_key(item.files, *value)) textures.try_emplace(std::move(*file), kind);
    }
}

// Every picture the item's fill-type snippets name, labelled by the attribute naming it.
TextureMap fill_texture_map(const Item& item) {
    TextureMap textures;
    for (const Edit& e : item.edits) {
        const auto* child = std::get_if<edit::Child>(&e);
        if (!child || child->doc != DocKind::Fill) continue;
        auto doc = parse_xml(child->xml, "fill");
        if (!doc) continue;
        // The root goes first, so its naming wins over one further down. Between snippets, the
        // earlier edit wins.
        name_textures_of_element(item, doc->root(), textures);
        for (XmlNode node : doc->root().descendants()) {
            if (node.is_element()) name_textures_of_element(item, node, textures);
        }
    }
    return textures;
}

bool is_picture_file(std::string_view path) {
    return ends_with_ascii_ci(path, ".dds") || ends_with_ascii_ci(path, ".png");
}

PictureKind kind_by_file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // Folder names play no part: "icons/wheat.dds" is tested as "wheat.dds" and ends up as a plain
    // texture.
    const std::string name = to_lower_unicode(slash == std::string_view::npos ? path : path.substr(slash + 1));
    for (const auto& rule : file_name_rules) {
        const bool fits =
            rule.test == NameTest::BeginsWith ? name.starts_with(rule.word) : name.find(rule.word) != std::string::npos;
        if (fits) return rule.kind;
    }
    return any_other_texture;
}

// The size of the stored file; 0 when it cannot be read or its path leaves the files folder.
std::uint64_t stored_file_size(const fs::path& library_root, std::string_view pack_id, std::string_view stored) {
    auto file = pack_file_path(library_root, pack_id, stored);
    if (!file) return 0;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(*file, ec);
    // On failure file_size returns the largest possible value, so the error code has to be checked
    // before the size is used.
    return ec ? 0 : std::uint64_t(size);
}

SortedImage sorted_image(const fs::path& library_root, const Pack& pack, std::string path, PictureKind kind) {
    // The size is read in its own statement because the next one moves the path away.
    const std::uint64_t bytes = stored_file_size(library_root, pack.id, path);
    return SortedImage{ItemImage{std::move(path), std::string(kind.label), bytes}, kind.order};
}

bool pack_stores_file(const Pack& pack, std::string_view path) {
    return std::ranges::any_of(
        pack.items, [path](const Item& item) { return std::ranges::find(item.files, path) != item.files.end(); });
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ItemImage& image) {
    json = nlohmann::ordered_json{{"path", image.path}, {"label", image.label}, {"bytes", image.bytes}};
}

std::vector<ItemImage> item_images(const fs::path& library_root, const Pack& pack, const Item& item) {
    const TextureMap textures = fill_texture_map(item);

    std::vector<SortedImage> found;
    const auto icon = item_icon(pack, item);
    // An icon that is among the item's own files is left to the loop below; adding it here too
    // would list it twice.
    if (icon && std::ranges::find(item.files, *icon) == item.files.end()) {
        found.push_back(sorted_image(library_root, pack, *icon, icon_from_fill_type));
    }
    for (const std::string& file : item.files) {
        if (!is_picture_file(file)) continue;
        const auto named = textures.find(file);
        // The definition outranks the file name: a "hud_wheat.dds" named as "diffuse" becomes
        // "Fill texture" with order 2, not "Icon" with order 1.
        found.push_back(
            sorted_image(library_root, pack, file, named != textures.end() ? named->second : kind_by_file_name(file)));
    }

    // Equal orders fall back to the path, so the result doesn't depend on how the item lists its
    // files.
    std::ranges::stable_sort(found, [](const SortedImage& a, const SortedImage& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.image.path < b.image.path;
    });
    std::vector<ItemImage> images;
    images.reserve(found.size());
    for (SortedImage& entry : found) images.push_back(std::move(entry.image));
    return images;
}

Result<PictureData> library_picture(const fs::path& library_root, std::string_view pack_id, std::string_view path,
                                    std::uint32_t size) {
    auto pack = load_pack(library_root, pack_id);
    if (!pack) return fail(std::move(pack.error()));
    // The path comes from the caller, so it must equal a stored one before any file path is built
    // from it.
    if (!pack_stores_file(*pack, path)) return fail_msg(std::string(libpictures_texts.not_in_pack));
    // A pack.json edited by hand may list a path that climbs out of its files folder.
    auto file = pack_file_path(library_root, pack->id, path);
    if (!file) return fail_msg(std::string(libpictures_texts.not_in_pack));
    // A size of 0 becomes 16 and 5000 becomes 1024.
    const std::uint32_t side = std::clamp(size, library_picture_min_side, library_picture_max_side);
    return picture_file_data_url(*file, side, false);
}

}  // namespace vrn
