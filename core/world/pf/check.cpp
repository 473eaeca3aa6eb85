// The checks of a wanted precision-farming configuration, and the order of the text edits that
// write it.

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/world/pf/edit.hpp"

namespace vrn {

namespace {

// Message templates, filled at run time: the slots must match the arguments of the call that uses
// them, or formatting throws.
constexpr struct {
    std::string_view bad_name = "{}: \"{}\" is not a name the game can use (no spaces or quotes).";
    std::string_view twice = "{}: {} is listed twice.";
    std::string_view soil_indexes = "{}: the soil types are numbered 1 to 4, each once.";
    std::string_view values = "{}: every value must be a number, 0 or more.";
    std::string_view share = "Nitrogen content of {}: it is a share between 0 and 1 (0.27 = 27 %).";
    std::string_view three = "{}: rates, usages and yields each need three values (low, medium, high).";
    std::string_view cover_three = "Cover crop bonus of {}: it needs three values (easy, medium, hard).";
    // Spells out the sizes the test in check_th lets through; change both together.
    std::string_view th_size = "Injected soil map: the size is 1024, 2048, 4096, 8192 or 16384.";
    std::string_view alias = "Spray type {}: the alias names hold a character a map file cannot.";
} pf_check_texts;

// Unlike check_game_name this allows the apostrophe, and no white space test goes with it, so
// alias names may be several words. The writer puts them in double quotes, where an apostrophe
// does no harm.
constexpr std::string_view kMarkup = "<>\"&";

Status failed(std::string_view templ, std::string_view a) { return fail_msg(fmt::format(fmt::runtime(templ), a)); }

// Refuses NaN and both infinities as well as negatives; 0 is allowed.
bool is_amount(double value) { return std::isfinite(value) && !(value < 0); }

// True for an empty list, so callers that need a set number of values test the size themselves.
bool all_amounts(const std::vector<double>& values) {
    for (double v : values)
        if (!is_amount(v)) return false;
    return true;
}

// Returns an own string, not a view, so that a caller can assign the result back to the text it
// was cut from.
std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

// Soil indexes 1 to 4, each at most once.
template <class Soils>
Status check_soil_indexes(const Soils& soils, const std::string& label) {
    std::set<std::uint32_t> seen;
    // Gaps and any order are fine, and so is an empty list: 4, 1 passes, 1, 3, 3 fails at the
    // second 3. Index 0, which attr_index gives for a missing or unreadable number, is refused as
    // well.
    for (const auto& soil : soils)
        if (soil.index < 1 || soil.index > 4 || !seen.insert(soil.index).second)
            return failed(pf_check_texts.soil_indexes, label);
    return {};
}

// Trims the name in place, so the trimmed form is what gets compared and written later. The label
// is built only after the name has passed, which keeps bad names out of the later messages.
Status check_requirement(FruitRequirement& entry) {
    entry.name = trimmed(entry.name);
    if (Status ok = check_game_name(entry.name, "Nitrogen requirement"); !ok) return ok;
    const std::string label = "Nitrogen requirement of " + entry.name;
    if (Status ok = check_soil_indexes(entry.soils, label); !ok) return ok;
    // The forage reduction may be absent, and is then left alone; the other values are plain
    // numbers and always tested.
    for (const SoilNeed& soil : entry.soils)
        if (!is_amount(soil.target_level) || !is_amount(soil.reduction) || !is_amount(soil.yield_potential) ||
            (soil.reduction_forage && !is_amount(*soil.reduction_forage)))
            return failed(pf_check_texts.values, label);
    return {};
}

Status check_rate(ApplicationRate& entry) {
    entry.fill_type = trimmed(entry.fill_type);
    if (Status ok = check_game_name(entry.fill_type, "Application rate"); !ok) return ok;
    const std::string label = "Application rate of " + entry.fill_type;
    if (Status ok = check_soil_indexes(entry.soils, label); !ok) return ok;
    for (const SoilRate& soil : entry.soils)
        if (!is_amount(soil.rate)) return failed(pf_check_texts.values, label);
    if (entry.regular_rate && !is_amount(*entry.regular_rate)) return failed(pf_check_texts.values, label);
    return {};
}

Status check_amount(NAmount& entry) {
    entry.fill_type = trimmed(entry.fill_type);
    if (Status ok = check_game_name(entry.fill_type, "Nitrogen content"); !ok) return ok;
    // Written as what must hold, so NaN fails too. Both ends are allowed: 0.27 passes, 27 typed as
    // a percentage does not.
    if (!(entry.amount >= 0 && entry.amount <= 1)) return failed(pf_check_texts.share, entry.fill_type);
    return {};
}

Status check_seed_rate(SeedRate& entry) {
    entry.name = trimmed(entry.name);
    if (Status ok = check_game_name(entry.name, "Seed rate"); !ok) return ok;
    const std::string label = "Seed rate of " + entry.name;
    if (Status ok = check_soil_indexes(entry.soils, label); !ok) return ok;
    // Counts are tested before values, so a list of two bad numbers is reported as incomplete
    // first. A single soil with a wrong number of yields fails the whole entry.
    bool three = entry.rates.size() == 3 && entry.usages.size() == 3;
    for (const SoilYield& soil : entry.soils) three = three && soil.yields.size() == 3;
    if (!three) return failed(pf_check_texts.three, label);
    bool amounts = all_amounts(entry.rates) && all_amounts(entry.usages);
    for (const SoilYield& soil : entry.soils) amounts = amounts && all_amounts(soil.yields);
    if (!amounts) return failed(pf_check_texts.values, label);
    return {};
}

Status check_cover_crop(CoverCrop& entry) {
    entry.name = trimmed(entry.name);
    if (Status ok = check_game_name(entry.name, "Cover crop bonus"); !ok) return ok;
    if (entry.bonus_per_ha.size() != 3) return failed(pf_check_texts.cover_three, entry.name);
    if (!all_amounts(entry.bonus_per_ha)) return failed(pf_check_texts.values, "Cover crop bonus of " + entry.name);
    return {};
}

// Trimmed, empty names dropped, checked, repeats dropped (first kept).
Status clean_crop_list(std::optional<std::vector<std::string>>& crops, std::string_view table) {
    // Not given stays not given, while a given list whose names are all blank becomes an empty
    // list. The two must stay apart, as name_list reads them apart too.
    if (!crops) return {};
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& raw : *crops) {
        std::string name = trimmed(raw);
        if (name.empty()) continue;
        if (Status ok = check_game_name(name, table); !ok) return ok;
        // Repeats are found without regard to ASCII case, but the first spelling is kept: "Wheat",
        // " wheat" and "" leave just "Wheat". Here a repeat is no error, unlike in
        // check_unique_names.
        if (seen.insert(ascii_lower(name)).second) out.push_back(std::move(name));
    }
    crops = std::move(out);
    return {};
}

// Trimmed; empty counts as not given.
void trim_optional(std::optional<std::string>& text) {
    if (!text) return;
    text = trimmed(*text);
    if (text->empty()) text.reset();
}

Status check_spray(ThSpray& spray) {
    spray.name = trimmed(spray.name);
    if (Status ok = check_game_name(spray.name, "Spray type"); !ok) return ok;
    const std::string label = "Spray type " + spray.name;
    // Pointers, so that trimming changes the spray itself. A part that is blank after trimming is
    // reset and skips the name check, which would refuse an empty name.
    for (std::optional<std::string>* part : {&spray.parent, &spray.group, &spray.sub_type}) {
        trim_optional(*part);
        if (*part)
            if (Status ok = check_game_name(**part, label); !ok) return ok;
    }
    trim_optional(spray.alias_names);
    if (spray.alias_names && contains_any_char(*spray.alias_names, kMarkup))
        return failed(pf_check_texts.alias, spray.name);
    return {};
}

template <class T, class F>
std::vector<std::string> names_of(const std::vector<T>& entries, F name) {
    std::vector<std::string> out;
    for (const T& entry : entries) out.push_back(name(entry));
    return out;
}

// Cleans and checks the th block in place; a configuration without one passes.
Status check_th(std::optional<ThConfig>& th) {
    if (!th) return {};
    trim_optional(th->soil_map_id);
    if (th->soil_map_id)
        if (Status ok = check_game_name(*th->soil_map_id, "Injected soil map"); !ok) return ok;
    if (th->soil_map_size) {
        const std::uint32_t size = *th->soil_map_size;
        // A power of two has a single bit set, so it shares none with the number below it: 4096 &
        // 4095 is 0, 3000 & 2999 is not. The range test stands first and also keeps out 0, which
        // would pass the bit test.
        if (size < 1024 || size > 16384 || (size & (size - 1)) != 0)
            return fail_msg(std::string(pf_check_texts.th_size));
    }
    for (ThSpray& spray : th->spray_types)
        if (Status ok = check_spray(spray); !ok) return ok;
    // Comes after the loop, because only trimmed names show that "a" and "a " are the same.
    return check_unique_names(names_of(th->spray_types, [](const ThSpray& s) { return s.name; }), "Spray type");
}

// Stops at the first bad entry. Those before it are already trimmed by then, which is harmless
// because apply_pf_config works on a copy.
template <class T, class F>
Status check_each(std::vector<T>& entries, F check) {
    for (T& entry : entries)
        if (Status ok = check(entry); !ok) return ok;
    return {};
}

// Checks and cleans table by table; with several mistakes the first in this order is the one
// reported.
Status check_config(Config& config) {
    if (Status ok = check_each(config.fruit_requirements, check_requirement); !ok) return ok;
    if (Status ok = check_each(config.application_rates, check_rate); !ok) return ok;
    if (Status ok = check_each(config.n_amounts, check_amount); !ok) return ok;
    if (Status ok = check_each(config.seed_rates, check_seed_rate); !ok) return ok;
    if (Status ok = check_each(config.cover_crops, check_cover_crop); !ok) return ok;
    if (Status ok = clean_crop_list(config.crop_sensor, "Crop sensor"); !ok) return ok;
    if (Status ok = clean_crop_list(config.npc_tramlines, "NPC tramlines"); !ok) return ok;
    return check_th(config.th);
}

// Looks for repeats within each table; the same name in two tables is fine. Must run after
// check_config, which trims the names. Crop lists and spray types are missing here because they
// were dealt with there.
Status check_repeats(const Config& c) {
    const std::pair<std::vector<std::string>, std::string_view> kinds[] = {
        {names_of(c.fruit_requirements, [](const auto& e) { return e.name; }), "Nitrogen requirement"},
        {names_of(c.application_rates, [](const auto& e) { return e.fill_type; }), "Application rate"},
        {names_of(c.n_amounts, [](const auto& e) { return e.fill_type; }), "Nitrogen content"},
        {names_of(c.seed_rates, [](const auto& e) { return e.name; }), "Seed rate"},
        {names_of(c.cover_crops, [](const auto& e) { return e.name; }), "Cover crop bonus"},
    };
    for (const auto& [names, table] : kinds)
        if (Status ok = check_unique_names(names, table); !ok) return ok;
    return {};
}

}  // namespace

Status check_game_name(std::string_view name, std::string_view table) {
    // An empty name is bad too, so a blank field that was trimmed fails here.
    bool bad = name.empty() || contains_any_char(name, "<>\"&'");
    // Walks whole UTF-8 characters, so white space outside ASCII is found as well, and ends at the
    // first bad one.
    for (std::size_t pos = 0; !bad && pos < name.size();) {
        std::size_t len = 1;
        bad = is_white_space(decode_utf8(name, pos, len));
        // Moves on by at least one byte; a decoded length of 0 would otherwise keep the loop in
        // place for ever.
        pos += len == 0 ? 1 : len;
    }
    if (bad) return fail_msg(fmt::format(fmt::runtime(pf_check_texts.bad_name), table, name));
    return {};
}

// Names that differ only in ASCII case are repeats: "Wheat" and "WHEAT" fail, and the message
// shows the second spelling.
Status check_unique_names(const std::vector<std::string>& names, std::string_view table) {
    std::set<std::string> seen;
    for (const std::string& name : names)
        if (!seen.insert(ascii_lower(name)).second)
            return fail_msg(fmt::format(fmt::runtime(pf_check_texts.twice), table, name));
    return {};
}

// Checks a cleaned copy of the wanted configuration first, then runs the edits one after another
// over the text. It is all or nothing: on any error the caller gets only the error, never a
// half-edited text.
Result<PfConfigEdit> apply_pf_config(std::string_view map_xml_text, const Config& wanted) {
    Config config = wanted;
    if (Status ok = check_config(config); !ok) return fail(std::move(ok.error()));
    if (Status ok = check_repeats(config); !ok) return fail(std::move(ok.error()));
    PfConfigEdit edit{std::string(map_xml_text), {}};
    // Takes over the new text of one edit, or passes its error on and leaves the text as it was.
    auto step = [&](Result<std::string> next) -> Status {
        if (!next) return fail(std::move(next.error()));
        edit.text = std::move(*next);
        return {};
    };
    // Each edit must start from edit.text, not from map_xml_text, or it would throw away the edits
    // before it. After a failure the rest are skipped and ok keeps the first error.
    Status ok = step(sync_fruit_requirements(edit.text, config.fruit_requirements, edit.done));
    if (ok) ok = step(sync_application_rates(edit.text, config.application_rates, edit.done));
    if (ok) ok = step(sync_n_amounts(edit.text, config.n_amounts, edit.done));
    if (ok) ok = step(write_crop_list(edit.text, "cropSensor", config.crop_sensor, "Crop sensor crops", edit.done));
    if (ok) ok = step(sync_seed_rates(edit.text, config.seed_rates, edit.done));
    if (ok)
        ok = step(write_crop_list(edit.text, "npcTramlines", config.npc_tramlines, "NPC tramline crops", edit.done));
    if (ok) ok = step(sync_cover_crops(edit.text, config.cover_crops, edit.done));
    if (ok) ok = step(write_th_config(edit.text, config.th, edit.done));
    if (!ok) return fail(std::move(ok.error()));
    // Parses the result only to see that it still is XML; the tree is thrown away, and a text that
    // no longer parses is returned as an error.
    if (auto parsed = parse_xml(edit.text, "map xml"); !parsed) return fail(std::move(parsed.error()));
    return edit;
}

}  // namespace vrn
