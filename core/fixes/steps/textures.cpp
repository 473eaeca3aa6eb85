/*
 * Turns what a test result says about textures into DDS files written again in place. The facts
 * per file become requests, to which the preview, the overview picture, the shop icons and the mod
 * icon add or change demands. fix_textures then reads each requested file and prepares either the
 * full export or only the scaling down. Planning keeps just the step with its items and notes,
 * while a run scans again and hands the prepared jobs on to be encoded and written through the
 * backup.
 */
#include "core/fixes/steps/textures.hpp"

#include <algorithm>
#include <memory>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/keyindex.hpp"
#include "core/base/progress.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fileindex.hpp"
#include "core/store/mapfiles.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// 4 MiB (4 x 1024 x 1024). shop_icon_paths passes over an .xml above this without reading it; one
// of exactly this size is still read.
constexpr std::uint64_t kLargestShopXml = 4194304;
// Asked of the mod icon only when nothing else has set an exact size for that file.
constexpr PixelSize kModIconSize{512, 512};

// no_map_xml is a format string whose one "{}" takes the reason; the other texts are used as they
// stand.
constexpr struct {
    std::string_view preview_label = "map preview";
    std::string_view overview_label = "map overview";
    std::string_view no_preview_entry = "the <map> entry of modDesc.xml names no iconFilename";
    std::string_view game_preview = "the map uses a preview picture of the game";
    std::string_view preview_missing = "the preview picture named in modDesc.xml was not found";
    std::string_view no_map_xml = "map.xml was not found: {}";
    std::string_view no_overview_entry = "map.xml names no imageFilename";
    std::string_view game_overview = "the map uses an overview of the base game";
    std::string_view overview_missing = "the overview picture named in map.xml was not found";
    std::string_view png_texture =
        "it is a .png: export it as a .dds first (\"Convert .png and .jpg pictures to .dds\")";
    std::string_view not_dds = "it is not a .dds file";
    std::string_view layer = "an info or density layer: its size goes with the terrain";
    std::string_view stopped = "Stopped.";
} texture_texts;

std::string slashes(std::string_view text) { return slash_path(text); }

// Strips the prefix as often as it stands at the front: "$moddir$/$moddir$/a.dds" becomes "a.dds".
// The prefix must not be empty, or the loop would never end.
std::string without_repeated(std::string text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.erase(0, prefix.size());
    return text;
}

// The last extension of the last "/" part replaced by "dds", or ".dds" added.
std::string with_dds_extension(std::string_view path) {
    // A dot before the last slash belongs to a folder name and is no extension: "icons/shop.png"
    // becomes "icons/shop.dds", but "v1.2/shop" becomes "v1.2/shop.dds".
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string(path) + ".dds";
    return std::string(path.substr(0, dot + 1)) + "dds";
}

using ListedFiles = std::shared_ptr<const std::unordered_set<std::string>>;

// The map's files, lower-cased, listed once in a read scope: a file a result names that is not
// among them is not there, without a question to the disk for each (a result can name tens of
// thousands). None outside a scope, and when the map holds links, which the listing does not follow.
ListedFiles listed_map_files(const fs::path& map_dir) {
    if (!read_once_scope_open()) return nullptr;
    return worked_out_once<ListedFiles>("listed map files", path_utf8(map_dir), [&]() -> ListedFiles {
        auto listed = std::make_shared<std::unordered_set<std::string>>();
        for (const platform::FolderEntry& entry : entries_below(map_dir)) {
            // One entry that is not a regular file gives up the whole listing, because a partial
            // one would make files that are there look missing.
            if (entry.type != fs::file_type::regular) return nullptr;
            listed->insert(to_lower_unicode(rel_path(map_dir, entry.path)));
        }
        return listed;
    });
}

// True only when the listing proves the file absent. False means "not known" as well as "there",
// so the caller still has to ask the disk.
bool surely_missing(const fs::path& map_dir, std::string_view rel) {
    const ListedFiles listed = listed_map_files(map_dir);
    if (!listed) return false;
    // A path that cannot be collapsed gives false here and is left to the check against the map
    // folder in existing_map_file.
    const auto clean = collapse_dot_segments(slash_path(rel));
    return clean && !listed->contains(to_lower_unicode(*clean));
}

// The file's path when it is a file inside the map. Whether it is there is asked first: it is the
// cheaper question, and a result names many files that are gone. Both are asked once per file in a
// read scope: the texture steps ask about the same files again.
std::optional<fs::path> existing_map_file(const fs::path& map_dir, std::string_view rel) {
    if (rel.empty() || surely_missing(map_dir, rel)) return std::nullopt;
    const fs::path full = map_dir / utf8_path(slash_path(rel));
    // The line break keeps the two paths apart, so that no other pair of folder and file joins to
    // the same key.
    const std::string key = path_utf8(map_dir) + '\n' + path_utf8(full);
    return worked_out_once<std::optional<fs::path>>("existing map file", key, [&]() -> std::optional<fs::path> {
        if (!path_is_file(full)) return std::nullopt;
        return inside_map_file(map_dir, rel);
    });
}

bool map_file_exists(const fs::path& map_dir, std::string_view rel) {
    return existing_map_file(map_dir, rel).has_value();
}

// The reference as a .dds first, then as written; none when neither is a file of the map.
std::optional<std::string> existing_picture(const fs::path& map_dir, const std::string& reference) {
    // For "maps/preview.png" this tries "maps/preview.dds" and then "maps/preview.png". The
    // candidate returned is a map path, not a disk path, so it can serve as the path of a request.
    for (const std::string& candidate : {with_dds_extension(reference), reference})
        if (map_file_exists(map_dir, candidate)) return candidate;
    return std::nullopt;
}

// The requests, each file once (ignoring ASCII case), and the index that finds them by file.
struct TextureRequests {
    std::vector<TextureRequest> list;
    KeyIndex index;
};

// The list is handed to the index at every search, as request_for adds to the list without telling
// the index. The result is a position, which stays valid when the list grows.
std::optional<std::size_t> request_at(TextureRequests& requests, std::string_view path) {
    return requests.index.find(requests.list, path, [](const TextureRequest& r) -> std::string_view { return r.path; });
}

// Finds the file's request or adds an empty one. The reference holds only until the next request
// is added, since the vector may then move its elements.
TextureRequest& request_for(TextureRequests& requests, std::string_view path) {
    if (const auto at = request_at(requests, path)) return requests.list[*at];
    TextureRequest& added = requests.list.emplace_back();
    added.path = std::string(path);
    return added;
}

// Copies the demands one to one. may_crop stays false: only a size demanded of the map preview
// allows cutting.
TextureRequest request_of(const FileFacts& facts) {
    TextureRequest request;
    request.path = facts.file;
    request.compression = facts.required_format;
    request.max_size = facts.texture_limit;
    request.max_mips = facts.icon_mipmaps;
    request.exact_size = facts.icon_resolution;
    request.invalid_compression = facts.invalid_compression;
    request.excess_channels = facts.excess_channels;
    request.missing_mipmaps = facts.missing_mipmaps;
    request.power_of_two = facts.not_power_of_two;
    return request;
}

Result<SharedXml> read_moddesc(const fs::path& map_dir) {
    return read_xml_once(map_dir / "modDesc.xml", "modDesc.xml");
}

// Searches below the given node and does not test that node itself, so a caller that accepts it
// must check it first. An empty node means nothing was found.
XmlNode first_element_named(const XmlNode& under, std::string_view name) {
    for (const XmlNode node : under.descendants())
        if (node.is_element() && node.name() == name) return node;
    return {};
}

// The text of the first iconFilename of a <map> under <maps>, in document order.
std::optional<std::string> preview_reference(const XmlDocument& doc) {
    for (const XmlNode node : doc.root().descendants()) {
        // The parent is checked because a <map> element elsewhere in the document is not a map
        // entry.
        if (!node.is_element() || node.name() != "map" || node.parent().name() != "maps") continue;
        const XmlNode icon = first_element_named(node, "iconFilename");
        const XmlNode first = icon ? icon.first_child() : XmlNode{};
        // Only text that is the very first child counts. A <map> whose icon is absent, empty or
        // begins with another node does not end the search; the next <map> is tried.
        if (!first || !first.is_text()) continue;
        const std::string_view text = trim_white_space(*first.text());
        if (!text.empty()) return std::string(text);
    }
    return std::nullopt;
}

// The preview's map path, or the note saying why there is none.
std::variant<std::string, std::string> find_preview_picture(const fs::path& map_dir) {
    // Both alternatives are strings, so the index alone tells them apart: 0 holds the path, 1 the
    // note. That is why each return names its index.
    const auto doc = read_moddesc(map_dir);
    if (!doc) return std::variant<std::string, std::string>(std::in_place_index<1>, doc.error().message());
    const auto reference = preview_reference(**doc);
    if (!reference)
        return std::variant<std::string, std::string>(std::in_place_index<1>, texture_texts.no_preview_entry);
    std::string path = slashes(*reference);
    // A "$" path other than the two map prefixes points outside the map, as "$data/..." does, and
    // there is no file here to rewrite.
    if (path.starts_with('$') && !path.starts_with("$mapdir$") && !path.starts_with("$moddir$"))
        return std::variant<std::string, std::string>(std::in_place_index<1>, texture_texts.game_preview);
    path = without_repeated(without_repeated(std::move(path), "$mapdir$/"), "$moddir$/");
    if (auto found = existing_picture(map_dir, path))
        return std::variant<std::string, std::string>(std::in_place_index<0>, *found);
    return std::variant<std::string, std::string>(std::in_place_index<1>, texture_texts.preview_missing);
}

void add_preview_request(const fs::path& map_dir, const IssueFacts& facts, TextureRequests& requests,
                         std::vector<FixNote>& skipped) {
    if (!facts.preview_resolution && !facts.preview_mipmaps) return;
    const auto preview = find_preview_picture(map_dir);
    if (preview.index() == 1) {
        skipped.push_back({std::string(texture_texts.preview_label), std::get<1>(preview)});
        return;
    }
    // The preview may already be among the listed files. Its own size and mipmap demands then
    // replace those of the listing, while demands the preview does not make stay as they were.
    TextureRequest& request = request_for(requests, std::get<0>(preview));
    if (facts.preview_resolution) request.exact_size = facts.preview_resolution;
    // Cropping is tied to the preview's own size demand, so a size that came from the file's
    // listing alone does not permit it.
    request.may_crop = facts.preview_resolution.has_value();
    if (facts.preview_mipmaps) request.max_mips = facts.preview_mipmaps;
}

void add_overview_requests(const fs::path& map_dir, const IssueFacts& facts, TextureRequests& requests,
                           std::vector<FixNote>& skipped) {
    // The first pass handles the mipmaps, the second the size. Each runs only when the result asks
    // for it and looks the picture up for itself; both then meet in the same request, since
    // request_for finds the file again.
    for (const bool size_step : {false, true}) {
        if (size_step ? !facts.overview_resolution : !facts.overview_mipmaps) continue;
        auto overview = find_overview_picture(map_dir);
        if (auto* note = std::get_if<FixNote>(&overview)) {
            skipped.push_back(std::move(*note));
            continue;
        }
        TextureRequest& request = request_for(requests, std::get<std::string>(overview));
        if (size_step)
            request.exact_size = facts.overview_resolution;
        else
            request.max_mips = facts.overview_mipmaps;
    }
}

// Every <image> text of the store items, as the lower-cased map path of its .dds.
std::set<std::string> shop_icon_paths(const fs::path& map_dir) {
    // The paths are not checked against the disk. They only mark requests that already exist, so a
    // stale entry has no effect.
    std::set<std::string> icons;
    const auto listing = list_files(map_dir);
    if (!listing) return icons;
    for (const ListedFile& file : listing->files) {
        // The size from the listing is tested before the file is read, which keeps large data
        // files out of memory.
        if (!ends_with_ascii_ci(file.path, ".xml") || file.size > kLargestShopXml) continue;
        const auto text = read_text(map_dir / utf8_path(file.path));
        // The files are searched as plain text and not parsed, so a store item that is not
        // well-formed XML still yields its icons.
        if (!text || !text->contains("<storeData")) continue;
        // The search resumes one character on, not after the closing tag, so an <image> inside a
        // skipped one is still looked at.
        for (std::size_t at = text->find("<image>"); at != std::string::npos; at = text->find("<image>", at + 1)) {
            // 7 is the length of "<image>".
            const std::size_t begin = at + 7;
            const std::size_t end = text->find("</image>", begin);
            if (end == std::string::npos) break;
            const std::string_view inner = std::string_view(*text).substr(begin, end - begin);
            // Markup between the tags means this is not a plain file name.
            if (inner.contains('<')) continue;
            std::string path = slashes(trim_white_space(inner));
            if (path.starts_with('$') && !path.starts_with("$moddir$")) continue;
            // The prefix is accepted with and without a slash: "$moddir$/icons/a.png" and
            // "$moddir$icons/a.png" both end as "icons/a.dds".
            path = without_repeated(without_repeated(std::move(path), "$moddir$/"), "$moddir$");
            icons.insert(to_lower_unicode(with_dds_extension(path)));
        }
    }
    return icons;
}

// Adds no request and changes no path, so the index built over the same list stays right.
void mark_shop_icons(const fs::path& map_dir, std::vector<TextureRequest>& requests) {
    const std::set<std::string> icons = shop_icon_paths(map_dir);
    if (icons.empty()) return;
    // A compression the test result names wins over BC7. Where BC7 is set, excess_channels is
    // switched off, as it would ask for DXT1 on an opaque picture.
    for (TextureRequest& request : requests)
        if (!request.compression && icons.contains(to_lower_unicode(request.path))) {
            request.compression = "BC7_UNORM";
            request.excess_channels = false;
        }
}

// Gives the mod icon a request even when the test result does not list it. Every failure on the
// way ends silently, without a note.
void add_mod_icon_request(const fs::path& map_dir, TextureRequests& requests) {
    const auto doc = read_moddesc(map_dir);
    if (!doc) return;
    const XmlNode root = (*doc)->root();
    // The root is tested by itself because first_element_named looks only below the node it gets.
    XmlNode icon = root.name() == "iconFilename" ? root : first_element_named(root, "iconFilename");
    const auto text = icon ? icon.text() : std::nullopt;
    if (!text || trim_white_space(*text).empty()) return;
    std::string path = slashes(trim_white_space(*text));
    if (path.starts_with('$') && !path.starts_with("$moddir$")) return;
    // The extension is always turned into .dds, so an icon that exists only as a .png gets no
    // request.
    path = with_dds_extension(without_repeated(without_repeated(std::move(path), "$moddir$/"), "$moddir$"));
    if (!map_file_exists(map_dir, path)) return;
    // This has to be asked before request_for, which adds the file and would make it known in any
    // case.
    const bool known = request_at(requests, path).has_value();
    TextureRequest& request = request_for(requests, path);
    if (!known) {
        request.exact_size = kModIconSize;
        request.excess_channels = true;
        return;
    }
    // A size already demanded, by the listing or as the preview, is kept; 512x512 only fills the
    // gap.
    if (!request.exact_size) request.exact_size = kModIconSize;
    // DXT1 for an opaque icon is considered only if no compression was named, be it by the test
    // result or by mark_shop_icons.
    request.excess_channels = !request.compression;
}

}  // namespace

// Each failure, from locating the map XML to finding the picture, becomes a note under the same
// label, so the caller can list it as skipped.
std::variant<std::string, FixNote> find_overview_picture(const fs::path& map_dir) {
    const auto note = [](std::string text) {
        return FixNote{std::string(texture_texts.overview_label), std::move(text)};
    };
    const auto files = locate_map_files(map_dir, std::nullopt, std::nullopt);
    if (!files) return note(fmt::format(fmt::runtime(texture_texts.no_map_xml), files.error().message()));
    const auto text = read_text(files->map_xml);
    if (!text) return note(text.error().message());
    const auto doc = parse_xml(*text, "map.xml");
    if (!doc) return note(doc.error().message());
    // The attribute is read from the root element only.
    const auto image = doc->root().attribute("imageFilename");
    if (!image) return note(std::string(texture_texts.no_overview_entry));
    std::string path = slashes(*image);
    const std::string lower = ascii_lower(path);
    if (lower.starts_with("$data")) return note(std::string(texture_texts.game_overview));
    // Both prefixes are 9 characters long. They are matched in lower case but cut from the
    // original text, so the rest keeps its spelling.
    if (lower.starts_with("$mapdir$/") || lower.starts_with("$moddir$/")) path.erase(0, 9);
    if (auto found = existing_picture(map_dir, path)) return *found;
    return note(std::string(texture_texts.overview_missing));
}

std::vector<TextureRequest> collect_texture_requests(const fs::path& map_dir, const TestResult& result,
                                                     std::vector<FixNote>& skipped) {
    TextureRequests requests;
    // The assignment replaces the whole request, so the last facts win if a file is listed twice.
    // It must run before the steps below, whose additions it would otherwise wipe out.
    for (const FileFacts& facts : result.facts.files) request_for(requests, facts.file) = request_of(facts);
    add_preview_request(map_dir, result.facts, requests, skipped);
    add_overview_requests(map_dir, result.facts, requests, skipped);
    mark_shop_icons(map_dir, requests.list);
    // Comes after the shop icons because it reads the compression they may have set.
    add_mod_icon_request(map_dir, requests);
    return std::move(requests.list);
}

namespace {

// The options handed to fix_dds_texture; none when the request does not count for this fix.
std::optional<TextureRequest> options_for(const TextureRequest& request, bool large) {
    // The full export drops the size limit, so scaling down for that reason is left to the other
    // fix.
    if (!large) {
        TextureRequest options = request;
        options.max_size.reset();
        return options;
    }
    // A texture with an exact size is resized by the full export, so the large fix leaves it
    // alone: a limit of 4096 together with a demand for 512x512 gives none here. Otherwise only
    // the limit is passed on, and no other demand is applied.
    if (!request.max_size || request.exact_size) return std::nullopt;
    TextureRequest options;
    options.path = request.path;
    options.max_size = request.max_size;
    return options;
}

// Why the file is not looked at, when it is a kind the fix does not write.
std::optional<std::string_view> kind_refusal(std::string_view path, bool large) {
    const std::string lower = ascii_lower(path);
    if (!lower.ends_with(".dds")) return lower.ends_with(".png") ? texture_texts.png_texture : texture_texts.not_dds;
    if (!large) return std::nullopt;
    // Only the file name is examined, so a folder called "densitymaps" does not exclude the
    // textures in it.
    const std::string name = lower.substr(lower.rfind('/') == std::string::npos ? 0 : lower.rfind('/') + 1);
    if (name.starts_with("infolayer") || name.starts_with("densitymap") || name.contains("_weight"))
        return texture_texts.layer;
    return std::nullopt;
}

}  // namespace

TextureScan fix_textures(const fs::path& map_dir, const TestResult& result, const ClaimedPathTest& claimed,
                         bool large) {
    TextureScan scan{fix_plan_step(large ? kFixLargeTextures : kFixTextures), {}};
    const std::vector<TextureRequest> requests = collect_texture_requests(map_dir, result, scan.step.skipped);
    std::int64_t saved = 0;
    for (const TextureRequest& request : requests) {
        const auto options = options_for(request, large);
        // An empty claimed test is allowed and means that no file is taken.
        if (!options || (claimed && claimed(request.path))) continue;
        const auto full = existing_map_file(map_dir, request.path);
        if (!full) continue;
        const auto bytes = read_file(*full);
        if (!bytes) continue;
        // Refused only after the file was found and read, so a listed texture that is gone leaves
        // no note.
        if (const auto refusal = kind_refusal(request.path, large)) {
            scan.step.skipped.push_back({request.path, std::string(*refusal)});
            continue;
        }
        DdsTextureFix fixed = fix_dds_texture(*bytes, *options);
        if (auto* skipped = std::get_if<TextureSkipped>(&fixed)) {
            scan.step.skipped.push_back({request.path, std::move(skipped->reason)});
        } else if (auto* prepared = std::get_if<PreparedTexture>(&fixed)) {
            // Counted in signed numbers because a texture can grow, for example when mipmaps are
            // added.
            saved += static_cast<std::int64_t>(bytes->size()) - static_cast<std::int64_t>(prepared->estimated_size);
            scan.step.items.push_back({request.path, prepared->note});
            // Item and job are added together, which keeps both lists in the same order. An
            // unchanged texture adds to neither.
            scan.jobs.push_back({*full, std::move(*prepared)});
        }
    }
    // A net growth is reported as 0: going from 1000 to 400 bytes and from 500 to 1500 sums to
    // -400.
    scan.step.bytes = saved < 1 ? 0 : static_cast<std::uint64_t>(saved);
    return scan;
}

Result<std::uint64_t> reexport_texture_in_place(const fs::path& map_dir, Backup& backup,
                                                std::span<const TextureJob> jobs) {
    std::uint64_t written = 0;
    for (const TextureJob& job : jobs) {
        // Looked at before each texture, never in the middle of one. Stopping is a failure to the
        // caller, though the textures written before it stay written.
        if (job_cancel_flag.load()) return fail_msg(std::string(texture_texts.stopped));
        job_log("", fmt::format("  {}: {}", rel_path(map_dir, job.file), job.texture.note));
        auto bytes = encode_dds(job.texture);
        if (!bytes) return fail_msg(fmt::format("{}: {}", path_display(job.file), bytes.error().message()));
        // Checked right before the write, so that a path leading out of the map folder is never
        // written to.
        if (!path_inside_folder(map_dir, job.file)) return fail(io_error(job.file, "outside the map folder"));
        if (Status saved = apply_planned_write(backup, {job.file, std::move(*bytes)}); !saved)
            return fail(std::move(saved.error()));
        ++written;
    }
    return written;
}

// The bytes reported are the scan's estimate, not the sizes of the encoded files. When there was
// nothing to write, an empty FixDone is returned, without a text.
Result<FixDone> apply_textures(const fs::path& map_dir, const TestResult& result, bool large, Backup& backup) {
    const TextureScan scan = fix_textures(map_dir, result, {}, large);
    auto written = reexport_texture_in_place(map_dir, backup, scan.jobs);
    if (!written) return fail(std::move(written.error()));
    if (*written == 0) return FixDone{};
    return FixDone{
        *written, scan.step.bytes,
        fmt::format(fmt::runtime(large ? "{} scaled down" : "{} exported again"), plural_count(*written, "texture"))};
}

// Only the step is kept; the prepared pictures are dropped, and run_step_textures prepares them
// again.
FixPlanStep plan_step_textures(const FixAudit& audit, FixPlanning& planning) {
    return fix_textures(planning.work_dir, planning.result, claimed_path_test(audit, planning), false).step;
}

FixPlanStep plan_step_large_textures(const FixAudit& audit, FixPlanning& planning) {
    return fix_textures(planning.work_dir, planning.result, claimed_path_test(audit, planning), true).step;
}

Result<FixDone> run_step_textures(const FixRunInputs& in) {
    return apply_textures(in.work_dir, in.result, false, in.backup);
}

Result<FixDone> run_step_large_textures(const FixRunInputs& in) {
    return apply_textures(in.work_dir, in.result, true, in.backup);
}

}  // namespace vrn
