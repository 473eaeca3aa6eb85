#pragma once
// Bodies of the mod descriptor commands: its texts, its settings and its pictures. Each holds the
// work lock for its whole run; a change goes through a backup and, for a zipped map, the commit
// into the zip, and is rolled back when a step fails.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/mods/moddesc.hpp"
#include "core/mods/modpicture.hpp"
#include "core/mods/modsettings.hpp"

namespace vrn::commands {

// The `changes` argument of moddesc_save; an ill-formed value is a Msg with the reason.
Result<TextChanges> text_changes_from_json(const nlohmann::ordered_json& json);
// The `changes` argument of mod_settings_save: objects {key, field, value} or [key, field, value].
Result<std::vector<Setting>> settings_from_json(const nlohmann::ordered_json& json);

Result<ModTexts> moddesc_get(const std::string& id);
Result<bool> moddesc_save(const std::string& id, const TextChanges& changes);

Result<ModSettings> mod_settings_get(const std::string& id);
Result<std::vector<std::string>> mod_settings_save(const std::string& id, const std::vector<Setting>& changes);

Result<PictureView> mod_picture(const std::string& id, ModPictureKind kind, const std::string& reference);
Result<PictureImport> mod_picture_import(const std::string& id, ModPictureKind kind, const std::string& key,
                                         const std::string& source);

}  // namespace vrn::commands
