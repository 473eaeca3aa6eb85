/*
 * Reads and changes the starting equipment a map gives its farms, and supplies the pictures and
 * map data it is shown with. Readers open the map's files and hand them to a core reader. Changes
 * to existing entries go through change_answer, which runs the step under a backup and answers a
 * count with any backup warning; adding an entry follows the same path but answers the entry
 * itself. Two picture readers take no work lock, so they can run beside a command that holds it.
 */
#include "app/commands/farms.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/shell/command.hpp"
#include "app/commands/tools.hpp"
#include "core/base/plural.hpp"
#include "core/base/datadir.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "core/world/farms/add.hpp"
#include "core/world/farms/map.hpp"
#include "core/world/farms/pictures.hpp"
#include "core/world/farms/store.hpp"

namespace vrn::commands {

namespace {

constexpr std::string_view kMoveTitle = "Move {} to farm {}";

// One entry of each list kind, for the counted noun of the title ("1 default placeable").
constexpr std::pair<std::string_view, std::string_view> kEntryNouns[] = {{"placeables", "default placeable"},
                                                                         {"vehicles", "default vehicle"},
                                                                         {"handTools", "default handTool"},
                                                                         {"items", "default item"}};

}  // namespace

// A kind found in kEntryNouns is counted with its noun; an unknown kind is put in as it stands. A
// count of 3, the kind "sheds" and farm 2 give "Move 3 default sheds to farm 2".
std::string farm_set_title(std::uint64_t count, std::string_view kind, std::uint32_t farm_id) {
    const auto noun = std::ranges::find(kEntryNouns, kind, &std::pair<std::string_view, std::string_view>::first);
    const std::string entries =
        noun != std::end(kEntryNouns) ? plural_count(count, noun->second) : fmt::format("{} default {}", count, kind);
    return fmt::format(fmt::runtime(kMoveTitle), entries, farm_id);
}

namespace {

// Runs one list change and answers its count, with the warning of a backup left open.
template <class Step>
Result<nlohmann::ordered_json> change_answer(const WorkLock& lock, const std::string& id, std::string_view title,
                                             Step&& step) {
    // The step is called with the map's files and the open backup, and its count becomes the value
    // of the change. run_change_keeping hands back a backup warning beside that value, so a change
    // that took effect is answered as a success with a warning, not as an error.
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    auto made = run_change_keeping<std::uint64_t>(lock, map->ctx, title,
                                                  [&](Backup& backup) { return step(map->files, backup); });
    if (!made) return fail(std::move(made.error()));
    nlohmann::ordered_json answer;
    answer["count"] = made->value;
    // The key is present in every answer: the text when there is a warning, JSON null otherwise.
    answer["warning"] = made->backup_warning ? nlohmann::ordered_json(*made->backup_warning) : nlohmann::ordered_json();
    return answer;
}

}  // namespace

Result<std::vector<FarmListFile>> farm_list(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    return read_farm_lists(map->files);
}

Result<EntryView> farm_entry(const WorkLock& lock, const std::string& id, const std::string& kind,
                             std::uint64_t index) {
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    return read_entry_view(map->files, kind, index);
}

Result<nlohmann::ordered_json> farm_edit(const WorkLock& lock, const std::string& id, const std::string& kind,
                                         const std::vector<EntryEdit>& edits, const std::string& label,
                                         const ListSeen& seen) {
    // The caller's label becomes the change's title as it is; only farm_set composes its own. The
    // lambda borrows the edits and seen by reference, which holds because the step runs before
    // this call returns.
    return change_answer(lock, id, label, [&](const MapFiles& files, Backup& backup) {
        return edit_entries(files, backup, kind, edits, seen);
    });
}

Result<nlohmann::ordered_json> farm_remove(const WorkLock& lock, const std::string& id, const std::string& kind,
                                           const std::vector<std::uint64_t>& indices, const std::string& label,
                                           const ListSeen& seen) {
    return change_answer(lock, id, label, [&](const MapFiles& files, Backup& backup) {
        return remove_entries(files, backup, kind, indices, seen);
    });
}

Result<nlohmann::ordered_json> farm_set(const WorkLock& lock, const std::string& id, const std::string& kind,
                                        const std::vector<std::uint64_t>& indices, std::uint32_t farm_id,
                                        const ListSeen& seen) {
    // The farm id is checked before the map is looked up, so a bad id fails without a backup being
    // opened.
    if (Status ok = check_farm_id(farm_id); !ok) return fail(std::move(ok.error()));
    // The title counts the indices asked for, before the change runs, while the answered count is
    // what set_entries_farm returns.
    const std::string title = farm_set_title(indices.size(), kind, farm_id);
    return change_answer(lock, id, title, [&](const MapFiles& files, Backup& backup) {
        return set_entries_farm(files, backup, kind, indices, farm_id, seen);
    });
}

Result<nlohmann::ordered_json> farm_add(const WorkLock& lock, const std::string& id, const NewEntry& entry,
                                        const std::string& label) {
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    auto made = run_change_keeping<AddedEntry>(
        lock, map->ctx, label, [&](Backup& backup) { return add_starting_entry(map->files, backup, entry); });
    if (!made) return fail(std::move(made.error()));
    // The answer starts as the added entry's own JSON and gets the warning as one more key. That
    // form has to be an object: nlohmann's operator[] with a key throws on an array or a string.
    nlohmann::ordered_json answer = made->value;
    answer["warning"] = made->backup_warning ? nlohmann::ordered_json(*made->backup_warning) : nlohmann::ordered_json();
    return answer;
}

Result<std::vector<StoreItem>> farm_store(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    return list_store_items(map->files);
}

Result<MapOverview> map_overview(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files_any_i3d(lock, id);
    if (!map) return fail(std::move(map.error()));
    return read_map_overview(map->files, 2048);
}

Result<std::optional<nlohmann::ordered_json>> object_icon(const std::string& id, const std::string& filename) {
    // Read-only and beside any other command: the unlocked look-up never rebuilds or deletes the
    // map's working copy.
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files_any_i3d(*ctx);
    if (!files) return fail(std::move(files.error()));
    const GameEnv env = map_game_env(*ctx);
    const auto icon = read_object_icon(*files, env.mods_dirs, env.mod_name, filename, 256);
    // No icon is a success that carries an empty optional; the errors above are for a map that
    // can't be found or opened.
    if (!icon) return std::optional<nlohmann::ordered_json>();
    return std::optional(picture_json(*icon));
}

Result<std::optional<RawBytes>> map_picture(const std::string& id) {
    // Read-only and beside any other command, so that a view reads it while the layer values
    // (under the work lock) are read.
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto files = open_map_files_any_i3d(*ctx);
    if (!files) return fail(std::move(files.error()));
    auto picture = read_map_picture(*files);
    if (!picture) return fail(std::move(picture.error()));
    // Three outcomes stay apart here: a failed read is an error, a map without a picture is an
    // empty optional, and otherwise the PNG bytes are moved into the answer with their media type.
    if (!*picture) return std::optional<RawBytes>();
    return std::optional(RawBytes{std::move((*picture)->png), "image/png"});
}

Result<FarmMap> farm_map(const WorkLock& lock, const std::string& id, bool pictures) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    // A converter that can't be found doesn't fail the request: build_farm_map gets an empty path
    // instead. The data folder is required, since the farmmap folder is placed in it.
    const std::filesystem::path converter = converter_exe_path().value_or(std::filesystem::path());
    auto data = app_data_dir();
    if (!data) return fail(std::move(data.error()));
    auto files = open_map_files_any_i3d(*ctx);
    if (!files) return fail(std::move(files.error()));
    const GameEnv env = map_game_env(*ctx);
    return build_farm_map(*files, FarmMapInputs{env.mods_dirs, env.mod_name, converter, *data / "farmmap", pictures});
}

namespace {

// The names stand in the order of each function's parameters after the lock. Lock::None goes with
// the two functions that take no WorkLock; the rows of functions that take one say Lock::Work.
constexpr CommandRow farm_rows[] = {
    command<&farm_map>("farm_map", {"id", "pictures"}, Lock::Work),
    command<&map_overview>("map_overview", {"id"}, Lock::Work),
    command<&map_picture>("map_picture", {"id"}, Lock::None),
    command<&object_icon>("object_icon", {"id", "filename"}, Lock::None),
    command<&farm_store>("farm_store", {"id"}, Lock::Work),
    command<&farm_add>("farm_add", {"id", "entry", "label"}, Lock::Work),
    command<&farm_list>("farm_list", {"id"}, Lock::Work),
    command<&farm_entry>("farm_entry", {"id", "kind", "index"}, Lock::Work),
    command<&farm_edit>("farm_edit", {"id", "kind", "edits", "label", "seen"}, Lock::Work),
    command<&farm_remove>("farm_remove", {"id", "kind", "indices", "label", "seen"}, Lock::Work),
    command<&farm_set>("farm_set", {"id", "kind", "indices", "farmId", "seen"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> farm_commands() { return farm_rows; }

}  // namespace vrn::commands
