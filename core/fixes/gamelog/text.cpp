// The log fixes that edit the one XML file a log line names: fill-type sounds naming fill types
// that do not exist, a foliage setting given on several growth states, and a fill type an
// unloading station takes only on pallets.

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/base/unicode.hpp"
#include "core/fixes/gamelog/fixes.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/formats/xml/xmledit.hpp"

namespace vrn {

namespace {

// The attribute is spelled as it is looked up and removed in the XML, while the flag from the log
// may differ in case.
struct FoliageSetting {
    std::string_view attribute;
};
constexpr FoliageSetting kFoliageSettings[] = {{"isDestructedByWheel"}, {"regrowthStart"}, {"isWithered"}};
// Any of these children listing the fill type marks its parent as a station in station_lists. Only
// an unloadTrigger is ever extended.
constexpr std::string_view kStationTriggers[] = {"unloadTrigger", "palletTrigger", "baleTrigger", "woodTrigger"};

// Changes the bytes a to z and leaves all others alone, so multi-byte UTF-8 characters survive. 32
// is the ASCII distance between the cases: "wheat" becomes "WHEAT".
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return upper;
}

// False for the root element, whose parent is no element.
bool parent_named(const XmlNode& node, std::string_view name) {
    const XmlNode parent = node.parent();
    return parent && parent.is_element() && parent.name() == name;
}

// Every element of that name under a parent of that name, in document order.
std::vector<XmlNode> elements_under(const XmlDocument& doc, std::string_view name, std::string_view parent) {
    std::vector<XmlNode> found;
    const XmlNode root = doc.root();
    // The root is tested separately from its descendants, here and in the other searches of this
    // file.
    if (root.name() == name && parent_named(root, parent)) found.push_back(root);
    for (const XmlNode node : root.descendants())
        if (node.is_element() && node.name() == name && parent_named(node, parent)) found.push_back(node);
    return found;
}

// The edited text of the file, parsed again before each step.
struct Editing {
    // Only a reference, so the file that was read must outlive this object. It keeps the text as
    // read, while the member below collects the edits.
    const LogFileText& read;
    std::string text;

    // Node offsets are valid only for the text they were parsed from. After a change that moves
    // text, parse again before using offsets behind it.
    Result<XmlDocument> parse() const { return parse_xml(text, read.file.rel); }
};

// Names are trimmed and put in upper case, since plan_fill_sounds looks them up by exact match. A
// fillType without a name attribute is skipped.
Result<std::set<std::string>> defined_fill_types(const Editing& editing) {
    auto doc = editing.parse();
    if (!doc) return fail(std::move(doc.error()));
    std::set<std::string> defined;
    for (const XmlNode& type : elements_under(*doc, "fillType", "fillTypes"))
        if (const auto name = type.attribute("name")) defined.insert(ascii_upper(trim_white_space(*name)));
    return defined;
}

// Takes the name out of the first sound that lists it; false when none does.
Result<bool> take_out_of_first_sound(Editing& editing, std::string_view name, LogFixPlan& plan) {
    auto doc = editing.parse();
    if (!doc) return fail(std::move(doc.error()));
    const auto sounds = elements_under(*doc, "fillTypeSound", "fillTypeSounds");
    // The index goes into the change messages and counts from 0 in the text as it is at this call.
    // Once fillTypeSound(0) is removed, the former number 1 is reported as 0.
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const auto list = sounds[i].attribute("fillTypes");
        if (!list || !list_has_token(*list, name)) continue;
        const std::size_t start = sounds[i].start();
        const std::size_t end = sounds[i].end();
        auto removed = remove_list_token(editing.text, start, end, "fillTypes", name);
        // Must report false here: the caller repeats the call as long as it gets true, so true
        // without a change would never end.
        if (!removed) return false;
        // The token is taken out inside the element, so its start stays and its end moves forward
        // by the bytes lost. A span of 100 to 160 that loses 5 bytes is removed as 100 to 155.
        const std::size_t shrunk = editing.text.size() - removed->text.size();
        editing.text = std::move(removed->text);
        // A sound with no fill type left has no purpose, so the whole element goes and not just
        // the token.
        if (removed->list_empty) {
            editing.text = remove_span(editing.text, start, end - shrunk);
            plan.result.changes.push_back(
                {editing.read.file.rel, fmt::format("fillTypeSound({}) removed: it was for {} only", i, name)});
        } else {
            plan.result.changes.push_back(
                {editing.read.file.rel, fmt::format("{} taken out of fillTypeSound({})", name, i)});
        }
        return true;
    }
    return false;
}

// The name is an owned copy because the parsed document is gone once states_with returns. The
// start offset fits only the text that was parsed.
struct KeptState {
    std::size_t start = 0;
    std::string name;
};

// Accepts "true" in any case and "1", with white space around it ignored. Everything else, an
// empty value included, counts as not set.
bool is_set(std::string_view value) {
    const std::string_view trimmed = trim_white_space(value);
    return iequals_ascii(trimmed, "true") || trimmed == "1";
}

Result<std::vector<KeptState>> states_with(const Editing& editing, std::string_view attribute) {
    auto doc = editing.parse();
    if (!doc) return fail(std::move(doc.error()));
    std::vector<KeptState> kept;
    const XmlNode root = doc->root();
    // Only a foliageType root with a foliageLayer child is searched. Any other file gives an empty
    // list, which plan_foliage_states handles like a single state and leaves unchanged.
    const XmlNode layer = root.qname() == "foliageType" ? root.child("foliageLayer") : XmlNode();
    if (!layer) return kept;
    for (const XmlNode state : layer.child_elements()) {
        if (state.name() != "foliageState") continue;
        const auto value = state.attribute(attribute);
        // A state that sets the attribute to false does not count and keeps it. The list follows
        // the order of the states, which the caller needs to find the last one.
        if (value && is_set(*value))
            kept.push_back({state.start(), std::string(state.attribute("name").value_or("?"))});
    }
    return kept;
}

// Ignores case, so a flag written "iswithered" finds isWithered. The pointer refers to the
// constant table and stays valid; null means the flag is not in it.
const FoliageSetting* find_setting(std::string_view flag) {
    for (const FoliageSetting& setting : kFoliageSettings)
        if (iequals_ascii(setting.attribute, flag)) return &setting;
    return nullptr;
}

// Looks at direct children only, so a station is whatever element holds the trigger itself, and
// the elements around it do not match as well. The element's own name plays no part.
bool station_lists(const XmlNode& element, std::string_view name) {
    for (const XmlNode child : element.child_elements()) {
        const bool trigger = std::find(std::begin(kStationTriggers), std::end(kStationTriggers), child.name()) !=
                             std::end(kStationTriggers);
        const auto list = trigger ? child.attribute("fillTypes") : std::nullopt;
        if (list && list_has_token(*list, name)) return true;
    }
    return false;
}

std::string element_path(const XmlNode& element) {
    std::vector<std::string_view> names;
    // Climbs from the element to the root, so the names come out innermost first and are joined in
    // reverse. An element b inside root a gives "a.b".
    for (XmlNode node = element; node && node.is_element(); node = node.parent()) names.push_back(node.name());
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : ".") + std::string(*it);
    return path;
}

// Adds the name to the station's one regular unload trigger, or says why it cannot.
Status add_to_station(Editing& editing, std::string_view name, LogFixPlan& plan) {
    auto doc = editing.parse();
    if (!doc) return fail(std::move(doc.error()));
    const std::string& rel = editing.read.file.rel;
    std::vector<XmlNode> stations;
    const XmlNode root = doc->root();
    if (station_lists(root, name)) stations.push_back(root);
    for (const XmlNode node : root.descendants())
        if (node.is_element() && station_lists(node, name)) stations.push_back(node);
    auto& notes = plan.result.notes;
    // From here on each unclear case leaves a note and returns success without an edit, so the
    // remaining names of the request are still handled.
    if (stations.empty()) {
        notes.push_back(
            fmt::format("No unload trigger in {} lists {} by name (a fill type category may bring it in): "
                        "add it to the station's unloadTrigger by hand.",
                        rel, name));
        return {};
    }
    if (stations.size() > 1) {
        notes.push_back(
            fmt::format("{} stations in {} list {}, so which one is meant is not clear.", stations.size(), rel, name));
        return {};
    }
    const std::string path = element_path(stations[0]);
    std::vector<XmlNode> triggers;
    // Pallet, bale and wood triggers were enough to find the station, but the name may only be
    // added to a regular unloadTrigger.
    for (const XmlNode child : stations[0].child_elements())
        if (child.name() == "unloadTrigger") triggers.push_back(child);
    if (triggers.empty()) {
        notes.push_back(
            fmt::format("{} in {} has no regular unloadTrigger, so trailers cannot tip {} there. Add one "
                        "in the placeable's i3d and XML, or leave it: pallets still work.",
                        path, rel, name));
        return {};
    }
    if (triggers.size() > 1) {
        notes.push_back(
            fmt::format("{} in {} has {} unloadTriggers, so which one should take {} is yours to choose: "
                        "add it to that one's fillTypes.",
                        path, rel, triggers.size(), name));
        return {};
    }
    const XmlNode trigger = triggers[0];
    const auto list = trigger.attribute("fillTypes");
    // The trigger already takes the fill type, so there is neither a change nor a note.
    if (list && list_has_token(*list, name)) return {};
    // An existing list gets one more token, which keeps its other fill types. Without the
    // attribute, a new one is created with this name as its whole value.
    if (list) {
        auto added = add_list_token(editing.text, trigger.start(), trigger.end(), "unloadTrigger", "fillTypes", name);
        if (added) editing.text = std::move(*added);
    } else {
        editing.text = set_attribute(editing.text, trigger.start(), "fillTypes", name);
    }
    plan.result.changes.push_back(
        {rel, fmt::format("{} added to the unloadTrigger of {}: trailers can tip it there, not only bring it on "
                          "pallets",
                          name, path)});
    return {};
}

}  // namespace

Result<LogFixPlan> plan_fill_sounds(const LogFixContext& context, const log_request::FillSounds& request) {
    auto read = read_log_file(context, request.file);
    if (!read) return fail(std::move(read.error()));
    Editing editing{*read, read->doc.text};
    // Collected once before the loop. The edits below touch only fillTypeSound elements, so the
    // set stays right for all names.
    const auto defined = defined_fill_types(editing);
    if (!defined) return fail(defined.error());
    LogFixPlan plan;
    for (const std::string& name : normalise_fill_type_names(request.names)) {
        if (defined->contains(name)) {
            plan.result.notes.push_back(
                fmt::format("{} defines the fill type {} now, so its sounds stay.", read->file.rel, name));
            continue;
        }
        bool changed = false;
        // Each pass takes the name out of one sound and then parses afresh. A name listed in three
        // sounds takes four calls, the last of which finds none and ends the loop.
        for (;;) {
            auto taken = take_out_of_first_sound(editing, name, plan);
            if (!taken) return fail(std::move(taken.error()));
            if (!*taken) break;
            changed = true;
        }
        if (!changed)
            plan.result.notes.push_back(
                fmt::format("No fill type sound in {} names {} any more.", read->file.rel, name));
    }
    // Written once after the last name, so an error on the way returns before this call.
    if (Status written = write_back(plan, *read, editing.text); !written) return fail(std::move(written.error()));
    return plan;
}

Result<LogFixPlan> plan_foliage_states(const LogFixContext& context, const log_request::FoliageStates& request) {
    auto read = read_log_file(context, request.file);
    if (!read) return fail(std::move(read.error()));
    Editing editing{*read, read->doc.text};
    LogFixPlan plan;
    std::vector<std::string> handled;
    for (const std::string& flag : request.flags) {
        // A log can report the same flag more than once. Handling it again would find one state
        // left and add a note that contradicts the changes just made.
        if (std::find(handled.begin(), handled.end(), flag) != handled.end()) continue;
        handled.push_back(flag);
        const FoliageSetting* setting = find_setting(flag);
        if (!setting) {
            plan.result.notes.push_back(fmt::format("{} is not a foliage state setting this fix knows.", flag));
            continue;
        }
        // Parsed anew for each flag, because removing the previous attribute has shifted the
        // offsets.
        const auto kept = states_with(editing, setting->attribute);
        if (!kept) return fail(kept.error());
        if (kept->size() <= 1) {
            plan.result.notes.push_back(
                fmt::format("Only one foliage state of {} has {} now.", read->file.rel, setting->attribute));
            continue;
        }
        const std::string& last = kept->back().name;
        // Starts at the last but one state and runs down to 0, so the last keeps its attribute:
        // with three states i is 1, then 0. Going backwards keeps the earlier start offsets valid
        // without parsing again.
        for (std::size_t i = kept->size() - 1; i-- > 0;) {
            editing.text = remove_attribute(editing.text, (*kept)[i].start, setting->attribute);
            plan.result.changes.push_back(
                {read->file.rel, fmt::format("{} taken off foliage state '{}': the game uses '{}', the last one, as "
                                             "before",
                                             setting->attribute, (*kept)[i].name, last)});
        }
    }
    // The changes were recorded from back to front. Reversing puts the states of one flag in
    // document order, and also lists later flags before earlier ones.
    std::reverse(plan.result.changes.begin(), plan.result.changes.end());
    if (Status written = write_back(plan, *read, editing.text); !written) return fail(std::move(written.error()));
    return plan;
}

Result<LogFixPlan> plan_unload_triggers(const LogFixContext& context, const log_request::UnloadTriggers& request) {
    auto read = read_log_file(context, request.file);
    if (!read) return fail(std::move(read.error()));
    Editing editing{*read, read->doc.text};
    LogFixPlan plan;
    // add_to_station parses the text for each name, so a second name sees the trigger list as the
    // first one left it.
    for (const std::string& name : normalise_fill_type_names(request.names))
        if (Status added = add_to_station(editing, name, plan); !added) return fail(std::move(added.error()));
    if (Status written = write_back(plan, *read, editing.text); !written) return fail(std::move(written.error()));
    return plan;
}

}  // namespace vrn
