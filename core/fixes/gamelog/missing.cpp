// The log fix for an XML file the game could not open: the references to it in the map's XML files
// are pointed at the map's own file of that name, else at the game's; failing both, shop entries and
// fill-type pallets that name it are taken out and the rest is left to the user.

#include <fmt/format.h>

#include <algorithm>

#include "core/base/unicode.hpp"
#include "core/checks/casepaths.hpp"
#include "core/fixes/fixsteps.hpp"
#include "core/fixes/gamelog/fixes.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/refscan.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// With kind None the path stays empty, and handle_reference goes by the element that holds the
// reference instead. The kind also decides how the path is written: a game path gets "$data/" in
// front, a map path the prefix the reference already had.
struct Replacement {
    enum class Kind { None, MapFile, GameFile } kind = Kind::None;
    std::string path;  // map-relative, or below the game's data folder
};

// Splits at each '/' and lowers every part. The result holds at least one part even for an empty
// path, which is why callers may use back() without a check. "maps/Config/A.xml" gives maps,
// config, a.xml.
std::vector<std::string> lower_segments(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        parts.push_back(
            to_lower_unicode(path.substr(start, slash == std::string_view::npos ? path.npos : slash - start)));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// Compares from the file name backwards and stops at the first difference or when the shorter list
// runs out. For maps/config/a.xml against config/a.xml the result is 2.
std::size_t agreeing_tail(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

// The one map file that best stands for the target, by how many folders agree from the end.
Replacement map_replacement(const FileIndex& index, const LogFile& target, std::vector<std::string>& notes) {
    const auto wanted = lower_segments(to_lower_unicode(target.rel));
    std::vector<const ListedFile*> best;
    std::size_t best_score = 0;
    for (const ListedFile& file : index.files) {
        const auto segments = lower_segments(file.path);
        // The file name itself has to agree, so a candidate that gets past here scores at least 1
        // and the first one beats the starting score of 0.
        if (segments.back() != wanted.back()) continue;
        const std::size_t score = agreeing_tail(segments, wanted);
        // A higher score empties the list and then also passes the next test, so the new leader is
        // added there. Scores of 1, 2, 2 leave the two files with 2.
        if (score > best_score) best.clear(), best_score = score;
        if (score == best_score) best.push_back(&file);
    }
    // A single leader wins even when only its file name agrees. On a tie the result is None, so
    // plan_missing_xml goes on to the game folder with the note about the tie already in the plan.
    if (best.size() == 1) return {Replacement::Kind::MapFile, best[0]->path};
    if (best.size() > 1)
        notes.push_back(fmt::format("The map has {} files named {}, and their folders do not tell which one is meant.",
                                    best.size(), target.rel.substr(target.rel.rfind('/') + 1)));
    return {};
}

// Returns the part of the old reference that must stay in front of a map-relative path.
// "$moddir$FS_Map/xml/a.xml" gives "$moddir$FS_Map/", "$mapdir$/a.xml" gives "$mapdir$/", and a
// plain path gives an empty string.
std::string prefix_kept(std::string_view reference) {
    if (reference.starts_with("$mapdir$/")) return "$mapdir$/";
    if (!reference.starts_with("$moddir$")) return {};
    const auto slash = reference.find('/');
    return slash == std::string_view::npos ? std::string() : std::string(reference.substr(0, slash + 1));
}

// The innermost element whose span holds the offset.
XmlNode element_at(const XmlDocument& doc, std::size_t offset) {
    // Later hits overwrite earlier ones, so the result is the deepest element as long as parents
    // are visited before their children. It stays an empty node when no element's span holds the
    // offset.
    XmlNode found;
    const XmlNode root = doc.root();
    if (root.start() <= offset && offset < root.end()) found = root;
    for (const XmlNode node : root.descendants())
        if (node.is_element() && node.start() <= offset && offset < node.end()) found = node;
    return found;
}

// Lives only while one file is handled and refers to the caller's objects. The removals are pairs
// of start and end offsets in the file's text as it was read; they are collected first and cut out
// together after the last reference.
struct FileEdit {
    const LogFixContext& context;
    const Replacement& replacement;
    const std::string& rel;
    LogFixPlan& plan;
    std::vector<std::pair<std::size_t, std::size_t>> removals;
};

// What becomes of one matching reference, taken from the last in the text to the first.
Status handle_reference(FileEdit& edit, std::string& text, const std::string& original, const RefCandidate& ref) {
    auto& changes = edit.plan.result.changes;
    const bool game = edit.replacement.kind == Replacement::Kind::GameFile;
    if (edit.replacement.kind != Replacement::Kind::None) {
        const std::string next =
            game ? "$data/" + edit.replacement.path : prefix_kept(ref.value) + edit.replacement.path;
        // The offset was measured in the original text. It still fits here because only references
        // further back have been replaced so far, and those changes move nothing in front of them.
        text.replace(ref.offset, ref.value.size(), next);
        changes.push_back({edit.rel, fmt::format("{} becomes {} ({})", ref.value, next,
                                                 game ? "the game's file of that name; the map has none"
                                                      : "the map's file of that name")});
        return {};
    }
    // Without a replacement the text is not changed in this function, so spans taken from the
    // original are also right for the text the removals are later cut from.
    auto doc = parse_xml(original, edit.rel);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode element = element_at(*doc, ref.offset);
    if (!element) return {};
    const XmlNode parent = element.parent();
    // The root element has no parent element, so its parent name is empty and it ends up in the
    // note below, not in a removal.
    const std::string_view parent_name = parent && parent.is_element() ? parent.name() : std::string_view();
    // Both names have to match, since only an entry directly in its list can go as a whole without
    // leaving a half-filled parent behind.
    if (element.name() == "storeItem" && parent_name == "storeItems") {
        edit.removals.emplace_back(element.start(), element.end());
        changes.push_back({edit.rel, fmt::format("store item {} removed: the shop never had it", ref.value)});
    } else if (element.name() == "pallet" && parent_name == "fillType") {
        edit.removals.emplace_back(element.start(), element.end());
        changes.push_back({edit.rel, fmt::format("the pallet of fill type {} removed: the game cannot load {} and "
                                                 "spawns no pallet for it either way",
                                                 parent.attribute("name").value_or("?"), ref.value)});
    } else {
        // Any other element may matter to the map, so the text stays as it is and the user gets a
        // note. The wording depends on whether a game folder was set and therefore searched.
        edit.plan.result.notes.push_back(fmt::format(
            "{} names {} in <{}>. The map has no file of that name, the game has {}: put the file back, or take the "
            "entry out by hand.",
            edit.rel, ref.value, element.name(),
            edit.context.env.game_dir ? "none either" : "not been looked in (set the game folder in Settings)"));
    }
    return {};
}

// One XML file of the map: true when it names the target.
Result<bool> edit_naming_file(const LogFixContext& context, const ListedFile& listed, const std::string& target,
                              const Replacement& replacement, LogFixPlan& plan) {
    const auto path = context.files.mod_dir / utf8_path(listed.path);
    if (!inside_mod_dir(context.files, path)) return false;
    auto doc = read_text_doc(path);
    // A file that cannot be read counts as not naming the target, so it does not stop the plan for
    // the other files.
    if (!doc) return false;
    std::vector<RefCandidate> matching;
    for (RefCandidate& ref : scan_file_references(doc->text, false)) {
        if (ref.is_prefix) continue;
        // The reference is turned into a map path before comparing, so different spellings of one
        // file can match. The target has to arrive in lower case, as only this side is lowered
        // here.
        const auto named = map_path_of_reference(ref.value, context.mod_name);
        if (named && to_lower_unicode(*named) == target) matching.push_back(std::move(ref));
    }
    if (matching.empty()) return false;
    FileEdit edit{context, replacement, listed.path, plan, {}};
    // The edits go into a copy. The text as read is still needed for the offsets, for parsing in
    // handle_reference and for write_back.
    std::string text = doc->text;
    // Walks backwards so that replacing a reference at offset 900 does not shift one at 300. This
    // relies on the scan listing references in text order.
    for (auto it = matching.rbegin(); it != matching.rend(); ++it)
        if (Status handled = handle_reference(edit, text, doc->text, *it); !handled)
            return fail(std::move(handled.error()));
    // Cuts run from the highest start down, so that one cut does not move the spans still to be
    // cut.
    std::sort(edit.removals.begin(), edit.removals.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (const auto& [start, end] : edit.removals) text = remove_span(text, start, end);
    LogFileText read{{path, listed.path}, *doc};
    if (Status written = write_back(plan, read, text); !written) return fail(std::move(written.error()));
    return true;
}

// Looks at the last path segment only and ignores the case of the extension. "maps/Map.XML"
// passes; "map.xml.bak" and a file called just "xml" do not.
bool is_xml_name(std::string_view path) {
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && iequals_ascii(name.substr(dot + 1), "xml");
}

}  // namespace

Result<LogFixPlan> plan_missing_xml(const LogFixContext& context, const log_request::MissingXml& request) {
    auto target = locate_log_file(context, request.file);
    if (!target) return fail(std::move(target.error()));
    LogFixPlan plan;
    // The log may be older than the map folder. When the file has turned up since, the plan
    // carries just this note and no reference is touched.
    if (path_is_file(target->path)) {
        plan.result.notes.push_back(fmt::format("{} is in the map now. Start the game again to load it.", target->rel));
        return plan;
    }
    auto index = list_files(context.files.mod_dir);
    if (!index) return fail(std::move(index.error()));
    Replacement replacement = map_replacement(*index, *target, plan.result.notes);
    // The game folder is asked only when the map offered no single file, so a map file has
    // priority over a game file.
    if (replacement.kind == Replacement::Kind::None && context.env.game_dir)
        if (auto game = resolve_broken_reference(*context.env.game_dir, target->rel))
            replacement = {Replacement::Kind::GameFile, std::move(*game)};
    const std::string lower = to_lower_unicode(target->rel);
    bool named = false;
    for (const ListedFile& listed : index->files) {
        if (!is_xml_name(listed.path)) continue;
        auto naming = edit_naming_file(context, listed, lower, replacement, plan);
        if (!naming) return fail(std::move(naming.error()));
        // The call above has already run by now, so the short circuit skips no file. A file also
        // counts as naming the target when it only led to a note.
        named = named || *naming;
    }
    if (!named)
        plan.result.notes.push_back(
            fmt::format("No XML file of the map names {}: it is named somewhere else (a mod the "
                        "map depends on, or an i3d). Look at the log lines before this one.",
                        target->rel));
    return plan;
}

}  // namespace vrn
