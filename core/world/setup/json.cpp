// The map setup summary as the setup tab reads it: every key present, in the records' order, null
// for an absent value and for a number that is not finite.

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/base/jsonwrite.hpp"
#include "core/layers/ground/ground.hpp"
#include "core/world/setup/setup.hpp"

namespace vrn {

namespace {

using Json = nlohmann::ordered_json;

// The result is a real JSON null, not a NaN or infinity held as a number, so code that tests the
// value for null sees one even before it is dumped to text. Both branches are spelled as Json
// because the conditional operator needs one common type.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// ordered_json keeps keys in the order they are first assigned, so the sequence of these lines is
// the sequence of the output; moving a line reorders the summary.
Json kind_json(const WeatherKind& k) {
    Json json = Json::object();
    json["type_name"] = k.type_name;
    json["label"] = k.label;
    json["chance"] = finite_or_null(k.chance);
    json["weight"] = k.weight;
    json["variations"] = k.variations;
    json["min_hours"] = k.min_hours;
    json["max_hours"] = k.max_hours;
    json["min_temp"] = k.min_temp;
    json["max_temp"] = k.max_temp;
    json["clouds"] = k.clouds;
    json["rain"] = k.rain;
    json["first"] = k.first;
    json["needs_disasters"] = k.needs_disasters;
    return json;
}

Json season_json(const SeasonWeather& s) {
    Json json = Json::object();
    json["name"] = s.name;
    json["sunrise"] = finite_or_null(s.sunrise);
    json["sunset"] = finite_or_null(s.sunset);
    json["dark_from"] = finite_or_null(s.dark_from);
    json["dark_until"] = finite_or_null(s.dark_until);
    // Assigned before the loop so that a season without kinds still gets an empty array; with
    // push_back alone the key would be missing.
    json["kinds"] = Json::array();
    for (const WeatherKind& kind : s.kinds) json["kinds"].push_back(kind_json(kind));
    return json;
}

Json presets_json(const std::vector<WeatherPreset>& presets) {
    Json list = Json::array();
    // A braced list whose members are all pairs that start with a string becomes a JSON object,
    // here with the keys id and detail, and not an array of arrays.
    for (const WeatherPreset& p : presets) list.push_back(Json{{"id", p.id}, {"detail", p.detail}});
    return list;
}

Json entry_json(const CollectibleEntry& e) {
    Json json = Json::object();
    json["name"] = e.name;
    json["group"] = e.group;
    json["reward"] = json_or_null(e.reward);
    // The position is dereferenced only when it is present. Both outcomes are Json values, an
    // array of two numbers or null, so that they can share the conditional.
    json["pos"] = e.pos ? Json::array({(*e.pos)[0], (*e.pos)[1]}) : Json(nullptr);
    return json;
}

// Items and stray entries go through the same entry_json, so a change to an entry's keys shows in
// both lists.
Json collectibles_json(const CollectiblesSummary& c) {
    Json json = Json::object();
    json["source"] = c.source;
    json["groups"] = Json::array();
    for (const CollectibleGroup& g : c.groups)
        json["groups"].push_back(Json{{"name", g.name}, {"count", g.count}, {"reward", json_or_null(g.reward)}});
    json["items"] = Json::array();
    for (const CollectibleEntry& e : c.items) json["items"].push_back(entry_json(e));
    json["stray"] = Json::array();
    for (const CollectibleEntry& e : c.stray) json["stray"].push_back(entry_json(e));
    json["threshold"] = json_or_null(c.threshold);
    json["threshold_default"] = c.threshold_default;
    json["achievement"] = json_or_null(c.achievement);
    json["stopped"] = json_or_null(c.stopped);
    json["problem"] = json_or_null(c.problem);
    return json;
}

Json hotspots_json(const HotspotsSummary& h) {
    Json json = Json::object();
    json["source"] = h.source;
    json["items"] = Json::array();
    for (const HotspotEntry& i : h.items) {
        Json item = Json::object();
        item["text"] = i.text;
        item["type_name"] = i.type_name;
        item["known_type"] = i.known_type;
        item["pos"] = json_or_null(i.pos);
        item["teleport"] = json_or_null(i.teleport);
        item["line"] = i.line;
        json["items"].push_back(std::move(item));
    }
    json["stopped"] = json_or_null(h.stopped);
    return json;
}

Json ai_json(const AiSummary& a) {
    Json json = Json::object();
    json["source"] = a.source;
    json["facts"] = Json::array();
    // "default" is a C++ keyword and cannot name a field, which is why the record's is_default is
    // written under a key of another name.
    for (const AiFact& f : a.facts)
        json["facts"].push_back(
            Json{{"label", f.label}, {"value", f.value}, {"default", f.is_default}, {"note", f.note}});
    json["problem"] = json_or_null(a.problem);
    return json;
}

}  // namespace

// The library finds this overload through the namespace of its argument, so it has to stay in vrn
// itself, unlike the helpers above. The assignment of s.weather in the overload for the whole
// summary depends on it.
void to_json(Json& json, const WeatherSummary& w) {
    json = Json::object();
    json["source"] = w.source;
    json["latitude"] = finite_or_null(w.latitude);
    json["start_hour"] = finite_or_null(w.start_hour);
    json["day_night_cycle"] = w.day_night_cycle;
    json["night_time_scale"] = finite_or_null(w.night_time_scale);
    json["seasons"] = Json::array();
    for (const SeasonWeather& s : w.seasons) json["seasons"].push_back(season_json(s));
    json["cloud_presets"] = presets_json(w.cloud_presets);
    json["rain_presets"] = presets_json(w.rain_presets);
    json["twister"] = w.twister;
    json["problem"] = json_or_null(w.problem);
}

// Weather and ground are assigned directly and converted by the to_json the library finds for
// their types; collectibles, hotspots and AI go through the helpers above. Starting from a new
// object drops whatever the caller's value held before.
void to_json(Json& json, const MapSetupSummary& s) {
    json = Json::object();
    json["size"] = Json::array({s.size[0], s.size[1]});
    json["map_xml"] = s.map_xml;
    json["weather"] = s.weather;
    json["collectibles"] = collectibles_json(s.collectibles);
    json["hotspots"] = hotspots_json(s.hotspots);
    json["ai"] = ai_json(s.ai);
    json["ground"] = s.ground;
    json["others"] = Json::array();
    for (const OtherConfig& o : s.others)
        json["others"].push_back(
            Json{{"title", o.title}, {"what", o.what}, {"without", o.without}, {"source", o.source}});
}

}  // namespace vrn
