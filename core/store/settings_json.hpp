#pragma once
// JSON forms of the settings records, for the modules that read or answer them as JSON.

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/store/detect.hpp"
#include "core/store/settings.hpp"

namespace vrn {

// Reads a settings record from a JSON value by the file's rules (object in any order or array of
// up to nine values), through the one JSON reader (core/base/jsonread.hpp). The error is the
// reason alone, for the caller's own context.
Status decode_json(const nlohmann::ordered_json& json, Settings& settings);

// Nine keys in field order.
void to_json(nlohmann::ordered_json& json, const Settings& settings);
// Keys game_dirs, profile_dirs, mods_dirs, editor_exes, testrunner_exes.
void to_json(nlohmann::ordered_json& json, const DetectedPaths& detected);
// A two-element array [field, message].
void to_json(nlohmann::ordered_json& json, const SettingsProblem& problem);

}  // namespace vrn
