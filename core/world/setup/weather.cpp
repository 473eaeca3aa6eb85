// The weather block of the map setup: the environment file's latitude, start hour and day and
// night cycle, its sky and rain presets, and per season the sun times and the weather kinds the
// game can pick, with their chances, spells and temperatures.

#include <cmath>
#include <charconv>
#include <limits>
#include <set>

#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/weather.hpp"
#include "core/checks/xmlquery.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/world/setup/setup.hpp"
#include "core/world/setup/numbers.hpp"

namespace vrn {

namespace {

constexpr struct { std::string_view no_weather = "The file has no <weather> section."; } weather_texts;

struct WeatherTypeRow {
    std::string_view type;
    std::string_view label;
};
// Types are in upper case because read_kind compares them with an upper-cased typeName; an object
// whose type has no row here is left out of its season.
constexpr WeatherTypeRow kWeatherTypes[] = {
    {"SUN", "Sunny"},       {"PARTIALLY_CLOUDY", "Partly cloudy"},
    {"CLOUDY", "Cloudy"},   {"RAIN", "Rain"},
    {"SNOW", "Snow"},       {"HAIL", "Hail"},
    {"TWISTER", "Tornado"}, {"THUNDER", "Thunderstorm"},
};

struct SeasonRow {
    std::string_view name;  // as the file names it, any ASCII case
    int north_day;
    int south_day;
};
// Day of the year on which each season starts, north and south of the equator. The south column
// holds the same four days moved by two seasons: spring starts on day 60 in the north and on day
// 244 in the south.
constexpr SeasonRow kSeasons[] = {{"spring", 60, 244}, {"summer", 152, 335}, {"autumn", 244, 60}, {"winter", 335, 152}};

// Sines of the sun's angle below the horizon at which it is fully dark in the evening (14°) and
// still dark in the morning (5°).
constexpr double kDarkEvening = 0.24192189559966773;
constexpr double kDarkMorning = 0.08715574274765817;

// Absent text and text that read_game_decimal rejects both give none, so one value_or at the
// caller covers the two cases.
std::optional<double> read_decimal(std::optional<std::string_view> text) {
    return text ? read_game_decimal(*text) : std::nullopt;
}

// Three outcomes: none when the child is missing, an empty view when it does not begin with text,
// else that leading text. Text after a nested element is not looked at.
std::optional<std::string_view> child_text_of(const XmlNode& parent, std::string_view name) {
    const XmlNode child = child_element(parent, name);
    if (!child) return std::nullopt;
    const XmlNode first = child.first_child();
    if (!first || !first.is_text()) return std::string_view();
    return first.text();
}

// The half day for a sine of the sun's angle below the horizon; none when the sun never gets
// there (x < -1: always above, x > 1: always below) or the value is not a number.
struct HalfDay {
    // Sine-based position of the threshold, tested by the caller before h is used: outside -1 to 1
    // acos gives NaN, and so h is NaN as well.
    double x = 0;
    double h = 0;
};
// Hours between noon and the moment the sun reaches the angle. The factor is -24/π, so h runs from
// 0 at x = -1 through 6 at x = 0 to 12 at x = 1. A larger k raises x and so gives a later evening.
HalfDay half_day(double s, double c, double k) {
    const double x = (s + k) / c;
    return {x, (std::acos(x) * -7.639437268410976 + 24) * 0.5};
}

// Hours of the weather section's presets, collected before the seasons are read.
struct PresetSets {
    // All three sets hold ids in upper case, so an id must go through to_upper_unicode before a
    // lookup or it will not be found.
    std::set<std::string> clouds;
    std::set<std::string> rain_types;
    std::set<std::string> rain;
};

// Reading stops, and does not skip ahead, at the first preset without an id or with one already
// seen. Ids A, B, a, C therefore give just A and B, and variations that name C are then unusable.
void read_cloud_presets(const XmlNode& weather, WeatherSummary& out, PresetSets& sets) {
    for (const XmlNode& preset : select_elements(weather, "clouds.presets.preset")) {
        const auto id = preset.attribute("id");
        if (!id || !sets.clouds.insert(to_upper_unicode(*id)).second) break;
        const auto probe = preset.attribute("envMapCloudProbeIndex");
        out.cloud_presets.push_back({std::string(*id), "sky probe " + std::string(probe.value_or("1"))});
    }
}

void read_rain_presets(const XmlNode& weather, WeatherSummary& out, PresetSets& sets) {
    // Types have to be collected before the presets, because a preset whose typeId is not among
    // them ends the reading of the presets below.
    for (const XmlNode& type : select_elements(weather, "rain.types.type"))
        if (const auto id = type.attribute("id")) sets.rain_types.insert(to_upper_unicode(*id));
    for (const XmlNode& preset : select_elements(weather, "rain.presets.preset")) {
        const auto id = preset.attribute("id");
        const auto type = preset.attribute("typeId");
        if (!id || !type || !sets.rain_types.contains(to_upper_unicode(*type))) break;
        if (!sets.rain.insert(to_upper_unicode(*id)).second) break;
        out.rain_presets.push_back({std::string(*id), to_lower_unicode(*type)});
    }
}

// The first spelling met is the one shown; later ones that differ in ASCII case alone are dropped.
void add_unless_there(std::vector<std::string>& list, std::string_view id) {
    for (const std::string& there : list)
        if (iequals_ascii(there, id)) return;
    list.emplace_back(id);
}

// One usable variation of a kind widens its spells, temperatures and presets.
void add_variation(WeatherKind& kind, const XmlNode& variation, const PresetSets& sets) {
    // A variation counts only if its cloud preset was accepted by read_cloud_presets. Otherwise it
    // returns before touching the kind, so its hours, temperatures and rain have no effect.
    const XmlNode clouds = child_element(variation, "clouds");
    const auto cloud = clouds ? clouds.attribute("presetId") : std::nullopt;
    if (!cloud || !sets.clouds.contains(to_upper_unicode(*cloud))) return;
    // The bounds are clamped apart, to 1..63 and 3..63, so the minimum can end up above the
    // maximum. With minHours 20 and maxHours 10 the spell counts as 20 to 20, because the larger
    // of the two is taken for the maximum below.
    const std::int64_t min =
        std::clamp<std::int64_t>(read_setup_whole(variation.attribute("minHours")).value_or(5), 1, 63);
    const std::int64_t max =
        std::clamp<std::int64_t>(read_setup_whole(variation.attribute("maxHours")).value_or(10), 3, 63);
    ++kind.variations;
    kind.min_hours = std::min(kind.min_hours, min);
    kind.max_hours = std::max(kind.max_hours, std::max(min, max));
    kind.min_temp =
        std::min(kind.min_temp, read_weather_temperature(variation.attribute("minTemperature")).value_or(15));
    kind.max_temp =
        std::max(kind.max_temp, read_weather_temperature(variation.attribute("maxTemperature")).value_or(25));
    add_unless_there(kind.clouds, *cloud);
    const XmlNode rain = child_element(variation, "rain");
    const auto rain_id = rain ? rain.attribute("presetId") : std::nullopt;
    if (rain_id && sets.rain.contains(to_upper_unicode(*rain_id))) add_unless_there(kind.rain, *rain_id);
}

// None for an unknown type and for a type the season already has, so the first object of a type
// wins and the rest are ignored.
std::optional<WeatherKind> read_kind(const XmlNode& object, const std::vector<WeatherKind>& kinds,
                                     const PresetSets& sets) {
    const std::string type = to_upper_unicode(object.attribute("typeName").value_or(""));
    const auto row = std::find_if(std::begin(kWeatherTypes), std::end(kWeatherTypes),
                                  [&](const WeatherTypeRow& r) { return r.type == type; });
    if (row == std::end(kWeatherTypes)) return std::nullopt;
    for (const WeatherKind& there : kinds)
        if (there.type_name == type) return std::nullopt;
    WeatherKind kind;
    kind.type_name = type;
    kind.label = std::string(row->label);
    kind.weight = read_setup_whole(object.attribute("weight")).value_or(1);
    kind.first = iequals_ascii(trim_white_space(object.attribute("isFirstWeather").value_or("")), "true");
    kind.needs_disasters = type == "TWISTER" || type == "HAIL";
    // The minimums start at the largest value and the maximum temperature at the lowest, so the
    // first usable variation always replaces them. max_hours can stay at its default 0, as a spell
    // is never shorter than 3 hours at its upper end.
    kind.min_hours = std::numeric_limits<std::int64_t>::max();
    kind.min_temp = std::numeric_limits<double>::max();
    kind.max_temp = std::numeric_limits<double>::lowest();
    for (const XmlNode& variation : child_elements_named(object, "variation")) add_variation(kind, variation, sets);
    // Without a usable variation the extreme starting values would show up in the summary, so they
    // are reset to 0. The kind is still returned, and its weight still counts in set_chances.
    if (kind.variations == 0) {
        kind.min_hours = kind.max_hours = 0;
        kind.min_temp = kind.max_temp = 0;
    }
    return kind;
}

// Percentages of the summed weights, with negative weights taken as 0: weights 3, 1 and -2 give
// 75, 25 and 0. When nothing is left to share out, the chances keep their default 0, which also
// avoids a division by zero.
void set_chances(std::vector<WeatherKind>& kinds) {
    std::int64_t total = 0;
    for (const WeatherKind& kind : kinds) total += std::max<std::int64_t>(kind.weight, 0);
    if (total <= 0) return;
    for (WeatherKind& kind : kinds)
        kind.chance = static_cast<double>(std::max<std::int64_t>(kind.weight, 0)) * 100.0 / static_cast<double>(total);
}

SeasonWeather read_season(const XmlNode& weather, const SeasonRow& row, double latitude, const PresetSets& sets) {
    SeasonWeather season;
    season.name = std::string(row.name);
    // Latitude 0 counts as north.
    const SunTimes sun = season_sun_times(latitude, latitude < 0 ? row.south_day : row.north_day);
    season.sunrise = sun.sunrise;
    season.sunset = sun.sunset;
    season.dark_from = sun.dark_from;
    season.dark_until = sun.dark_until;
    // The first season element with a matching name is used. Without one the season is still
    // returned with its sun times and an empty list of kinds, so the summary keeps its four
    // seasons.
    XmlNode element;
    for (const XmlNode& candidate : child_elements_named(weather, "season"))
        if (iequals_ascii(candidate.attribute("name").value_or(""), row.name)) {
            element = candidate;
            break;
        }
    if (!element) return season;
    for (const XmlNode& object : child_elements_named(element, "object"))
        if (auto kind = read_kind(object, season.kinds, sets)) season.kinds.push_back(std::move(*kind));
    set_chances(season.kinds);
    return season;
}

void read_environment(const XmlNode& root, WeatherSummary& out) {
    out.latitude = read_decimal(child_text_of(root, "latitude")).value_or(50.0);
    out.start_hour = read_decimal(root.attribute("startHour")).value_or(8.0);
    // The cycle is on unless the attribute says false in any ASCII case; a missing or misspelt
    // value leaves it on.
    out.day_night_cycle = !iequals_ascii(trim_white_space(root.attribute("dayNightCycle").value_or("")), "false");
    out.night_time_scale = read_decimal(root.attribute("nightTimeScale")).value_or(2.0);
}

}  // namespace

// Worked example: latitude 50 and day 60 give a declination of about 0.166 radians and x of about
// 0.2 for sunrise, hence h of about 6.77. The sun rises near 5.2 and sets near 18.8, and it is
// dark from about 20.4 until about 4.7.
SunTimes season_sun_times(double latitude, int season_start_day) {
    // The season is judged by a day 45 days after its start, wrapped at the end of the year: 335 +
    // 45 = 380 becomes 15.
    const double j = std::fmod(static_cast<double>(season_start_day + 45), 365.0);
    const double l = latitude * 0.017453292519943295;
    const double theta = 2 * std::atan(0.967 * std::tan((j - 186) * 0.0086)) + 0.216;
    const double delta = std::asin(0.4 * std::cos(theta));
    const double s = std::sin(l) * std::sin(delta);
    const double c = std::cos(l) * std::cos(delta);
    SunTimes sun;
    const HalfDay day = half_day(s, c, 0);
    // Below -1 the day has shrunk to nothing and both times meet at noon; above 1 it fills the day
    // up to the limits. If x is NaN both tests fail, and fmax and fmin then return their other
    // argument, so the times still come out as 0.01 and 23.99.
    if (day.x < -1)
        sun.sunrise = sun.sunset = 12.0;
    else if (day.x > 1)
        sun.sunrise = 0.01, sun.sunset = 23.99;
    else
        sun.sunrise = std::fmax(12 - day.h, 0.01), sun.sunset = std::fmin(12 + day.h, 23.99);
    const HalfDay evening = half_day(s, c, kDarkEvening);
    // Darkness starts at 22.99 at the latest and, below, ends at 1.01 at the earliest, so about
    // two dark hours remain even where the sun never sinks that far.
    sun.dark_from = evening.x < -1 ? 12.0 : evening.x > 1 ? 22.99 : std::fmin(12 + evening.h, 22.99);
    const HalfDay morning = half_day(s, c, kDarkMorning);
    sun.dark_until = morning.x < -1 ? 12.0 : morning.x > 1 ? 1.01 : std::fmax(12 - morning.h, 1.01);
    return sun;
}

WeatherSummary summarize_weather(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                 const XmlNode& root) {
    WeatherSummary out;
    out.source = locate_map_config(files, env, map_xml_text, root, "environment");
    const auto text = read_config_text(files, env, out.source.reference);
    if (!text) {
        out.problem = config_problem_text(out.source);
        return out;
    }
    auto doc = parse_xml(text->text, text->name);
    if (!doc) {
        out.problem = doc.error().message();
        return out;
    }
    const XmlNode environment = doc->root();
    const XmlNode weather = child_element(environment, "weather");
    // The line reported moves to the weather section in the text just read, but only if the source
    // had a line to begin with.
    if (weather && out.source.line)
        out.source.line = static_cast<std::uint32_t>(text_line_at(text->text, weather.start()));
    // Done before the test for a missing weather section, so latitude, start hour and cycle are
    // reported even then. The seasons further down need the latitude from here.
    read_environment(environment, out);
    if (!weather) {
        out.problem = std::string(weather_texts.no_weather);
        return out;
    }
    // Filled by the two preset readers and then read by read_season; with the seasons read first,
    // no variation would find its cloud preset and all kinds would come out empty.
    PresetSets sets;
    read_cloud_presets(weather, out, sets);
    read_rain_presets(weather, out, sets);
    out.twister = bool(child_element(weather, "twister"));
    for (const SeasonRow& row : kSeasons) out.seasons.push_back(read_season(weather, row, out.latitude, sets));
    return out;
}

}  // namespace vrn
