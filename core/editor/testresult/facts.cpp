/*
 * Turns the wording of TestRunner issues into typed facts, gathered in one IssueFacts that the
 * caller passes along. record_issue_facts and record_issue_measures lower-case the issue's code
 * and pick a recorder by it, which reads a labelled part of the details or the groups of a
 * pattern. Texture limits take another path: they come from XML elements described by
 * describe_issue, with a default when the text names no size. Paths taken from the details are
 * made map-relative before they are stored, because the per-file entries and several lists are
 * searched by file to keep duplicates out.
 */
#include "core/editor/testresult/facts.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/editor/testresult/describe.hpp"
#include "core/editor/testresult/patterns.hpp"
#include "core/editor/testresult/texts.hpp"

namespace vrn {

namespace {

// The largest side a texture may have when the issue names no limit.
constexpr std::uint32_t kDefaultTextureLimit = 4096;

// What follows the prefix and a "/" in the path, compared lower-case, in the path's own case.
std::optional<std::string_view> after_prefix(std::string_view path, std::string_view lower_prefix) {
    if (lower_prefix.empty()) return std::nullopt;
    // The lowered text is built beside the path because lower-casing can change how many bytes a
    // character takes. `at` counts bytes of the path itself, so the rest is cut there and not at
    // the prefix's length.
    std::string lowered;
    for (std::size_t at = 0; at < path.size();) {
        std::size_t len = 1;
        (void)decode_utf8(path, at, len);
        const std::string_view piece = path.substr(at, len);
        if (piece.size() == 1 && static_cast<unsigned char>(piece[0]) < 0x80)
            lowered += ascii_lower(piece[0]);
        else
            lowered += to_lower_unicode(piece);
        at += len;
        // Most reported paths part from the prefix at once: stop there.
        if (!lower_prefix.starts_with(std::string_view(lowered).substr(0, lower_prefix.size()))) return std::nullopt;
        if (lowered.size() < lower_prefix.size()) continue;
        // With the prefix "mymap", "MyMap/i3d/a.i3d" is equal after five characters, has its "/"
        // at 5 and gives "i3d/a.i3d". "MyMap2/a.i3d" ends here because a "2" follows, and so does
        // a path that is just the prefix.
        if (lowered != lower_prefix || at >= path.size() || path[at] != '/') return std::nullopt;
        return path.substr(at + 1);
    }
    // The path was empty or ended before the whole prefix was matched.
    return std::nullopt;
}

// `at` is not checked against the number of groups, so it must be a group the pattern really has.
std::optional<std::uint32_t> group_u32(const std::vector<std::string_view>& groups, std::size_t at) {
    return parse_decimal_u32(groups[at]);
}

// The group at `first` is the width and the next one the height. If either cannot be read as a
// 32-bit number the whole size is dropped, so no half-known size is recorded.
std::optional<PixelSize> size_of(const std::optional<std::vector<std::string_view>>& match, std::size_t first) {
    if (!match) return std::nullopt;
    const auto width = group_u32(*match, first);
    const auto height = group_u32(*match, first + 1);
    if (!width || !height) return std::nullopt;
    return PixelSize{*width, *height};
}

std::optional<std::uint32_t> mipmaps_of(const std::optional<std::vector<std::string_view>>& match, std::size_t at) {
    if (!match) return std::nullopt;
    const auto count = group_u32(*match, at);
    if (!count) return std::nullopt;
    // A count of 0 is raised to 1, so a recorded count is at least one.
    return std::max<std::uint32_t>(*count, 1);
}

// A path with a folder in it that ends in "moddesc.xml", in any case, is passed over:
// "sub/modDesc.xml" is dropped, while a bare "modDesc.xml" is recorded.
void record_missing_ref(std::string_view file, IssueFacts& facts) {
    if (file.contains('/') && ends_with_ascii_ci(file, "moddesc.xml")) return;
    push_unique_path(facts.missing_file_refs, facts.index.missing_file_refs, file);
}

void record_store_icon(std::string_view file, std::string_view details, IssueFacts& facts) {
    if (const auto match = search_test_result_pattern(TestResultPattern::StoreIcon, details))
        facts.store_icons.emplace_back(std::string(file), std::string((*match)[1]));
}

// Needs both parts: the attribute must read exactly "materialIds", case included, and a node must
// be named. The file may be empty here, since record_issue_facts calls this before it turns away
// issues without one.
void record_empty_material_ids(std::string_view file, std::string_view details, IssueFacts& facts) {
    if (detail_segment(details, "attribute: ") != "materialIds") return;
    if (auto node = detail_segment(details, "node: ")) facts.empty_material_ids.emplace_back(std::string(file), *node);
}

// An index that is missing or not a plain decimal number records nothing. Repeats are kept, and
// the file may be empty, as above.
void record_outside_light(std::string_view file, std::string_view details, IssueFacts& facts) {
    const auto index = detail_segment(details, "index: ");
    if (!index) return;
    if (const auto value = parse_decimal_u64(*index))
        facts.lights_outside_component.emplace_back(std::string(file), *value);
}

// Finds a file named by a pattern's group and records it, map-relative, in the list.
void record_named_file(TestResultPattern pattern, std::string_view details, const TestDataContext& context,
                       std::vector<std::string>& list, KeyIndex& index) {
    const auto match = search_test_result_pattern(pattern, details);
    if (match) push_unique_path(list, index, reported_map_path(context, (*match)[1]));
}

void record_icon_mipmaps(std::string_view details, const TestDataContext& context, IssueFacts& facts) {
    const auto match = search_test_result_pattern(TestResultPattern::DdsMips, details);
    // mipmaps_of gives none without a match, so `match` is set wherever it is read again for the
    // path. Group 1 is the file, group 2 the count.
    if (const auto count = mipmaps_of(match, 2))
        file_facts_for(facts, reported_map_path(context, (*match)[1])).icon_mipmaps = *count;
}

void record_icon_resolution(std::string_view details, const TestDataContext& context, IssueFacts& facts) {
    const auto match = search_test_result_pattern(TestResultPattern::RequiredPixels, details);
    if (const auto size = size_of(match, 2))
        file_facts_for(facts, reported_map_path(context, (*match)[1])).icon_resolution = *size;
}

// The map overview and preview pictures, by the ending of the key.
void record_picture_measures(std::string_view key, std::string_view details, IssueFacts& facts) {
    // The key must already be lower-case. Only its ending is compared, so codes with different
    // beginnings share one picture, and a later issue overwrites the value of an earlier one.
    if (key.ends_with("overviewmipmaps") || key.ends_with("previewmipmaps")) {
        const auto count = mipmaps_of(search_test_result_pattern(TestResultPattern::AllowedMips, details), 1);
        if (!count) return;
        (key.ends_with("overviewmipmaps") ? facts.overview_mipmaps : facts.preview_mipmaps) = *count;
        return;
    }
    const bool preview = key.ends_with("previewresolution");
    if (!preview && !key.ends_with("overviewresolution")) return;
    const auto size = size_of(search_test_result_pattern(TestResultPattern::HasToBeSize, details), 1);
    if (size) (preview ? facts.preview_resolution : facts.overview_resolution) = *size;
}

}  // namespace

// Counts direct children that name a file, even when two of them name the same one; children
// without a file are passed over.
bool lists_several_files(XmlNode element, const TestDataContext& context) {
    int naming = 0;
    for (XmlNode child : element.child_elements())
        if (!describe_issue(child, context).file.empty() && ++naming == 2) return true;
    return false;
}

// The separators are changed first, since after_prefix looks for "/". With the context path
// "c:/data/mymap", " C:\Data\MyMap\i3d\a.i3d " becomes "i3d/a.i3d". At most one prefix is taken
// off, the full path being tried before the name, and a path that starts with neither comes back
// trimmed but otherwise whole.
std::string reported_map_path(const TestDataContext& context, std::string_view reported) {
    std::string path(trim_white_space(reported));
    std::ranges::replace(path, '\\', '/');
    if (const auto rest = after_prefix(path, context.path)) return std::string(*rest);
    if (const auto rest = after_prefix(path, context.name)) return std::string(*rest);
    return path;
}

// The returned reference points into facts.files, so use it at once: a later call may add an entry
// and move the others.
FileFacts& file_facts_for(IssueFacts& facts, std::string file) {
    const auto found = facts.index.files.find(facts.files, file,
                                              [](const FileFacts& entry) -> std::string_view { return entry.file; });
    if (found) return facts.files[*found];
    FileFacts& added = facts.files.emplace_back();
    added.file = std::move(file);
    return added;
}

std::optional<std::string> detail_segment(std::string_view details, std::string_view label) {
    std::size_t at = 0;
    while (true) {
        const std::size_t next = details.find(kIssueSeparator, at);
        const std::string_view part = details.substr(at, next == std::string_view::npos ? details.npos : next - at);
        // The part is tested before the end is, so the last one counts too. In "node: 0|1 ·
        // attribute: materialIds" the label "attribute: " gives "materialIds". A label in the
        // middle of a part is not found, and a label with nothing after it gives an empty string,
        // not none.
        if (part.starts_with(label)) return std::string(trim_white_space(part.substr(label.size())));
        if (next == std::string_view::npos) return std::nullopt;
        at = next + kIssueSeparator.size();
    }
}

void record_issue_facts(std::string_view key, std::string_view file, std::string_view details, IssueFacts& facts) {
    const std::string lower = ascii_lower(key);
    if (lower == "placeablemissingboughtwithfarmland")
        facts.placeables_missing_bought_flag = true;
    else if (lower == "emptyattribute")
        record_empty_material_ids(file, details, facts);
    else if (lower == kStrayLightCode)
        record_outside_light(file, details, facts);
    // The codes above can be recorded without a file; those below are about the file itself and
    // mean nothing without it.
    if (file.empty()) return;
    if (lower == "filenotfound")
        record_missing_ref(file, facts);
    else if (lower == "storeiconname")
        record_store_icon(file, details, facts);
    else if (lower == "missingshapesfile")
        push_unique_path(facts.resave_i3ds, facts.index.resave_i3ds, file);
    else if (lower == "undefinedfileidused" &&
             !facts.index.undefined_file_ids_as_written.find(facts.undefined_file_ids, file))
        facts.undefined_file_ids.emplace_back(file);
}

// "filenotfound" is handled here as well as in record_issue_facts: there the issue's own file is
// recorded, here the one its details name after "xmlfile:". A code that matches no branch reaches
// record_picture_measures, which ignores unknown endings.
void record_issue_measures(std::string_view key, std::string_view details, const TestDataContext& context,
                           IssueFacts& facts) {
    const std::string lower = ascii_lower(key);
    if (lower == "parseerror")
        record_named_file(TestResultPattern::I3dParseError, details, context, facts.parse_error_i3ds,
                          facts.index.parse_error_i3ds);
    else if (lower == "filenotfound" && details.contains("xmlfile:"))
        record_named_file(TestResultPattern::XmlFile, details, context, facts.missing_file_refs,
                          facts.index.missing_file_refs);
    else if (lower == "storeiconmipmaps")
        record_icon_mipmaps(details, context, facts);
    else if (lower == "modiconresolution" || lower == "storeiconresolution")
        record_icon_resolution(details, context, facts);
    else
        record_picture_measures(lower, details, facts);
}

void record_texture_limits(XmlNode element, const TestDataContext& context, IssueFacts& facts) {
    // Elements without a file hand the question on to their children, depth first; a list keeps
    // deep nesting off the call stack. So does an element with several children that each name a
    // file (the section itself, above all): its description would give the first file the limit
    // of whichever texture its details name first, and the others none.
    // Whether an element lists several files is asked first: that looks at two of its children,
    // where describing it would walk all of it.
    std::vector<XmlNode> pending{element};
    while (!pending.empty()) {
        const XmlNode node = pending.back();
        pending.pop_back();
        if (!lists_several_files(node, context)) {
            IssueDescription issue = describe_issue(node, context);
            if (!issue.file.empty()) {
                // The children of a described element are not visited, so it sets one limit. If
                // the same file turns up again, the later limit replaces the earlier.
                file_facts_for(facts, std::move(issue.file)).texture_limit =
                    texture_limit_of(issue.text).value_or(kDefaultTextureLimit);
                continue;
            }
        }
        const std::size_t first = pending.size();
        for (XmlNode child : node.child_elements()) pending.push_back(child);
        // The list is worked from its back, so the new children are turned round to come out in
        // document order: a, b, c are stored as c, b, a and a is taken next. That order decides
        // which limit of a repeated file stays.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
    }
}

// `file` and `text` must come from describing this very entry. Without a file, or with several,
// the walk starts again from the entry.
void record_entry_texture_limit(XmlNode entry, std::string_view file, std::string_view text,
                                const TestDataContext& context, IssueFacts& facts) {
    if (file.empty() || lists_several_files(entry, context)) return record_texture_limits(entry, context, facts);
    file_facts_for(facts, std::string(file)).texture_limit = texture_limit_of(text).value_or(kDefaultTextureLimit);
}

std::optional<std::uint32_t> texture_limit_of(std::string_view text) {
    // The pattern begins with this literal: most texts of a large result lack it, and are passed
    // over without a search.
    if (!text.contains("above ")) return std::nullopt;
    const auto size = size_of(search_test_result_pattern(TestResultPattern::TextureAbove, text), 1);
    if (!size) return std::nullopt;
    // "above 2048 x 4096" gives 4096. When a side does not fit 32 bits the result is none, and the
    // callers above then use the default.
    return std::max(size->width, size->height);
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) { return read_plain_unsigned(text); }

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
    // The reader is given the 32-bit maximum as its limit, so the cast below cannot cut the value:
    // 4294967296 gives none instead of 0.
    const auto value = read_plain_unsigned(text, UINT32_MAX);
    if (!value) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

}  // namespace vrn
