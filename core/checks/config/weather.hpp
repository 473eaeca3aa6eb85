#pragma once
// The environment file's weather, read the way the game reads it: the presets its definitions refer
// to (cloud presets, rain types and presets, env map cloud probes), the seasons with their weather
// objects and variations, and the light's env maps.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/checks/config/check.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// What the weather's definitions may name, as the game accepted it; ids in upper case.
struct WeatherPresets {
    std::map<std::string, std::int64_t, std::less<>> cloud_presets;  // id -> envMapCloudProbeIndex
    ConfigNameSet rain_types;
    ConfigNameSet rain_presets;
    std::int64_t probe_count = 0;  // the env map cloud probes the game uses
};

// The seasons below the weather element, their weather objects and every variation of those.
void check_weather_seasons(ConfigCheckContext& context, std::string_view file, const XmlNode& weather,
                           const WeatherPresets& presets);
// Whether the env map of the earliest time probe is under the light's env map base path.
void check_env_maps(ConfigCheckContext& context, std::string_view file, const XmlNode& environment_root);
void push_weather_error(ConfigCheckContext& context, std::string_view file, std::string text, const XmlNode& where);

// The timeHours of the envMap's time probes that read as numbers, in document order.
std::vector<double> time_probe_hours(const XmlNode& env_map);
// The game's file name of the env map for a time of day: "{hours}_{minutes}_{seconds}_C1".
std::string env_map_name(double hours);

// An attribute value trimmed and read as an optional sign and decimal digits within 64 bits.
std::optional<std::int64_t> read_whole_number(std::string_view text);
// An attribute value trimmed and read as a floating-point number (infinity and not-a-number too).
std::optional<double> read_decimal_number(std::string_view text);
// A variation's minTemperature or maxTemperature, the one rule for every reader of them (the
// weather check and the map setup): a finite decimal number, trimmed; none when absent or when it
// is no such number ("1e999" is an infinity), where the game's default stands.
std::optional<double> read_weather_temperature(std::optional<std::string_view> text);

}  // namespace vrn
