#pragma once
// The map setup summary: what the config files map.xml names set up, read the way the game reads
// them (weather and seasons, collectibles, hotspots, AI settings, the ground layer's angle
// channels) and where each of them comes from. Reads only.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/layers/ground/ground.hpp"
#include "core/map/mapfacts.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

// ---- config files ----

// A config file's text and the name its XML errors are reported under (the reference given).
struct ConfigText {
    std::string text;
    std::string name;
};

// Why the file of a source cannot be read, by its kind.
std::string config_problem_text(const ConfigFileRef& source);
// The file a reference names, read; none when it cannot be resolved or read.
std::optional<ConfigText> read_config_text(const MapFiles& files, const GameEnv& env, std::string_view reference);

// ---- weather ----

struct WeatherKind {
    std::string type_name;
    std::string label;
    double chance = 0;
    std::int64_t weight = 1;
    std::uint64_t variations = 0;
    std::int64_t min_hours = 0;
    std::int64_t max_hours = 0;
    double min_temp = 0;  // degrees, read as the weather check reads them
    double max_temp = 0;
    std::vector<std::string> clouds;
    std::vector<std::string> rain;
    bool first = false;
    bool needs_disasters = false;
};

struct SeasonWeather {
    std::string name;
    double sunrise = 0;
    double sunset = 0;
    double dark_from = 0;
    double dark_until = 0;
    std::vector<WeatherKind> kinds;
};

struct WeatherPreset {
    std::string id;
    std::string detail;
};

struct WeatherSummary {
    ConfigFileRef source;
    double latitude = 50.0;
    double start_hour = 8.0;
    bool day_night_cycle = true;
    double night_time_scale = 2.0;
    std::vector<SeasonWeather> seasons;
    std::vector<WeatherPreset> cloud_presets;
    std::vector<WeatherPreset> rain_presets;
    bool twister = false;
    std::optional<std::string> problem;
};

// Sun times of a season in decimal hours, from the latitude (degrees) and the day the season starts.
struct SunTimes {
    double sunrise = 0;
    double sunset = 0;
    double dark_from = 0;
    double dark_until = 0;
};
SunTimes season_sun_times(double latitude, int season_start_day);

WeatherSummary summarize_weather(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                 const XmlNode& root);

// ---- what the map i3d says ----

struct SetupCollectibleNode {
    std::optional<std::string> name;
    float x = 0;
    float z = 0;
};

struct SetupI3dFacts {
    std::vector<SetupCollectibleNode> collectible_nodes;
    std::vector<std::string> traffic_systems;  // each one's xmlFile, or empty
    std::uint64_t ai_road_spline_groups = 0;
};

// One pass over the map i3d's scene; an i3d that cannot be read gives no facts.
SetupI3dFacts scan_map_i3d(const MapFiles& files);

// ---- collectibles, hotspots, AI ----

struct CollectibleGroup {
    std::string name;
    std::uint64_t count = 0;
    std::optional<std::int64_t> reward;
};

struct CollectibleEntry {
    std::string name;
    std::string group;
    std::optional<std::int64_t> reward;
    std::optional<std::array<float, 2>> pos;
};

struct CollectiblesSummary {
    ConfigFileRef source;
    std::vector<CollectibleGroup> groups;
    std::vector<CollectibleEntry> items;
    std::vector<CollectibleEntry> stray;
    std::optional<std::int64_t> threshold;
    bool threshold_default = false;
    std::optional<std::string> achievement;
    std::optional<std::string> stopped;
    std::optional<std::string> problem;
};

struct HotspotEntry {
    std::string text;
    std::string type_name;
    bool known_type = false;
    std::optional<std::vector<float>> pos;
    std::optional<std::vector<float>> teleport;
    std::uint64_t line = 0;
};

struct HotspotsSummary {
    ConfigFileRef source;
    std::vector<HotspotEntry> items;
    std::optional<std::string> stopped;
};

struct AiFact {
    std::string label;
    std::string value;
    bool is_default = false;
    std::string note;
};

struct AiSummary {
    ConfigFileRef source;
    std::vector<AiFact> facts;
    std::optional<std::string> problem;
};

// An element path with dots, optionally "#attribute": the attribute trimmed (present even when
// empty), or the element's leading text trimmed (none when empty); none without a root.
std::optional<std::string> config_value(const XmlNode& root, std::string_view path);
// The attribute split at white space into exactly `count` decimal numbers; none otherwise.
std::optional<std::vector<float>> number_list_attribute(const XmlNode& element, std::string_view name,
                                                        std::size_t count);
std::vector<CollectibleEntry> stray_collectibles(const std::vector<SetupCollectibleNode>& nodes,
                                                 const std::vector<std::string>& item_names);

CollectiblesSummary summarize_collectibles(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                           const XmlNode& root, const SetupI3dFacts& facts);
HotspotsSummary summarize_hotspots(const MapFiles& files, std::string_view map_xml_text, const XmlNode& root);
AiSummary summarize_ai(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text, const XmlNode& root,
                       const SetupI3dFacts& facts);

// ---- the whole summary ----

struct OtherConfig {
    std::string title;
    std::string what;
    std::string without;
    ConfigFileRef source;
};

struct MapSetupSummary {
    std::array<std::uint32_t, 2> size{2048, 2048};
    std::string map_xml;
    WeatherSummary weather;
    CollectiblesSummary collectibles;
    HotspotsSummary hotspots;
    AiSummary ai;
    GroundSummary ground;
    std::vector<OtherConfig> others;
};

// Fails only when map.xml cannot be read or parsed.
Result<MapSetupSummary> summarize_map_setup(const MapFiles& files, const GameEnv& env);

// The line (from 1) on which a byte offset of a text lies.
std::uint64_t text_line_at(std::string_view text, std::size_t offset);

void to_json(nlohmann::ordered_json& json, const MapSetupSummary& summary);
void to_json(nlohmann::ordered_json& json, const WeatherSummary& weather);

}  // namespace vrn
