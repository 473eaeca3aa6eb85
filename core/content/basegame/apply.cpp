/*
 * Turns chosen keys of a comparison plan into edited files in three stages: keys are resolved to
 * rows, the rows' recorded edits are grouped by file, and each file's new text is built and parsed
 * in memory. Writing begins only after every text has passed, so an error in the earlier stages
 * leaves the disk untouched. Edits address byte offsets in the text the comparison read, which is
 * why they run from the end of a text to its start and why stale files are answered with a request
 * to read the list again.
 */
#include "core/content/basegame/apply.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/store/change.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What applying says to the user.
constexpr struct {
    std::string_view key_gone = "{} is no longer something the map changes; read the list again.";
    std::string_view blocked = "{}: {}";
    std::string_view overlap = "Two changes to {} overlap; choose fewer at once.";
    std::string_view parent_gone = "The foliage file changed while it was read.";
    std::string_view outside_text = "{} changed while it was read; read the list again.";
    std::string_view crop_note =
        "Crop and calendar changes show in a new savegame; a running savegame keeps the growth it has.";
    std::string_view animals_note =
        "Animals already in a savegame keep their breed; a new savegame starts with the game's animals.";
} basegame_apply_texts;

// The line `done` gets for an applied row, by the row's group; any other group is a whole file.
struct DoneLine {
    std::string_view group;
    std::string_view line;
};
constexpr DoneLine kDoneLines[] = {
    {"crops", "{}: the game's crop"},        {"calendar", "{}: the game's crop calendar"},
    {"fills", "{}: the game's fill type"},   {"prices", "{}: the game's prices"},
    {"sprays", "{}: the game's spray rate"},
};
constexpr std::string_view kOtherDoneLine = "{}: the game's file";

using KeySet = std::set<std::string, std::less<>>;
using RowIndex = std::map<std::string, const BaseGameChoice*, std::less<>>;

// The chosen rows (the given ones and every row they need) and the rows their edits include.
struct ChosenRows {
    // Holds covered rows as well; gather_edits is what leaves them out, while savegame_notes still
    // sees their keys.
    KeySet chosen;
    KeySet covered;
};

// ---- resolving the keys ----

RowIndex index_rows(const BaseGamePlan& plan) {
    RowIndex index;
    // The index points into plan.choices, so the plan must stay alive and unchanged while it is
    // used. If a key occurs twice, the later row wins.
    for (const BaseGameChoice& row : plan.choices) index.insert_or_assign(row.key, &row);
    return index;
}

// The keys are worked from the end of the list, so of two bad keys the later one is reported.
Result<ChosenRows> resolve_keys(const RowIndex& rows, const std::vector<std::string>& keys) {
    // `work` is a stack of keys still to be looked at. A row's needs are pushed only when its key
    // is new to `chosen`, so repeated keys are harmless and two rows that need each other, as the
    // animals and food rows can, do not loop forever. A needed row that is blocked or unknown
    // fails the whole selection, just like one the user picked.
    ChosenRows result;
    std::vector<std::string> work(keys.begin(), keys.end());
    while (!work.empty()) {
        const std::string key = std::move(work.back());
        work.pop_back();
        const auto found = rows.find(key);
        if (found == rows.end()) return fail_msg(fmt::format(fmt::runtime(basegame_apply_texts.key_gone), key));
        const BaseGameChoice& row = *found->second;
        if (row.status == "blocked")
            return fail_msg(fmt::format(fmt::runtime(basegame_apply_texts.blocked), row.title, row.reason));
        if (result.chosen.insert(key).second) work.insert(work.end(), row.needs.begin(), row.needs.end());
    }
    for (const std::string& key : result.chosen) {
        const BaseGameChoice& row = *rows.find(key)->second;
        result.covered.insert(row.covers.begin(), row.covers.end());
    }
    return result;
}

std::string done_line(const BaseGameChoice& row) {
    const auto found = std::ranges::find(kDoneLines, row.group, &DoneLine::group);
    // The line is picked at run time, so fmt cannot check it while compiling; each line must keep
    // exactly one {} for the title.
    const std::string_view line = found == std::end(kDoneLines) ? kOtherDoneLine : found->line;
    return fmt::format(fmt::runtime(line), row.title);
}

// The edits of the chosen rows that no chosen row covers, by file, with their done lines.
struct EditsByFile {
    std::map<fs::path, std::vector<FileEdit>> files;
    std::vector<std::string> done;
};

EditsByFile gather_edits(const BaseGamePlan& plan, const RowIndex& rows, const ChosenRows& chosen) {
    EditsByFile gathered;
    // Keys come in sorted order, which fixes the order of the done lines and of edits from
    // different rows that share a position. A row covered by another chosen row adds neither edits
    // nor a line, as the covering row's edits already include its own.
    for (const std::string& key : chosen.chosen) {
        if (chosen.covered.contains(key)) continue;
        if (const auto recorded = plan.edits.find(key); recorded != plan.edits.end()) {
            for (const FileEdit& edit : recorded->second) gathered.files[edit.path].push_back(edit);
        }
        gathered.done.push_back(done_line(*rows.find(key)->second));
    }
    return gathered;
}

std::vector<std::string> savegame_notes(const KeySet& chosen) {
    const auto any_key = [&](auto&& test) { return std::ranges::any_of(chosen, test); };
    std::vector<std::string> notes;
    // The kind of change is told from the key's prefix alone, and each note is given at most once
    // however many rows call for it.
    if (any_key([](std::string_view key) { return key.starts_with("crop:") || key.starts_with("calendar:"); })) {
        notes.emplace_back(basegame_apply_texts.crop_note);
    }
    if (any_key([](std::string_view key) { return key.starts_with("file:animals"); }))
        notes.emplace_back(basegame_apply_texts.animals_note);
    return notes;
}

// ---- editing one text ----

std::size_t position_of(const FileEdit& edit) {
    // Edits at a single point carry an `offset` and spans carry a `start`; the requires test picks
    // whichever the edit type has, so a new type with either field needs no change here.
    return std::visit(
        [](const auto& e) -> std::size_t {
            if constexpr (requires { e.offset; })
                return e.offset;
            else
                return e.start;
        },
        edit.edit);
}

// Gives an empty node when no element begins exactly at the offset, which the caller has to test
// for.
XmlNode element_starting_at(const XmlDocument& doc, std::size_t offset) {
    const XmlNode root = doc.root();
    if (root.start() == offset) return root;
    for (XmlNode node : root.descendants()) {
        if (node.is_element() && node.start() == offset) return node;
    }
    return {};
}

// Applies one edit to the text; `limit` is where the edit applied before it (later in the text)
// begins.
struct TextEditor {
    std::string& text;
    std::string_view rel;
    std::size_t limit;

    Status span_fits(std::size_t start, std::size_t end) const {
        // A span may end exactly where the previously applied edit begins. If that edit began at
        // 40, a span from 30 to 40 passes and one from 30 to 41 is an overlap, because its last
        // byte belongs to text already changed.
        if (end > limit) return fail_msg(fmt::format(fmt::runtime(basegame_apply_texts.overlap), rel));
        if (start > end || end > text.size())
            return fail_msg(fmt::format(fmt::runtime(basegame_apply_texts.outside_text), rel));
        return {};
    }

    Status operator()(const RemoveSpan& edit) {
        if (Status fits = span_fits(edit.start, edit.end); !fits) return fits;
        text = remove_span(text, edit.start, edit.end);
        return {};
    }
    Status operator()(const ReplaceSpan& edit) {
        if (Status fits = span_fits(edit.start, edit.end); !fits) return fits;
        text.replace(edit.start, edit.end - edit.start, edit.text);
        return {};
    }
    Status operator()(const SetAttribute& edit) {
        // The offset must point at the "<" that opens the element's tag; anything else there shows
        // that the text is not the one the edit was recorded for.
        if (edit.offset >= text.size() || text[edit.offset] != '<') {
            return fail_msg(fmt::format(fmt::runtime(basegame_apply_texts.outside_text), rel));
        }
        text = set_attribute(text, edit.offset, edit.name, edit.value);
        return {};
    }
    Status operator()(const InsertChild& edit) {
        // The text is parsed afresh because edits made before this one have changed it. The parent
        // can still be found by its recorded offset, since those edits began at or after that
        // position.
        auto doc = parse_xml(text, rel);
        if (!doc) return fail(std::move(doc.error()));
        const XmlNode parent = element_starting_at(*doc, edit.offset);
        if (!parent) return fail_msg(std::string(basegame_apply_texts.parent_gone));
        text = insert_child_node(text, parent, edit.fragment);
        return {};
    }
};

}  // namespace

Result<std::string> apply_file_edits(std::string text, std::vector<FileEdit> edits, std::string_view rel) {
    // The last in the text first, so that every earlier offset still holds; edits at one position
    // keep their recorded order.
    std::ranges::stable_sort(edits, std::greater<>(), position_of);
    // The editor changes `text` through a reference. The first edit has nothing after it to
    // collide with, so its limit is the largest possible value and only the text's own size bounds
    // it.
    TextEditor editor{text, rel, std::numeric_limits<std::size_t>::max()};
    for (const FileEdit& edit : edits) {
        if (Status done = std::visit(editor, edit.edit); !done) return fail(std::move(done.error()));
        editor.limit = position_of(edit);
    }
    return text;
}

namespace {

// The new text of every file, each parsed: one file that does not read as XML stops the apply
// before anything is written.
Result<std::vector<PlannedWrite>> plan_file_writes(const MapFiles& files,
                                                   std::map<fs::path, std::vector<FileEdit>> edits) {
    std::vector<PlannedWrite> writes;
    // Files are handled in path order, so with several bad files the first path is the one
    // reported. The edits are taken by value so that each list can be moved out.
    for (auto& [path, file_edits] : edits) {
        const std::string rel = rel_path(files.mod_dir, path);
        auto text = read_text(path);
        if (!text) return fail(std::move(text.error()));
        auto edited = apply_file_edits(std::move(*text), std::move(file_edits), rel);
        if (!edited) return fail(std::move(edited.error()));
        if (auto parsed = parse_xml(*edited, rel); !parsed) return fail(std::move(parsed.error()));
        writes.push_back({path, std::move(*edited), PlannedWrite::Form::TextLike});
    }
    return writes;
}

}  // namespace

Result<BaseGameResult> apply_base_game_plan(const MapFiles& files, const BaseGamePlan& plan, Backup& backup,
                                            const std::vector<std::string>& keys) {
    if (plan.problem) return fail_msg(*plan.problem);
    const RowIndex rows = index_rows(plan);
    auto chosen = resolve_keys(rows, keys);
    if (!chosen) return fail(std::move(chosen.error()));
    EditsByFile gathered = gather_edits(plan, rows, *chosen);

    // All new texts are held in memory at this point, before the first write.
    auto writes = plan_file_writes(files, std::move(gathered.files));
    if (!writes) return fail(std::move(writes.error()));
    BaseGameResult result{.done = std::move(gathered.done), .files = {}, .notes = savegame_notes(chosen->chosen)};
    for (const PlannedWrite& write : *writes) {
        // Each file is written by a call of its own, so its path joins the result only after its
        // write succeeded. On a failure the error is returned in place of the result, and files
        // written before it stay as they are until the caller restores them.
        if (Status written = apply_planned_writes(backup, std::span(&write, 1)); !written)
            return fail(std::move(written.error()));
        result.files.push_back(rel_path(files.mod_dir, write.path));
    }
    return result;
}

Result<BaseGameResult> apply_base_game(const MapFiles& files, const GameEnv& env, Backup& backup,
                                       const std::optional<std::string>& base_map,
                                       const std::vector<std::string>& keys) {
    auto plan = compare_with_base_game(files, env, base_map);
    if (!plan) return fail(std::move(plan.error()));
    return apply_base_game_plan(files, *plan, backup, keys);
}

void to_json(nlohmann::ordered_json& json, const BaseGameResult& result) {
    // Starts from an empty object, dropping anything `json` held; the ordered type keeps the keys
    // in the order they are set here.
    json = nlohmann::ordered_json::object();
    json["done"] = result.done;
    json["files"] = result.files;
    json["notes"] = result.notes;
}

}  // namespace vrn
