// The fix steps around the descriptor's texts: mod_desc_text (corrections, English completion and
// the author note) and texts (German copies of English map descriptions).

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "core/base/unicode.hpp"
#include "core/checks/checkhelpers.hpp"
#include "core/fixes/steps/moddesc_text.hpp"
#include "core/formats/readonce.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/store/mapfiles.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// Takes the second list by value: handing over a list from the shared const findings copies it
// first, so moving the strings out here leaves the findings intact.
void append(std::vector<FixNote>& list, std::vector<FixNote> more) {
    list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Looks at the first child of the author element alone and gives no note when that child is
// missing or is not text. The name is compared lower-cased, so "GIANTS" and "Giants" both match,
// also inside a longer name. The result is a note without an edit: the author stays as written.
std::optional<FixNote> giants_author(const XmlDocument& doc) {
    const XmlNode author = child_element(doc.root(), "author");
    const XmlNode first = author ? author.first_child() : XmlNode();
    if (!first || !first.is_text()) return std::nullopt;
    const std::string_view name = trim_white_space(first.value());
    if (to_lower_unicode(name).find("giants") == std::string::npos) return std::nullopt;
    return FixNote{std::string(kModDescFile),
                   fmt::format("the author \"{}\" names GIANTS, which ModHub does not allow: put your own name in "
                               "\"Mod settings\u2026\" on the Overview's Mod card",
                               name)};
}

// Accepts a description that is the root itself, sits directly under the root or sits directly
// under a map element. A description nested anywhere else, for example inside some other element
// of the descriptor, is passed over.
bool is_self_or_map_description(const XmlNode& node, const XmlNode& root) {
    if (!node.is_element() || node.qname() != "description") return false;
    const XmlNode parent = node.parent();
    return node == root || parent == root || (parent && parent.is_element() && parent.qname() == "map");
}

// Compares the name as written, prefix included, and gives an empty node when no child matches;
// callers test for that.
XmlNode first_child_qnamed(const XmlNode& element, std::string_view name) {
    for (const XmlNode child : element.child_elements())
        if (child.qname() == name) return child;
    return {};
}

// Cuts the raw source between the start tag and the last "</", so entities and CDATA markers are
// carried over unchanged: <en>A &amp; B</en> gives A &amp; B. The last "</" is the element's own
// end tag, whatever stands inside. For a self-closing <en/> the slice is empty, and so is the
// copy.
std::string english_content(std::string_view text, const XmlNode& en) {
    const std::size_t start = std::min<std::size_t>(en.start_tag_end(), en.end());
    const std::string_view inside = text.substr(start, en.end() - start);
    const std::size_t close = inside.rfind("</");
    return std::string(close == std::string_view::npos ? inside : inside.substr(0, close));
}

std::string description_label(const XmlNode& description) {
    const XmlNode parent = description.parent();
    const auto id = parent && parent.is_element() ? parent.attribute("id") : std::nullopt;
    return id ? fmt::format("map {}", *id) : std::string("the mod");
}

// What the descriptor's text step finds, worked out once in a command for its items and its notes.
struct DescTextFindings {
    // Empty when the descriptor does not parse or its corrections fail; the callers then list just
    // what the other two members hold.
    std::optional<ModDescTextFix> fixed;
    L10nCompletion completion;
    std::optional<FixNote> author;
};

// Null means the descriptor could not be read; one that is read but not parsed gives empty
// findings instead. The result is kept by path, text and label, so the plan and its notes share
// one computation as long as the text is the same.
std::shared_ptr<const DescTextFindings> desc_text_findings(const fs::path& map_dir) {
    const fs::path path = moddesc_path(map_dir);
    const auto read = read_text_doc_once(path);
    if (!read) return nullptr;
    return made_once<DescTextFindings>(path, text_of(*read), "descriptor texts", [&](const std::string& text) {
        DescTextFindings found;
        const auto doc = read_xml_for_editing_once(path, kModDescFile);
        if (!doc) return found;
        // A failure here does not stop the step: the l10n completion and the author check work
        // from the same parsed document and still run.
        if (auto fixed = edit_xml_texts(text, **doc)) found.fixed = std::move(*fixed);
        found.completion = fix_l10n_texts(map_dir, **doc);
        found.author = giants_author(**doc);
        return found;
    });
}

}  // namespace

std::vector<FixNote> plan_mod_desc_text(const fs::path& map_dir) {
    const auto found = desc_text_findings(map_dir);
    if (!found) return {};
    std::vector<FixNote> items;
    if (found->fixed) items = found->fixed->items;
    // Descriptor changes come first, then those of the English language file, the same order in
    // which the apply side writes the two files.
    if (found->completion.file) append(items, found->completion.file->items);
    return items;
}

std::vector<FixNote> author_note(const fs::path& map_dir) {
    const auto found = desc_text_findings(map_dir);
    if (!found) return {};
    std::vector<FixNote> notes;
    if (found->fixed) notes = found->fixed->notes;
    append(notes, found->completion.notes);
    if (found->author) notes.push_back(*found->author);
    return notes;
}

// Reads and works everything out again instead of using the shared findings, so the edits fit the
// text that is on disk now. It returns the number of items of both files, the same items the plan
// lists.
Result<std::uint64_t> apply_mod_desc_text(const fs::path& map_dir, Backup& backup) {
    const fs::path path = moddesc_path(map_dir);
    auto read = read_text_doc(path);
    if (!read) return fail(std::move(read.error()));
    auto fixed = edit_xml_texts(read->text);
    if (!fixed) return fail(std::move(fixed.error()));
    std::uint64_t count = 0;
    // An unchanged text is not written, and the count stays 0.
    if (fixed->text != read->text) {
        if (Status written = write_edited_xml(backup, path, kModDescFile, *read, fixed->text); !written)
            return fail(std::move(written.error()));
        count = fixed->items.size();
    }
    // Works from the text as it was read, before the corrections above. From here on an error can
    // be returned although the descriptor has already been written.
    auto completion = fix_l10n_texts(map_dir, read->text);
    if (!completion.file) return count;
    auto english = read_text_doc(completion.file->path);
    if (!english) return fail(std::move(english.error()));
    const std::string shown = rel_slash_path(map_dir, completion.file->path);
    if (Status written = write_edited_xml(backup, completion.file->path, shown, *english, completion.file->text);
        !written)
        return fail(std::move(written.error()));
    return count + completion.file->items.size();
}

// Text that does not parse counts as having nothing to add, so this gives an empty list and not an
// error.
std::vector<DescriptionCopy> find_missing_descriptions(std::string_view text) {
    const auto doc = parse_xml(text, kModDescFile);
    if (!doc) return {};
    return find_missing_descriptions(text, *doc);
}

// The document must be the parse of exactly this text, because node offsets are used to cut and to
// insert in it.
std::vector<DescriptionCopy> find_missing_descriptions(std::string_view text, const XmlDocument& doc) {
    const std::string_view nl = line_break_of(text);
    const XmlNode root = doc.root();
    std::vector<XmlNode> descriptions;
    if (is_self_or_map_description(root, root)) descriptions.push_back(root);
    for (const XmlNode node : root.descendants())
        if (is_self_or_map_description(node, root)) descriptions.push_back(node);

    std::vector<DescriptionCopy> copies;
    for (const XmlNode& description : descriptions) {
        const XmlNode en = first_child_qnamed(description, "en");
        // Nothing is copied without an en to copy from, and an existing de counts even when it is
        // empty, so no second de is added.
        if (!en || first_child_qnamed(description, "de")) continue;
        // The copy goes right behind </en> on a line of its own, with the file's line break and
        // the indent of the en line. After "    <en>Hi</en>" the insertion is a line break
        // followed by "    <de>Hi</de>".
        copies.push_back({fmt::format("{}{}<de>{}</de>", nl, line_indent(text, en.start()), english_content(text, en)),
                          en.end(),
                          fmt::format("description of {}: de copied from en", description_label(description))});
    }
    return copies;
}

std::vector<FixNote> plan_texts(const fs::path& map_dir) {
    const fs::path path = moddesc_path(map_dir);
    const auto read = read_text_doc_once(path);
    if (!read) return {};
    const auto doc = read_xml_for_editing_once(path, kModDescFile);
    if (!doc) return {};
    std::vector<FixNote> items;
    // Uses the same search as apply_texts but keeps just the notes; the insertions are dropped.
    for (DescriptionCopy& copy : find_missing_descriptions((*read)->text, **doc))
        items.push_back({std::string(kModDescFile), std::move(copy.note)});
    return items;
}

Result<std::uint64_t> apply_texts(const fs::path& map_dir, Backup& backup) {
    const fs::path path = moddesc_path(map_dir);
    auto read = read_text_doc(path);
    if (!read) return fail(std::move(read.error()));
    std::vector<DescriptionCopy> copies = find_missing_descriptions(read->text);
    if (copies.empty()) return 0;
    std::vector<TextEdit> edits;
    // Equal start and end make each edit a pure insertion. All offsets refer to the text as read,
    // so the edits are applied together in one call.
    for (DescriptionCopy& copy : copies) edits.push_back({copy.offset, copy.offset, std::move(copy.insertion)});
    const std::string text = apply_text_edits(read->text, std::move(edits));
    if (Status written = write_fixed_file(backup, path, *read, text); !written) return fail(std::move(written.error()));
    // The strings were moved out of the copies above, but the list still has its size, which is
    // the number of descriptions added.
    return copies.size();
}

// Items and notes come from two calls on the same work folder, which meet in the shared findings.
FolderPlanned plan_step_mod_desc_text(FixPlanning& planning) {
    return folder_step_planned(
        fix_plan_step(kFixModDescText, plan_mod_desc_text(planning.work_dir), author_note(planning.work_dir)));
}

FolderPlanned plan_step_texts(FixPlanning& planning) {
    return folder_step_planned(fix_plan_step(kFixTexts, plan_texts(planning.work_dir)));
}

Result<FixDone> run_step_mod_desc_text(const FixRunInputs& in) {
    return counted_direct(apply_mod_desc_text(in.work_dir, in.backup), "text", "{} corrected");
}

Result<FixDone> run_step_texts(const FixRunInputs& in) {
    return counted_direct(apply_texts(in.work_dir, in.backup), "description", "{} added");
}

}  // namespace vrn
