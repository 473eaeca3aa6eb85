#include "core/map/farmland.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/filestamp.hpp"
#include "core/base/scratch.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/grle.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/scene.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view converter_missing_text =
    "The built-in grleconvert is missing, so the farmland layer cannot be read.";
constexpr std::string_view converter_failed_text = "grleconvert could not read the farmland layer: {}";
constexpr std::string_view farmland_unknown_format_text = "unknown picture format";
constexpr std::string_view layer_unreadable_text = "The farmland layer could not be read: {}";
constexpr std::string_view ids_above_255_text =
    "the farmland layer has ids above 255, which the app cannot count yet: {}";
constexpr std::string_view more_ids_text = "{} and {} more";

// The ids named in the note at most; a damaged layer could hold thousands.
constexpr std::size_t kNamedIdsAbove255 = 8;

std::optional<double> read_trimmed_double(std::string_view text) { return read_game_decimal(text); }

// The farmland layer file for a path: its .grle sibling first, else the path or its .png.
std::optional<fs::path> layer_file(const fs::path& path) {
    fs::path grle = path;
    grle.replace_extension(".grle");
    if (path_is_file(grle)) return grle;
    static constexpr std::string_view png[] = {"png"};
    return existing_file_entry(path, png);
}

}  // namespace

// The farmlands file map.xml names, resolved in the map or the game folder.
Result<std::optional<fs::path>> farmlands_file_ref(const MapFiles& files) {
    auto doc = read_xml_once(files.map_xml, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode el = first_element_named(**doc, "farmlands");
    if (!el) return std::optional<fs::path>();
    const auto filename = el.attribute("filename");
    if (!filename) return std::optional<fs::path>();
    return resolve_map_file(files, {}, "", *filename).path;
}

namespace {

struct CacheEntry {
    fs::path path;
    FileStamp stamp;
    FarmlandPngIds png_ids = FarmlandPngIds::Red;
    std::shared_ptr<const FarmlandPicture> picture;
};

std::mutex& cache_lock() {
    static std::mutex lock;
    return lock;
}
std::optional<CacheEntry>& cache_slot() {
    static std::optional<CacheEntry> slot;
    return slot;
}

// The scratch folder of one conversion, inside the caller's scratch folder.
constexpr std::string_view farmland_scratch = "farmland";
constexpr std::string_view farmland_picture = "farmlands.png";

// Runs the converter on a non-PNG layer: the bytes of the picture it wrote, which goes with its
// scratch folder.
Result<std::string> converted_layer(const fs::path& layer, const fs::path& converter, const fs::path& scratch_dir) {
    if (!path_is_file(converter)) return fail_msg(std::string(converter_missing_text));
    auto work = ScratchFolder::at(scratch_dir / utf8_path(farmland_scratch));
    if (!work) return fail(std::move(work.error()));
    const fs::path picture_file = work->file(farmland_picture);
    auto run = run_converter_to_scratch(converter, layer, picture_file);
    if (!run) return fail(std::move(run.error()));
    if (!run->ok || !path_is_file(picture_file)) {
        return fail_msg(fmt::format(converter_failed_text, trim_white_space(run->text)));
    }
    return read_file(picture_file, ReadKind::Layer);
}

// A GRLE layer decoded here, as the converter decodes it; a damaged one fails with the words the
// converter prints for it.
Result<FarmlandPicture> decoded_grle_layer(const fs::path& layer, std::string_view bytes) {
    auto image = decode_grle(bytes);
    if (!image) {
        const std::string printed = fmt::format("grleconvert: {}: {}", path_display(layer), image.error().message());
        return fail_msg(fmt::format(converter_failed_text, printed));
    }
    return FarmlandPicture{image->width, image->height, std::move(image->pixels)};
}

// The ids of a layer picture: a grey PNG's grey levels, a colour picture's red bytes, or red +
// 256 green in the form of layers of more than 8 channels.
Result<FarmlandPicture> picture_ids(std::string_view bytes, FarmlandPngIds colour_ids) {
    const PictureKind kind = sniff_picture(bytes);
    Result<Rgba8Image> rgba = kind == PictureKind::Jpeg ? decode_jpeg_rgba(bytes)
                              : kind == PictureKind::Png
                                  ? decode_png_rgba(bytes)
                                  : Result<Rgba8Image>(fail_msg(std::string(farmland_unknown_format_text)));
    if (!rgba) return fail_msg(fmt::format(layer_unreadable_text, rgba.error().message()));
    // A grey picture decodes to R = G = B = its level, so only a colour PNG may hold a green byte.
    const bool green_counts =
        colour_ids == FarmlandPngIds::RedAndGreen && kind == PictureKind::Png && !png_is_grey8(bytes).value_or(false);
    FarmlandPicture picture;
    picture.width = rgba->width;
    picture.height = rgba->height;
    picture.ids.resize(std::size_t{rgba->width} * rgba->height);
    const std::uint8_t* px = rgba->pixels.data();
    for (std::size_t i = 0; i < picture.ids.size(); ++i, px += 4)
        picture.ids[i] = static_cast<std::uint16_t>(px[0] | (green_counts ? px[1] << 8 : 0));
    return picture;
}

// The picture of ids of a layer file: a PNG read as it is, a GRLE decoded here, anything else (or a
// file that cannot be read here) through the converter, which names the problem itself.
Result<FarmlandPicture> layer_picture(const fs::path& layer, const fs::path& converter, const fs::path& scratch_dir,
                                      FarmlandPngIds png_ids) {
    if (iequals_ascii(path_utf8(layer.extension()), ".png")) {
        auto bytes = read_file(layer, ReadKind::Layer);
        if (!bytes) return fail(std::move(bytes.error()));
        return picture_ids(*bytes, png_ids);
    }
    auto bytes = read_file(layer, ReadKind::Layer);
    if (bytes && bytes->starts_with("GRLE")) return decoded_grle_layer(layer, *bytes);
    auto converted = converted_layer(layer, converter, scratch_dir);
    if (!converted) return fail(std::move(converted.error()));
    // The converter writes a layer of more than 8 channels in colour, red + 256 green.
    return picture_ids(*converted, FarmlandPngIds::RedAndGreen);
}

// The InfoLayer element of the map i3d of that name, if any.
XmlNode i3d_info_layer(const SharedXml& i3d, std::string_view name) {
    for (XmlNode n : elements_in_order(*i3d))
        if (n.name() == "InfoLayer" && n.attribute("name") == name) return n;
    return XmlNode();
}

// The channels the map i3d declares for the farmland info layer farmlands.xml names, if any.
// farmlands.xml was read just before; failing now only leaves the channels unknown.
Result<std::optional<std::uint32_t>> info_layer_channels(const MapFiles& files, const fs::path& farmlands_xml) {
    auto doc = read_xml_once(farmlands_xml, "farmlands.xml");
    if (!doc) return std::optional<std::uint32_t>();
    const XmlNode farmlands = first_element_named(**doc, "farmlands");
    const auto info_layer = farmlands ? farmlands.attribute("infoLayer") : std::nullopt;
    if (!info_layer) return std::optional<std::uint32_t>();
    auto i3d = read_xml_once(files.map_i3d, "map i3d");
    if (!i3d) return fail(std::move(i3d.error()));
    const XmlNode layer = i3d_info_layer(*i3d, *info_layer);
    if (!layer) return std::optional<std::uint32_t>();
    return attribute_u32(layer, "numChannels");
}

// The layer file of the map i3d's info layer of that name: the File its fileId names, next to the i3d.
std::optional<fs::path> info_layer_file(const MapFiles& files, const SharedXml& i3d, std::string_view name) {
    const XmlNode layer = i3d_info_layer(i3d, name);
    const auto file_id = layer ? layer.attribute("fileId") : std::nullopt;
    if (!file_id) return std::nullopt;
    for (XmlNode n : elements_in_order(*i3d)) {
        if (n.name() != "File" || n.attribute("fileId") != file_id) continue;
        const auto filename = n.attribute("filename");
        if (!filename) return std::nullopt;
        const fs::path parent = files.map_i3d.parent_path();
        return layer_file((parent.empty() ? files.mod_dir : parent) / utf8_path(to_forward_slashes(*filename)));
    }
    return std::nullopt;
}

// The pixels of each id 0 to 255 of a picture, and the ids above them that it holds.
struct FarmlandIdCounts {
    std::array<std::uint64_t, 256> counts{};
    std::vector<std::uint32_t> above;
};

FarmlandIdCounts counted_farmland_ids(const FarmlandPicture& picture) {
    FarmlandIdCounts out;
    std::vector<bool> seen_above(std::size_t{1} << 16, false);
    for (std::uint16_t id : picture.ids) {
        if (id < 256)
            ++out.counts[id];
        else
            seen_above[id] = true;
    }
    for (std::uint32_t id = 256; id < seen_above.size(); ++id)
        if (seen_above[id]) out.above.push_back(id);
    return out;
}

// The counts of the picture last counted: every check and fix plan counts the cached layer
// picture again, a pass over millions of pixels that gives the same answer.
FarmlandIdCounts farmland_id_counts(const std::shared_ptr<const FarmlandPicture>& picture) {
    static std::mutex lock;
    static std::weak_ptr<const FarmlandPicture> counted;
    static FarmlandIdCounts counts;
    std::lock_guard guard(lock);
    if (counted.lock() != picture) {
        counts = counted_farmland_ids(*picture);
        counted = picture;
    }
    return counts;
}

// Counts the pixels of ids 0 to 255; ids above them are named in the note.
void count_ids(const std::shared_ptr<const FarmlandPicture>& picture, FarmlandUsage& usage) {
    const FarmlandIdCounts counted = farmland_id_counts(picture);
    usage.counts = counted.counts;
    const std::vector<std::uint32_t>& above = counted.above;
    if (above.empty()) return;
    const std::size_t named = std::min(above.size(), kNamedIdsAbove255);
    const auto named_end = above.begin() + static_cast<std::ptrdiff_t>(named);
    std::string ids = fmt::format("{}", fmt::join(above.begin(), named_end, ", "));
    if (above.size() > named) ids = fmt::format(more_ids_text, ids, above.size() - named);
    usage.note = fmt::format(ids_above_255_text, ids);
}

}  // namespace

Result<std::optional<FarmlandsXml>> read_farmlands_xml(const MapFiles& files) {
    auto ref = farmlands_file_ref(files);
    if (!ref) return fail(std::move(ref.error()));
    if (!*ref || !path_is_file(**ref)) return std::optional<FarmlandsXml>();
    auto doc = read_xml_once(**ref, "farmlands.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode farmlands = first_element_named(**doc, "farmlands");
    if (!farmlands) return std::optional<FarmlandsXml>();
    FarmlandsXml out;
    for (XmlNode el : child_elements_named(farmlands, "farmland")) {
        const auto id = attribute_u32(el, "id");
        if (!id) continue;
        FarmlandEntry entry;
        entry.id = *id;
        if (const auto scale = el.attribute("priceScale")) entry.price_scale = read_trimmed_double(*scale).value_or(1);
        entry.npc_name = std::string(el.attribute("npcName").value_or(""));
        entry.default_farm_property = el.attribute("defaultFarmProperty") == std::optional<std::string_view>("true");
        out.entries.push_back(std::move(entry));
    }
    if (const auto density = farmlands.attribute("densityMapFilename")) {
        if (auto path = resolve_map_file(files, {}, "", *density).path) out.layer = layer_file(*path);
    } else if (const auto info_layer = farmlands.attribute("infoLayer")) {
        auto i3d = read_xml_once(files.map_i3d, "map i3d");
        if (!i3d) return fail(std::move(i3d.error()));
        out.layer = info_layer_file(files, *i3d, *info_layer);
    }
    if (const auto price = farmlands.attribute("pricePerHa"))
        out.price_per_ha = read_trimmed_double(*price).value_or(0);
    return out;
}

Result<std::shared_ptr<const FarmlandPicture>> read_farmland_layer(const fs::path& layer, const fs::path& converter,
                                                                   const fs::path& scratch_dir,
                                                                   FarmlandPngIds png_ids) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(layer, ec);
    if (ec) return fail(io_error(layer, ec));
    const fs::file_time_type written = fs::last_write_time(layer, ec);
    if (ec) return fail(io_error(layer, ec));
    const FileStamp stamp{size, written};

    std::lock_guard lock(cache_lock());
    auto& slot = cache_slot();
    if (slot && slot->path == layer && slot->stamp == stamp && slot->png_ids == png_ids) return slot->picture;

    auto picture = layer_picture(layer, converter, scratch_dir, png_ids);
    if (!picture) return fail(std::move(picture.error()));
    auto shared = std::make_shared<const FarmlandPicture>(std::move(*picture));
    slot = CacheEntry{layer, stamp, png_ids, shared};
    return shared;
}

Result<std::optional<FarmlandUsage>> read_farmland_usage(const MapFiles& files, const fs::path& converter,
                                                         const fs::path& scratch_dir) {
    auto ref = farmlands_file_ref(files);
    if (!ref) return fail(std::move(ref.error()));
    if (!*ref) return std::optional<FarmlandUsage>();
    auto xml = read_farmlands_xml(files);
    if (!xml) return fail(std::move(xml.error()));
    if (!*xml) return std::optional<FarmlandUsage>();
    FarmlandUsage usage;
    usage.farmlands_xml = **ref;
    for (const FarmlandEntry& e : (*xml)->entries) usage.ids.push_back(e.id);
    usage.layer = (*xml)->layer;

    auto channels = info_layer_channels(files, **ref);
    if (!channels) return fail(std::move(channels.error()));
    const FarmlandPngIds png_ids = channels->value_or(0) > 8 ? FarmlandPngIds::RedAndGreen : FarmlandPngIds::Red;
    if (usage.layer) {
        auto picture = read_farmland_layer(*usage.layer, converter, scratch_dir, png_ids);
        if (picture) {
            count_ids(*picture, usage);
            usage.picture = std::move(*picture);
        } else
            usage.note = picture.error().message();
    }
    return std::optional<FarmlandUsage>(std::move(usage));
}

}  // namespace vrn
