/*
 * Works out paths and limits for the external tools from the running program's folder, the app
 * data folder and the map's settings. A missing converter or data folder fails find_layer_tools,
 * whereas editor_run_config answers none without an editor and makes do without a data folder.
 */
#include "app/commands/tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "core/base/datadir.hpp"
#include "core/base/pathtext.hpp"
#include "core/store/editordetect.hpp"
#include "core/store/mapcontext.hpp"
#include "platform/env.hpp"

namespace vrn {

namespace fs = std::filesystem;

namespace {

// What this file says to the user.
constexpr struct {
    std::string_view converter_missing = "The built-in grleconvert is missing ({}). Reinstall the app.";
    std::string_view no_program_folder = "The program's own folder could not be found.";
} tools_texts;

}  // namespace

Result<fs::path> converter_exe_path_in(const fs::path& resource_dir) {
    // Shown with one kind of separator, however the folder was given.
    fs::path exe = resource_dir / "grleconvert" / utf8_path(platform::program_file_name("grleconvert"));
    exe.make_preferred();
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined is reported as
    // missing, like a folder of that name.
    if (fs::is_regular_file(exe, ec)) return exe;
    return fail_msg(fmt::format(tools_texts.converter_missing, path_display(exe)));
}

Result<fs::path> converter_exe_path() {
    // The resource folder is the folder of the running program.
    const auto exe = platform::current_exe_path();
    if (!exe || !exe->has_parent_path()) return fail_msg(std::string(tools_texts.no_program_folder));
    return converter_exe_path_in(exe->parent_path());
}

Result<LayerTools> find_layer_tools() {
    auto converter = converter_exe_path();
    if (!converter) return fail(std::move(converter.error()));
    auto data = app_data_dir();
    if (!data) return fail(std::move(data.error()));
    return LayerTools{std::move(*converter), std::move(*data)};
}

// 0 becomes 60, 300 stays and 7200 becomes 3600. The explicit type lets the plain int bounds match
// secs.
std::uint64_t clamp_editor_timeout(std::uint64_t secs) { return std::clamp<std::uint64_t>(secs, 60, 3600); }

std::optional<EditorRun> editor_run_config(const MapContext& ctx) {
    auto exe = resolve_editor_exe(ctx.settings.editor_exe);
    if (!exe) return std::nullopt;
    EditorRun run;
    run.exe = std::move(*exe);
    auto data = app_data_dir();
    // Without a data folder the scratch folder is relative, and so depends on the process's
    // current directory.
    run.scratch_dir = data ? *data / "editor" : fs::path("editor");
    run.timeout_secs = clamp_editor_timeout(ctx.settings.editor_timeout_secs);
    return run;
}

}  // namespace vrn
