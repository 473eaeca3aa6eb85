#pragma once
// Bodies of the settings and stored-data commands: settings_get, settings_save, storage_info and
// storage_reset, and their rows. Each resolves the data folder itself (under the work lock, where
// its row takes it) and answers a record or the error whose message() is the command's error text.

#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/shell/bridge.hpp"
#include "core/base/datadir.hpp"
#include "core/base/error.hpp"
#include "core/store/detect.hpp"
#include "core/store/settings.hpp"
#include "core/store/worklock.hpp"

namespace vrn {

// The answer of both settings commands.
struct SettingsView {
    Settings settings;
    DetectedPaths detected;
    std::vector<SettingsProblem> problems;
    std::string platform;  // "windows" or "linux": the page names the file manager after it
};

// Compact JSON forms of the answers, keys in field order.
void to_json(nlohmann::ordered_json& json, const SettingsView& view);
void to_json(nlohmann::ordered_json& json, const StoragePart& part);

}  // namespace vrn

namespace vrn::commands {

// The stored settings (filled from detection while unconfirmed), their problems and the detected
// candidates. Takes no work lock. `detect` stands in for the installation detection.
Result<SettingsView> settings_get();
Result<SettingsView> settings_view(const DetectFn& detect);

// Marks the settings confirmed, clamps the editor time-out into 60..3600 and saves them when the
// check finds no problem. With problems nothing is written and the answer carries the stored
// settings with the problems of the submitted ones (a successful answer).
Result<SettingsView> settings_save(const WorkLock& lock, Settings settings);
Result<SettingsView> save_settings_view(const WorkLock& lock, Settings settings, const DetectFn& detect);

// The six stored-data parts measured. Takes no work lock.
Result<std::vector<StoragePart>> storage_info();

// Clears the requested parts and measures again.
Result<std::vector<StoragePart>> storage_reset(const WorkLock& lock, const std::vector<std::string>& parts);

std::span<const CommandRow> settings_commands();

}  // namespace vrn::commands
