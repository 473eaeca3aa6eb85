// Finding a layer's file and reading its size from the file's head: four bytes tell the format,
// at most 64 give the size. Only a GRLE without a readable header costs a converter run.

#include <fmt/format.h>

#include <system_error>

#include "core/base/files.hpp"
#include "core/base/scratch.hpp"
#include "core/base/toolrun.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/checks/layer/check.hpp"
#include "core/formats/gdm/gdm.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Only converter_failed is a format string; the others are stored in layer.problem as they stand.
constexpr struct {
    std::string_view unrecognised = "not a GDM, GRLE, PNG or DDS file";
    std::string_view bad_png = "not a readable PNG";
    std::string_view bad_dds = "not a readable DDS";
    std::string_view no_converter = "it is not a GRLE the app knows, and grleconvert is missing";
    std::string_view converter_failed = "grleconvert could not read it: {}";
} problems;

// Each entry is exactly four bytes, as sniff_layer_format compares it with the whole four-byte
// head; a longer or shorter one would never match.
constexpr struct {
    std::string_view magic;
    LayerFormat format;
} magics[] = {
    {"!MDF", LayerFormat::Gdm},    {"\"MDF", LayerFormat::Gdm}, {"GRLE", LayerFormat::Grle},
    {"\x89PNG", LayerFormat::Png}, {"DDS ", LayerFormat::Dds},
};

// Entries must be lower case and include the dot, since they are compared with the lowered result
// of path.extension().
constexpr struct {
    std::string_view extension;
    LayerFormat format;
} extensions[] = {
    {".gdm", LayerFormat::Gdm}, {".grle", LayerFormat::Grle}, {".png", LayerFormat::Png}, {".dds", LayerFormat::Dds}};

// The caller must make sure that four bytes exist from `at` on. Going through unsigned char keeps
// bytes of 0x80 and above from being sign-extended over the higher bits. The bytes 00 08 00 00
// give 2048.
std::uint32_t le_u32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

std::uint32_t le_u16(std::string_view bytes, std::size_t at) {
    return std::uint32_t{static_cast<unsigned char>(bytes[at])} |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 8);
}

// Picks the name shown to the user: relative to the mod folder for a file found inside it, the '$'
// reference for a game file, otherwise the full path. With no file found, it is the place inside
// the mod where the file was expected, or else the reference as written.
std::string shown_file(const MapFiles& files, const InventoryLayer& layer) {
    if (layer.path && lies_inside_folder(files.mod_dir, *layer.path)) return rel_path(files.mod_dir, *layer.path);
    if (layer.path) {
        const std::string extension = path_utf8(layer.path->extension());
        if (!layer.reference.starts_with('$') || extension.size() < 2)
            return backslashes_to_slashes(layer.path->generic_string());
        const std::size_t last_slash = layer.reference.rfind('/');
        // The found file may have another extension than the reference, so the real one replaces
        // it: "$data/weed.png" found as weed.gdm is shown as "$data/weed.gdm". A dot before the
        // last slash is part of a folder name and is left alone.
        const std::size_t dot = layer.reference.rfind('.');
        const bool has_dot = dot != std::string::npos && (last_slash == std::string::npos || dot > last_slash);
        return (has_dot ? layer.reference.substr(0, dot) : layer.reference) + extension;
    }
    if (layer.resolved && lies_inside_folder(files.mod_dir, *layer.resolved))
        return normalize_rel_path(rel_path(files.mod_dir, *layer.resolved));
    return layer.reference;
}

void size_gdm(InventoryLayer& layer, std::string_view head) {
    auto header = parse_gdm_header(head);
    if (!header) {
        layer.problem = header.error().message();
        return;
    }
    // Clamping before the cast keeps a side beyond 32 bits from wrapping to a small, plausible
    // number. The header yields one side, so the layer is square.
    const auto side = static_cast<std::uint32_t>(std::min<std::uint64_t>(header->side(), 0xFFFFFFFFu));
    layer.size = LayerPixelSize{side, side};
    layer.gdm = GdmFacts{header->num_channels, header->chunk_side()};
}

void size_png(InventoryLayer& layer, std::string_view head) {
    const auto size = png_size(*layer.path);
    // Bytes 24 and 25 of a PNG hold the bit depth and colour type, right after width and height,
    // so at least 26 bytes are needed.
    if (!size || head.size() < 26) {
        layer.problem = std::string(problems.bad_png);
        return;
    }
    layer.size = *size;
    layer.png_format = PngFormat{static_cast<std::uint8_t>(head[24]), static_cast<std::uint8_t>(head[25])};
}

void size_dds(InventoryLayer& layer, std::string_view head) {
    if (head.size() < 20) {
        layer.problem = std::string(problems.bad_dds);
        return;
    }
    // A DDS header stores the height at byte 12, before the width at byte 16, hence the reversed
    // offsets.
    layer.size = LayerPixelSize{le_u32(head, 16), le_u32(head, 12)};
}

// A GRLE the program cannot read itself: the converter writes its picture, whose size is the layer's.
void size_grle_by_converter(InventoryLayer& layer, const fs::path& converter, const fs::path& scratch) {
    if (converter.empty() || !path_is_file(converter)) {
        layer.problem = std::string(problems.no_converter);
        return;
    }
    // The folder is there only while the conversion runs.
    auto work = ScratchFolder::at(scratch / "layercheck");
    if (!work) {
        layer.problem = work.error().message();
        return;
    }
    const fs::path output = work->file("size.png");
    auto run = run_converter_to_scratch(converter, *layer.path, output);
    // The picture must be measured while `work` is still in scope.
    const auto size = run ? png_size(output) : std::nullopt;
    if (!run) {
        layer.problem = run.error().message();
        return;
    }
    // A run can succeed as a call and still give no usable picture; the converter's own output
    // then becomes the problem text.
    if (run->ok && size) {
        layer.size = *size;
        return;
    }
    layer.problem = fmt::format(fmt::runtime(problems.converter_failed), trim_white_space(run->text));
}

void size_grle(InventoryLayer& layer, std::string_view head, const fs::path& converter, const fs::path& scratch) {
    if (head.size() >= 12 && head.starts_with("GRLE")) {
        // The header counts in units of 256 pixels: a stored 8 means 2048. Even the largest 16-bit
        // value, 65535, gives 16776960 and fits. The second field ends at byte 11, which is why 12
        // bytes are required above.
        layer.size = LayerPixelSize{le_u16(head, 6) * 256, le_u16(head, 10) * 256};
        return;
    }
    size_grle_by_converter(layer, converter, scratch);
}

}  // namespace

// The folder itself counts as inside. A relative form identical to the path's own text counts as
// outside.
bool lies_inside_folder(const fs::path& folder, const fs::path& path) {
    if (path == folder) return true;
    const std::string rel = rel_path(folder, path);
    if (rel == backslashes_to_slashes(generic_path_utf8(path))) return false;
    // A ".." that climbs above the folder leads out of it.
    int depth = 0;
    // Walks the segments and stops once depth falls below zero. "a/../b" runs 1, 0, 1 and is
    // inside; "a/../../b" reaches -1 and is outside, even though a later segment would raise the
    // depth again.
    for (std::size_t start = 0; start <= rel.size() && depth >= 0;) {
        const std::size_t slash = std::min(rel.find('/', start), rel.size());
        const std::string_view segment = std::string_view(rel).substr(start, slash - start);
        if (segment == "..")
            --depth;
        else if (!segment.empty() && segment != ".")
            ++depth;
        start = slash + 1;
    }
    return depth >= 0;
}

LayerFormat sniff_layer_format(const fs::path& path) {
    // Content outranks the extension, so a PNG named .gdm is treated as PNG. A file that cannot be
    // read gives an empty head, matches no magic and is judged by its extension.
    const std::string head = read_head_of_file(path, 4).value_or("");
    for (const auto& row : magics)
        if (head == row.magic) return row.format;
    const std::string extension = ascii_lower(path_utf8(path.extension()));
    for (const auto& row : extensions)
        if (extension == row.extension) return row.format;
    return LayerFormat::Unrecognised;
}

// Candidates are tried in the given order and the first existing file wins; an empty entry stands
// for the path exactly as resolved.
std::optional<fs::path> find_layer_file(const fs::path& resolved, CandidateList candidates) {
    for (const std::string_view extension : candidates) {
        fs::path candidate = resolved;
        if (!extension.empty()) candidate.replace_extension(utf8_path(extension));
        if (path_is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// Finds the file but does not open it for its size; that is left to size_inventory_layer. A
// reference that cannot be resolved sets `unresolved`, while one that resolves to no existing file
// only leaves `path` empty.
InventoryLayer make_inventory_layer(const MapFiles& files, const fs::path& base, std::string_view reference,
                                    CandidateList candidates, LayerRole role, std::string kind,
                                    std::optional<std::uint32_t> declared_channels, std::string source) {
    InventoryLayer layer;
    layer.kind = std::move(kind);
    layer.source = std::move(source);
    layer.reference = backslashes_to_slashes(trim_white_space(reference));
    layer.role = std::move(role);
    layer.declared_channels = declared_channels;
    layer.resolved = resolve_file_ref(layer.reference, base, files.game_dir);
    layer.unresolved = !layer.resolved;
    if (layer.resolved) {
        if (auto found = find_layer_file(*layer.resolved, candidates)) {
            layer.path = lies_inside_folder(files.mod_dir, *found)
                             ? files.mod_dir / utf8_path(normalize_rel_path(rel_path(files.mod_dir, *found)))
                             : *found;
        }
    }
    // Has to come after path, resolved and reference are set, because shown_file reads all three.
    layer.file = shown_file(files, layer);
    return layer;
}

void size_inventory_layer(InventoryLayer& layer, const fs::path& converter, const fs::path& scratch) {
    // A layer without a file is left as it is, with neither size nor problem added.
    if (!layer.path) return;
    const std::string head = read_head_of_file(*layer.path, 64).value_or("");
    // A pointer is named as one, never as a broken layer of the format its name promises.
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(*layer.path, ec);
    // This must run before the format is sniffed, since the extension alone would send the
    // pointer's text to a header reader. If the file size cannot be read, the test is skipped.
    if (!ec && file_is_lfs_pointer(*layer.path, size)) {
        layer.problem = lfs_pointer_text(layer.file);
        layer.lfs_pointer = true;
        return;
    }
    layer.format = sniff_layer_format(*layer.path);
    // Each branch records either a size or a problem, so callers can tell from these two how the
    // reading went.
    switch (layer.format) {
        case LayerFormat::Gdm: size_gdm(layer, head); break;
        case LayerFormat::Png: size_png(layer, head); break;
        case LayerFormat::Dds: size_dds(layer, head); break;
        case LayerFormat::Grle: size_grle(layer, head, converter, scratch); break;
        case LayerFormat::Unrecognised: layer.problem = std::string(problems.unrecognised); break;
    }
}

}  // namespace vrn
