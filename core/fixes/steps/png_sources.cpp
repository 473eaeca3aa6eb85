/*
 * Replaces source pictures (.png, .jpg) with the file the game loads, first as a plan and then on
 * disk. PicturePlanner takes the reported paths one by one and settles each: removed because an
 * exported file lies next to it, exported as .dds or .grle, skipped with a note, or passed over.
 * The run makes the plan again, writes the exports and only then removes the sources listed in the
 * FilePlan. A picture whose conversion fails is struck from that list, so it keeps its source.
 */
#include "core/fixes/steps/png_sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/base/plural.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fileindex.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"
#include "core/formats/picture/image.hpp"
#include "core/fixes/run/dds.hpp"
#include "core/store/change.hpp"
#include "core/base/progress.hpp"
#include "core/fixes/fixremove.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCannotConvert =
    "the app cannot convert .{} pictures: export it as a .dds in an image editor";
constexpr std::string_view kNewerThanExport =
    "it is newer than {}: open and save the map in GIANTS Editor so the exported file is up to date";
constexpr std::string_view kMapData =
    "an i3d uses it as map data (a terrain, weight or info layer), which is read as it is, not as a texture";
constexpr std::string_view kUnreadable = "it cannot be read as a picture";
constexpr std::string_view kGreyscale =
    "it is a grayscale or indexed picture ({}): map data the game reads as it is, like an info layer, not a texture";
constexpr std::string_view kTooLarge =
    "it is too large for the app to export as .dds ({}, {} once read); export it in GIANTS Editor or leave it";
constexpr std::int64_t kNewerBy = 30'000'000;  // 3 seconds in 100-nanosecond units
// 512 MiB once decoded, and still allowed at exactly that size: a 16384 x 8192 picture with four
// 8-bit channels just fits.
constexpr std::uint64_t kLargestDecoded = 536'870'912;
// 1 MiB, since a JPEG's frame header can lie behind large metadata segments.
constexpr std::size_t kHeaderReadLimit = 1 << 20;
// A fileId on one of these elements is a texture use; on any other element it is taken as map
// data.
constexpr std::array<std::string_view, 7> kTextureElements = {
    "Texture", "Glossmap", "Normalmap", "Custommap", "Emissivemap", "Reflectionmap", "Refractionmap"};

// The caller must have checked that at + count bytes are there; count is at most 4. The bytes 00
// 00 04 00 give 1024.
std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::optional<PictureHeader> png_header(std::string_view bytes) {
    // 26 bytes reach just to the colour type: the IHDR name is at 12, width at 16, height at 20,
    // bit depth at 24 and colour type at 25.
    if (bytes.size() < 26 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    const auto colour = static_cast<unsigned char>(bytes[25]);
    // Channels by colour type; 1 and 5 do not exist in PNG, and their 0 makes the header invalid.
    constexpr std::array<std::uint64_t, 7> kChannels = {1, 0, 3, 4, 2, 0, 4};  // indexed decodes to RGBA
    if (colour >= kChannels.size() || kChannels[colour] == 0) return std::nullopt;
    // Depths below 8 bits are counted as a full byte per sample, so only 16 needs two.
    const std::uint64_t depth_bytes = static_cast<unsigned char>(bytes[24]) == 16 ? 2 : 1;
    PictureHeader header{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4), 0};
    // Widened to 64 bits before multiplying, since the product can pass 32 bits. 2048 x 1024 RGBA
    // at 8 bits gives 8,388,608 bytes.
    header.decoded_bytes = std::uint64_t{header.width} * header.height * kChannels[colour] * depth_bytes;
    return header;
}

std::optional<PictureHeader> jpeg_header(std::string_view bytes) {
    std::size_t at = 2;
    // The farthest byte read below is at + 9, the component count.
    while (at + 9 < bytes.size()) {
        if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(bytes[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditions).
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Behind marker, length and precision come height at 5 and width at 7, the reverse of
            // PNG's order.
            PictureHeader header{big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2), 0};
            header.decoded_bytes =
                std::uint64_t{header.width} * header.height * static_cast<unsigned char>(bytes[at + 9]);
            return header;
        }
        // The length counts its own two bytes but not the marker: a length of 16 moves on by 18.
        // Even a length of 0 advances by 2, so the loop ends.
        at += 2 + big_endian(bytes, at + 2, 2);
    }
    return std::nullopt;
}

std::string read_start(const fs::path& path, std::size_t limit) {
    return read_head_of_file(path, limit).value_or(std::string());
}

std::string_view last_part(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_i3d(const FixAudit& audit, std::size_t file) {
    return path_extension_lower(audit.index.files[file].path) == "i3d";
}

struct I3dUse {
    bool texture = false;     // an i3d uses it as a texture, or none refers to it
    bool exportable = false;  // it may be exported
};

// What one i3d does with the picture's file ids: nullopt for map data or an unreadable i3d.
std::optional<bool> i3d_texture_use(const FixAudit& audit, std::size_t i3d, std::string_view lower_name) {
    auto doc = read_map_file_doc(audit.work_dir, audit.index.files[i3d].path);
    if (!doc) return std::nullopt;
    auto parsed = parse_xml(doc->text, "i3d");
    if (!parsed) return std::nullopt;
    // The i3d refers to a file by an id, so the ids listed for this file name are looked up first.
    const auto ids = file_ids_named(*parsed, lower_name);
    bool texture = false;
    for (const XmlNode node : parsed->root().descendants()) {
        if (!node.is_element() || node.name() == "File") continue;
        for (const XmlAttribute& attribute : node.attributes()) {
            const bool file_id = attribute.name == "fileId";
            if ((!file_id && !attribute.name.ends_with("MapId")) || !ids.contains(std::string(attribute.value)))
                continue;
            // One use as map data decides at once: a MapId attribute such as heightMapId, or a
            // fileId on an element that is no texture element.
            if (!file_id || std::ranges::find(kTextureElements, node.name()) == kTextureElements.end())
                return std::nullopt;
            // Goes on looking, as a later node may still use the picture as map data.
            texture = true;
        }
    }
    return texture;
}

I3dUse i3d_use(const FixAudit& audit, std::size_t file) {
    std::vector<std::size_t> i3ds;
    for (const std::size_t user : referrers_of(audit, file))
        if (is_i3d(audit, user)) i3ds.push_back(user);
    // With no i3d referring to it the picture may be exported, but plan_export then does not
    // assume a texture and tests a .png for greyscale.
    if (i3ds.empty()) return {false, true};
    const std::string name = to_lower_unicode(last_part(audit.index.files[file].path));
    bool texture = false;
    for (const std::size_t i3d : i3ds) {
        const auto use = i3d_texture_use(audit, i3d, name);
        // Map data in one i3d rules the export out, whatever the others do; so does an i3d that
        // cannot be read.
        if (!use) return {false, false};
        texture = texture || *use;
    }
    return {true, texture};
}

struct Candidate {
    std::string_view path;
    bool raw = false;  // from the editor's raw-texture warnings
};

// The exported file next to the picture; none when none lies there or the first one is claimed.
std::optional<std::size_t> exported_file(const FixAudit& audit, std::string_view stem, bool png,
                                         const ClaimedFiles& claimed_files) {
    // In order of preference; for a JPEG only the first, .dds, is looked for.
    static constexpr std::string_view kPngExports[] = {"dds", "gdm", "grle"};
    const std::span<const std::string_view> extensions = png ? std::span(kPngExports) : std::span(kPngExports).first(1);
    for (const std::string_view extension : extensions)
        if (const auto found = find_audit_file(audit, fmt::format("{}.{}", stem, extension)))
            return claimed_files.contains(*found) ? std::nullopt : found;
    return std::nullopt;
}

bool is_greyscale_png(const fs::path& path) {
    const std::string start = read_start(path, 26);
    if (start.size() < 26 || start.substr(12, 4) != "IHDR") return false;
    const auto colour = static_cast<unsigned char>(start[25]);
    return colour == 0 || colour == 3 || colour == 4;
}

// Collects the outcome of one plan() call after another in out_, which also serves to recognise
// pictures already dealt with; take() moves it out and comes last. The planner holds references,
// so the audit, the claimed files and the converter must outlive it.
class PicturePlanner {
public:
    PicturePlanner(const FixAudit& audit, const ClaimedFiles& claimed, const std::optional<fs::path>& converter)
        : audit_(audit), claimed_(claimed), converter_(converter) {}

    void plan(const Candidate& candidate) {
        const auto file = find_audit_file(audit_, candidate.path);
        // A picture in both lists is planned once. Since the obsolete list goes first, an outcome
        // reached there stands.
        if (!file || claimed_.contains(*file) || out_.step.fix_plan_step_files.contains(*file)) return;
        const std::string& path = audit_.index.files[*file].path;
        if (std::ranges::any_of(out_.step.skipped, [&](const FixNote& note) { return note.path == path; })) return;
        const std::string extension = path_extension_lower(path).value_or("");
        const bool jpeg = extension == "jpg" || extension == "jpeg";
        // Pictures from the raw-texture warnings count as exportable textures without reading an
        // i3d; for the others i3d_use decides below.
        I3dUse use{true, true};
        if (candidate.raw && extension != "png" && !jpeg)
            return skip(path, fmt::format(fmt::runtime(kCannotConvert), extension));
        if (!candidate.raw) {
            // A picture from the obsolete list that is not a .png is passed over without a note,
            // so the raw list can still take it.
            if (extension != "png") return;
            use = i3d_use(audit_, *file);
        }
        const std::string stem = path.substr(0, path.rfind('.'));
        const auto exported = exported_file(audit_, stem, extension == "png", claimed_);
        // An unused picture with no export next to it is not worth converting, so it is passed
        // over without a note.
        if (!exported && audit_.unused.contains(path)) return;
        // Applies to both outcomes below, as each ends with the source gone.
        if (auto reason = file_use_reason(audit_, *file)) return skip(path, std::move(*reason));
        if (exported) return plan_exported(*file, stem, *exported, extension == "png");
        if (!use.exportable) return skip(path, std::string(kMapData));
        plan_export(*file, stem, jpeg, use.texture);
    }

    PictureSourcesPlan take() { return std::move(out_); }

private:
    void skip(const std::string& path, std::string note) { out_.step.skipped.push_back({path, std::move(note)}); }

    void plan_exported(std::size_t file, const std::string& stem, std::size_t exported, bool png) {
        const ListedFile& listed = audit_.index.files[file];
        const std::string& exported_path = audit_.index.files[exported].path;
        const std::string exported_name(last_part(exported_path));
        const auto picture_time = file_write_time_in(audit_.work_dir, listed.path);
        const auto exported_time = file_write_time_in(audit_.work_dir, exported_path);
        // Both times must be known. A picture written 5 seconds after its export differs by
        // 50,000,000 and is kept; one written 1 second after differs by 10,000,000 and may go.
        if (picture_time && exported_time && *picture_time - *exported_time >= kNewerBy)
            return skip(listed.path, fmt::format(fmt::runtime(kNewerThanExport), exported_name));
        out_.step.items.push_back({listed.path, fmt::format("removed: the game loads {}", exported_name)});
        // Only pictures with an export already there add to the bytes; plan_export adds none, as a
        // new file takes the picture's place.
        out_.step.bytes += listed.size;
        // A .png is simply removed when the export has its exact stem. A JPEG, or a .png whose
        // export has a differently spelled stem, is recorded as Merged together with the path that
        // takes its place.
        const bool same_stem = png && exported_path.substr(0, exported_path.rfind('.')) == stem;
        out_.step.fix_plan_step_files[file] =
            same_stem ? FileFate{FileFate::Kind::Removed, {}} : FileFate{FileFate::Kind::Merged, exported_path};
    }

    void plan_export(std::size_t file, const std::string& stem, bool jpeg, bool texture) {
        const std::string& path = audit_.index.files[file].path;
        const auto full = inside_map_file(audit_.work_dir, path);
        // `full` is dereferenced below only once a header was read, which implies it is set.
        const auto header = full ? read_picture_header(read_start(*full, kHeaderReadLimit)) : std::nullopt;
        if (!header) return skip(path, std::string(kUnreadable));
        // A JPEG always counts as a texture; a .png does only when its use says so and its path is
        // not an info layer's.
        const bool as_texture = jpeg || (texture && !is_info_layer_file(path));
        // Greyscale goes its own way before the size limit, which applies to .dds exports only.
        if (!as_texture && is_greyscale_png(*full)) return plan_greyscale(file, stem, *header);
        if (header->decoded_bytes > kLargestDecoded)
            return skip(path, fmt::format(fmt::runtime(kTooLarge), sides_text(header->width, header->height),
                                          bytes_text(header->decoded_bytes)));
        out_.step.items.push_back(
            {path, fmt::format("exported as {}.dds ({})", last_part(stem), sides_text(header->width, header->height))});
        out_.picture_exports.push_back({stem + ".dds", file, false, 0});
        out_.step.fix_plan_step_files[file] =
            jpeg ? FileFate{FileFate::Kind::Merged, stem + ".dds"} : FileFate{FileFate::Kind::Removed, {}};
    }

    void plan_greyscale(std::size_t file, const std::string& stem, const PictureHeader& header) {
        const std::string& path = audit_.index.files[file].path;
        // The .grle route needs both a converter and an info layer path; otherwise the picture
        // stays, with a note.
        if (!converter_ || !is_info_layer_file(path))
            return skip(path, fmt::format(fmt::runtime(kGreyscale), sides_text(header.width, header.height)));
        // When no count is found, 0 is stored, and exported_bytes then counts from the picture's
        // values.
        const auto channels = picture_channel_count(audit_, file);
        out_.step.items.push_back({path, fmt::format("converted to {}.grle ({}, {}): the game reads the .grle for it",
                                                     last_part(stem), sides_text(header.width, header.height),
                                                     channel_text(channels.has_value(), channels.value_or(0),
                                                                  "channels as its values need"))});
        out_.picture_exports.push_back({stem + ".grle", file, true, channels.value_or(0)});
        out_.step.fix_plan_step_files[file] = FileFate{FileFate::Kind::Removed, {}};
    }

    const FixAudit& audit_;
    const ClaimedFiles& claimed_;
    const std::optional<fs::path>& converter_;
    PictureSourcesPlan out_{fix_plan_step(kFixPngSources), {}};
};

}  // namespace

std::optional<PictureHeader> read_picture_header(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return png_header(bytes);
    if (bytes.starts_with("\xFF\xD8")) return jpeg_header(bytes);
    return std::nullopt;
}

std::optional<std::uint8_t> picture_channel_count(const FixAudit& audit, std::size_t file) {
    const std::string_view name = last_part(audit.index.files[file].path);
    for (const std::size_t user : referrers_of(audit, file)) {
        const auto full = inside_map_file(audit.work_dir, audit.index.files[user].path);
        if (!full) continue;
        auto text = read_file(*full);
        if (!text) continue;
        // The first referring file whose tags give a channel count decides; files that cannot be
        // read are passed over.
        if (const auto count = num_channels_in_tags(*text, name)) return static_cast<std::uint8_t>(*count);
    }
    return std::nullopt;
}

PictureSourcesPlan fix_png_sources(const FixAudit& audit, std::span<const std::string> obsolete_source_files,
                                   std::span<const std::string> raw_texture_files, const ClaimedFiles& claimed_files,
                                   const std::optional<fs::path>& converter) {
    PicturePlanner planner(audit, claimed_files, converter);
    for (const std::string& path : obsolete_source_files) planner.plan({path, false});
    for (const std::string& path : raw_texture_files) planner.plan({path, true});
    return planner.take();
}

namespace {

struct ExportCounts {
    std::uint64_t dds = 0, grle = 0, left = 0;
};

// The converter's channel count for a layer that names none: the bits its largest grey value needs,
// at least 1. A refusal is a reason to leave the picture alone.
Result<std::uint32_t> channels_of_picture(std::string_view png) {
    auto image = decode_png_rgba(png);
    if (!image) return fail_msg(fmt::format("it cannot be read ({})", image.error().message()));
    std::uint8_t largest = 0;
    // Looks only at the first of each pixel's four bytes; in a grey picture red, green and blue
    // are equal.
    for (std::size_t at = 0; at < image->pixels.size(); at += 4) largest = std::max(largest, image->pixels[at]);
    // A largest value of 5 (binary 101) gives 3, 255 gives 8, and an all-black picture gives 1.
    std::uint32_t bits = 1;
    while (bits < 8 && (largest >> bits) != 0) ++bits;
    return bits;
}

// The exported file's bytes, or the reason the picture is left alone.
struct ExportAttempt {
    std::optional<std::string> bytes;
    std::string reason;
};

// Turns an error into a reason, which keeps one bad picture from ending the run.
ExportAttempt attempt_of(Result<std::string> made) {
    if (!made) return {std::nullopt, made.error().message()};
    return {std::move(*made), {}};
}

// Failing to read the source ends the run; a picture that cannot be converted is left alone.
Result<ExportAttempt> exported_bytes(const PictureExport& item, const fs::path& source,
                                     const std::optional<fs::path>& converter) {
    auto bytes = read_file(source);
    if (!bytes) return fail(std::move(bytes.error()));
    if (!(converter && item.to_grle)) return attempt_of(picture_to_dds(*bytes));
    std::uint32_t channels = item.channels;
    if (channels == 0) {
        auto counted = channels_of_picture(*bytes);
        if (!counted) return ExportAttempt{std::nullopt, counted.error().message()};
        channels = *counted;
    }
    return attempt_of(resave_png_plain(*converter, source, channels));
}

Status write_export(const AuditedRun& run, const std::string& target, std::string_view bytes) {
    const auto path = inside_map_file(run.audit.work_dir, target);
    if (!path) return fail(CoreError::msg(fmt::format("{} lies outside the map folder.", target)));
    return apply_planned_write(run.in.backup, {*path, std::string(bytes)});
}

Status export_picture(const AuditedRun& run, const PictureExport& item, const std::optional<fs::path>& converter,
                      FilePlan& plan, ExportCounts& counts) {
    if (job_cancel_flag.load()) return fail(CoreError::msg("Stopped."));
    const std::string& source_path = run.audit.index.files[item.file].path;
    job_log("", fmt::format("  exporting {} as {}", source_path, item.target));
    auto exported = exported_bytes(item, run.audit.work_dir / utf8_path(source_path), converter);
    if (!exported) return fail(std::move(exported.error()));
    if (!exported->bytes) {
        job_log("", fmt::format("  left alone: {}: {}", source_path, exported->reason));
        // Without this the source would be removed with nothing in its place.
        plan.erase(item.file);
        ++counts.left;
        return {};
    }
    if (auto written = write_export(run, item.target, *exported->bytes); !written) return written;
    // The conditional yields the counter itself, so the increment hits either grle or dds, by the
    // same test exported_bytes uses.
    ++(converter && item.to_grle ? counts.grle : counts.dds);
    return {};
}

}  // namespace

FixPlanStep plan_step_png_sources(const FixAudit& audit, FixPlanning& planning) {
    const IssueFacts& facts = planning.result.facts;
    const auto converter = existing_converter(planning.options);
    PictureSourcesPlan plan =
        fix_png_sources(audit, facts.obsolete_files, facts.raw_textures, planning.claimed, converter);
    return claimed_step(planning.claimed, std::move(plan.step));
}

Result<FixDone> run_step_png_sources(const AuditedRun& run) {
    const auto converter = existing_converter(run.in.options);
    const IssueFacts& facts = run.in.result.facts;
    PictureSourcesPlan plan =
        fix_png_sources(run.audit, facts.obsolete_files, facts.raw_textures, run.claimed, converter);
    // Moves only the file list out; plan.step.bytes and picture_exports are still used below.
    FilePlan files = std::move(plan.step.fix_plan_step_files);
    ExportCounts counts;
    for (const PictureExport& item : plan.picture_exports)
        if (auto exported = export_picture(run, item, converter, files, counts); !exported)
            return fail(std::move(exported.error()));
    const std::uint64_t exported = counts.dds + counts.grle;
    if (files.empty() && exported == 0) return FixDone{};
    // Comes after all the exports, so that a failed or stopped export returns with every source
    // still there.
    if (auto removed = remove_map_files(run.audit, run.in.backup, files); !removed)
        return fail(std::move(removed.error()));
    std::string summary = fmt::format("{} removed", plural_count(files.size(), "source picture"));
    if (counts.dds > 0) summary += fmt::format(", {} exported as .dds", counts.dds);
    if (counts.grle > 0) summary += fmt::format(", {} converted to .grle", counts.grle);
    if (counts.left > 0) summary += fmt::format(", {} left alone (see the log)", plural_count(counts.left, "picture"));
    // Pictures written count even when no source could go, so a run that wrote files never reads
    // as nothing done.
    return FixDone{files.empty() ? exported : files.size(), plan.step.bytes, std::move(summary)};
}

}  // namespace vrn
