#pragma once
// Fixes asked for from the game's log: a problem a log line names in the map open in the main
// window, turned into a request, planned (what each file of the map will hold, what is removed,
// and what the user is told) and carried out by the caller inside a backup. The planner reads the
// map's files and writes nothing into the map.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/files.hpp"
#include "core/base/gameenv.hpp"
#include "core/store/change.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace log_request {
struct FillSounds {
    std::string file;
    std::vector<std::string> names;
};
struct FoliageStates {
    std::string file;
    std::vector<std::string> flags;
};
struct MissingXml {
    std::string file;
};
struct DensityMap {
    std::string file;
};
struct UnloadTriggers {
    std::string file;
    std::vector<std::string> names;
};
struct HeapTypes {
    std::vector<std::string> names;
    std::uint64_t registered = 0;
};
}  // namespace log_request

// One fix the game-log window asks for; in JSON an object whose "kind" names the variant.
struct LogFixRequest {
    std::variant<log_request::FillSounds, log_request::FoliageStates, log_request::MissingXml, log_request::DensityMap,
                 log_request::UnloadTriggers, log_request::HeapTypes>
        kind;
};
Status decode_json(const nlohmann::ordered_json& json, LogFixRequest& out);

struct LogFixChange {
    std::string file;  // map-relative, '/' separators
    std::string note;
    bool operator==(const LogFixChange&) const = default;
};

struct LogFixResult {
    std::vector<LogFixChange> changes;
    std::vector<std::string> notes;
};
void to_json(nlohmann::ordered_json& json, const LogFixResult& result);

struct LogFixPlan {
    LogFixResult result;
    std::vector<PlannedWrite> writes;  // whole files written or removed, in order
};

struct LogFixContext {
    MapFiles files;
    GameEnv env;
    std::string mod_name;  // how the game's log names the map's files
    std::filesystem::path converter;
    std::filesystem::path scratch;
};

// The map file a path written in the game's log stands for: the part after the map's folder (or
// its zip) in that path, inside the mod folder.
struct LogFile {
    std::filesystem::path path;
    std::string rel;
};
Result<LogFile> locate_log_file(const LogFixContext& context, std::string_view log_path);

struct LogFileText {
    LogFile file;
    TextDoc doc;
};
Result<LogFileText> read_log_file(const LogFixContext& context, std::string_view log_path);

// Trimmed, ASCII upper case, each once, empties dropped, in the order of first appearance.
std::vector<std::string> normalise_fill_type_names(const std::vector<std::string>& names);

// What the fix would do; nothing is written.
Result<LogFixPlan> plan_log_fixes(const LogFixContext& context, const LogFixRequest& request);

// The three kinds that edit the one XML file a log line names.
Result<LogFixPlan> plan_fill_sounds(const LogFixContext& context, const log_request::FillSounds& request);
Result<LogFixPlan> plan_foliage_states(const LogFixContext& context, const log_request::FoliageStates& request);
Result<LogFixPlan> plan_unload_triggers(const LogFixContext& context, const log_request::UnloadTriggers& request);

// The two kinds of the map's layers.
Result<LogFixPlan> plan_empty_field_layer(const LogFixContext& context, const log_request::DensityMap& request);
Result<LogFixPlan> plan_heap_layer(const LogFixContext& context, const log_request::HeapTypes& request);
// References to a file the game could not open, pointed elsewhere or taken out.
Result<LogFixPlan> plan_missing_xml(const LogFixContext& context, const log_request::MissingXml& request);

// Adds the write of an edited file to the plan when its text changed.
Status write_back(LogFixPlan& plan, const LogFileText& read, std::string_view text);

}  // namespace vrn
