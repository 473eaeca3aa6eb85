// The map's environment file: the cloud presets, rain types and rain presets its weather defines and
// the env map cloud probes, read in the order the game reads them. The seasons and the light's env
// maps follow with what was accepted here.

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/sections.hpp"
#include "core/checks/config/weather.hpp"
#include "core/checks/config/files.hpp"
#include "core/checks/xmlquery.hpp"
#include "core/map/refs.hpp"

namespace vrn {

namespace {

// The text of kTooManyProbes spells out the same 3, so the two have to change together.
constexpr std::int64_t kMaxCloudProbes = 3;

constexpr std::string_view kCloudPresetNoId =
    "A cloud preset has no id: the game stops reading the cloud presets there (\"Missing cloud preset id\").";
constexpr std::string_view kCloudPresetTwice =
    "Cloud preset {} is defined twice: the game stops reading the cloud presets there (\"Cloud preset id ... "
    "already exists\").";
constexpr std::string_view kRainTypeNoId = "A rain type has no id: the game ignores it (\"Missing id for rain type\").";
constexpr std::string_view kRainTypeNoFilename =
    "A rain type has no filename: the game ignores it (\"Missing filename for rain type\").";
constexpr std::string_view kRainTypeTwice =
    "Rain type {} is defined twice: the game uses the first (\"RainType ... already defined\").";
constexpr std::string_view kRainTypeFileMissing =
    "Rain type {} names {}, which does not exist: that rain is not shown (\"Failed to load rain i3d file\").";
constexpr std::string_view kRainPresetNoId =
    "A rain preset has no id: the game stops reading the rain presets there (\"Missing rain preset id\").";
constexpr std::string_view kRainPresetTwice =
    "Rain preset {} is defined twice: the game stops reading the rain presets there.";
constexpr std::string_view kRainPresetNoType =
    "Rain preset {} has no typeId: the game stops reading the rain presets there (\"Missing rain preset type\").";
constexpr std::string_view kRainPresetTypeUndefined =
    "Rain preset {} names rain type {}, which is not defined: the game stops reading the rain presets there "
    "(\"Rain type ... is not defined\").";
constexpr std::string_view kProbeNoPreset = "A cloud probe has no presetId (\"Missing clouds presetId\").";
constexpr std::string_view kTooManyProbes =
    "There are more than 3 cloud probes: the game uses the first 3 (\"Only 3 different envmap types are "
    "supported\").";
constexpr std::string_view kProbePresetUndefined =
    "Cloud probe {} names a cloud preset that is not defined (\"Clouds presetId ... is not defined\").";
constexpr std::string_view kNoProbes =
    "The weather has no env map cloud probes (<envMap><cloudProbe presetId=\"...\"/>): the game uses the first "
    "cloud preset (\"No env map cloud probes defined\").";
constexpr std::string_view kProbeIndex =
    "{} {} an envMapCloudProbeIndex above the {} cloud {}: the game uses 1 (\"Invalid envMapCloudProbeIndex\").";

// One environment file's weather being read; every finding of it is a warning about that file.
struct WeatherRead {
    ConfigCheckContext& context;
    // Borrowed, like the context and the weather node, so all three have to outlive this object;
    // check_environment holds them for the whole read.
    const std::string& file;
    const XmlNode& weather;
    // Filled by the readers in turn and looked up by the later ones, then handed to
    // check_weather_seasons.
    WeatherPresets presets;

    // Gives back nothing, so a reader can report and stop in one statement with `return
    // read.warn(...)`.
    void warn(std::string text, const XmlNode& where) {
        context.add("warning", "Weather", std::move(text), file, where);
    }
};

// Maps each upper-cased id to its probe index and leaves at the first bad preset, keeping those
// accepted before it. With presets A, B, a, C the third folds to A and ends the reading, so C is
// never stored and a probe naming C is later reported as undefined.
void read_cloud_presets(WeatherRead& read) {
    for (const XmlNode& preset : select_elements(read.weather, "clouds.presets.preset")) {
        const auto id = preset.attribute("id");
        if (!id) return read.warn(std::string(kCloudPresetNoId), preset);
        std::string key = to_upper_unicode(*id);
        if (read.presets.cloud_presets.contains(key)) return read.warn(fmt::format(kCloudPresetTwice, *id), preset);
        const auto index = preset.attribute("envMapCloudProbeIndex");
        // A missing index and one that does not read as a whole number both become 1 without a
        // finding. That value passes check_probe_indices, because read_cloud_probes leaves no
        // count of 0 while a preset exists.
        const auto probe_index = index ? read_whole_number(*index) : std::nullopt;
        read.presets.cloud_presets.emplace(std::move(key), probe_index.value_or(1));
    }
}

// Unlike the preset readers, this one goes on after a bad type, since the game skips only that
// type.
void read_rain_types(WeatherRead& read) {
    for (const XmlNode& type : select_elements(read.weather, "rain.types.type")) {
        const auto id = type.attribute("id");
        const auto filename = type.attribute("filename");
        // The insert further down both registers the id and detects a repeat, so it has to come
        // after the two attribute tests. A type without a filename is therefore not registered,
        // and a rain preset naming it counts as naming an undefined type.
        if (!id) {
            read.warn(std::string(kRainTypeNoId), type);
        } else if (!filename) {
            read.warn(std::string(kRainTypeNoFilename), type);
        } else if (!read.presets.rain_types.insert(to_upper_unicode(*id)).second) {
            read.warn(fmt::format(kRainTypeTwice, *id), type);
        } else {
            // By now the id is registered, so a type whose file is missing still satisfies the
            // rain presets that name it. A repeated type does not get this far and its file is not
            // looked up.
            const RefTarget target = resolve_reference(read.context.files.mod_dir, read.context.env, *filename);
            if (target.kind != RefTarget::Kind::Unresolved && !path_is_file(target.path))
                read.warn(fmt::format(kRainTypeFileMissing, *id, *filename), type);
        }
    }
}

// Depends on read_rain_types having run, because each typeId is looked up among the accepted
// types. Both sides are upper-cased, so typeId "hail" finds a type with id "Hail".
void read_rain_presets(WeatherRead& read) {
    for (const XmlNode& preset : select_elements(read.weather, "rain.presets.preset")) {
        const auto id = preset.attribute("id");
        if (!id) return read.warn(std::string(kRainPresetNoId), preset);
        std::string key = to_upper_unicode(*id);
        if (read.presets.rain_presets.contains(key)) return read.warn(fmt::format(kRainPresetTwice, *id), preset);
        const auto type_id = preset.attribute("typeId");
        if (!type_id) return read.warn(fmt::format(kRainPresetNoType, *id), preset);
        if (!read.presets.rain_types.contains(to_upper_unicode(*type_id)))
            return read.warn(fmt::format(kRainPresetTypeUndefined, *id, *type_id), preset);
        // Stored only once all tests have passed, so the preset that ends the reading is not among
        // those the seasons are checked against.
        read.presets.rain_presets.insert(std::move(key));
    }
}

// The game reads probes until the first bad one; without any it makes one of the first preset.
void read_cloud_probes(WeatherRead& read) {
    // A reference into the shared presets: the counting and the fallback below are what
    // check_probe_indices and the seasons check see.
    std::int64_t& count = read.presets.probe_count;
    for (const XmlNode& probe : select_elements(read.weather, "envMap.cloudProbe")) {
        const auto preset_id = probe.attribute("presetId");
        if (!preset_id) {
            read.warn(std::string(kProbeNoPreset), probe);
            break;
        }
        // With three probes accepted, a fourth stops here before its preset is looked up. A fourth
        // without a presetId has already stopped at the test above and gets that finding instead.
        if (count == kMaxCloudProbes) {
            read.warn(std::string(kTooManyProbes), probe);
            break;
        }
        if (!read.presets.cloud_presets.contains(to_upper_unicode(*preset_id))) {
            read.warn(fmt::format(kProbePresetUndefined, *preset_id), probe);
            break;
        }
        // Counts accepted probes, not distinct presets: two probes naming the same preset make 2.
        ++count;
    }
    // Reached after a break as well, so a bad first probe leads to two findings and a count of 1.
    // Without any accepted preset there is nothing to make a probe of, and the count stays 0.
    if (count == 0 && !read.presets.cloud_presets.empty()) {
        const XmlNode env_map = read.weather.child("envMap");
        read.warn(std::string(kNoProbes), env_map ? env_map : read.weather);
        count = 1;
    }
}

// The first cloud preset element whose id is among the upper-cased `ids`.
XmlNode first_cloud_preset_of(const XmlNode& weather, const std::vector<std::string>& ids) {
    // Searches the elements instead of the map because the finding should point at the earliest
    // one in the file. If B stands before A and both are listed, the names read A, B but the
    // finding points at B.
    for (const XmlNode& preset : select_elements(weather, "clouds.presets.preset")) {
        const std::string key = to_upper_unicode(preset.attribute("id").value_or(""));
        if (std::find(ids.begin(), ids.end(), key) != ids.end()) return preset;
    }
    return {};
}

// Has to run after read_cloud_probes, since the valid range ends at the final probe count. All
// offending presets share one finding.
void check_probe_indices(WeatherRead& read) {
    std::vector<std::string> out_of_range;  // the map keeps its ids in byte order
    // With two accepted probes, indices 1 and 2 pass while 0 and 3 are collected.
    for (const auto& [id, index] : read.presets.cloud_presets)
        if (index < 1 || index > read.presets.probe_count) out_of_range.push_back(id);
    if (out_of_range.empty()) return;
    const bool one_preset = out_of_range.size() == 1;
    const bool one_probe = read.presets.probe_count == 1;
    read.warn(fmt::format(kProbeIndex, one_preset ? "Cloud preset" : "Cloud presets", list_names(out_of_range),
                          read.presets.probe_count, one_probe ? "probe" : "probes"),
              first_cloud_preset_of(read.weather, out_of_range));
}

}  // namespace

void check_environment(ConfigCheckContext& context) {
    const auto environment = find_config_file(context.root, context.files, context.env, "environment");
    // An environment file that is not the mod's own gets no findings.
    if (!environment || !environment->in_mod) return;
    const auto doc = config_xml(*environment);
    if (!doc) return;
    const XmlNode weather = doc->root().child("weather");
    if (!weather) return;

    // The order of the next five calls matters: rain presets look up rain types, probes look up
    // cloud presets, and the index check needs both the presets and the probe count.
    WeatherRead read{context, environment->display_name, weather, {}};
    read_cloud_presets(read);
    read_rain_types(read);
    read_rain_presets(read);
    read_cloud_probes(read);
    check_probe_indices(read);

    check_weather_seasons(context, environment->display_name, weather, read.presets);
    check_env_maps(context, environment->display_name, doc->root());
}

}  // namespace vrn
