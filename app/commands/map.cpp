/*
 * Opens a map for display, adds foliage types to it and tells the windows when a map has changed.
 * Opening finds the map's files, reads what the i3d gives, then fills in required mods, options
 * and backups. An i3d that is missing or cannot be read does not fail the command: a reduced
 * answer carries the problem, and the later steps fill it in the same way. Adding a foliage type
 * is the one command here that edits the map, and it does so inside run_change, which supplies the
 * backup.
 */
#include "app/commands/map.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "app/shell/events.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/readonce.hpp"
#include "core/layers/foliagetype.hpp"
#include "core/mods/mods.hpp"
#include "core/store/change.hpp"
#include "core/store/library_json.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn {

// `overview` and `options` are set to an array before the loop, so an empty list is written as []
// and not null. `recovered` and `i3d_problem` are left out when unset, so a reader has to test for
// the key.
void to_json(nlohmann::ordered_json& json, const OpenMapAnswer& a) {
    json = nlohmann::ordered_json::object();
    json["entry"] = a.entry;
    json["info"] = a.info;
    json["overview"] = nlohmann::ordered_json::array();
    for (const OverviewGroup& g : a.overview) json["overview"].push_back(g);
    json["backups"] = a.backups;
    json["required_mods"] = a.required_mods;
    json["options"] = nlohmann::ordered_json::array();
    for (const MapOption& o : a.options) json["options"].push_back(o);
    if (a.recovered) json["recovered"] = *a.recovered;
    if (a.i3d_problem) json["i3d_problem"] = {{"code", a.i3d_problem->code}, {"text", a.i3d_problem->text}};
}

}  // namespace vrn

namespace vrn::commands {

namespace {

// The change title this file shows in the change history, and what open_map tells of an i3d.
constexpr struct {
    // The texts are constant expressions, which lets fmt check each one against its arguments at
    // compile time. The placeholders are filled by position, so the order in a text must match the
    // call that uses it.
    std::string_view add_foliage_type = "Add foliage type {}";
    std::string_view i3d_unreadable = "Map i3d cannot be read: {} in {}: {}";
    std::string_view unknown_reason = "Unknown reason for a change: {}";
} map_texts;

// The reader's own words without the working copy's path in front of them.
std::string i3d_failure_reason(const CoreError& error, const std::filesystem::path& i3d) {
    // An Io error gives its text without the path. For other kinds the prefix must match exactly:
    // if the path displays as "work/map.i3d", then "work/map.i3d: bad node" becomes "bad node". A
    // text that starts otherwise falls back to the full message().
    if (error.kind == CoreError::Kind::Io) return error.io_text();
    const std::string prefix = path_display(i3d) + ": ";
    if (error.text.starts_with(prefix)) return error.text.substr(prefix.size());
    return error.message();
}

// Everything but the i3d's own facts: enough for the tools that mend the map.
OpenMapAnswer answer_without_i3d(const MapContext& ctx, const MapFiles& files, MapI3dProblem problem) {
    // Filled by position: entry, info, overview, backups, required_mods, options, recovered,
    // i3d_problem. A field added in the middle of OpenMapAnswer shifts the values here and in
    // read_open_map. The two zeros and the empty options are replaced by open_map.
    OpenMapAnswer answer{ctx.entry, {}, map_report_without_i3d(files), 0, 0, {}, ctx.recovered, std::move(problem)};
    answer.info.root = path_display(files.mod_dir);
    answer.info.title = files.title;
    answer.info.map_id = files.map_id;
    answer.info.map_xml = rel_path(files.mod_dir, files.map_xml);
    answer.info.i3d = rel_path(files.mod_dir, files.map_i3d);
    return answer;
}

// Returns a plain answer and not a Result, because every i3d failure is turned into an
// i3d_problem. The file test comes first so that an absent i3d gets the code "missing" and not
// "unreadable".
OpenMapAnswer read_open_map(const MapContext& ctx, const MapFiles& files) {
    const std::string i3d_rel = rel_path(files.mod_dir, files.map_i3d);
    const std::string source = map_source_name(ctx.entry);
    if (!path_is_file(files.map_i3d))
        return answer_without_i3d(ctx, files, {"missing", map_i3d_missing_text(ctx, files)});
    // Shared by both reading steps below. If the report fails after the layers were read, those
    // layers are dropped and the reduced answer is returned.
    auto unreadable = [&](const CoreError& e) {
        if (e.code == ErrorCode::LfsPointer)
            return answer_without_i3d(ctx, files, {"lfs_pointer", lfs_pointer_text(i3d_rel)});
        const std::string reason = i3d_failure_reason(e, files.map_i3d);
        return answer_without_i3d(ctx, files,
                                  {"unreadable", fmt::format(map_texts.i3d_unreadable, i3d_rel, source, reason)});
    };
    auto info = read_foliage_layers(files);
    if (!info) return unreadable(info.error());
    auto overview = map_info_report(files, *info);
    if (!overview) return unreadable(overview.error());
    return OpenMapAnswer{ctx.entry, std::move(*info), std::move(*overview), 0, 0, {}, ctx.recovered, std::nullopt};
}

}  // namespace

Result<OpenMapAnswer> open_map(const WorkLock& lock, const std::string& id) {
    // The foliage, the report and the count of required mods read the same lists (placeables.xml
    // among them): each file is read and parsed once.
    const ReadOnceScope read_once;
    auto opened = find_map_files_any_i3d(lock, id);
    if (!opened) return fail(std::move(opened.error()));
    const MapContext& ctx = opened->ctx;
    const MapFiles& files = opened->files;
    OpenMapAnswer answer = read_open_map(ctx, files);

    const GameEnv env = map_game_env(ctx);
    std::vector<std::filesystem::path> lists;
    // Only the paths are needed for counting the required mods; the kind of each list is dropped.
    for (const auto& [kind, path] : files.default_lists) lists.push_back(path);
    answer.required_mods = count_required_mods(ctx.work_dir, env.mod_name, lists);
    // A failure here is passed over, leaving `options` empty, so the rest of the map can still be
    // shown.
    if (auto options = read_map_options(ctx.work_dir)) answer.options = std::move(*options);
    answer.backups = list_backups(ctx.backups_dir).size();
    return answer;
}

Result<std::string> add_foliage_type(const WorkLock& lock, const std::string& id, const std::string& density_map_id,
                                     const std::string& name, const std::string& xml, bool register_fruit) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    // Only the history title uses the trimmed name: " grass " gives "Add foliage type grass",
    // while the layer function receives the name as it was typed.
    const std::string title = fmt::format(map_texts.add_foliage_type, trim_white_space(name));
    return run_change(lock, map->ctx, title, [&](Backup& backup) {
        return add_foliage_type_to_layer(map->files, backup, density_map_id, name, xml, register_fruit);
    });
}

Status map_changed_tell(const std::string& id, const std::string& reason, const std::string& page) {
    // Compared exactly and before anything is sent, so an unknown reason answers an error and no
    // window hears of it.
    if (reason != "change" && reason != "revert" && reason != "backup-deleted") {
        return fail_msg(fmt::format(map_texts.unknown_reason, reason));
    }
    emit_event("", "map-changed", nlohmann::json({{"id", id}, {"reason", reason}, {"page", page}}).dump());
    return {};
}

namespace {

// map_changed_tell works under no lock, as it only sends an event and reads nothing of the map.
constexpr CommandRow map_rows[] = {
    command<&add_foliage_type>("add_foliage_type", {"id", "densityMapId", "name", "xml", "registerFruit"}, Lock::Work),
    command<&map_changed_tell>("map_changed_tell", {"id", "reason", "page"}, Lock::None),
    command<&open_map>("open_map", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> map_commands() { return map_rows; }

}  // namespace vrn::commands
