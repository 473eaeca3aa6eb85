/*
 * Reduces crop and foliage documents to small comparable values, such as stage lists, signature
 * strings, name sets and month flags, and puts the differences between a map's data and the game's
 * into words. foliage_stages feeds the stage comparisons, while find_growth gives the section that
 * growth_signature and growth_stage_refs walk. No state is shared, so calls depend on each other
 * only through the values passed. Two letter-case rules are in use: Unicode lower-casing for
 * whole-list equality, signatures and references, and ASCII-only matching for place-by-place stage
 * checks.
 */
#include "core/content/basegame/growth.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/basegame/compare.hpp"
#include "core/formats/xml/xmlread.hpp"

namespace vrn {

namespace {

// The month each period of the year is shown as; period 0 is early spring.
constexpr std::array<std::string_view, period_count> kPeriodMonths = {"Mar", "Apr", "May", "Jun", "Jul", "Aug",
                                                                      "Sep", "Oct", "Nov", "Dec", "Jan", "Feb"};

constexpr std::string_view kDefaultChannels = "4";

std::vector<std::string> lowered_all(const std::vector<std::string>& names) {
    std::vector<std::string> lowered;
    lowered.reserve(names.size());
    for (const std::string& name : names) lowered.push_back(to_lower_unicode(name));
    return lowered;
}

// An exact comparison, so the caller must lower-case both the list and the name first.
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
}

// The names of `names` whose lower-cased form is not among `others_lowered`, in their order.
std::vector<std::string> names_missing_from(const std::vector<std::string>& names,
                                            const std::vector<std::string>& others_lowered) {
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        if (!contains(others_lowered, to_lower_unicode(name))) missing.push_back(name);
    }
    return missing;
}

// `first` may be at most names.size(), which gives an empty string; a larger value would put the
// start iterator past the end.
std::string joined_from(const std::vector<std::string>& names, std::size_t first) {
    return fmt::format("{}", fmt::join(names.begin() + static_cast<std::ptrdiff_t>(first), names.end(), ", "));
}

// Only the ending counts, so "minState" matches but "states" and "STATE" do not.
bool names_a_state(std::string_view attribute) { return attribute.ends_with("State") || attribute.ends_with("state"); }

void add_state_refs(const XmlNode& element, std::set<std::string>& refs) {
    for (const XmlAttribute& attr : element.attributes()) {
        if (names_a_state(attr.name)) refs.insert(to_lower_unicode(attr.value));
    }
}

}  // namespace

FoliageStages foliage_stages(const XmlDocument& doc) {
    FoliageStages stages;
    const XmlNode layer = child_element(doc.root(), "foliageLayer");
    if (!layer) return stages;
    for (XmlNode state : child_elements_named(layer, "foliageState")) {
        stages.states.emplace_back(state.attribute("name").value_or("?"));
    }
    const auto channels = layer.attribute("numDensityMapChannels");
    stages.channels = channels ? std::string(trim_white_space(*channels)) : std::string(kDefaultChannels);
    return stages;
}

// A text that does not parse gives no value, whereas one that parses but has no foliage layer
// gives empty stages and empty channels.
std::optional<FoliageStages> foliage_stages_of_text(std::string_view text) {
    const auto doc = parse_xml(text, "foliage");
    if (!doc) return std::nullopt;
    return foliage_stages(*doc);
}

bool stage_lists_equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && lowered_all(a) == lowered_all(b);
}

bool stages_compatible(const FoliageStages& painted, const FoliageStages& game) {
    // Channels are compared as text, so "04" and "4" differ. The size check also keeps
    // painted.states[i] in range in the loop below, which runs over the game's stages alone and so
    // accepts extra painted ones.
    if (painted.channels != game.channels || painted.states.size() < game.states.size()) return false;
    for (std::size_t i = 0; i < game.states.size(); ++i) {
        if (!iequals_ascii(painted.states[i], game.states[i])) return false;
    }
    return true;
}

std::string describe_stage_difference(const std::vector<std::string>& painted, const std::vector<std::string>& game) {
    const std::size_t shared = std::min(painted.size(), game.size());
    for (std::size_t i = 0; i < shared; ++i) {
        if (!iequals_ascii(painted[i], game[i])) {
            // The message numbers stages from 1, so a difference at index 2 reads "stage 3".
            return fmt::format("stage {} is {} where the game's crop has {}", i + 1, painted[i], game[i]);
        }
    }
    // From here on the shared places all match. With painted {small, ripe} and game {small, ripe,
    // cut}, the text names "cut", the game's stages from index 2 on.
    if (painted.size() < game.size())
        return fmt::format("it stops before the game's {}", joined_from(game, painted.size()));

    std::vector<std::string> parts;
    const auto only_painted = names_missing_from(painted, lowered_all(game));
    const auto only_game = names_missing_from(game, lowered_all(painted));
    if (!only_painted.empty())
        parts.push_back(fmt::format("it has {} the game's crop does not", fmt::join(only_painted, ", ")));
    if (!only_game.empty()) parts.push_back(fmt::format("it lacks the game's {}", fmt::join(only_game, ", ")));
    // Happens for equal lists, and for extra painted stages that repeat names the game's crop has.
    if (parts.empty())
        parts.push_back(fmt::format("its {} stages are in another order or on other channels", painted.size()));
    return fmt::format("{}", fmt::join(parts, "; "));
}

XmlNode find_growth(const XmlDocument& doc) { return child_element(doc.root(), "growth"); }

std::string growth_signature(const XmlNode& growth) {
    FlatMap flat;
    flatten_element(growth, "", flat);
    std::vector<std::string> entries;
    entries.reserve(flat.size());
    // Only the values are folded here; the keys go in as flatten_element gives them.
    for (const auto& [key, value] : flat)
        entries.push_back(fmt::format("{}={}", key, to_lower_unicode(trim_white_space(value))));
    return fmt::format("{}", fmt::join(entries, ";"));
}

std::set<std::string> growth_stage_refs(const XmlNode& growth) {
    std::set<std::string> refs;
    // The section's own attributes are read separately from those of the nodes beneath it. The set
    // merges names that occur more than once.
    add_state_refs(growth, refs);
    for (XmlNode node : growth.descendants()) {
        if (node.is_element()) add_state_refs(node, refs);
    }
    return refs;
}

std::string missing_stage_message(const std::filesystem::path& mod_dir, const std::filesystem::path& crop_file,
                                  const std::set<std::string>& names) {
    return fmt::format("The game's calendar names stages {} does not have: {}.", rel_path(mod_dir, crop_file),
                       fmt::join(names, ", "));
}

std::vector<BaseGameChange> calendar_changes(const XmlDocument& map_doc, const XmlDocument& game_doc) {
    const GrowthCalendar map_calendar = read_growth_calendar(map_doc);
    const GrowthCalendar game_calendar = read_growth_calendar(game_doc);
    std::vector<BaseGameChange> changes;
    if (map_calendar.planting != game_calendar.planting) {
        changes.push_back({"Sowing", month_list(map_calendar.planting), month_list(game_calendar.planting)});
    }
    if (map_calendar.harvest != game_calendar.harvest) {
        changes.push_back({"Harvest", month_list(map_calendar.harvest), month_list(game_calendar.harvest)});
    }
    // Added whenever neither month row was, so the result is never empty, even for two equal
    // calendars. A caller cannot use it to find out whether they differ.
    if (changes.empty()) changes.push_back({"Growth", "grows through its stages at other times", "the game's timing"});
    return changes;
}

std::string month_list(const PeriodFlags& flags) {
    std::vector<std::string_view> months;
    // Months come out in period order, not calendar order: flags 0, 7 and 10 give "Mar Oct Jan".
    for (std::size_t i = 0; i < period_count; ++i) {
        if (flags[i]) months.push_back(kPeriodMonths[i]);
    }
    if (months.empty()) return "none";
    return fmt::format("{}", fmt::join(months, " "));
}

std::string display_rel_path(const std::filesystem::path& mod_dir, const std::filesystem::path& path) {
    std::string rel = rel_path(mod_dir, path);
    std::ranges::replace(rel, '\\', '/');
    // Holds views into `rel`, which therefore must not change between here and the final join.
    std::vector<std::string_view> kept;
    std::string_view rest = rel;
    while (true) {
        const std::size_t slash = rest.find('/');
        // When no slash is left, `slash` is npos and substr takes the whole rest, so the last
        // segment is still handled before the loop ends.
        const std::string_view segment = rest.substr(0, slash);
        if (segment == "..") {
            // A ".." cancels the segment before it, unless there is none or that one is itself a
            // kept "..". So "maps/../../shared/a.xml" becomes "../shared/a.xml".
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else
                kept.push_back(segment);
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return fmt::format("{}", fmt::join(kept, "/"));
}

}  // namespace vrn
