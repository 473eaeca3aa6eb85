/*
 * Runs one sync from reading the map to the final writes, each step handing its outcome to the
 * next and the first error ending the run. The steps share one SyncState, whose cache gathers
 * edited texts, byte writes and copies. close_sync turns that cache into a checked list, and only
 * then does finish_sync pass the list to the backup. Without a backup the same path runs up to
 * that point, so a plan-only call meets the same closing checks. A foliage widening goes through
 * the backup earlier, before the closing steps.
 */
#include "core/content/sync/sync.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/backup.hpp"
#include "core/store/change.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOutsideMap = "Refusing to write {}: it lies outside the map folder.";

// Each path must be a key of the text cache, or `at` throws; the list from changed_documents
// guarantees that.
Status check_documents_parse(const SyncState& state, const std::vector<fs::path>& docs) {
    for (const fs::path& path : docs) {
        auto parsed = parse_xml(state.cache.texts.at(path), rel_path(state.map.mod_dir, path));
        if (!parsed) return fail(std::move(parsed.error()));
    }
    return {};
}

// A linear search instead of a set, so the files keep the order in which they were added.
void list_once(std::vector<std::string>& files, std::string file) {
    if (std::ranges::find(files, file) == files.end()) files.push_back(std::move(file));
}

std::vector<std::string> changed_file_list(const SyncState& state, const SyncPlan& plan,
                                           const std::vector<fs::path>& docs) {
    std::vector<std::string> files;
    // No check for repeats is needed here, since the paths are unique keys of the cache.
    for (const fs::path& path : docs) files.push_back(rel_path(state.map.mod_dir, path));
    for (const auto& [path, bytes] : state.cache.writes) {
        // This runs before the planned writes, so the test sees the disk without them: a target
        // that does not exist yet is not listed as changed.
        if (path_is_plain_file(path)) list_once(files, rel_path(state.map.mod_dir, path));
    }
    // The widening changes the layer's density map and the i3d before the documents are read.
    if (plan.expand_foliage && plan.multi_layer) {
        // Listed by hand because comparing texts can miss the widening: the i3d may already be
        // widened when first read. Other edits may have listed it above, hence list_once.
        list_once(files, rel_path(state.map.mod_dir, state.map.map_i3d));
        if (plan.multi_layer->gdm) list_once(files, plan.multi_layer->gdm->path);
    }
    return files;
}

// Edited documents are marked TextLike because their text still has to be brought into the form
// the file has on disk; byte writes are passed on as they are.
std::vector<PlannedWrite> planned_writes(const SyncState& state, const std::vector<fs::path>& docs) {
    std::vector<PlannedWrite> writes;
    for (const fs::path& path : docs)
        writes.push_back({path, state.cache.texts.at(path), PlannedWrite::Form::TextLike});
    for (const auto& [path, bytes] : state.cache.writes) writes.push_back({path, bytes, PlannedWrite::Form::Bytes});
    for (const auto& [source, target] : state.cache.copies) writes.push_back(PlannedWrite::copy_of(source, target));
    return writes;
}

// The whole list is checked before its first entry is written, so one path outside the map refuses
// all of it instead of leaving half of it done.
Status check_inside_map(const MapFiles& map, const std::vector<PlannedWrite>& writes) {
    for (const PlannedWrite& write : writes) {
        if (!inside_mod_dir(map, write.path))
            return fail_msg(fmt::format(fmt::runtime(kOutsideMap), path_utf8(write.path)));
    }
    return {};
}

// What the closing steps found: the documents that changed (path order) and the planned writes.
struct SyncClosing {
    std::vector<fs::path> changed_docs;
    std::vector<std::string> changed_files;  // mod-folder-relative
    bool i3d_changed = false;
    std::vector<PlannedWrite> writes;  // documents, then byte writes, then copies
};

SyncResult result_of(const SyncState& state, SyncPlan&& plan, const AppliedItems& applied, SyncClosing&& closing) {
    SyncResult result;
    result.map = state.map.title;
    result.pack = state.pack.title;
    result.items = std::move(plan.entries);
    // Counts the planned additions in a plan-only run too, so `added` can be 3 while `applied` is
    // false.
    result.added = plan.add.size();
    // Both come from ordered sets, so a message raised several times appears once, and they are
    // sorted by text rather than by when they were raised.
    result.notes.assign(state.notes.begin(), state.notes.end());
    result.warnings.assign(state.warnings.begin(), state.warnings.end());
    AddedFillTypes fills = added_fill_types(state, plan);
    result.fill_types_warning = std::move(fills.warning);
    result.added_fill_types = std::move(fills.names);
    result.new_files = applied.new_files;
    result.new_bytes = applied.new_bytes;
    result.changed_files = std::move(closing.changed_files);
    result.expand_foliage = plan.expand_foliage;
    result.i3d_changed = closing.i3d_changed;
    return result;
}

Result<SyncClosing> close_sync(const SyncState& state, const SyncPlan& plan) {
    SyncClosing closing;
    closing.changed_docs = changed_documents(state.cache);
    if (Status parsed = check_documents_parse(state, closing.changed_docs); !parsed)
        return fail(std::move(parsed.error()));
    // The widening counts by itself, whether it was carried out or only planned; otherwise the i3d
    // has to be among the changed documents.
    closing.i3d_changed = plan.expand_foliage.has_value() ||
                          std::ranges::find(closing.changed_docs, state.map.map_i3d) != closing.changed_docs.end();
    closing.changed_files = changed_file_list(state, plan, closing.changed_docs);
    closing.writes = planned_writes(state, closing.changed_docs);
    if (Status inside = check_inside_map(state.map, closing.writes); !inside) return fail(std::move(inside.error()));
    return closing;
}

}  // namespace

Result<SyncState> open_sync_state(const MapFiles& map, const Pack& pack, const fs::path& pack_dir,
                                  const std::optional<fs::path>& game_dir) {
    auto docs = read_map_docs(map);
    if (!docs) return fail(std::move(docs.error()));
    SyncState state;
    state.docs = std::move(*docs);
    state.synced_name = synced_folder_name(pack.id);
    // The name must be set before the next line, which builds the folder path from it.
    state.synced_dir = synced_dir_of(map, state.synced_name);
    state.map = map;
    state.pack = pack;
    state.pack_dir = pack_dir;
    state.game_dir = game_dir;
    for (const Item& item : state.pack.items) {
        // Stored in lower case, so a lookup has to lower its key the same way: "Crops/Wheat.i3d"
        // is found as "crops/wheat.i3d".
        for (const std::string& file : item.files) state.pack_files.insert(ascii_lower(file));
    }
    return state;
}

Result<SyncResult> finish_sync(SyncState& state, SyncPlan&& plan, const AppliedItems& applied, Backup* backup) {
    auto closing = close_sync(state, plan);
    if (!closing) return fail(std::move(closing.error()));
    // With an empty add list nothing is written, even if the cache holds changes.
    const bool writes = backup != nullptr && !plan.add.empty();
    if (writes) {
        if (Status written = apply_planned_writes(*backup, closing->writes); !written)
            return fail(std::move(written.error()));
    }
    // The plan and the closing lists are moved from here on, so this has to come after the writes
    // that use them.
    SyncResult result = result_of(state, std::move(plan), applied, std::move(*closing));
    // Reached only when the writes succeeded or none were due, so true means they went through.
    result.applied = writes;
    return result;
}

Result<SyncResult> sync_pack_to_map(const MapFiles& map, Backup* backup, const Pack& pack, const fs::path& pack_dir,
                                    std::span<const std::string> keys, const std::optional<fs::path>& game_dir) {
    auto state = open_sync_state(map, pack, pack_dir, game_dir);
    if (!state) return fail(std::move(state.error()));
    auto plan = plan_sync(*state, keys);
    if (!plan) return fail(std::move(plan.error()));
    auto applied = apply_added_items(*state, *plan, backup);
    if (!applied) return fail(std::move(applied.error()));
    return finish_sync(*state, std::move(*plan), *applied, backup);
}

}  // namespace vrn
