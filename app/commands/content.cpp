/*
 * Answers requests about a map's content and about the library of packs saved from maps. A map's
 * content is collected into a scan and a pack; saving writes that pack to the library, and syncing
 * loads a stored pack and carries chosen items of it into a map. Each body returns the first error
 * it meets, so a later step runs only when the earlier ones succeeded. The row table at the end
 * binds the bodies to command names, all under the work lock.
 */
#include "app/commands/content.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/shell/command.hpp"
#include "core/base/datadir.hpp"
#include "core/base/fileops.hpp"
#include "core/base/unicode.hpp"
#include "core/content/packs/folders.hpp"
#include "core/content/packs/save.hpp"
#include "core/content/packs/store.hpp"
#include "core/content/sync/sync.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/settings.hpp"

namespace vrn::commands {

namespace {

// The change titles this file shows in the change history.
constexpr struct { std::string_view add_content = "Add content from {}"; } content_texts;

// The library's packs with the fill types of the game folder the settings name.
Result<std::vector<PackSummary>> library_packs(const std::filesystem::path& library_root) {
    // Settings are loaded at each call. A game folder that is blank, such as two spaces, trims to
    // an empty text and goes to list_packs as no folder at all rather than as an empty path.
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    const Settings settings = load_settings(*data_dir);
    const std::string_view game_dir = trim_white_space(settings.game_dir);
    return list_packs(library_root, game_dir.empty() ? std::nullopt : std::optional<std::string>(game_dir));
}

}  // namespace

Result<ContentScan> content_scan(const WorkLock& lock, const std::string& id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto collected = collect_map_content(*ctx);
    if (!collected) return fail(std::move(collected.error()));
    return std::move(collected->scan);
}

Result<ContentScan> content_save(const WorkLock& lock, const std::string& id,
                                 std::optional<std::vector<std::string>> keys) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto collected = collect_map_content(*ctx);
    if (!collected) return fail(std::move(collected.error()));
    // Without keys the collected pack stays whole. An empty list is not the same as no list: it
    // still goes through select_pack_items.
    if (keys) select_pack_items(collected->pack, *keys);
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    // The system's words alone: the folder is the library's, which the user never named.
    if (std::error_code ec = file_ops().create_directories(*library_root))
        return fail(CoreError::msg(io_error(*library_root, ec).io_text()));
    if (Status saved = save_pack(std::move(collected->pack), ctx->work_dir, *library_root); !saved)
        return fail(std::move(saved.error()));
    // The scan in hand was taken before the save, and its pack has been moved into save_pack, so
    // the map is collected anew.
    auto again = collect_map_content(*ctx);
    if (!again) return fail(std::move(again.error()));
    return std::move(again->scan);
}

Result<std::vector<PackSummary>> packs_list(const WorkLock&) {
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    return library_packs(*library_root);
}

Result<std::vector<PackSummary>> pack_delete(const WorkLock&, const std::string& pack_id) {
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    if (Status deleted = delete_pack(*library_root, pack_id); !deleted) return fail(std::move(deleted.error()));
    return library_packs(*library_root);
}

Result<SyncResult> content_sync(const WorkLock& lock, const std::string& id, const std::string& pack_id,
                                const std::vector<std::string>& keys, bool apply) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    auto library_root = library_root_dir();
    if (!library_root) return fail(std::move(library_root.error()));
    auto pack = load_pack(*library_root, pack_id);
    if (!pack) return fail(std::move(pack.error()));
    // The folder is built from the id the loaded pack carries, not from the requested pack_id.
    const std::filesystem::path folder = pack_dir(*library_root, pack->id);
    // One lambda serves the preview and the change, so both run with the same pack, folder and
    // keys; only the backup pointer differs, null for a preview. It captures by reference, which
    // holds because it is called before this function returns.
    const auto sync = [&](Backup* backup) {
        return sync_pack_to_map(map->files, backup, *pack, folder, keys, map->files.game_dir);
    };
    if (!apply) return sync(nullptr);
    // A sync that adds nothing records nothing, and its empty backup is deleted when it closes.
    return run_change<SyncResult>(lock, map->ctx, fmt::format(fmt::runtime(content_texts.add_content), pack->title),
                                  [&](Backup& backup) { return sync(&backup); });
}

namespace {

constexpr CommandRow content_rows[] = {
    command<&content_scan>("content_scan", {"id"}, Lock::Work),
    command<&content_save>("content_save", {"id", "keys?"}, Lock::Work),
    command<&packs_list>("packs_list", {}, Lock::Work),
    command<&pack_delete>("pack_delete", {"packId"}, Lock::Work),
    command<&content_sync>("content_sync", {"id", "packId", "keys", "apply"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> content_commands() { return content_rows; }

}  // namespace vrn::commands
