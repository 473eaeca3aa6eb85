#include "core/map/farmland.hpp"

#include <algorithm>
#include <charconv>
#include <mutex>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/image.hpp"
#include "core/formats/xmlread.hpp"
#include "core/map/scene.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view converter_missing_text =
    "The built-in grleconvert is missing, so the farmland layer cannot be read.";
constexpr std::string_view converter_failed_text = "grleconvert could not read the farmland layer: {}";
constexpr std::string_view unknown_picture_format_text = "unknown picture format";
constexpr std::string_view layer_unreadable_text = "The farmland layer could not be read: {}";
constexpr std::string_view wide_info_layer_text =
    "the farmland info layer has {} channels (ids above 255), which the app cannot read yet";

std::optional<double> read_double(std::string_view text) {
    text = trim_white_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

std::string slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// The farmland layer file for a path: its .grle sibling first, else the path or its .png.
std::optional<fs::path> layer_file(const fs::path& path) {
    fs::path grle = path;
    grle.replace_extension(".grle");
    if (path_is_file(grle)) return grle;
    static constexpr std::string_view png[] = {"png"};
    return existing_file_entry(path, png);
}

// The farmlands file map.xml names, resolved in the map or the game folder.
Result<std::optional<fs::path>> farmlands_file_ref(const MapFiles& files) {
    auto text = read_text(files.map_xml);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode el = first_element_named(*doc, "farmlands");
    if (!el) return std::optional<fs::path>();
    const auto filename = el.attribute("filename");
    if (!filename) return std::optional<fs::path>();
    return resolve_map_file(files, {}, "", *filename).path;
}

struct CacheEntry {
    fs::path path;
    std::uintmax_t size = 0;
    fs::file_time_type mtime;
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

}  // namespace

Result<std::optional<FarmlandsXml>> read_farmlands_xml(const MapFiles& files) {
    auto ref = farmlands_file_ref(files);
    if (!ref) return fail(std::move(ref.error()));
    if (!*ref || !path_is_file(**ref)) return std::optional<FarmlandsXml>();
    auto text = read_text(**ref);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "farmlands.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode farmlands = first_element_named(*doc, "farmlands");
    if (!farmlands) return std::optional<FarmlandsXml>();
    FarmlandsXml out;
    for (XmlNode el : child_elements_named(farmlands, "farmland")) {
        const auto id = attribute_u32(el, "id");
        if (!id) continue;
        FarmlandEntry entry;
        entry.id = *id;
        if (const auto scale = el.attribute("priceScale")) entry.price_scale = read_double(*scale).value_or(1);
        entry.npc_name = std::string(el.attribute("npcName").value_or(""));
        entry.default_farm_property = el.attribute("defaultFarmProperty") == std::optional<std::string_view>("true");
        out.entries.push_back(std::move(entry));
    }
    if (const auto density = farmlands.attribute("densityMapFilename")) {
        if (auto path = resolve_map_file(files, {}, "", *density).path) out.layer = layer_file(*path);
    } else if (const auto info_layer = farmlands.attribute("infoLayer")) {
        auto i3d_text = read_text(files.map_i3d);
        if (!i3d_text) return fail(std::move(i3d_text.error()));
        auto i3d = parse_xml(*i3d_text, "map i3d");
        if (!i3d) return fail(std::move(i3d.error()));
        const std::vector<XmlNode> elements = elements_in_order(*i3d);
        std::optional<std::string_view> file_id;
        for (XmlNode n : elements) {
            if (n.name() == "InfoLayer" && n.attribute("name") == info_layer) {
                file_id = n.attribute("fileId");
                break;
            }
        }
        if (file_id) {
            for (XmlNode n : elements) {
                if (n.name() != "File" || n.attribute("fileId") != file_id) continue;
                if (const auto filename = n.attribute("filename")) {
                    const fs::path parent = files.map_i3d.parent_path();
                    out.layer = layer_file((parent.empty() ? files.mod_dir : parent) / slashes(*filename));
                }
                break;
            }
        }
    }
    if (const auto price = farmlands.attribute("pricePerHa")) out.price_per_ha = read_double(*price).value_or(0);
    return out;
}

Result<std::shared_ptr<const FarmlandPicture>> read_farmland_layer(const fs::path& layer, const fs::path& converter,
                                                                   const fs::path& scratch_dir) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(layer, ec);
    if (ec) return fail(io_error(layer, ec));
    const fs::file_time_type mtime = fs::last_write_time(layer, ec);
    if (ec) return fail(io_error(layer, ec));

    std::lock_guard lock(cache_lock());
    auto& slot = cache_slot();
    if (slot && slot->path == layer && slot->size == size && slot->mtime == mtime) return slot->picture;

    fs::path picture_file = layer;
    const bool converted = !iequals_ascii(layer.extension().string(), ".png");
    if (converted) {
        if (!path_is_file(converter)) {
            return fail_msg(std::string(converter_missing_text));
        }
        fs::create_directories(scratch_dir, ec);
        if (ec) return fail(io_error(scratch_dir, ec));
        picture_file = scratch_dir / "farmlands.png";
        fs::remove(picture_file, ec);
        auto run = run_tool({converter, {layer.string(), picture_file.string()}, std::nullopt}, "grleconvert");
        if (!run) return fail(std::move(run.error()));
        if (!run->ok || !path_is_file(picture_file)) {
            return fail_msg(fmt::format(converter_failed_text, trim_white_space(run->text)));
        }
    }
    auto bytes = read_file(picture_file);
    if (converted) fs::remove(picture_file, ec);
    if (!bytes) return fail(std::move(bytes.error()));
    Result<Rgba8Image> rgba = sniff_picture(*bytes) == PictureKind::Jpeg ? decode_jpeg_rgba(*bytes)
                              : sniff_picture(*bytes) == PictureKind::Png ? decode_png_rgba(*bytes)
                                                                         : Result<Rgba8Image>(fail_msg(std::string(unknown_picture_format_text)));
    if (!rgba) return fail_msg(fmt::format(layer_unreadable_text, rgba.error().message()));
    // An 8-bit grey picture decodes to R = G = B = its value, so the red byte is the id either way.
    auto picture = std::make_shared<FarmlandPicture>();
    picture->width = rgba->width;
    picture->height = rgba->height;
    picture->ids.resize(std::size_t{rgba->width} * rgba->height);
    for (std::size_t i = 0; i < picture->ids.size(); ++i) picture->ids[i] = rgba->pixels[4 * i];
    slot = CacheEntry{layer, size, mtime, picture};
    return std::shared_ptr<const FarmlandPicture>(picture);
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

    if (auto text = read_text(**ref)) {
        if (auto doc = parse_xml(*text, "farmlands.xml")) {
            const XmlNode farmlands = first_element_named(*doc, "farmlands");
            if (const auto info_layer = farmlands ? farmlands.attribute("infoLayer") : std::nullopt) {
                auto i3d_text = read_text(files.map_i3d);
                if (!i3d_text) return fail(std::move(i3d_text.error()));
                auto i3d = parse_xml(*i3d_text, "map i3d");
                if (!i3d) return fail(std::move(i3d.error()));
                for (XmlNode n : elements_in_order(*i3d)) {
                    if (n.name() != "InfoLayer" || n.attribute("name") != info_layer) continue;
                    const auto channels = attribute_u32(n, "numChannels");
                    if (channels && *channels >= 9) {
                        usage.note = fmt::format(wide_info_layer_text, *channels);
                        return std::optional<FarmlandUsage>(std::move(usage));
                    }
                    break;
                }
            }
        }
    }
    if (usage.layer) {
        auto picture = read_farmland_layer(*usage.layer, converter, scratch_dir);
        if (picture) {
            std::array<std::uint64_t, 256> counts{};
            for (std::uint8_t v : (*picture)->ids) ++counts[v];
            usage.counts = counts;
        } else {
            usage.note = picture.error().message();
        }
    }
    return std::optional<FarmlandUsage>(std::move(usage));
}

}  // namespace vrn
