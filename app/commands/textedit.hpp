#pragma once
// The text editor's commands: the map's XML and i3d files listed, one read as text, edited text
// saved over it as one backed-up change of the map, and unsaved text checked against the game's
// schemas (without the work lock, so the editor's notes come while a job runs).

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/checks/schema/check.hpp"
#include "core/store/worklock.hpp"
#include "core/world/textedit.hpp"

namespace vrn {

// Keys "path", "bytes".
void to_json(nlohmann::ordered_json& json, const MapTextFile& file);
// Keys "path", "text", "bom", "encoding", "version".
void to_json(nlohmann::ordered_json& json, const MapTextDoc& doc);

}  // namespace vrn

namespace vrn::commands {

// The answer of a save: whether the file was written (false when it already held these bytes),
// the warning when the change stands but its backup could not be closed, and the version the
// file has now (the next save of the same page names it).
struct TextSaved {
    bool written = false;
    std::optional<std::string> warning;
    std::string version;
};

// Keys "written", "warning" (null without one), "version".
void to_json(nlohmann::ordered_json& json, const TextSaved& saved);

Result<std::vector<MapTextFile>> map_text_files(const WorkLock& lock, const std::string& id);
Result<MapTextDoc> map_text_read(const WorkLock& lock, const std::string& id, const std::string& path);
// `version` is the one read (or the last save) answered; `confirm_malformed` lets text that is
// not well-formed XML be written.
Result<TextSaved> map_text_save(const WorkLock& lock, const std::string& id, const std::string& path,
                                const std::string& text, bool bom, const std::string& version,
                                std::optional<bool> confirm_malformed);
// Text that is not well-formed XML answers one note where it stops being readable; other text
// the notes of the game's schemas (none without a game folder).
Result<std::vector<TextNote>> map_text_validate(const std::string& id, const std::string& path,
                                                const std::string& text);

std::span<const CommandRow> text_edit_commands();

}  // namespace vrn::commands
