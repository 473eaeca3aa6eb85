/*
 * Gets numbers and paths out of a map's scene. For the terrain, read_terrain_info parses the i3d,
 * finds the height map's file entry, reads the picture and has decode_height_picture turn it into
 * 16-bit samples, which terrain_height_at then interpolates. For references, resolve_map_file
 * turns the written text into a path and a source label, open_mod_file reads a text out of a
 * zipped mod, and existing_file_entry tries other extensions. No state is kept between calls and
 * no file is written; failures come back as an error or an empty value.
 */
#include "core/map/scene.hpp"
#include "core/base/plural.hpp"
#include "core/formats/picture/spng_glue.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>
#include <spng.h>

#include "core/base/files.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/zipread.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view picture_too_large_text = "picture of {} pixels is too large";
constexpr std::string_view height_map_unknown_format_text = "unknown picture format";
constexpr std::string_view no_terrain_text = "The map i3d has no terrain.";
constexpr std::string_view no_height_map_text = "The terrain names no height map.";
constexpr std::string_view height_map_not_listed_text = "The terrain's height map is not in the i3d's file list.";
constexpr std::string_view height_map_in_game_text =
    "The height map is in the game folder, which is not set in Settings.";
constexpr std::string_view height_map_outside_text = "The height map {} is not a path inside the game's data folder.";
constexpr std::string_view height_map_unreadable_text = "The height map {} could not be read: {}";

std::optional<double> read_piece_double(std::string_view piece) { return read_game_decimal(piece); }

// Pieces of the text between runs of Unicode white space.
std::vector<std::string_view> split_white(std::string_view text) {
    std::vector<std::string_view> out;
    // An npos start means that no piece is open; otherwise it is the byte where the current piece
    // begins.
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t len = 1;
        const char32_t cp = decode_utf8(text, pos, len);
        if (is_white_space(cp)) {
            if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = pos;
        }
        // Moves on by at least one byte, so the loop ends even if the decoder reports a length of
        // 0.
        pos += std::max<std::size_t>(len, 1);
    }
    // A piece that runs to the end of the text has no white space after it to close it.
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

fs::path join(const fs::path& base, std::string_view rel) { return base / utf8_path(rel); }

fs::path with_extension(fs::path path, std::string_view ext) {
    // Replaces the last extension instead of adding one: "a/x.png" with "dds" becomes "a/x.dds".
    path.replace_extension(utf8_path(std::string(".") + std::string(ext)));
    return path;
}

std::uint16_t luma16(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // The weights add up to 1000 and the 500 rounds to nearest, so equal channels keep their
    // value. The largest sum, 65535 * 1000 + 500 = 65535500, fits in 32 bits. 8-bit samples can be
    // passed as well and give an 8-bit result.
    return static_cast<std::uint16_t>((r * 299 + g * 587 + b * 114 + 500) / 1000);
}

Result<TerrainInfo> decode_png16(std::string_view bytes) {
    auto opened = open_png(bytes, PngCrc::Check);
    if (!opened) return fail(std::move(opened.error()));
    SpngPtr ctx = std::move(opened->first);
    const spng_ihdr ihdr = opened->second;
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and slip under the
    // memory limit.
    const std::uint64_t pixels = std::uint64_t{ihdr.width} * ihdr.height;
    TerrainInfo info;
    info.width = ihdr.width;
    info.height = ihdr.height;
    const bool grey = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE;
    // Grey height maps are read in their own depth so a 4097 x 4097 map needs 2 bytes a pixel; the
    // raw form keeps the file's big-endian samples, whatever the host's byte order.
    const int fmt = grey && ihdr.bit_depth == 16  ? SPNG_FMT_RAW
                    : grey && ihdr.bit_depth == 8 ? SPNG_FMT_G8
                                                  : SPNG_FMT_RGBA16;
    // Bytes per pixel of the chosen form, needed to test the limit before the buffer is allocated.
    // A 4097 x 4097 map takes 33570818 bytes as 16-bit grey but four times that as RGBA16.
    const std::uint64_t per_pixel = fmt == SPNG_FMT_RGBA16 ? 8 : fmt == SPNG_FMT_RAW ? 2 : 1;
    if (pixels * per_pixel > kDecoderMemoryLimit) {
        return fail_msg(fmt::format(picture_too_large_text, sides_text(ihdr.width, ihdr.height)));
    }
    std::size_t size = 0;
    if (int r = spng_decoded_image_size(ctx.get(), fmt, &size)) return fail_msg(spng_strerror(r));
    std::vector<std::uint8_t> raw(size);
    if (int r = spng_decode_image(ctx.get(), raw.data(), size, fmt, 0)) return fail_msg(spng_strerror(r));
    info.heights.resize(static_cast<std::size_t>(pixels));
    for (std::size_t i = 0; i < info.heights.size(); ++i) {
        if (fmt == SPNG_FMT_RAW) {
            // High byte first: the bytes 0x12 0x34 give 0x1234.
            info.heights[i] = static_cast<std::uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
        } else if (fmt == SPNG_FMT_G8) {
            // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes
            // 32896 and 255 becomes 65535.
            info.heights[i] = static_cast<std::uint16_t>(raw[i] * 257);
        } else {
            std::uint16_t c[3];
            // Takes the three colour samples of the 8-byte pixel and leaves alpha out. Copying
            // avoids reading 16-bit values through a byte pointer.
            std::memcpy(c, raw.data() + 8 * i, sizeof c);  // host order
            info.heights[i] = luma16(c[0], c[1], c[2]);
        }
    }
    return info;
}

}  // namespace

XmlNode first_element_named(const XmlDocument& doc, std::string_view name) {
    const XmlNode root = doc.root();
    if (!root) return {};
    // The root is compared by itself first, since the loop goes over what lies below it.
    if (root.name() == name) return root;
    for (XmlNode n : root.descendants()) {
        if (n.is_element() && n.name() == name) return n;
    }
    return {};
}

Vec3 parse_vec3(std::optional<std::string_view> text, const Vec3& fallback) {
    Vec3 out = fallback;
    if (!text) return out;
    const auto pieces = split_white(*text);
    // Position decides which component a piece sets, so an unreadable piece does not shift the
    // later ones: "1 x 3" over {0, 0, 0} gives {1, 0, 3}. Pieces after the third are ignored, and
    // a lone "5" over {1, 1, 1} gives {5, 1, 1}.
    for (std::size_t i = 0; i < 3 && i < pieces.size(); ++i) {
        if (auto v = read_piece_double(pieces[i])) out[i] = *v;
    }
    return out;
}

NodeMatrix node_local_matrix(const XmlNode& node) {
    const Vec3 t = parse_vec3(node.attribute("translation"), {0, 0, 0});
    const Vec3 r = parse_vec3(node.attribute("rotation"), {0, 0, 0});
    // Scale falls back to 1, not 0; a node without the attribute would otherwise collapse to a
    // point.
    const Vec3 s = parse_vec3(node.attribute("scale"), {1, 1, 1});
    // Pi / 180, from degrees to radians.
    constexpr double deg = 0.017453292519943295;
    const double cx = std::cos(r[0] * deg), sx = std::sin(r[0] * deg);
    const double cy = std::cos(r[1] * deg), sy = std::sin(r[1] * deg);
    const double cz = std::cos(r[2] * deg), sz = std::sin(r[2] * deg);
    NodeMatrix m;
    // Row by row. Each scale factor multiplies a whole column, which means that scaling happens
    // before rotation. With rotation "0 90 0" and scale 1 the first column is (0, 0, -1), so the
    // point (1, 0, 0) lands at (0, 0, -1) plus the translation.
    m.m = {cy * cz * s[0],
           (sx * sy * cz - cx * sz) * s[1],
           (sx * sz + cx * sy * cz) * s[2],
           t[0],
           cy * sz * s[0],
           (cx * cz + sx * sy * sz) * s[1],
           (cx * sy * sz - sx * cz) * s[2],
           t[1],
           -sy * s[0],
           sx * cy * s[1],
           cx * cy * s[2],
           t[2]};
    return m;
}

ResolvedFile resolve_map_file(const MapFiles& files, std::span<const fs::path> mods_dirs, std::string_view own_mod_name,
                              std::string_view reference) {
    // Trimmed and given forward slashes first, so the prefix tests below see one spelling. They
    // run on a lower-cased copy, while the pieces are cut from the original text to keep its case.
    const std::string ref = to_forward_slashes(trim_white_space(reference));
    if (ref.empty()) return {};
    const std::string lower = ascii_lower(ref);
    const std::string_view view = ref;
    if (lower.starts_with("$mapdir$")) return {join_below_root(files.mod_dir, view.substr(8)), "map"};
    // Must come before the next test, which would take "$moddir$/" for a mod with an empty name.
    if (lower.starts_with("$moddir$/")) return {join_below_root(files.mod_dir, view.substr(9)), "map"};
    if (lower.starts_with("$moddir$")) {
        // "$moddir$other/maps/a.xml" splits into the mod "other" and the inner path "maps/a.xml".
        // Without a slash the whole rest is the mod name and the inner path is empty.
        const std::string_view rest = view.substr(8);
        const auto slash = rest.find('/');
        const std::string_view mod = rest.substr(0, slash);
        const std::string_view inner = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        // A mod may refer to itself by name; that is answered from its own folder, whatever that
        // folder is called on disk.
        if (!own_mod_name.empty() && iequals_ascii(own_mod_name, mod))
            return {join_below_root(files.mod_dir, inner), "map"};
        ResolvedFile out{std::nullopt, "mod " + std::string(mod)};
        for (const fs::path& dir : mods_dirs) {
            // These names would make the joined folder the mods folder itself or its parent, and
            // join_below_root only guards the part below that folder.
            if (mod.empty() || mod == "." || mod == "..") break;
            const std::optional<fs::path> candidate = join_below_root(dir / utf8_path(mod), inner);
            // A path is given only when the file exists in an unpacked mod folder, the first one
            // in list order. Otherwise the label still names the mod and the path stays empty.
            if (candidate && path_is_file(*candidate)) {
                out.path = *candidate;
                break;
            }
        }
        return out;
    }
    const bool data_ref = lower.starts_with("data/");
    if (data_ref) {
        const fs::path candidate = join(files.mod_dir, ref);
        bool found = path_is_file(candidate);
        // The map's own file also counts when it exists only under one of these extensions. The
        // path returned is still the one written, so "data/x.png" comes back even if just
        // "data/x.dds" is there; existing_file_entry can find the real one.
        for (std::string_view ext : {"dds", "grle", "png"}) {
            if (!found) found = path_is_file(with_extension(candidate, ext));
        }
        if (found) return {candidate, "map"};
    }
    if (data_ref || lower.starts_with("$data/")) {
        if (!files.game_dir) return {std::nullopt, "game"};
        // Drops the optional "$", then the five characters of "data/": both "$data/maps/a.dds" and
        // "data/maps/a.dds" leave "maps/a.dds".
        const std::string_view rest = view.substr(view.find_first_not_of('$'));
        return {game_data_ref_path(*files.game_dir, rest.substr(5)), "game"};
    }
    // Another "$" prefix has no known folder, so only the label is given.
    if (ref.starts_with('$')) return {std::nullopt, "game"};
    // A plain path is taken from the mod folder, without testing that the file exists.
    return {join(files.mod_dir, ref), "map"};
}

std::optional<std::string> open_mod_file(std::span<const fs::path> mods_dirs, std::string_view reference) {
    const std::string ref = to_forward_slashes(trim_white_space(reference));
    // Eight is the length of "$moddir$". The prefix itself is not tested, so the caller must pass
    // only references that begin with it; the size test keeps substr from throwing.
    if (ref.size() < 8 || mods_dirs.empty()) return std::nullopt;
    const std::string_view rest = std::string_view(ref).substr(8);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string mod(rest.substr(0, slash));
    const std::string_view entry = rest.substr(slash + 1);
    for (const fs::path& dir : mods_dirs) {
        const fs::path zip = dir / utf8_path(mod + ".zip");
        // Folders without the zip are passed over, but the first zip found decides: if it cannot
        // be opened or lacks the entry, later folders are not tried.
        if (!path_is_file(zip)) continue;
        constexpr std::uint64_t limit = 4u << 20;
        auto archive = open_zip(zip);
        if (!archive) return std::nullopt;
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < archive->entry_count(); ++i) {
            // Entry names are compared exactly, case included.
            if (archive->entry_name(i) == entry) {
                index = i;
                break;
            }
        }
        if (!index) return std::nullopt;
        auto stat = archive->stat(*index);
        // The stated size is tested before anything is unpacked; the read gets the same limit.
        if (!stat || stat->size > limit) return std::nullopt;
        auto bytes = archive->read(*index, limit);
        if (!bytes) return std::nullopt;
        std::string_view view = *bytes;
        // A byte order mark would otherwise stay as the first character of the text.
        if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
        return utf8_lossy(view);
    }
    return std::nullopt;
}

std::optional<fs::path> existing_file_entry(const fs::path& path, std::span<const std::string_view> alternatives) {
    // The path as written wins; after it the order of the alternatives decides.
    if (path_is_file(path)) return path;
    for (std::string_view ext : alternatives) {
        fs::path candidate = with_extension(path, ext);
        if (path_is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

Result<TerrainInfo> decode_height_picture(std::string_view bytes) {
    // The kind is taken from the bytes, so a wrong file extension does no harm. The two scale
    // fields keep their defaults here; read_terrain_info sets them.
    switch (sniff_picture(bytes)) {
        case PictureKind::Png: return decode_png16(bytes);
        case PictureKind::Jpeg: {
            auto rgba = decode_jpeg_rgba(bytes);
            if (!rgba) return fail(std::move(rgba.error()));
            TerrainInfo info;
            info.width = rgba->width;
            info.height = rgba->height;
            info.heights.resize(std::size_t{rgba->width} * rgba->height);
            for (std::size_t i = 0; i < info.heights.size(); ++i) {
                const std::uint8_t* p = rgba->pixels.data() + 4 * i;
                // The grey value is worked out in 8 bits and then widened, so a JPEG gives at most
                // 256 different heights.
                info.heights[i] = static_cast<std::uint16_t>(luma16(p[0], p[1], p[2]) * 257);
            }
            return info;
        }
        default: return fail_msg(std::string(height_map_unknown_format_text));
    }
}

Result<TerrainInfo> read_terrain_info(const MapFiles& files) {
    auto text = read_text(files.map_i3d);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode terrain = first_element_named(*doc, "TerrainTransformGroup");
    if (!terrain) return fail_msg(std::string(no_terrain_text));
    const auto id = terrain.attribute("heightMapId");
    if (!id) return fail_msg(std::string(no_height_map_text));
    std::optional<std::string_view> filename;
    for (XmlNode n : elements_in_order(*doc)) {
        // The ids are compared as text, so "01" does not match "1". The id is known to be present,
        // so an entry without a fileId cannot match. The first match ends the search even if it
        // has no filename.
        if (n.name() == "File" && n.attribute("fileId") == id) {
            filename = n.attribute("filename");
            break;
        }
    }
    if (!filename) return fail_msg(std::string(height_map_not_listed_text));
    const std::string name = to_forward_slashes(*filename);
    fs::path path;
    if (name.starts_with("$data/")) {
        if (!files.game_dir) return fail_msg(std::string(height_map_in_game_text));
        // Six characters for "$data/", leaving the path below the game's data folder.
        auto game_file = game_data_ref_path(*files.game_dir, std::string_view(name).substr(6));
        if (!game_file) return fail_msg(fmt::format(height_map_outside_text, name));
        path = std::move(*game_file);
    } else {
        // Other names are relative to the folder of the i3d, not to the mod folder as in
        // resolve_map_file.
        path = join(map_i3d_folder(files), name);
    }
    auto bytes = read_file(path, ReadKind::Layer);
    if (!bytes) return fail(std::move(bytes.error()));
    auto info = decode_height_picture(*bytes);
    if (!info) return fail_msg(fmt::format(height_map_unreadable_text, name, info.error().message()));
    // Missing, unreadable, zero and negative values all give the fallback. The pixel size must not
    // be 0, because terrain_height_at divides by it.
    auto positive = [&](std::string_view attr, double fallback) {
        const auto v = terrain.attribute(attr);
        if (!v) return fallback;
        const auto d = read_piece_double(trim_white_space(*v));
        return d && *d > 0 ? *d : fallback;
    };
    info->units_per_pixel = positive("unitsPerPixel", 1);
    info->height_scale = positive("heightScale", 255);
    return info;
}

double terrain_height_at(const TerrainInfo& info, double x, double z) {
    // Without samples the upper bound below would be -1, under the lower bound of the clamp.
    if (info.width == 0 || info.height == 0) return 0;
    const double max_x = info.width - 1.0, max_z = info.height - 1.0;
    // World 0 falls on the middle sample. With 4097 samples at 2 units each, x = 0 gives 2048 and
    // x = -4096 gives 0; anything further out stays on the edge.
    const double px = std::clamp(max_x / 2 + x / info.units_per_pixel, 0.0, max_x);
    const double pz = std::clamp(max_z / 2 + z / info.units_per_pixel, 0.0, max_z);
    const auto x0 = static_cast<std::uint32_t>(std::floor(px));
    const auto z0 = static_cast<std::uint32_t>(std::floor(pz));
    // On the last column or row the neighbour is the sample itself, which keeps the index inside
    // the field.
    const std::uint32_t x1 = std::min(x0 + 1, info.width - 1), z1 = std::min(z0 + 1, info.height - 1);
    const double fx = px - x0, fz = pz - z0;
    auto h = [&](std::uint32_t xi, std::uint32_t zi) {
        return double(info.heights[xi + std::size_t{info.width} * zi]);
    };
    // Blends along x in the two rows first, then between the rows along z.
    const double top = h(x1, z0) * fx + h(x0, z0) * (1 - fx);
    const double bottom = h(x1, z1) * fx + h(x0, z1) * (1 - fx);
    // A full sample of 65535 stands for height_scale: with a scale of 255, the sample 32896 gives
    // a height of 128.
    return (bottom * fz + top * (1 - fz)) / 65535.0 * info.height_scale;
}

}  // namespace vrn
