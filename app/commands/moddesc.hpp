#pragma once
// Bodies of the mod descriptor commands: its texts, its settings and its pictures, and their rows.
// Each runs under the work lock; a change goes through a backup and, for a zipped map, the commit
// into the zip, and is rolled back when a step fails.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/mods/moddesc.hpp"
#include "core/mods/modpicture.hpp"
#include "core/mods/modsettings.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// The arguments of these commands, read by the one JSON reader (core/base/jsonread.hpp).
// `changes` of moddesc_save: author and version (a string, or null or absent for untouched) and
// texts (absent or null for none), each {key, field, lang, value}.
Status decode_json(const nlohmann::ordered_json& json, TextChanges& out);
Status decode_json(const nlohmann::ordered_json& json, TextChange& out);
// One item of `changes` of mod_settings_save: {key, field, value} or [key, field, value].
Status decode_json(const nlohmann::ordered_json& json, Setting& out);
// `kind` of the picture commands: "icon", "preview" or "overview".
Status decode_json(const nlohmann::ordered_json& json, ModPictureKind& out);

// The answer of moddesc_save: whether modDesc.xml was changed, and what went wrong after the
// change stood (the library entry not refreshed).
struct TextsSaved {
    bool changed = false;
    std::optional<std::string> warning;
};
// {changed, warning (text or null)}.
void to_json(nlohmann::ordered_json& json, const TextsSaved& saved);

// The answer of mod_settings_save: the files written, and what went wrong after the change stood.
struct SettingsSaved {
    std::vector<std::string> files;
    std::optional<std::string> warning;
};
// {files, warning (text or null)}.
void to_json(nlohmann::ordered_json& json, const SettingsSaved& saved);

}  // namespace vrn

namespace vrn::commands {

Result<ModTexts> moddesc_get(const WorkLock& lock, const std::string& id);
// A change that stands answers success; a library entry that cannot be refreshed after it is its warning.
Result<TextsSaved> moddesc_save(const WorkLock& lock, const std::string& id, const TextChanges& changes);

Result<ModSettings> mod_settings_get(const WorkLock& lock, const std::string& id);
// A change that stands answers success; a library entry that cannot be refreshed after it is its warning.
Result<SettingsSaved> mod_settings_save(const WorkLock& lock, const std::string& id,
                                        const std::vector<Setting>& changes);

Result<PictureView> mod_picture(const WorkLock& lock, const std::string& id, ModPictureKind kind,
                                const std::string& reference);
Result<PictureImport> mod_picture_import(const WorkLock& lock, const std::string& id, ModPictureKind kind,
                                         const std::string& key, const std::string& source);

std::span<const CommandRow> moddesc_commands();

}  // namespace vrn::commands
