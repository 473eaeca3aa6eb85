// The seasons of the environment file's weather with their weather objects and variations, and the
// light's env maps, checked with the presets the game accepted before it.

#include "core/checks/config/weather.hpp"

#include "core/base/numbers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/map/refs.hpp"
#include "core/store/mapfiles.hpp"

namespace vrn {

namespace {

// Walks the weather from seasons to objects to variations, and separately looks for the env map
// picture of the light's earliest time probe. A SeasonRead carries the context, the accepted
// presets, the script flag and the current season's name down the walk, so the presets have to be
// complete before it starts. An entry that fails an early test is reported and its children are
// left alone, whereas the tests on a variation are independent and may each add a finding. The
// number readers at the end are shared with other code, so that the same text gives the same value
// everywhere.
constexpr std::array<std::string_view, 8> kWeatherTypes = {"SUN",  "PARTIALLY_CLOUDY", "CLOUDY", "RAIN", "SNOW",
                                                           "HAIL", "TWISTER",          "THUNDER"};
// Compared as written, unlike weather types and season names, which are upper-cased before the
// lookup.
constexpr std::array<std::string_view, 3> kWeatherClasses = {"WeatherObject", "WeatherObjectHail",
                                                             "WeatherObjectTwister"};
constexpr std::array<std::string_view, 4> kSeasonNames = {"SPRING", "SUMMER", "AUTUMN", "WINTER"};

// The game's defaults and limits for a variation's hours and temperatures.
constexpr std::int64_t kDefaultMinHours = 5;
constexpr std::int64_t kDefaultMaxHours = 10;
constexpr std::int64_t kLowestMinHours = 1;
// The two lower limits differ, so a maxHours of 1 is read as 3 while a minHours of 1 stays 1.
constexpr std::int64_t kLowestMaxHours = 3;
constexpr std::int64_t kHighestHours = 63;
constexpr double kHighestTemperature = 64;

constexpr std::string_view kSeasonNoName =
    "A weather <season> has no name: the game skips its weather (\"No season name given\").";
constexpr std::string_view kSeasonNameInvalid =
    "Weather season \"{}\" is not spring, summer, autumn or winter: the game skips its weather (\"Invalid season "
    "name\").";
constexpr std::string_view kTypeInvalid =
    "Weather in {}: \"{}\" is not a weather type (\"Invalid weather type\"). The game knows {}.";
constexpr std::string_view kWeatherTypeTwice =
    "Weather in {}: {} is defined twice; the game uses the first (\"WeatherObject for type ... already defined\").";
constexpr std::string_view kClassMissing =
    "Weather in {}: {} uses class \"{}\", which does not exist: the game leaves that weather out (\"Class ... not "
    "found\"). Use WeatherObject (or WeatherObjectHail / WeatherObjectTwister).";
constexpr std::string_view kVariationCloudPreset =
    "Weather in {}: a {} variation names cloud preset {}, which is not defined: the game leaves the variation out "
    "(\"Clouds presetId ... is not defined\").";
constexpr std::string_view kVariationRainPreset =
    "Weather in {}: a {} variation names rain preset {}, which is not defined: it brings no rain (\"Rain presetId "
    "... is not defined\").";
constexpr std::string_view kVariationHours =
    "Weather in {}: a {} variation has maxHours below minHours (\"MaxHours needs to be greater than minHours\").";
constexpr std::string_view kVariationTemperature =
    "Weather in {}: a {} variation has a temperature above 64, the most the game supports (\"temperature is too "
    "high\").";
constexpr std::string_view kEnvMapMissing =
    "The light's env maps are not in {} ({}.dds is missing): the sky reflections are wrong (\"EnvMap ... does not "
    "exist\"). Correct envMap basePath.";

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& table, std::string_view value) {
    return std::find(table.begin(), table.end(), value) != table.end();
}

// Searches at every depth and keeps document order, on which the rule that the first definition of
// a weather type wins depends.
std::vector<XmlNode> descendants_named(const XmlNode& element, std::string_view name) {
    std::vector<XmlNode> found;
    for (const XmlNode node : element.descendants())
        if (node.is_element() && node.name() == name) found.push_back(node);
    return found;
}

// Gives an empty node when there is no match; callers test it before asking for an attribute.
XmlNode first_descendant_named(const XmlNode& element, std::string_view name) {
    for (const XmlNode node : element.descendants())
        if (node.is_element() && node.name() == name) return node;
    return {};
}

std::string attribute_or_empty(const XmlNode& element, std::string_view name) {
    return std::string(element.attribute(name).value_or(""));
}

// Absent and unreadable values both give nothing, so a caller's value_or puts the default in place
// of either.
std::optional<std::int64_t> whole_number_attribute(const XmlNode& element, std::string_view name) {
    const auto value = element.attribute(name);
    return value ? read_whole_number(*value) : std::nullopt;
}

// Mod scripts may define weather object classes of their own.
bool mod_has_scripts(const MapFiles& files) {
    // A text search without parsing; the tag is left open so that attributes may follow the name.
    // A modDesc that cannot be read counts as having no scripts.
    const auto text = read_text(moddesc_path(files.mod_dir));
    return text && text->find("<extraSourceFiles") != std::string::npos;
}

// One season's weather being read; every finding about it is about the environment file.
struct SeasonRead {
    // The context, the presets and the file name are borrowed from the caller, so a SeasonRead
    // must not outlive the call that builds it.
    ConfigCheckContext& context;
    std::string_view file;
    const WeatherPresets& presets;
    bool scripts = false;
    std::string season;  // as written

    void add(std::string_view severity, std::string text, const XmlNode& where) {
        context.add(severity, "Weather", std::move(text), std::string(file), where);
    }
};

void check_variation_hours(SeasonRead& read, const XmlNode& variation, std::string_view type) {
    // Defaults are filled in before clamping, and the comparison uses the results. A minHours of
    // 12 with no maxHours gives 12 against 10 and is reported; 2 against 1 becomes 2 against 3 and
    // passes, as do equal values.
    const std::int64_t min_hours = std::clamp(whole_number_attribute(variation, "minHours").value_or(kDefaultMinHours),
                                              kLowestMinHours, kHighestHours);
    const std::int64_t max_hours = std::clamp(whole_number_attribute(variation, "maxHours").value_or(kDefaultMaxHours),
                                              kLowestMaxHours, kHighestHours);
    if (max_hours < min_hours) read.add("warning", fmt::format(kVariationHours, read.season, type), variation);
}

void check_variation_temperature(SeasonRead& read, const XmlNode& variation, std::string_view type) {
    // A value that is absent, unreadable or infinite is not too high, and 64 itself passes. One
    // finding covers the variation even when both temperatures exceed the limit.
    const auto too_high = [&variation](std::string_view name) {
        const auto number = read_weather_temperature(variation.attribute(name));
        return number && *number > kHighestTemperature;
    };
    if (too_high("minTemperature") || too_high("maxTemperature"))
        read.add("warning", fmt::format(kVariationTemperature, read.season, type), variation);
}

void check_variation(SeasonRead& read, const XmlNode& variation, std::string_view type) {
    const XmlNode clouds = first_descendant_named(variation, "clouds");
    const auto cloud_preset = clouds ? clouds.attribute("presetId") : std::nullopt;
    // Clouds are required: a missing element or presetId is reported as "(none)". The id is
    // upper-cased because the presets are stored that way.
    if (!cloud_preset || !read.presets.cloud_presets.contains(to_upper_unicode(*cloud_preset)))
        read.add("warning", fmt::format(kVariationCloudPreset, read.season, type, cloud_preset.value_or("(none)")),
                 variation);

    const XmlNode rain = first_descendant_named(variation, "rain");
    const auto rain_preset = rain ? rain.attribute("presetId") : std::nullopt;
    // Rain is optional, so only a preset that is named but not defined is reported.
    if (rain_preset && !read.presets.rain_presets.contains(to_upper_unicode(*rain_preset)))
        read.add("warning", fmt::format(kVariationRainPreset, read.season, type, *rain_preset), variation);

    check_variation_hours(read, variation, type);
    check_variation_temperature(read, variation, type);
}

void check_weather_object(SeasonRead& read, const XmlNode& object, std::set<std::string>& season_types) {
    const std::string type = attribute_or_empty(object, "typeName");
    std::string upper = to_upper_unicode(type);
    if (!is_one_of(kWeatherTypes, upper))
        return read.add("warning", fmt::format(kTypeInvalid, read.season, type, fmt::join(kWeatherTypes, ", ")),
                        object);
    // The type is claimed before the class is tested, so an object rejected for its class still
    // makes a later one of the same type a duplicate. With "rain" followed by "RAIN", the second
    // is reported and its variations are not checked. The set takes over the upper-cased copy; the
    // messages use the type as written.
    if (!season_types.insert(std::move(upper)).second)
        return read.add("warning", fmt::format(kWeatherTypeTwice, read.season, type), object);
    const std::string weather_class = attribute_or_empty(object, "class");
    // A mod with scripts may define the class itself, so an unfamiliar or missing class is then
    // accepted and the variations are still checked.
    if (!is_one_of(kWeatherClasses, weather_class) && !read.scripts)
        return read.add("warning", fmt::format(kClassMissing, read.season, type, weather_class), object);
    for (const XmlNode& variation : descendants_named(object, "variation")) check_variation(read, variation, type);
}

void check_season(SeasonRead& read, const XmlNode& season) {
    const auto name = season.attribute("name");
    if (!name) return read.add("error", std::string(kSeasonNoName), season);
    if (!is_one_of(kSeasonNames, to_upper_unicode(*name)))
        return read.add("error", fmt::format(kSeasonNameInvalid, *name), season);
    // Has to be set before the objects are read, since their messages name the season.
    read.season = std::string(*name);
    // Starts empty for each season element, so the same weather type may appear in several
    // seasons.
    std::set<std::string> season_types;
    for (const XmlNode& object : descendants_named(season, "object")) check_weather_object(read, object, season_types);
}

// A real number as a whole one: not-a-number is 0, values beyond 64 bits saturate.
std::int64_t saturate_to_whole(double value) {
    // The limit is exact as a double, while the largest 64-bit whole number is not. Hence >= at
    // the top, where 2^63 no longer fits, and < at the bottom, where -2^63 still does.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // Has to be tested by itself: not-a-number fails both comparisons below and would reach the
    // cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

}  // namespace

std::optional<std::int64_t> read_whole_number(std::string_view text) { return read_game_whole(text); }

std::optional<double> read_decimal_number(std::string_view text) { return read_game_decimal(text); }

std::optional<double> read_weather_temperature(std::optional<std::string_view> text) {
    const auto number = text ? read_game_decimal(*text) : std::nullopt;
    // Infinity reads as a number, so without this test "1e999" would count as a temperature above
    // the limit.
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

void push_weather_error(ConfigCheckContext& context, std::string_view file, std::string text, const XmlNode& where) {
    context.add("error", "Weather", std::move(text), std::string(file), where);
}

void check_weather_seasons(ConfigCheckContext& context, std::string_view file, const XmlNode& weather,
                           const WeatherPresets& presets) {
    // The modDesc is read once here, and the one SeasonRead then serves all seasons in turn.
    SeasonRead read{context, file, presets, mod_has_scripts(context.files), {}};
    for (const XmlNode& season : descendants_named(weather, "season")) check_season(read, season);
}

std::vector<double> time_probe_hours(const XmlNode& env_map) {
    std::vector<double> hours;
    for (const XmlNode& probe : descendants_named(env_map, "timeProbe")) {
        const auto value = probe.attribute("timeHours");
        // The condition tests whether a number was read, not its value, so a probe at hour 0 is
        // kept.
        if (const auto number = value ? read_decimal_number(*value) : std::nullopt) hours.push_back(*number);
    }
    return hours;
}

// 6.5 gives "6_30_0_C1". For 6.0625 the fraction is 3.75 minutes, and the remaining 0.75 minutes
// are 45 seconds: "6_3_45_C1".
std::string env_map_name(double hours) {
    const double whole_hours = std::trunc(hours);
    const double minutes = (hours - whole_hours) * 60;
    const double whole_minutes = std::trunc(minutes);
    const double seconds = std::floor((minutes - whole_minutes) * 60);
    // An infinite hour leaves not-a-number as its fraction, so minutes and seconds become 0 while
    // the hours saturate; a plain cast would be undefined for both.
    return fmt::format("{}_{}_{}_C1", saturate_to_whole(whole_hours), saturate_to_whole(whole_minutes),
                       saturate_to_whole(seconds));
}

void check_env_maps(ConfigCheckContext& context, std::string_view file, const XmlNode& environment_root) {
    const XmlNode lighting = environment_root.child("lighting");
    const XmlNode env_map = lighting ? lighting.child("envMap") : XmlNode();
    const auto base_path = env_map ? env_map.attribute("basePath") : std::nullopt;
    if (!base_path) return;
    const std::vector<double> hours = time_probe_hours(env_map);
    if (hours.empty()) return;

    // Not-a-number is the earliest only when every probe reads so.
    double earliest = hours.front();
    // A not-a-number at the front is replaced by the next value, and a later one never compares as
    // smaller. Not-a-number, 8, 6 therefore ends at 6.
    for (const double h : hours)
        if (std::isnan(earliest) || h < earliest) earliest = h;
    const std::string name = env_map_name(earliest);
    // The slash is added only when missing, so "sky/env" and "sky/env/" lead to the same file.
    const std::string base = base_path->ends_with('/') ? std::string(*base_path) : std::string(*base_path) + "/";
    const RefTarget target = resolve_reference(context.files.mod_dir, context.env, fmt::format("{}{}.png", base, name));
    // A path that cannot be resolved says nothing about whether the picture exists, so it gives no
    // finding.
    if (target.kind == RefTarget::Kind::Unresolved) return;

    // The DDS twin is looked for as Windows finds it, as the picture itself is.
    const RefTarget dds = resolve_reference(context.files.mod_dir, context.env, fmt::format("{}{}.dds", base, name));
    // Either picture is enough. The kind of the DDS target is tested before its path is used; that
    // of the PNG was settled above.
    if (path_is_file(target.path) || (dds.kind != RefTarget::Kind::Unresolved && path_is_file(dds.path))) return;
    push_weather_error(context, file, fmt::format(kEnvMapMissing, *base_path, name), env_map);
}

}  // namespace vrn
