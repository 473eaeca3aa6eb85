/*
 * Reads, checks and stores the settings, and measures or clears the stored data. The two settings
 * commands only pass detect_installs on to settings_view and save_settings_view, which work with
 * whatever detection they are given. Both build their answer on view_on_this_platform, and the
 * to_json functions give it its JSON form.
 */
#include "app/commands/settings.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/shell/command.hpp"
#include "core/store/settings_json.hpp"
#include "platform/opener.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

void to_json(Json& json, const SettingsView& view) {
    json = Json::object();
    json["settings"] = view.settings;
    json["detected"] = view.detected;
    // Set to an empty array first, so that a view without problems gives [] and not a missing key.
    json["problems"] = Json::array();
    for (const SettingsProblem& p : view.problems) json["problems"].push_back(p);
    json["platform"] = view.platform;
}

void to_json(Json& json, const StoragePart& part) {
    json = Json::object();
    json["id"] = part.id;
    json["files"] = part.files;
    json["bytes"] = part.bytes;
}

}  // namespace vrn

namespace vrn::commands {

namespace {

constexpr std::uint64_t min_editor_timeout_secs = 60;
constexpr std::uint64_t max_editor_timeout_secs = 3600;

// Every answer names the platform, a save with problems too: the page words the file manager by it.
SettingsView view_on_this_platform() {
    SettingsView view;
    view.platform = std::string(platform::platform_name);
    return view;
}

}  // namespace

Result<SettingsView> settings_get() {
    return settings_view([] { return detect_installs(); });
}

Result<SettingsView> settings_view(const DetectFn& detect) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    SettingsView view = view_on_this_platform();
    // The detection is handed over here and called again below, so one request can run it twice.
    view.settings = load_settings(*data_dir, detect);
    view.problems = check_settings(view.settings);
    view.detected = detect();
    return view;
}

Result<SettingsView> settings_save(const WorkLock& lock, Settings settings) {
    return save_settings_view(lock, std::move(settings), [] { return detect_installs(); });
}

// The lock parameter has no name because nothing reads it: asking for it makes the caller hold
// one.
Result<SettingsView> save_settings_view(const WorkLock&, Settings settings, const DetectFn& detect) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    settings.confirmed = true;
    // Clamped before the check, so check_settings sees the value that would be stored: 10 becomes
    // 60, 5000 becomes 3600 and 600 stays.
    settings.editor_timeout_secs =
        std::clamp(settings.editor_timeout_secs, min_editor_timeout_secs, max_editor_timeout_secs);

    SettingsView view = view_on_this_platform();
    view.problems = check_settings(settings);
    if (!view.problems.empty()) {
        // The submitted settings are dropped here, their confirmed mark included, and the stored
        // ones are loaded instead.
        view.settings = load_settings(*data_dir, detect);
        view.detected = detect();
        return view;
    }
    if (auto saved = save_settings(settings, *data_dir); !saved) return fail(std::move(saved.error()));
    // Moved only after save_settings has read them.
    view.settings = std::move(settings);
    view.detected = detect();
    return view;
}

Result<std::vector<StoragePart>> storage_info() {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    // The vrn:: is needed: inside this namespace the plain name finds the command itself, which
    // takes no arguments.
    return vrn::storage_info(*data_dir);
}

Result<std::vector<StoragePart>> storage_reset(const WorkLock&, const std::vector<std::string>& parts) {
    auto data_dir = app_data_dir();
    if (!data_dir) return fail(std::move(data_dir.error()));
    return vrn::storage_reset(*data_dir, parts);
}

namespace {

constexpr CommandRow settings_rows[] = {
    command<&settings_get>("settings_get", {}, Lock::None),
    command<&settings_save>("settings_save", {"settings"}, Lock::Work),
    command<&storage_info>("storage_info", {}, Lock::None),
    command<&storage_reset>("storage_reset", {"parts"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> settings_commands() { return settings_rows; }

}  // namespace vrn::commands
