#include "core/content/sync/apply.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/sync/ownlists.hpp"
#include "core/content/packs/folders.hpp"
#include "core/content/sync/edits.hpp"
#include "core/content/sync/refs.hpp"
#include "core/content/sync/room.hpp"
#include "core/content/sync/texts.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/fileops.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What the user reads.
constexpr std::string_view needs_mod_warning = "{} references the mod {}, which players will need installed.";
constexpr std::string_view base_food_note =
    "The map uses the base game's animal food file, so the new types were not added as animal feed.";
constexpr std::string_view unmatched_feed_note =
    "Some animal feed entries had no matching feed group in this map's animal food file and were left out.";
constexpr std::string_view unplaced_effects_note =
    "{} mowing, pickup or chopping effect entries had no matching effect in this map and were left out; the new "
    "types work without them.";
constexpr std::string_view left_out_warning = "Some settings were left out: {}.";

constexpr std::string_view kFruitTypeLine = "<fruitType filename=\"{}\"/>";
constexpr std::string_view kPackXmlSuffix = ".xml";

// The files the added items bring: each map-relative target once (lower-cased) and the summed
// sizes of their sources.
struct CopiedFiles {
    std::set<std::string> targets;
    std::uint64_t bytes = 0;
};

// The folder of a stored path ("" at the top).
std::string folder_of(std::string_view rel) {
    const auto slash = rel.rfind('/');
    return std::string(slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash));
}

// The bytes to write for a pack XML file whose references point into the synced folder, or none
// when no reference changes and the file is copied as it is. The text keeps the encoding it was
// read in (a Latin-1 file stays Latin-1); a byte-order mark is not written.
Result<std::optional<std::string>> rewritten_pack_xml(const SyncState& state, const fs::path& source,
                                                      const std::string& rel) {
    auto read = read_text_doc(source);
    if (!read) return fail(std::move(read.error()));
    std::string_view text = read->text;
    if (const auto lead = leading_white_space(text); text.substr(lead).starts_with("<?xml")) text.remove_prefix(lead);
    std::string rewritten = rewrite_filename_refs(text, folder_of(rel), state.pack_files, state.synced_dir);
    if (rewritten == text) return std::nullopt;
    auto bytes = encode_text_doc(TextDoc{{}, false, read->latin1}, rewritten, path_display(source));
    if (!bytes) return fail(std::move(bytes.error()));
    return std::optional<std::string>(std::move(*bytes));
}

// Queues one file of an item below the synced folder: copied as it is, or written with its
// references rewritten. A target an earlier item brought is skipped; a stored path that leads out
// of the pack, or a source that cannot be read, ends the sync.
Status queue_item_file(SyncState& state, CopiedFiles& copied, std::string_view stored) {
    auto rel = checked_stored_path(stored);
    if (!rel) return fail(std::move(rel.error()));
    const std::string target = state.synced_dir + "/" + *rel;
    if (!copied.targets.insert(ascii_lower(target)).second) return {};
    auto source = stored_file_path(state.pack_dir, *rel);
    if (!source) return fail(std::move(source.error()));
    const fs::path target_file = state.map.mod_dir / utf8_path(target);

    std::uintmax_t size = 0;
    if (std::error_code ec = file_ops().file_size(*source, size)) return fail(io_error(*source, ec));
    copied.bytes += size;
    if (!ends_with_ascii_ci(*rel, kPackXmlSuffix)) {
        state.cache.copies.emplace_back(*source, target_file);
        return {};
    }
    auto rewritten = rewritten_pack_xml(state, *source, *rel);
    if (!rewritten) return fail(std::move(rewritten.error()));
    if (*rewritten)
        state.cache.writes.emplace_back(target_file, std::move(**rewritten));
    else
        state.cache.copies.emplace_back(*source, target_file);
    return {};
}

// Queues the item's files and puts on its plan entry what they add to the copied files.
Status queue_item_files(SyncState& state, SyncPlan& plan, CopiedFiles& copied, const Item& item) {
    const std::size_t files_before = copied.targets.size();
    const std::uint64_t bytes_before = copied.bytes;
    for (const std::string& stored : item.files) {
        if (Status queued = queue_item_file(state, copied, stored); !queued) return queued;
    }
    const auto entry = std::ranges::find(plan.entries, item.key, &SyncPlanItem::key);
    if (entry != plan.entries.end()) {
        entry->new_files = copied.targets.size() - files_before;
        entry->new_bytes = copied.bytes - bytes_before;
    }
    return {};
}

// A crop that is a fruit type gets its definition, now in the synced folder, listed among the
// map's fruit types.
void add_fruit_type_line(SyncState& state, EditTally& tally, const Item& item) {
    if (!item.foliage || !item.foliage->fruit) return;
    auto rel = checked_stored_path(item.foliage->xml);
    if (!rel) {
        tally.left_out.insert(rel.error().message());
        return;
    }
    const std::string line = fmt::format(kFruitTypeLine, escape_attr(state.synced_dir + "/" + *rel));
    auto added = add_child_entry(state, DocKind::Fruit, {Step("fruitTypes")}, line, {"filename"}, std::nullopt);
    if (!added) tally.left_out.insert(added.error().message());
}

void warn_needed_mods(SyncState& state, const Item& item) {
    for (const std::string& mod : item.needs_mods)
        state.warnings.insert(fmt::format(needs_mod_warning, item.name, mod));
}

// The notes and warnings that sum up what the edits of all items left out.
void sum_up_left_out(SyncState& state, const EditTally& tally) {
    if (tally.unplaced_feeds > 0) {
        state.notes.insert(std::string(state.docs.animal_food ? unmatched_feed_note : base_food_note));
    }
    if (tally.unplaced_effect_lists > 0) {
        state.notes.insert(fmt::format(unplaced_effects_note, tally.unplaced_effect_lists));
    }
    for (const std::string& text : tally.left_out) state.warnings.insert(fmt::format(left_out_warning, text));
}

}  // namespace

Result<AppliedItems> apply_added_items(SyncState& state, SyncPlan& plan, Backup* backup) {
    auto new_tips = make_room_for_new_items(state, plan, backup);
    if (!new_tips) return fail(std::move(new_tips.error()));

    CopiedFiles copied;
    EditTally tally;
    std::set<std::string> text_names;
    const EditInputs inputs{plan, *new_tips};
    for (const Item* item : plan.add) {
        if (Status files = queue_item_files(state, plan, copied, *item); !files) return fail(std::move(files.error()));
        text_names.insert(item->l10n.begin(), item->l10n.end());
        add_fruit_type_line(state, tally, *item);
        for (const Edit& edit : item->edits) apply_item_edit(state, inputs, tally, *item, edit);
        warn_needed_mods(state, *item);
    }
    if (Status texts = add_texts_to_moddesc(state, text_names); !texts) return fail(std::move(texts.error()));
    sum_up_left_out(state, tally);
    return AppliedItems{copied.targets.size(), copied.bytes};
}

}  // namespace vrn
