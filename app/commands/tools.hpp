#pragma once
// Where the external tools are: the GRLE converter shipped beside the program, and how to drive
// GIANTS Editor for one job. Answered afresh on every call.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/error.hpp"
#include "core/editor/automation/jobs.hpp"

namespace vrn {

struct MapContext;

// The converter in the resource folder (the folder of the running program): the program
// "grleconvert" ("grleconvert.exe" on Windows) in its folder "grleconvert". Fails with "The built-in grleconvert is missing ({}). Reinstall the app."
// when that is not a file.
Result<std::filesystem::path> converter_exe_path();
// Same with the resource folder given.
Result<std::filesystem::path> converter_exe_path_in(const std::filesystem::path& resource_dir);

// What the layer commands need besides the map: the converter, and the data folder that holds
// their export and scratch folders.
struct LayerTools {
    std::filesystem::path converter;
    std::filesystem::path data_dir;
};
Result<LayerTools> find_layer_tools();

// None when no GIANTS Editor is found from the context's settings.
std::optional<EditorRun> editor_run_config(const MapContext& ctx);

// The editor time-out raised to 60 and lowered to 3600.
std::uint64_t clamp_editor_timeout(std::uint64_t secs);

}  // namespace vrn
