/*
 * Gives map previews their own copy of a picture that modDesc.xml also names as the mod icon.
 * fix_icon_split takes the decision from the folder as it stands; the plan step only describes it,
 * and apply_icon_split takes it anew and carries it out. Pictures are matched by map path without
 * extension, so the .dds and .png files of one stem are handled together. Applying builds and
 * checks the new descriptor text first, then copies the pictures and writes modDesc.xml last, so a
 * failed copy does not leave it naming a picture that was not made.
 */
#include "core/fixes/steps/icon_split.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/base/nametaken.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/fixes/fileedits.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/change.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModDesc = "modDesc.xml";
constexpr std::string_view kCopySuffix = "_preview";
constexpr std::string_view kSplitSummary = "the map preview and the mod icon are separate pictures now";
constexpr std::string_view kPictureExtensions[] = {"dds", "png"};
// Bounds the search for a free name; when all of them are taken, the fix does nothing.
constexpr int kLastCopyNumber = 999;

// An iconFilename text split into the prefix it keeps, its map path without extension and its
// extension with the dot.
struct IconText {
    // Kept as written, backslashes included, so a repointed preview keeps its own way of naming
    // the mod folder.
    std::string prefix;
    // Has forward slashes only, whichever kind the XML used.
    std::string stem;
    std::string extension;
};

// With the mod name "FS25_Valley", "$moddir$/FS25_Valley/maps/icon.png" is cut at 9 and then at
// 21, which gives the prefix "$moddir$/FS25_Valley/", the stem "maps/icon" and the extension
// ".png".
IconText split_icon_text(std::string_view text, std::string_view mod_name) {
    std::string path(text);
    std::ranges::replace(path, '\\', '/');
    IconText split;
    std::string_view rest = path;
    std::size_t cut = 0;
    while (rest.substr(cut).starts_with("$moddir$/")) cut += 9;
    if (rest.substr(cut).starts_with("$moddir$")) cut += 8;
    // The mod's name is cut only after a $moddir$; at the start of a plain path it is taken as a
    // real folder. The size test keeps the index of the slash behind it in range.
    if (cut > 0 && !mod_name.empty() && rest.size() > cut + mod_name.size() &&
        iequals_ascii(rest.substr(cut, mod_name.size()), mod_name) && rest[cut + mod_name.size()] == '/')
        cut += mod_name.size() + 1;
    // The cut was measured on the copy with forward slashes, but swapping one character for
    // another moves nothing, so it fits the original text too.
    split.prefix = std::string(text.substr(0, cut));
    rest.remove_prefix(cut);
    const auto slash = rest.rfind('/');
    const auto dot = rest.rfind('.');
    // A dot before the last slash belongs to a folder: "maps.v2/icon" has no extension.
    const bool has_extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
    split.stem = std::string(has_extension ? rest.substr(0, dot) : rest);
    split.extension = has_extension ? std::string(rest.substr(dot)) : std::string();
    return split;
}

// The nodes are used only while the caller still holds the document they were found in.
struct IconElements {
    XmlNode mod_icon;
    std::vector<XmlNode> previews;
};

XmlNode first_descendant_named(const XmlNode& node, std::string_view name) {
    for (const XmlNode child : node.descendants())
        if (child.is_element() && child.name() == name) return child;
    return {};
}

IconElements icon_elements(const XmlDocument& doc) {
    IconElements found;
    const XmlNode root = doc.root();
    // Only a direct child of the root counts as the mod icon, so an iconFilename inside a map is
    // not mistaken for it.
    found.mod_icon = root.child("iconFilename");
    for (const XmlNode node : root.descendants()) {
        if (!node.is_element() || node.name() != "map" || node.parent().name() != "maps") continue;
        // Adds at most one preview per map, in document order, which repointed_descriptor relies
        // on.
        if (const XmlNode icon = first_descendant_named(node, "iconFilename")) found.previews.push_back(icon);
    }
    return found;
}

// A missing text reads as an empty one with an empty stem. fix_icon_split refuses an empty shared
// stem, so such a preview never matches.
std::string element_text(const XmlNode& element) { return std::string(element.text().value_or("")); }

// The previews that name the shared picture, by its stem compared ignoring ASCII case.
std::vector<XmlNode> previews_sharing(const IconElements& elements, std::string_view shared_stem,
                                      std::string_view mod_name) {
    // Prefix and extension are left out of the comparison: "$moddir$/Icon.png" shares its picture
    // with "icon.dds".
    std::vector<XmlNode> sharing;
    for (const XmlNode& preview : elements.previews)
        if (iequals_ascii(split_icon_text(element_text(preview), mod_name).stem, shared_stem))
            sharing.push_back(preview);
    return sharing;
}

// "<stem>_preview", then "<stem>_preview_2" ...: the first stem with no file of either extension.
std::optional<std::string> free_copy_stem(const fs::path& work_dir, std::string_view stem) {
    for (int number = 1; number <= kLastCopyNumber; ++number) {
        const std::string candidate =
            number == 1 ? fmt::format("{}{}", stem, kCopySuffix) : fmt::format("{}{}_{}", stem, kCopySuffix, number);
        // Both extensions have to be free even when only one file will be copied. A path that
        // inside_map_file rejects counts as taken, so a stem leading out of the folder ends with
        // no name at all.
        const auto taken = std::ranges::any_of(kPictureExtensions, [&](std::string_view extension) {
            const auto path = inside_map_file(work_dir, fmt::format("{}.{}", candidate, extension));
            return !path || name_taken(*path);
        });
        if (!taken) return candidate;
    }
    return std::nullopt;
}

// The existing files of the shared picture, "dds" before "png".
std::vector<std::string> shared_extensions(const fs::path& work_dir, std::string_view stem) {
    std::vector<std::string> found;
    for (const std::string_view extension : kPictureExtensions) {
        const auto path = inside_map_file(work_dir, fmt::format("{}.{}", stem, extension));
        // The files present decide, not the extension in the XML: a text naming icon.png with only
        // icon.dds in the folder yields "dds".
        if (path && path_is_regular_file(*path)) found.emplace_back(extension);
    }
    return found;
}

}  // namespace

std::optional<IconSplit> fix_icon_split(const fs::path& work_dir, std::string_view mod_name) {
    const auto parsed = read_map_file_xml_once(work_dir, kModDesc);
    if (!parsed) return std::nullopt;
    const IconElements elements = icon_elements(**parsed);
    if (!elements.mod_icon) return std::nullopt;
    const IconText icon = split_icon_text(element_text(elements.mod_icon), mod_name);
    if (icon.stem.empty() || previews_sharing(elements, icon.stem, mod_name).empty()) return std::nullopt;
    IconSplit split{icon.stem, {}, shared_extensions(work_dir, icon.stem)};
    // icon_split_step takes the first extension without a test, so an empty list has to end here.
    if (split.extensions.empty()) return std::nullopt;
    auto new_stem = free_copy_stem(work_dir, icon.stem);
    if (!new_stem) return std::nullopt;
    split.new_stem = std::move(*new_stem);
    return split;
}

FixPlanStep icon_split_step(const fs::path& work_dir, std::string_view mod_name) {
    FixPlanStep step = fix_plan_step(kFixIconSplit);
    const auto split = fix_icon_split(work_dir, mod_name);
    if (!split) return step;
    // Without a slash, npos + 1 wraps around to 0 and the whole stem is the file name.
    const auto slash = split->shared_stem.rfind('/');
    const std::string shared_name =
        fmt::format("{}.{}", split->shared_stem.substr(slash + 1), split->extensions.front());
    step.items.push_back({std::string(kModDesc), fmt::format("the map preview gets its own copy of {}, {}.{}",
                                                             shared_name, split->new_stem, split->extensions.front())});
    return step;
}

namespace {

// modDesc.xml with every preview that names the shared picture pointed at the copy; none when no
// preview changes.
Result<std::optional<std::string>> repointed_descriptor(const TextDoc& doc, const IconSplit& split,
                                                        std::string_view mod_name) {
    // The edit works with positions in doc.text, so that very text is parsed here and the nodes of
    // the decision are not reused.
    auto parsed = parse_xml(doc.text, kModDesc);
    if (!parsed) return fail(std::move(parsed.error()));
    const auto sharing = previews_sharing(icon_elements(*parsed), split.shared_stem, mod_name);
    if (sharing.empty()) return std::optional<std::string>();
    std::string text = doc.text;
    // Goes from the last preview to the first: a replacement may change the length of the text,
    // and working backwards keeps the positions of the earlier elements valid.
    for (auto preview = sharing.rbegin(); preview != sharing.rend(); ++preview) {
        const XmlNode content = preview->first_child();
        const IconText old = split_icon_text(element_text(*preview), mod_name);
        // Each preview keeps its own prefix and extension, so with the new stem "icon_preview" the
        // text "$moddir$/icon.png" becomes "$moddir$/icon_preview.png".
        text.replace(content.start(), content.end() - content.start(),
                     escape_attr(fmt::format("{}{}{}", old.prefix, split.new_stem, old.extension)));
    }
    // Parsed once more before it is returned, so an edit that broke the XML ends as an error
    // before any picture is copied.
    if (auto check = parse_xml(text, kModDesc); !check) return fail(std::move(check.error()));
    return std::optional<std::string>(std::move(text));
}

Status copy_picture(const fs::path& work_dir, const IconSplit& split, std::string_view extension, Backup& backup) {
    const auto from = inside_map_file(work_dir, fmt::format("{}.{}", split.shared_stem, extension));
    const auto to = inside_map_file(work_dir, fmt::format("{}.{}", split.new_stem, extension));
    if (!from || !to) return fail(CoreError::msg("The mod icon lies outside the map folder."));
    // Asked again right before the write, as the name was chosen in an earlier step.
    if (name_taken(*to)) return fail(io_error(*to, "there is a file there already"));
    return apply_planned_write(backup, PlannedWrite::copy_of(*from, *to));
}

}  // namespace

Result<FixDone> apply_icon_split(const fs::path& work_dir, std::string_view mod_name, Backup& backup) {
    const auto split = fix_icon_split(work_dir, mod_name);
    if (!split) return FixDone{};
    auto doc = read_map_file_doc(work_dir, kModDesc);
    if (!doc) return fail(std::move(doc.error()));
    auto text = repointed_descriptor(*doc, *split, mod_name);
    if (!text) return fail(std::move(text.error()));
    // The outer result has been checked above; an empty inner one means that no preview changes.
    if (!*text) return FixDone{};
    for (const std::string& extension : split->extensions)
        if (auto copied = copy_picture(work_dir, *split, extension, backup); !copied)
            return fail(std::move(copied.error()));
    if (auto written = write_recorded_text(backup, work_dir / utf8_path(kModDesc), *doc, **text); !written)
        return fail(std::move(written.error()));
    return FixDone{1, 0, std::string(kSplitSummary)};
}

namespace {

Result<FixDone> run_icon_split(const FixRunInputs& in) {
    return apply_icon_split(in.work_dir, in.env.mod_name, in.backup);
}

}  // namespace

// Planning needs only the folder and the mod name, so no audit is passed in.
FolderPlanned plan_step_icon_split(FixPlanning& planning) {
    return folder_step_planned(icon_split_step(planning.work_dir, planning.env.mod_name));
}

Result<FixDone> run_step_icon_split(const FixRunInputs& in) { return run_icon_split(in); }

}  // namespace vrn
