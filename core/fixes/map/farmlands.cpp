// The "farmlands" fix: farmlands.xml edited as text, only the entries it adds or removes changed.

#include "core/fixes/map/farmlands.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/scene.hpp"
#include "core/mods/moddesc.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/fixes/plan/planning.hpp"
#include "core/fixes/run/runner.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoFarmlandsText = "{} has no <farmlands>";
constexpr std::string_view kFarmlandsOutsideText = "{} lies outside the map folder, so the app does not change it.";

// One new entry; the game's own entries for unsold land look like this.
constexpr std::string_view kNewEntry = "<farmland id=\"{}\" priceScale=\"1\" npcName=\"FORESTER\" />";
// Indentation of new entries when farmlands.xml has none to copy.
constexpr std::string_view kDefaultIndent = "        ";

struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

// What the fix changes in the text: one piece inserted, then entries cut out behind-first.
struct FarmlandsEdit {
    std::size_t insert_at = 0;
    std::string piece;
    std::vector<Span> cuts;  // descending by start
};

std::string new_entries(const std::vector<std::uint32_t>& ids, std::string_view eol, std::string_view indent) {
    std::string piece;
    for (const std::uint32_t id : ids) {
        piece += eol;
        piece += indent;
        piece += fmt::format(kNewEntry, id);
    }
    return piece;
}

// A <farmlands/> without entries has no end tag to insert before: it is opened, its new entries
// put inside and its end tag set on a line of its own, indented like the element.
std::string opened_with_entries(std::string_view text, const XmlNode& farmlands, const FarmlandsFix& fix) {
    const std::string eol(text_line_ending(text));
    std::size_t close = farmlands.end() - 2;  // its "/>"
    while (close > farmlands.start() && (text[close - 1] == ' ' || text[close - 1] == '\t')) --close;
    std::string out(text.substr(0, close));
    out += '>';
    out += new_entries(fix.add, eol, kDefaultIndent);
    out += eol;
    out += line_indent(text, farmlands.start());
    out += fmt::format("</{}>", farmlands.qname());
    out += text.substr(farmlands.end());
    return out;
}

bool is_self_closing(const XmlNode& element) { return element.end() == element.start_tag_end(); }

// The entries removals count: farmland children with an id the game reads.
std::vector<XmlNode> listed_entries(const XmlNode& farmlands) {
    std::vector<XmlNode> entries;
    for (const XmlNode entry : child_elements_named(farmlands, "farmland"))
        if (attribute_u32(entry, "id")) entries.push_back(entry);
    return entries;
}

// The spans of the entries to remove. A removal whose position no longer holds its id (the file
// changed since the fix was planned) is passed over rather than taking out another farmland.
std::vector<Span> removal_spans(const XmlNode& farmlands, const FarmlandsFix& fix) {
    const std::vector<XmlNode> entries = listed_entries(farmlands);
    std::vector<Span> spans;
    for (const FarmlandRemoval& removal : fix.remove) {
        if (removal.index >= entries.size()) continue;
        const XmlNode entry = entries[removal.index];
        if (attribute_u32(entry, "id") != removal.id) continue;
        spans.push_back({entry.start(), entry.end()});
    }
    std::ranges::sort(spans, [](const Span& a, const Span& b) { return a.start > b.start; });
    return spans;
}

FarmlandsEdit plan_edit(std::string_view text, const XmlNode& farmlands, const FarmlandsFix& fix) {
    XmlNode first;
    XmlNode last;
    for (const XmlNode entry : child_elements_named(farmlands, "farmland")) {
        if (!first) first = entry;
        last = entry;
    }
    FarmlandsEdit edit;
    const std::string_view indent = first ? line_indent(text, first.start()) : kDefaultIndent;
    if (last) {
        edit.insert_at = last.end();
    } else {
        // Just before the real end tag, however it is written ("</farmlands >", with a prefix).
        const auto content = element_text_span(text, farmlands.start(), farmlands.end());
        edit.insert_at = content ? content->end : farmlands.start_tag_end();
    }
    edit.piece = new_entries(fix.add, text_line_ending(text), indent);
    edit.cuts = removal_spans(farmlands, fix);
    return edit;
}

std::string applied(std::string_view text, const FarmlandsEdit& edit) {
    std::string out(text.substr(0, edit.insert_at));
    out += edit.piece;
    out += text.substr(edit.insert_at);
    // The insertion lies behind every entry, so the cuts' offsets still hold.
    for (const Span& cut : edit.cuts) out = remove_span(out, cut.start, cut.end);
    return out;
}

Result<std::string> edited_text(std::string_view text, const FarmlandsFix& fix) {
    auto doc = parse_xml(text, fix.file);
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode farmlands = first_element_named(*doc, "farmlands");
    if (!farmlands) return fail_msg(fmt::format(kNoFarmlandsText, fix.file));
    if (is_self_closing(farmlands))
        return fix.add.empty() ? std::string(text) : opened_with_entries(text, farmlands, fix);
    return applied(text, plan_edit(text, farmlands, fix));
}

}  // namespace

Result<std::size_t> apply_farmlands_fix(Backup& backup, const FarmlandsFix& fix) {
    if (!path_inside_folder(backup.root, fix.path)) return fail_msg(fmt::format(kFarmlandsOutsideText, fix.file));
    auto doc = read_text_doc(fix.path);
    if (!doc) return fail(std::move(doc.error()));
    auto text = edited_text(doc->text, fix);
    if (!text) return fail(std::move(text.error()));
    // An edit that leaves the file unreadable for the game is never written.
    if (auto check = parse_xml(*text, fix.file); !check) return fail(std::move(check.error()));
    auto bytes = encode_text_doc(*doc, *text, fix.file);
    if (!bytes) return fail(std::move(bytes.error()));
    if (auto written = apply_planned_write(backup, {fix.path, std::move(*bytes)}); !written)
        return fail(std::move(written.error()));
    return fix.add.size() + fix.remove.size();
}

FixPlanStep plan_step_farmlands(const MapFiles& files, const FixPlanning& planning) {
    const MapcheckScratch paths = mapcheck_scratch_paths(planning.options);
    std::vector<FixNote> items;
    if (auto fix = plan_farmlands_fix(files, paths.converter, paths.scratch)) {
        for (std::uint32_t id : fix->add) items.push_back({fix->file, fmt::format("farmland {} added", id)});
        for (const auto& removal : fix->remove)
            items.push_back({fix->file, fmt::format("farmland {} removed: {}", removal.id, removal.reason)});
    }
    return fix_plan_step(kFixFarmlands, std::move(items));
}

Result<FixDone> run_step_farmlands(const MapRun& run) {
    auto plan = plan_farmlands_fix(run.files, run.paths.converter, run.paths.scratch);
    if (!plan) return FixDone{};
    auto count = apply_farmlands_fix(run.backup, *plan);
    if (!count) return fail(std::move(count.error()));
    return done_counting(
        *count, fmt::format("{} added, {} removed", plural_count(plan->add.size(), "farmland"), plan->remove.size()));
}

}  // namespace vrn
