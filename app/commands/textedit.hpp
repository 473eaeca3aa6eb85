#pragma once
// The text editor's commands: the map's XML and i3d files listed, one read as text, edited text
// saved over it as one backed-up change of the map, and unsaved text checked against the game's
// schemas (without the work lock, so the editor's notes come while a job runs).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/bridge.hpp"
#include "core/base/error.hpp"
#include "core/checks/xsdcheck.hpp"
#include "core/store/worklock.hpp"
#include "core/world/textedit.hpp"

namespace vrn {

// Keys "path", "bytes".
void to_json(nlohmann::ordered_json& json, const MapTextFile& file);
// Keys "path", "text", "bom".
void to_json(nlohmann::ordered_json& json, const MapTextDoc& doc);

}  // namespace vrn

namespace vrn::commands {

// The answer of a save: whether the file was written (false when it already held these bytes),
// and the warning when the change stands but its backup could not be closed.
struct TextSaved {
    bool written = false;
    std::optional<std::string> warning;
};

// Keys "written", "warning" (null without one).
void to_json(nlohmann::ordered_json& json, const TextSaved& saved);

Result<std::vector<MapTextFile>> map_text_files(const WorkLock& lock, const std::string& id);
Result<MapTextDoc> map_text_read(const WorkLock& lock, const std::string& id, const std::string& path);
Result<TextSaved> map_text_save(const WorkLock& lock, const std::string& id, const std::string& path,
                                const std::string& text, bool bom);
Result<std::vector<TextNote>> map_text_validate(const std::string& id, const std::string& path,
                                                const std::string& text);

std::span<const CommandRow> text_edit_commands();

}  // namespace vrn::commands
