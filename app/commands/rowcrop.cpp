#include "app/commands/rowcrop.hpp"

#include "app/shell/command.hpp"
#include "app/commands/tools.hpp"
#include "core/base/datadir.hpp"
#include "core/base/progress.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "core/world/rowcrop/apply.hpp"
#include "core/world/rowcrop/json.hpp"

namespace vrn::commands {

namespace {

constexpr std::string_view add_title = "Add row crop system";
constexpr std::string_view remove_title = "Remove row crop system";

}  // namespace

Result<RowcropStatus> rowcrop_status(const WorkLock& lock, const std::string& id) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    return build_rowcrop_status(map->files);
}

Result<nlohmann::ordered_json> rowcrop_apply(const WorkLock& lock, const std::string& id,
                                             const RowcropRequest& request) {
    auto map = find_map_files(lock, id);
    if (!map) return fail(std::move(map.error()));
    // Without the converter only a request that converts an info layer fails, in the core.
    const std::filesystem::path converter = converter_exe_path().value_or(std::filesystem::path());
    auto data = app_data_dir();
    if (!data) return fail(std::move(data.error()));
    const std::filesystem::path scratch = *data / "rowcrop";
    // A job of its own, so that the page can show how far a resize is.
    ScopedJob job(request.enable ? add_title : remove_title);
    // On a zipped map the commit writes every resized layer again: the second half of the way.
    if (map->ctx.entry.kind == "zip") job_stages(2);
    auto made = run_change_keeping<ApplyResult>(
        lock, map->ctx, request.enable ? add_title : remove_title,
        [&](Backup& backup) { return apply_rowcrop(map->files, backup, converter, scratch, request); });
    if (!made) return fail(std::move(made.error()));
    nlohmann::ordered_json answer = made->value;
    answer["warning"] = made->backup_warning ? nlohmann::ordered_json(*made->backup_warning) : nlohmann::ordered_json();
    return answer;
}

namespace {

constexpr CommandRow rowcrop_rows[] = {
    command<&rowcrop_apply>("rowcrop_apply", {"id", "request"}, Lock::Work),
    command<&rowcrop_status>("rowcrop_status", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> rowcrop_commands() { return rowcrop_rows; }

}  // namespace vrn::commands
