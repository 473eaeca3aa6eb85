#include "core/mods/modpicture.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <squish.h>

#include "core/base/fileops.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/dds.hpp"
#include "core/formats/ddswrite.hpp"
#include "core/formats/image.hpp"
#include "core/formats/picture_json.hpp"
#include "core/formats/resample.hpp"
#include "core/formats/xmledit.hpp"
#include "core/formats/xmlread.hpp"
#include "core/mods/moddesc.hpp"
#include "core/mods/modsettings.hpp"
#include "core/store/backup.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace fs = std::filesystem;

std::optional<ModPictureKind> mod_picture_kind(std::string_view text) {
    if (text == "icon") return ModPictureKind::Icon;
    if (text == "preview") return ModPictureKind::Preview;
    if (text == "overview") return ModPictureKind::Overview;
    return std::nullopt;
}

std::uint32_t mod_picture_size(ModPictureKind kind) {
    switch (kind) {
        case ModPictureKind::Icon: return 512;
        case ModPictureKind::Preview: return 2048;
        case ModPictureKind::Overview: return 4096;
    }
    return 512;
}

std::uint32_t mod_picture_levels(ModPictureKind kind) { return kind == ModPictureKind::Preview ? 3 : 1; }

std::string_view mod_picture_backup_title(ModPictureKind kind) {
    switch (kind) {
        case ModPictureKind::Icon: return "Replace the mod icon";
        case ModPictureKind::Preview: return "Replace the map preview";
        case ModPictureKind::Overview: return "Replace the overview picture";
    }
    return "";
}

namespace {

std::string_view wanted_text(ModPictureKind kind) {
    switch (kind) {
        case ModPictureKind::Icon: return "512 x 512 pixels, DXT1";
        case ModPictureKind::Preview: return "2048 x 2048 pixels, at most 3 mip levels";
        case ModPictureKind::Overview: return "4096 x 4096 pixels, no mipmaps";
    }
    return "";
}

std::string slashes(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

fs::path with_extension(fs::path path, std::string_view ext) {
    path.replace_extension(fs::path(std::string(ext)));
    return path;
}

std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

Rgba8Image crop(const Rgba8Image& src, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    Rgba8Image out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto* from = src.pixels.data() + ((static_cast<std::size_t>(y0) + y) * src.width + x0) * 4;
        std::copy_n(from, static_cast<std::size_t>(w) * 4, out.pixels.data() + static_cast<std::size_t>(y) * w * 4);
    }
    return out;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const PictureView& v) {
    json = nlohmann::ordered_json::object();
    json["reference"] = v.reference;
    json["file"] = v.file;
    json["in_map"] = v.in_map;
    json["preview"] = v.preview ? picture_to_json(*v.preview) : nlohmann::ordered_json(nullptr);
    json["width"] = v.width;
    json["height"] = v.height;
    json["levels"] = v.levels;
    json["format"] = v.format;
    json["wanted"] = v.wanted;
    json["problems"] = v.problems;
}

void to_json(nlohmann::ordered_json& json, const PictureImport& r) {
    json = nlohmann::ordered_json{{"reference", r.reference}, {"file", r.file}, {"note", r.note}};
}

std::optional<DdsInfo> dds_info(std::string_view bytes) {
    auto header = read_dds_header(bytes);
    if (!header) return std::nullopt;
    constexpr std::uint32_t kMipMapCountFlag = 0x20000;
    DdsInfo info;
    info.width = header->width;
    info.height = header->height;
    info.mip_levels = (le32(bytes, 8) & kMipMapCountFlag) != 0 ? header->mip_count : 1;
    if (header->format) {
        info.format = dds_format_fourcc(*header->format);
    } else if (auto text = fourcc_text(header->fourcc)) {
        info.format = *text;
    } else {
        info.format = "an unknown format";
    }
    return info;
}

Result<ConvertedPicture> convert_picture(std::string_view bytes, std::uint32_t tw, std::uint32_t th,
                                         bool keep_transparency, std::uint32_t max_levels) {
    Rgba8Image image;
    if (bytes.size() >= 4 && bytes.starts_with("DDS ")) {
        if (auto header = read_dds_header(bytes); !header) {
            return fail_msg(fmt::format("it cannot be read as a .dds ({})", header.error().message()));
        }
        auto dds = decode_dds(bytes);
        if (!dds) return fail_msg(fmt::format("it cannot be decoded ({})", dds.error().message()));
        image = std::move(dds->image);
    } else {
        Result<Rgba8Image> decoded = fail_msg("not a picture format that can be read");
        switch (sniff_picture(bytes)) {
            case PictureKind::Png: decoded = decode_png_rgba(bytes); break;
            case PictureKind::Jpeg: decoded = decode_jpeg_rgba(bytes); break;
            default: break;
        }
        if (!decoded) return fail_msg(fmt::format("it cannot be read as a picture ({})", decoded.error().message()));
        image = std::move(*decoded);
    }
    if (image.width < 4 || image.height < 4 || tw < 4 || th < 4) return fail_msg("it is smaller than 4 pixels");

    std::vector<std::string> notes;
    const std::uint64_t w = image.width, h = image.height;
    if (w * th != h * tw) {
        std::uint64_t cw = w, ch = h;
        if (w * th > h * tw) {
            cw = h * tw / th;
        } else {
            ch = w * th / tw;
        }
        image = crop(image, static_cast<std::uint32_t>((w - cw) / 2), static_cast<std::uint32_t>((h - ch) / 2),
                     static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch));
        notes.push_back(fmt::format("{}x{} cut to {}x{} around its centre", w, h, cw, ch));
    }
    if (image.width != tw || image.height != th) {
        notes.push_back(fmt::format("{}x{} scaled to {}x{}", image.width, image.height, tw, th));
        image = resample_lanczos3(image, tw, th);
    }
    bool transparent = false;
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) transparent = transparent || image.pixels[i] < 255;
    if (transparent && !keep_transparency) {
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
        notes.emplace_back("transparency dropped");
    }
    const bool dxt5 = transparent && keep_transparency;
    const std::string_view name = dxt5 ? "DXT5" : "DXT1";
    const std::uint32_t levels =
        max_levels == 0 ? 1 : std::min<std::uint32_t>(max_levels, static_cast<std::uint32_t>(std::bit_width(std::max(tw, th))));

    const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourClusterFit;
    std::vector<std::string> data;
    std::uint32_t lw = tw, lh = th;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const Rgba8Image scaled = level == 0 ? Rgba8Image{} : downscale_box(image, lw, lh);
        const Rgba8Image& src = level == 0 ? image : scaled;
        std::string blocks(static_cast<std::size_t>(block_level_size(lw, lh, dxt5 ? 16 : 8)), '\0');
        if (static_cast<std::size_t>(squish::GetStorageRequirements(static_cast<int>(lw), static_cast<int>(lh), flags)) !=
            blocks.size()) {
            return fail_msg(fmt::format("{} cannot be written (unexpected block size)", name));
        }
        squish::CompressImage(src.pixels.data(), static_cast<int>(lw), static_cast<int>(lh), blocks.data(), flags);
        data.push_back(std::move(blocks));
        lw = std::max<std::uint32_t>(lw / 2, 1);
        lh = std::max<std::uint32_t>(lh / 2, 1);
    }
    auto file = write_dds_classic(tw, th, name, data);
    if (!file) return fail(std::move(file.error()));
    notes.push_back(levels > 1 ? fmt::format("written as {} with {} mip levels", name, levels)
                               : fmt::format("written as {}", name));
    std::string note;
    for (const std::string& n : notes) {
        if (!note.empty()) note += ", ";
        note += n;
    }
    return ConvertedPicture{std::move(*file), std::move(note)};
}

PictureView preview_mod_picture(const fs::path& mod_dir, const std::optional<fs::path>& game_dir, ModPictureKind kind,
                                std::string_view reference) {
    PictureView view;
    view.reference = std::string(trim_white_space(reference));
    view.wanted = std::string(wanted_text(kind));
    const std::string work = slashes(view.reference);

    std::optional<fs::path> candidate;
    if (work.starts_with("$data/")) {
        if (game_dir) candidate = *game_dir / "data" / library_path(work.substr(6));
    } else {
        candidate = resolve_mod_file(mod_dir, view.reference);
        view.in_map = !work.empty() && (!work.starts_with('$') || work.starts_with("$mapdir$/") || work.starts_with("$moddir$/"));
    }
    std::optional<fs::path> found;
    if (candidate) {
        if (const fs::path dds = with_extension(*candidate, ".dds"); path_is_file(dds)) {
            found = dds;
        } else if (path_is_file(*candidate)) {
            found = *candidate;
        }
    }
    if (!found) {
        if (view.reference.empty()) {
            view.problems.emplace_back("No picture is set.");
        } else if (view.in_map) {
            view.problems.push_back(fmt::format("{} is not in the mod: the game shows no picture.", view.reference));
        } else {
            view.problems.emplace_back("It is a picture of the game, which cannot be shown here.");
        }
        return view;
    }
    view.file = view.in_map ? rel_slash_path(mod_dir, *found) : view.reference;
    if (auto picture = picture_file_data_url(*found, 512, false)) {
        view.width = picture->width;
        view.height = picture->height;
        view.format = picture->format;
        view.preview = std::move(*picture);
    } else {
        view.problems.push_back(fmt::format("It cannot be shown: {}", picture.error().message()));
    }
    if (!view.in_map) return view;

    const std::string ext = ascii_lower(found->extension().string());
    if (ext == ".dds") {
        if (auto bytes = read_file(*found)) {
            if (auto info = dds_info(*bytes)) {
                view.width = info->width;
                view.height = info->height;
                view.levels = info->mip_levels;
                view.format = info->format;
            }
        }
    } else {
        view.problems.push_back(fmt::format(
            "It is a .{} file. The game wants a .dds: choose the picture again to write one.",
            ext.empty() ? std::string() : ext.substr(1)));
    }
    const std::uint32_t size = mod_picture_size(kind);
    if (view.width != 0 && (view.width != size || view.height != size)) {
        view.problems.push_back(
            fmt::format("It is {} x {} pixels; the TestRunner wants {} x {}.", view.width, view.height, size, size));
    }
    if (kind == ModPictureKind::Icon && ext == ".dds" && !view.format.empty() && view.format != "DXT1") {
        view.problems.push_back(fmt::format("It is {}; the TestRunner wants DXT1 for the mod icon.", view.format));
    }
    const std::uint32_t limit = mod_picture_levels(kind);
    if (view.levels > limit) {
        if (kind == ModPictureKind::Preview) {
            view.problems.push_back(
                fmt::format("It has {} mip levels; the TestRunner allows at most {}.", view.levels, limit));
        } else {
            view.problems.push_back(fmt::format("It has mipmaps ({} levels); the TestRunner wants none here.", view.levels));
        }
    }
    return view;
}

Result<XmlNode> map_entry_for_key(const XmlDocument& doc, std::string_view key) {
    const XmlNode entry = element_for_key(doc, key);
    if (!entry || entry == doc.root()) return fail_msg("modDesc.xml no longer has that map.");
    return entry;
}

namespace {

std::string icon_reference(const XmlNode& parent) {
    const XmlNode icon = child_named(parent, "iconFilename");
    return icon ? element_text(language_target(icon)) : std::string();
}

// The reference text with its extension made "dds" (added when it has none).
std::string dds_reference(std::string_view ref) {
    const std::size_t slash = ref.rfind('/');
    const std::size_t dot = ref.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string(ref) + ".dds";
    return std::string(ref.substr(0, dot)) + ".dds";
}

std::string icon_name(std::string_view mod_name) {
    std::string name(mod_name);
    while (ends_with_ascii_ci(name, ".zip")) name.resize(name.size() - 4);
    if (starts_with_ascii_ci(name, "FS25_") && name.size() > 5) name.erase(0, 5);
    return name.empty() ? "icon.dds" : fmt::format("icon_{}.dds", name);
}

}  // namespace

Result<PictureImport> import_mod_picture(const fs::path& mod_dir, Backup& backup, ModPictureKind kind,
                                         std::string_view key, const fs::path& source, std::string_view mod_name) {
    const fs::path desc_path = moddesc_path(mod_dir);
    auto desc = read_desc_text(desc_path);
    if (!desc) return fail(std::move(desc.error()));
    auto doc = parse_xml(desc->doc.text, "modDesc.xml");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode root = doc->root();

    XmlNode entry;
    std::string current;
    fs::path xml_path;  // the map XML of an overview
    std::optional<DescText> map_xml;
    if (kind == ModPictureKind::Icon) {
        current = icon_reference(root);
    } else {
        auto found = map_entry_for_key(*doc, key);
        if (!found) return fail(std::move(found.error()));
        entry = *found;
        if (kind == ModPictureKind::Preview) {
            current = icon_reference(entry);
        } else {
            const std::string c(entry.attribute("configFilename").value_or(""));
            const auto p = resolve_mod_file(mod_dir, c);
            if (!p || !path_inside_folder(mod_dir, *p)) return fail_msg(fmt::format("{} is not a file of the map.", c));
            xml_path = *p;
            auto text = read_desc_text(xml_path);
            if (!text) return fail(std::move(text.error()));
            auto xml = parse_xml(text->doc.text, rel_slash_path(mod_dir, xml_path));
            if (!xml) return fail(std::move(xml.error()));
            current = std::string(trim_white_space(xml->root().attribute("imageFilename").value_or("")));
            map_xml = std::move(*text);
        }
    }

    const std::string cur = slashes(current);
    std::string new_ref;
    fs::path target;
    if (const auto resolved = resolve_mod_file(mod_dir, cur)) {
        const std::string ext = ascii_lower(resolved->extension().string());
        new_ref = (ext == ".dds" || ext == ".png") ? cur : dds_reference(cur);
        target = with_extension(*resolved, ".dds");
    } else {
        switch (kind) {
            case ModPictureKind::Icon: new_ref = icon_name(mod_name); break;
            case ModPictureKind::Preview:
                new_ref = count_map_entries(*doc) <= 1
                              ? std::string("preview.dds")
                              : fmt::format("preview_{}.dds", entry.attribute("id").value_or("map"));
                break;
            case ModPictureKind::Overview: {
                const std::string rel = rel_slash_path(mod_dir, xml_path.parent_path());
                new_ref = rel.empty() || rel == "." ? std::string("overview.dds") : rel + "/overview.dds";
                break;
            }
        }
        const auto inside = resolve_mod_file(mod_dir, new_ref);
        if (!inside) return fail_msg(fmt::format("{} would lie outside the mod folder, so no picture is written.", new_ref));
        target = *inside;
    }
    // The picture file must stay inside the mod, links included.
    if (!path_inside_folder(mod_dir, target)) {
        return fail_msg(fmt::format("{} lies outside the mod folder, so no picture is written there.", new_ref));
    }

    auto bytes = read_file(source);
    if (!bytes) return fail(std::move(bytes.error()));
    const std::uint32_t size = mod_picture_size(kind);
    auto converted = convert_picture(*bytes, size, size, false, mod_picture_levels(kind));
    if (!converted) {
        return fail_msg(fmt::format("{}: {}", path_display(source.filename()), converted.error().message()));
    }

    std::optional<std::pair<fs::path, std::string>> xml_write;
    if (new_ref != cur) {
        if (kind == ModPictureKind::Overview) {
            auto xml = parse_xml(map_xml->doc.text, "map.xml");
            if (!xml) return fail(std::move(xml.error()));
            const std::string text = set_attribute(map_xml->doc.text, xml->root().start(), "imageFilename", new_ref);
            if (auto check = parse_xml(text, "map.xml"); !check) return fail(std::move(check.error()));
            auto encoded = encode_desc_text(xml_path, *map_xml, text);
            if (!encoded) return fail(std::move(encoded.error()));
            xml_write.emplace(xml_path, std::move(*encoded));
        } else {
            const XmlNode parent = kind == ModPictureKind::Icon ? root : entry;
            const std::string text = set_mod_icon(desc->doc.text, parent, new_ref);
            if (auto check = read_map_moddesc(text, std::nullopt); !check) return fail(std::move(check.error()));
            auto encoded = encode_desc_text(desc_path, *desc, text);
            if (!encoded) return fail(std::move(encoded.error()));
            xml_write.emplace(desc_path, std::move(*encoded));
        }
    }

    std::string note = converted->note;
    if (ascii_lower(new_ref).ends_with(".png")) {
        if (const fs::path png = with_extension(target, ".png"); path_is_file(png)) {
            note += fmt::format(". {} is still there; the game reads the .dds for it", rel_slash_path(mod_dir, png));
        }
    }

    if (auto ec = file_ops().create_directories(target.parent_path())) return fail(io_error(target.parent_path(), ec));
    if (Status done = write_recorded(backup, target, converted->bytes); !done) return fail(std::move(done.error()));
    if (xml_write) {
        if (Status done = write_recorded(backup, xml_write->first, xml_write->second); !done) {
            return fail(std::move(done.error()));
        }
    }
    return PictureImport{new_ref, rel_slash_path(mod_dir, target), std::move(note)};
}

}  // namespace vrn
