/*
 * Turns a picture file into the square DXT1 .dds a mod needs, and reports on the picture a mod
 * shows now. An import first finds the reference in place, in modDesc.xml or in the map XML, then
 * picks the .dds to write, converts the source and plans an edit of the XML if the reference text
 * changes. Planning gathers the writes in memory; import_mod_picture alone hands them to
 * apply_planned_writes, so a failure while planning leaves the mod as it was. One table of sizes
 * and mip limits feeds both the conversion and the judging of an existing picture, so the two
 * agree on what is wanted.
 */
#include "core/mods/modpicture.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <squish.h>

#include "core/base/files.hpp"
#include "core/base/plural.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/dds/dds.hpp"
#include "core/formats/dds/ddswrite.hpp"
#include "core/formats/picture/image.hpp"
#include "core/formats/picture/picture_json.hpp"
#include "core/formats/resample.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/mods/moddesc.hpp"
#include "core/mods/modsettings.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Each picture as the TestRunner wants it, with the texts that name it.
struct PictureKindRow {
    ModPictureKind kind;
    // Compared exactly by mod_picture_kind, so a caller's text must match it letter for letter,
    // case included.
    std::string_view name;
    std::uint32_t size;
    // The greatest number of mip levels, the full-size one counted: 1 means no mipmaps, and 3 for
    // the preview means 2048, 1024 and 512.
    std::uint32_t levels;
    std::string_view backup_title;
    // Shown to the user as it stands. It repeats size and levels in words, so a change to either
    // number needs the same change here.
    std::string_view wanted;
};

constexpr PictureKindRow kPictureKinds[] = {
    {ModPictureKind::Icon, "icon", 512, 1, "Replace the mod icon", "512 x 512 pixels, DXT1"},
    {ModPictureKind::Preview, "preview", 2048, 3, "Replace the map preview",
     "2,048 x 2,048 pixels, at most 3 mip levels"},
    {ModPictureKind::Overview, "overview", 4096, 1, "Replace the overview picture", "4,096 x 4,096 pixels, no mipmaps"},
};

const PictureKindRow& picture_kind_row(ModPictureKind kind) {
    for (const PictureKindRow& row : kPictureKinds) {
        if (row.kind == kind) return row;
    }
    // A kind without a row gets the icon's row, so the returned reference has something to refer
    // to. A new kind needs its own row in the table, or it silently takes the icon's size and
    // texts.
    return kPictureKinds[0];
}

// What the user reads: why a chosen picture cannot be converted (after "<file name>: "), and
// what the conversion did.
constexpr std::string_view unreadable_dds_text = "it cannot be read as a .dds ({})";
constexpr std::string_view undecodable_dds_text = "it cannot be decoded ({})";
// Reaches the user inside unreadable_picture_text, because decode_chosen_picture wraps this
// failure like one from a decoder.
constexpr std::string_view unknown_picture_format_text = "not a picture format that can be read";
constexpr std::string_view unreadable_picture_text = "it cannot be read as a picture ({})";
constexpr std::string_view too_small_text = "it is smaller than 4 pixels";
constexpr std::string_view block_size_text = "{} cannot be written (unexpected block size)";
// Filled with the sides before the cut, then the sides after it.
constexpr std::string_view cut_note_text = "{} cut to {} around its centre";
constexpr std::string_view scaled_note_text = "{} scaled to {}";
constexpr std::string_view transparency_note_text = "transparency dropped";
constexpr std::string_view written_with_levels_note_text = "written as {} with {} mip levels";
constexpr std::string_view written_note_text = "written as {}";
constexpr std::string_view unknown_dds_format_text = "an unknown format";

// What the user reads about the picture in place.
constexpr std::string_view no_picture_text = "No picture is set.";
constexpr std::string_view not_in_mod_text = "{} is not in the mod: the game shows no picture.";
constexpr std::string_view game_picture_text = "It is a picture of the game, which cannot be shown here.";
constexpr std::string_view cannot_show_text = "It cannot be shown: {}";
constexpr std::string_view not_dds_text =
    "It is a .{} file. The game wants a .dds: choose the picture again to write one.";
constexpr std::string_view wrong_size_text = "It is {} pixels; the TestRunner wants {}.";
constexpr std::string_view icon_not_dxt1_text = "It is {}; the TestRunner wants DXT1 for the mod icon.";
constexpr std::string_view too_many_levels_text = "It has {} mip levels; the TestRunner allows at most {}.";
constexpr std::string_view has_mipmaps_text = "It has mipmaps ({} levels); the TestRunner wants none here.";

// What the user reads about a replacement.
constexpr std::string_view new_file_outside_text = "{} would lie outside the mod folder, so no picture is written.";
constexpr std::string_view target_outside_text = "{} lies outside the mod folder, so no picture is written there.";
constexpr std::string_view source_failed_text = "{}: {}";
// Starts with a full stop because it is glued straight onto the finished conversion note, without
// the ", " that joins the other notes.
constexpr std::string_view png_left_note_text = ". {} is still there; the game reads the .dds for it";

}  // namespace

std::optional<ModPictureKind> mod_picture_kind(std::string_view text) {
    for (const PictureKindRow& row : kPictureKinds) {
        if (row.name == text) return row.kind;
    }
    return std::nullopt;
}

std::uint32_t mod_picture_size(ModPictureKind kind) { return picture_kind_row(kind).size; }

std::uint32_t mod_picture_levels(ModPictureKind kind) { return picture_kind_row(kind).levels; }

std::string_view mod_picture_backup_title(ModPictureKind kind) { return picture_kind_row(kind).backup_title; }

namespace {

// Builds the number from the highest byte down, so the result does not depend on the machine's
// byte order: the bytes 00 00 02 00 give 0x20000. The caller must make sure that four bytes exist
// from `at` on; dds_info calls it after the header has been read.
std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The rectangle must lie wholly inside `src`, as the rows are copied without a bounds check.
// fit_to_target keeps to this by cutting no side longer than it was and halving the difference for
// the offset.
Rgba8Image crop(const Rgba8Image& src, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    Rgba8Image out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Skips y0 + y full source rows and x0 pixels, at 4 bytes a pixel. The widening to size_t
        // comes before the multiplications, so they are not done in 32 bits on a 64-bit build.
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
    // A missing preview is written as null rather than left out, so a reader finds the same keys
    // in either case.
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

// Reads the header without decoding the pixels, and gives none when the header cannot be read. The
// format falls back in steps: a known format's name, then the raw four-character code as text,
// then a fixed wording.
std::optional<DdsInfo> dds_info(std::string_view bytes) {
    auto header = read_dds_header(bytes);
    if (!header) return std::nullopt;
    constexpr std::uint32_t kMipMapCountFlag = 0x20000;
    DdsInfo info;
    info.width = header->width;
    info.height = header->height;
    // The flags field stands at byte 8, after the magic and the header size. Without the mip flag
    // the count field carries no meaning, so the file counts as having its one full-size level.
    info.mip_levels = (le32(bytes, 8) & kMipMapCountFlag) != 0 ? header->mip_count : 1;
    if (header->format) {
        info.format = dds_format_fourcc(*header->format);
    } else if (auto text = fourcc_text(header->fourcc)) {
        info.format = *text;
    } else {
        info.format = unknown_dds_format_text;
    }
    return info;
}

namespace {

// The chosen file decoded: a .dds by its header, else a PNG or JPEG by its first bytes.
Result<Rgba8Image> decode_chosen_picture(std::string_view bytes) {
    if (bytes.size() >= 4 && bytes.starts_with("DDS ")) {
        // The header is tried on its own first, so that a broken header and pixels that cannot be
        // decoded give the user different messages.
        if (auto header = read_dds_header(bytes); !header) {
            return fail_msg(fmt::format(unreadable_dds_text, header.error().message()));
        }
        auto dds = decode_dds(bytes);
        if (!dds) return fail_msg(fmt::format(undecodable_dds_text, dds.error().message()));
        return std::move(dds->image);
    }
    // Starts out as a failure, which stands when the sniffed kind is neither PNG nor JPEG. The
    // check below then reports it in the same wording as a decoder's error.
    Result<Rgba8Image> decoded = fail_msg(std::string(unknown_picture_format_text));
    switch (sniff_picture(bytes)) {
        case PictureKind::Png: decoded = decode_png_rgba(bytes); break;
        case PictureKind::Jpeg: decoded = decode_jpeg_rgba(bytes); break;
        default: break;
    }
    if (!decoded) return fail_msg(fmt::format(unreadable_picture_text, decoded.error().message()));
    return decoded;
}

// Cut around the centre to the target's shape, then scaled to its size.
void fit_to_target(Rgba8Image& image, std::uint32_t tw, std::uint32_t th, std::vector<std::string>& notes) {
    const std::uint64_t w = image.width, h = image.height;
    // Compares the two shapes by cross-multiplying in 64 bits, which avoids the rounding of a
    // division: 1920 * 512 against 1080 * 512 says the picture is too wide. The wider case
    // shortens the width, the other one the height, and the remaining side stays whole.
    if (w * th != h * tw) {
        std::uint64_t cw = w, ch = h;
        if (w * th > h * tw) {
            cw = h * tw / th;
        } else {
            ch = w * th / tw;
        }
        image = crop(image, static_cast<std::uint32_t>((w - cw) / 2), static_cast<std::uint32_t>((h - ch) / 2),
                     static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch));
        notes.push_back(fmt::format(cut_note_text, sides_text(w, h), sides_text(cw, ch)));
    }
    if (image.width != tw || image.height != th) {
        // This note must be made before the resampling, which replaces the image and with it the
        // old size.
        notes.push_back(fmt::format(scaled_note_text, sides_text(image.width, image.height), sides_text(tw, th)));
        image = resample_lanczos3(image, tw, th);
    }
}

// Looks at the fourth byte of each pixel, its alpha. A single value below 255 is enough, so a
// barely translucent edge counts as well.
bool has_transparency(const Rgba8Image& image) {
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
        if (image.pixels[i] < 255) return true;
    }
    return false;
}

// Each mip level block-compressed, the first at full size.
Result<std::vector<std::string>> compressed_levels(const Rgba8Image& image, bool dxt5, std::uint32_t levels) {
    // Cluster fit is squish's slower, better colour search; it costs time on a 4096 x 4096
    // picture.
    const int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) | squish::kColourClusterFit;
    std::vector<std::string> data;
    std::uint32_t lw = image.width, lh = image.height;
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Smaller levels are made from the full-size image, not from the level before, so rounding
        // does not add up. Level 0 uses `image` directly, which spares a copy of the largest
        // picture.
        const Rgba8Image scaled = level == 0 ? Rgba8Image{} : downscale_box(image, lw, lh);
        const Rgba8Image& src = level == 0 ? image : scaled;
        // A 4 x 4 block takes 16 bytes in DXT5 and 8 in DXT1, so a 512 x 512 DXT1 level is 128 *
        // 128 * 8 = 131072 bytes.
        std::string blocks(static_cast<std::size_t>(block_level_size(lw, lh, dxt5 ? 16 : 8)), '\0');
        // squish writes into the buffer without being told its length, so the sizes must be
        // compared before CompressImage runs; a shorter buffer would be written past its end.
        if (static_cast<std::size_t>(
                squish::GetStorageRequirements(static_cast<int>(lw), static_cast<int>(lh), flags)) != blocks.size()) {
            return fail_msg(fmt::format(block_size_text, dxt5 ? "DXT5" : "DXT1"));
        }
        squish::CompressImage(src.pixels.data(), static_cast<int>(lw), static_cast<int>(lh), blocks.data(), flags);
        data.push_back(std::move(blocks));
        // Halves with rounding down but stops at 1, so an oblong picture goes on shrinking along
        // its longer side without the shorter one reaching 0.
        lw = std::max<std::uint32_t>(lw / 2, 1);
        lh = std::max<std::uint32_t>(lh / 2, 1);
    }
    return data;
}

std::string joined_notes(const std::vector<std::string>& notes) {
    std::string note;
    for (const std::string& n : notes) {
        if (!note.empty()) note += ", ";
        note += n;
    }
    return note;
}

}  // namespace

// Decodes, fits, settles transparency, compresses and packs, in that order, and collects a note on
// what was done to the picture. The result is DXT5 when transparency is both present and kept, and
// DXT1 in every other case.
Result<ConvertedPicture> convert_picture(std::string_view bytes, std::uint32_t tw, std::uint32_t th,
                                         bool keep_transparency, std::uint32_t max_levels) {
    auto image = decode_chosen_picture(bytes);
    if (!image) return fail(std::move(image.error()));
    // The smallest side allowed is 4 pixels, the side of one DXT block. The target is held to the
    // same limit and fails with the same text.
    if (image->width < 4 || image->height < 4 || tw < 4 || th < 4) return fail_msg(std::string(too_small_text));

    std::vector<std::string> notes;
    fit_to_target(*image, tw, th, notes);
    // Asked after the fit, so that transparent borders which the cut removed do not count.
    const bool transparent = has_transparency(*image);
    if (transparent && !keep_transparency) {
        // DXT1 can mark a texel as transparent and squish does so for low alpha, so the pixels are
        // made opaque before compression. The colours stay as they are; nothing is blended with a
        // background.
        for (std::size_t i = 3; i < image->pixels.size(); i += 4) image->pixels[i] = 255;
        notes.emplace_back(transparency_note_text);
    }
    const bool dxt5 = transparent && keep_transparency;
    const std::string_view name = dxt5 ? "DXT5" : "DXT1";
    // A limit of 0 counts as 1. Otherwise it is capped at the length of the full chain down to one
    // pixel: the bit width of 2048 is 12, for 2048, 1024 and so on to 1, so the preview's limit of
    // 3 stands.
    const std::uint32_t levels =
        max_levels == 0
            ? 1
            : std::min<std::uint32_t>(max_levels, static_cast<std::uint32_t>(std::bit_width(std::max(tw, th))));
    auto data = compressed_levels(*image, dxt5, levels);
    if (!data) return fail(std::move(data.error()));
    auto file = write_dds_classic(tw, th, name, *data);
    if (!file) return fail(std::move(file.error()));
    notes.push_back(levels > 1 ? fmt::format(written_with_levels_note_text, name, levels)
                               : fmt::format(written_note_text, name));
    return ConvertedPicture{std::move(*file), joined_notes(notes)};
}

namespace {

// The file the game shows for the reference: the .dds beside it first, then the file itself.
std::optional<fs::path> shown_picture_file(const std::optional<fs::path>& candidate) {
    if (!candidate) return std::nullopt;
    if (const fs::path dds = with_extension_as_found(*candidate, ".dds"); path_is_file(dds)) return dds;
    if (path_is_file(*candidate)) return *candidate;
    return std::nullopt;
}

// What the TestRunner would say of a picture of the mod: its file type, size, format and mip levels.
void judge_mod_picture(PictureView& view, ModPictureKind kind, const fs::path& found) {
    const std::string ext = ascii_lower(path_utf8(found.extension()));
    if (ext == ".dds") {
        if (auto bytes = read_file(found, ReadKind::Picture)) {
            if (auto info = dds_info(*bytes)) {
                view.width = info->width;
                view.height = info->height;
                view.levels = info->mip_levels;
                view.format = info->format;
            }
        }
    } else {
        // The extension is shown without its dot. An empty one is handled apart, because substr(1)
        // on an empty string throws.
        view.problems.push_back(fmt::format(not_dds_text, ext.empty() ? std::string() : ext.substr(1)));
    }
    const std::uint32_t size = mod_picture_size(kind);
    // A width of 0 means that no size is known, so no wrong size is reported.
    if (view.width != 0 && (view.width != size || view.height != size)) {
        view.problems.push_back(
            fmt::format(wrong_size_text, sides_text(view.width, view.height), sides_text(size, size)));
    }
    // Limited to .dds files with a known format: another file type has already been reported above
    // and would otherwise be named twice.
    if (kind == ModPictureKind::Icon && ext == ".dds" && !view.format.empty() && view.format != "DXT1") {
        view.problems.push_back(fmt::format(icon_not_dxt1_text, view.format));
    }
    const std::uint32_t limit = mod_picture_levels(kind);
    if (view.levels > limit) {
        // The preview may have mipmaps up to its limit, so its message names that limit. The other
        // kinds have a limit of 1, for which "wants none" is the plainer wording.
        if (kind == ModPictureKind::Preview) {
            view.problems.push_back(fmt::format(too_many_levels_text, view.levels, limit));
        } else {
            view.problems.push_back(fmt::format(has_mipmaps_text, view.levels));
        }
    }
}

}  // namespace

// Fills the view as far as it can and reports trouble in view.problems instead of failing. When no
// file is found it returns early, with `file` and `preview` left unset.
PictureView preview_mod_picture(const fs::path& mod_dir, const std::optional<fs::path>& game_dir, ModPictureKind kind,
                                std::string_view reference) {
    PictureView view;
    view.reference = std::string(trim_white_space(reference));
    view.wanted = std::string(picture_kind_row(kind).wanted);
    const std::string work = to_forward_slashes(view.reference);

    std::optional<fs::path> candidate;
    if (work.starts_with("$data/")) {
        // Collapsed as every "$data/" path is, so that it cannot climb out of the data folder.
        const auto below = collapse_dot_segments(std::string_view(work).substr(6));
        // Without a game folder, or when the path is refused, candidate stays empty and the view
        // ends with the message about a picture of the game.
        if (game_dir && below && game_data_ref_path(*game_dir, *below))
            candidate = path_as_found(*game_dir / "data", *below);
    } else {
        candidate = resolve_mod_file(mod_dir, view.reference);
        // Plain paths and those under $mapdir$ or $moddir$ belong to the mod; other references
        // starting with '$' do not. This flag decides which problem a missing file gets, how
        // `file` is written, and whether the picture is judged.
        view.in_map =
            !work.empty() && (!work.starts_with('$') || work.starts_with("$mapdir$/") || work.starts_with("$moddir$/"));
    }
    const std::optional<fs::path> found = shown_picture_file(candidate);
    if (!found) {
        if (view.reference.empty()) {
            view.problems.emplace_back(no_picture_text);
        } else if (view.in_map) {
            view.problems.push_back(fmt::format(not_in_mod_text, view.reference));
        } else {
            view.problems.emplace_back(game_picture_text);
        }
        return view;
    }
    view.file = view.in_map ? rel_slash_path(mod_dir, *found) : view.reference;
    if (auto picture = picture_file_data_url(*found, 512, false)) {
        // These fields are copied out before the picture itself is moved into the view below.
        view.width = picture->width;
        view.height = picture->height;
        view.format = picture->format;
        view.preview = std::move(*picture);
    } else {
        view.problems.push_back(fmt::format(cannot_show_text, picture.error().message()));
    }
    // Pictures of the game are not judged, since the limits concern what the mod brings along. A
    // mod picture that could not be shown is still judged.
    if (view.in_map) judge_mod_picture(view, kind, *found);
    return view;
}

// Stricter than element_for_key: the key "mod" yields the root there, which is refused here, as is
// a number with no map entry. Callers thus get a real map entry or an error.
Result<XmlNode> map_entry_for_key(const XmlDocument& doc, std::string_view key) {
    const XmlNode entry = element_for_key(doc, key);
    if (!entry || entry == doc.root()) return fail_msg(std::string(map_entry_gone_text));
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
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string(ref) + ".dds";
    return std::string(ref.substr(0, dot)) + ".dds";
}

// Makes a file name from the mod's name: "FS25_Hills.zip" gives "icon_Hills.dds". A name that is
// just the prefix keeps it, giving "icon_FS25_.dds", and one with nothing left gives "icon.dds".
std::string icon_name(std::string_view mod_name) {
    std::string name(mod_name);
    while (ends_with_ascii_ci(name, ".zip")) name.resize(name.size() - 4);
    if (starts_with_ascii_ci(name, "FS25_") && name.size() > 5) name.erase(0, 5);
    return name.empty() ? "icon.dds" : fmt::format("icon_{}.dds", name);
}

}  // namespace

namespace {

// Where the picture's reference stands now. `entry` and `map_xml` point into the documents the
// slot was found in.
struct PictureSlot {
    XmlNode entry;  // the map entry (preview, overview)
    // The reference as the XML holds it, trimmed; empty when none is set.
    std::string current;
    fs::path map_xml_path;  // overview: the map XML that holds the reference
    // Must be set for an overview, since plan_reference_edit dereferences it for that kind without
    // asking.
    std::optional<DescText> map_xml;
};

// The key plays no part for the icon, which belongs to the root element. For an overview the map
// XML named by the entry is read and parsed too, so a missing or broken map XML fails here, before
// a target is chosen.
Result<PictureSlot> find_picture_slot(const fs::path& mod_dir, const XmlDocument& desc, ModPictureKind kind,
                                      std::string_view key) {
    PictureSlot slot;
    if (kind == ModPictureKind::Icon) {
        slot.current = icon_reference(desc.root());
        return slot;
    }
    auto found = map_entry_for_key(desc, key);
    if (!found) return fail(std::move(found.error()));
    slot.entry = *found;
    if (kind == ModPictureKind::Preview) {
        slot.current = icon_reference(slot.entry);
        return slot;
    }
    const std::string c(slot.entry.attribute("configFilename").value_or(""));
    const auto p = resolve_mod_file(mod_dir, c);
    // This file may be rewritten later, so a configFilename leading out of the mod folder is
    // refused before the file is even read.
    if (!p || !path_inside_folder(mod_dir, *p)) return fail_msg(fmt::format(not_a_map_file_text, c));
    slot.map_xml_path = *p;
    auto text = read_desc_text(slot.map_xml_path);
    if (!text) return fail(std::move(text.error()));
    auto xml = parse_xml(text->doc.text, rel_slash_path(mod_dir, slot.map_xml_path));
    if (!xml) return fail(std::move(xml.error()));
    slot.current = std::string(trim_white_space(xml->root().attribute("imageFilename").value_or("")));
    slot.map_xml = std::move(*text);
    return slot;
}

// Resolving cuts a leading "/", which would make a place on the disk ("/home/me/icon.dds") a
// folder tree inside the mod, and joining a drive's path ("C:\Users\me\icon.dds" on Windows) to
// the mod folder gives that place itself: such a reference is taken as the path it is. Outside the
// mod it is refused; inside, it becomes the path relative to the mod.
Result<std::string> mod_relative_reference(const fs::path& mod_dir, const std::string& reference) {
    const std::string_view trimmed = trim_white_space(reference);
    const bool names_a_drive = utf8_path(trimmed).has_root_name();
    // Ordinary relative references and those starting with '$' go back unchanged. So does one
    // starting with "//", unless the platform reads a root name in it.
    if (!names_a_drive && (!trimmed.starts_with('/') || trimmed.starts_with("//"))) return reference;
    const fs::path place = utf8_path(trimmed).lexically_normal();
    if (!path_inside_folder(mod_dir, place)) return fail_msg(fmt::format(target_outside_text, reference));
    std::error_code ec;
    // lexically_relative compares the paths as text, so both must be absolute and normalised. With
    // the mod in /mods/a, "/mods/a/gfx/icon.dds" becomes "gfx/icon.dds".
    const fs::path folder = fs::absolute(mod_dir, ec).lexically_normal();
    return to_forward_slashes(path_display(place.lexically_relative(folder)));
}

struct PictureTarget {
    // May end in .png while `file` ends in .dds, because a .png reference is kept and the .dds is
    // put beside it.
    std::string reference;  // as it is to be written
    fs::path file;          // the .dds written
};

// The current reference with a .dds beside its file; a fresh name when it names no file of the
// mod. The file must stay inside the mod, links included.
Result<PictureTarget> choose_picture_target(const fs::path& mod_dir, const XmlDocument& desc, const PictureSlot& slot,
                                            ModPictureKind kind, std::string_view mod_name) {
    const std::string cur = to_forward_slashes(slot.current);
    // Serves to find the file; the reference that gets written is made from `cur`.
    auto lookup = mod_relative_reference(mod_dir, cur);
    if (!lookup) return fail(std::move(lookup.error()));
    PictureTarget target;
    if (const auto resolved = resolve_mod_file(mod_dir, *lookup)) {
        const std::string ext = ascii_lower(path_utf8(resolved->extension()));
        // A .dds or .png reference stays as it is, so the XML needs no new name. Another type,
        // such as "gfx/icon.jpg", is changed to name the .dds.
        target.reference = (ext == ".dds" || ext == ".png") ? cur : dds_reference(cur);
        target.file = with_extension_as_found(*resolved, ".dds");
    } else {
        switch (kind) {
            case ModPictureKind::Icon: target.reference = icon_name(mod_name); break;
            case ModPictureKind::Preview:
                // With several maps the entry's id goes into the name, to keep their previews
                // apart: "preview_north.dds" for the id "north". A lone map gets the plain name.
                target.reference = count_map_entries(desc) <= 1
                                       ? std::string("preview.dds")
                                       : fmt::format("preview_{}.dds", slot.entry.attribute("id").value_or("map"));
                break;
            case ModPictureKind::Overview: {
                // Puts the overview beside its map XML: "maps/map.xml" gives "maps/overview.dds",
                // and a map XML at the top of the mod gives "overview.dds".
                const std::string rel = rel_slash_path(mod_dir, slot.map_xml_path.parent_path());
                target.reference = rel.empty() || rel == "." ? std::string("overview.dds") : rel + "/overview.dds";
                break;
            }
        }
        // The fresh name can contain the map's id or the mod's name, which are free text, so it is
        // resolved like any other reference before use.
        const auto inside = resolve_mod_file(mod_dir, target.reference);
        if (!inside) return fail_msg(fmt::format(new_file_outside_text, target.reference));
        target.file = *inside;
    }
    // Covers both branches above, and comes before the source picture is read.
    if (!path_inside_folder(mod_dir, target.file)) return fail_msg(fmt::format(target_outside_text, target.reference));
    return target;
}

// The write of the file holding the reference, when the reference changes: the map XML of an
// overview, else the descriptor (which must still read as a map descriptor).
Result<std::optional<PlannedWrite>> plan_reference_edit(const fs::path& desc_path, const DescText& desc,
                                                        const XmlDocument& desc_doc, const PictureSlot& slot,
                                                        ModPictureKind kind, std::string_view reference) {
    // Compared in forward slashes, as the target's reference was made: "gfx\icon.dds" in the XML
    // counts as unchanged, and the XML is then not touched. An empty optional means no edit, as
    // opposed to an error.
    if (reference == to_forward_slashes(slot.current)) return std::optional<PlannedWrite>{};
    if (kind == ModPictureKind::Overview) {
        // The slot keeps the text but not its parsed document, so it is parsed again to learn
        // where the root element starts.
        auto xml = parse_xml(slot.map_xml->doc.text, "map.xml");
        if (!xml) return fail(std::move(xml.error()));
        const std::string text = set_attribute(slot.map_xml->doc.text, xml->root().start(), "imageFilename", reference);
        // The edited text must parse before it is planned, so that an edit which broke the XML
        // fails here and not when the map is next loaded.
        if (auto check = parse_xml(text, "map.xml"); !check) return fail(std::move(check.error()));
        auto write = planned_desc_write(slot.map_xml_path, *slot.map_xml, text);
        if (!write) return fail(std::move(write.error()));
        return std::optional<PlannedWrite>(std::move(*write));
    }
    // The parent node must come from the document parsed out of this same desc.doc.text, because
    // the edit below is made in that text.
    const XmlNode parent = kind == ModPictureKind::Icon ? desc_doc.root() : slot.entry;
    const std::string text = set_mod_icon(desc.doc.text, parent, reference);
    if (auto check = read_map_moddesc(text, std::nullopt); !check) return fail(std::move(check.error()));
    auto write = planned_desc_write(desc_path, desc, text);
    if (!write) return fail(std::move(write.error()));
    return std::optional<PlannedWrite>(std::move(*write));
}

// A .png reference keeps its .png file, which the game passes over for the .dds beside it.
std::string leftover_png_note(const fs::path& mod_dir, const PictureTarget& target) {
    if (!ascii_lower(target.reference).ends_with(".png")) return {};
    const fs::path png = with_extension_as_found(target.file, ".png");
    if (!path_is_file(png)) return {};
    return fmt::format(png_left_note_text, rel_slash_path(mod_dir, png));
}

}  // namespace

// The slot and the target are settled before the source is read, so a stale key or a place outside
// the mod is refused without a costly conversion. Nothing is written here; the caller gets the
// writes and the result to show.
Result<PictureImportPlan> plan_mod_picture_import(const fs::path& mod_dir, ModPictureKind kind, std::string_view key,
                                                  const fs::path& source, std::string_view mod_name) {
    const fs::path desc_path = moddesc_path(mod_dir);
    auto desc = read_desc_text(desc_path);
    if (!desc) return fail(std::move(desc.error()));
    auto doc = parse_xml(desc->doc.text, "modDesc.xml");
    if (!doc) return fail(std::move(doc.error()));
    auto slot = find_picture_slot(mod_dir, *doc, kind, key);
    if (!slot) return fail(std::move(slot.error()));
    auto target = choose_picture_target(mod_dir, *doc, *slot, kind, mod_name);
    if (!target) return fail(std::move(target.error()));

    auto bytes = read_file(source, ReadKind::Picture);
    if (!bytes) return fail(std::move(bytes.error()));
    const std::uint32_t size = mod_picture_size(kind);
    // Transparency is not kept, so whatever the kind, the file comes out as DXT1, which is what
    // the icon needs.
    auto converted = convert_picture(*bytes, size, size, false, mod_picture_levels(kind));
    if (!converted) {
        // Conversion errors are half sentences such as "it is smaller than 4 pixels", so the
        // file's name is put in front.
        return fail_msg(fmt::format(source_failed_text, path_display(source.filename()), converted.error().message()));
    }
    auto edit = plan_reference_edit(desc_path, *desc, *doc, *slot, kind, target->reference);
    if (!edit) return fail(std::move(edit.error()));

    PictureImportPlan plan;
    plan.result = {target->reference, rel_slash_path(mod_dir, target->file),
                   converted->note + leftover_png_note(mod_dir, *target)};
    plan.writes.push_back({target->file, std::move(converted->bytes)});
    // The edit joins the plan when the reference changes; replacing a picture under its old name
    // plans the .dds alone.
    if (*edit) plan.writes.push_back(std::move(**edit));
    return plan;
}

Result<PictureImport> import_mod_picture(const fs::path& mod_dir, Backup& backup, ModPictureKind kind,
                                         std::string_view key, const fs::path& source, std::string_view mod_name) {
    auto plan = plan_mod_picture_import(mod_dir, kind, key, source, mod_name);
    if (!plan) return fail(std::move(plan.error()));
    // The result is handed out after the writes have succeeded, so a caller that receives it can
    // take the picture as in place.
    if (Status done = apply_planned_writes(backup, plan->writes); !done) return fail(std::move(done.error()));
    return std::move(plan->result);
}

}  // namespace vrn
