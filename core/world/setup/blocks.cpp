// The collectibles, hotspots and AI blocks of the map setup, the scan of the map i3d that gives
// them positions and road networks, and reading the config files they name.

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "core/map/hotspots.hpp"
#include "core/base/numbers.hpp"
#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/formats/xml/xmlread.hpp"
#include "core/map/refs.hpp"
#include "core/map/scene.hpp"
#include "core/map/scenematrix.hpp"
#include "core/world/setup/setup.hpp"
#include "core/world/setup/numbers.hpp"

namespace vrn {

namespace {

// Turns a map's collectible list, hotspots and AI settings into summaries of values, defaults and
// problem sentences. scan_map_i3d comes first: it walks the scene once and gathers the facts that
// summarize_collectibles and summarize_ai take as input, while summarize_hotspots needs nothing
// but map.xml. The collectibles and AI summaries locate their config file, read it through
// read_config_text and parse it; a failure becomes text in the summary's problem field and the
// rest is still filled in. Loops over list entries stop at the first entry the game would stop at
// and keep what came before. The sentences shown for these cases are gathered in the table below.
constexpr struct {
    std::string_view no_file = "map.xml names no file.";
    std::string_view packed =
        "{} is packed in the game's archives, so it cannot be read here. Set the game folder in "
        "Settings if it is an unpacked $data file.";
    std::string_view other_mod = "{} is in another mod.";
    std::string_view missing = "{} does not exist.";
    std::string_view unreadable = "{} could not be read.";
    std::string_view too_many = "The game reads no more than 255 collectibles; the rest are left out.";
    std::string_view no_name = "Collectible {} has no name: the game stops reading the list there.";
    // Takes two values in order: the collectible's name, then the phrase from group_description.
    std::string_view bad_group = "Collectible {} has {}: the game stops reading the list there.";
    std::string_view no_hotspot_text = "The hotspot on line {} has no text: the game stops reading the hotspots there.";
    // Wraps a complete sentence from config_problem_text, so that sentence has to end with its own
    // full stop.
    std::string_view ai_defaults = "{} The game's defaults apply.";
} setup_block_texts;

constexpr std::size_t kMostCollectibles = 255;

std::optional<float> read_float(std::string_view token) { return read_game_float(token); }

using AttributeTables = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

// UserAttribute tables by the node id they are written for; later attributes of a name win.
AttributeTables user_attribute_tables(const XmlDocument& doc) {
    // An element with a nodeId gets a table even if it holds no usable attributes, and a second
    // element with the same id adds to the first one's table. An attribute lacking its name or its
    // value is skipped.
    AttributeTables tables;
    for (const XmlNode& element : elements_in_order(doc)) {
        if (element.name() != "UserAttribute") continue;
        const auto node_id = element.attribute("nodeId");
        if (!node_id) continue;
        auto& table = tables[std::string(*node_id)];
        for (const XmlNode& attribute : child_elements_named(element, "Attribute")) {
            const auto name = attribute.attribute("name");
            const auto value = attribute.attribute("value");
            if (name && value) table[std::string(*name)] = std::string(*value);
        }
    }
    return tables;
}

// The pointer leads into the given tables, so they must outlive its use. Null covers both an
// element without a nodeId and an id that has no table.
const std::map<std::string, std::string>* table_of(const AttributeTables& tables, const XmlNode& element) {
    const auto node_id = element.attribute("nodeId");
    if (!node_id) return nullptr;
    const auto found = tables.find(*node_id);
    return found == tables.end() ? nullptr : &found->second;
}

// The exact onCreate value decides what a node is; nodes with another value or none leave the
// facts unchanged. The fourth column of the world matrix holds the translation, so rows 0 and 2
// give x and z, and the height is dropped.
void note_scene_node(const std::map<std::string, std::string>& table, const NodeMatrix& world, SetupI3dFacts& facts) {
    const auto on_create = table.find("onCreate");
    if (on_create == table.end()) return;
    auto entry = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = table.find(std::string(name));
        return found == table.end() ? std::nullopt : std::optional(found->second);
    };
    if (on_create->second == "AISystem.onCreateAIRoadSpline") {
        ++facts.ai_road_spline_groups;
    } else if (on_create->second == "TrafficSystem.onCreate") {
        // A missing xmlFile is stored as an empty string, so the traffic system still counts as
        // present; road_network_text leaves the blank out when it lists the files.
        facts.traffic_systems.push_back(entry("xmlFile").value_or(""));
    } else if (on_create->second == "Collectible.onCreate") {
        facts.collectible_nodes.push_back(
            {entry("name"), static_cast<float>(world.at(0, 3)), static_cast<float>(world.at(2, 3))});
    }
}

// The caller turns a missing group attribute into an empty string, so "no group" covers a missing
// attribute as well as an empty one.
std::string group_description(std::string_view group) {
    return group.empty() ? std::string("no group") : fmt::format("group \"{}\", which is not defined", group);
}

// The list file's groups and the items the game reads, stopping where the game stops.
void read_collectibles_list(const XmlNode& root, const std::map<std::string, std::array<float, 2>>& positions,
                            CollectiblesSummary& out, std::vector<std::string>& item_names) {
    // Groups are gathered in a pass of their own before the items, so a collectible may stand
    // above its group in the file. A group without a name is left out.
    for (const XmlNode& group : child_elements_named(root, "group"))
        if (const auto name = group.attribute("name"))
            out.groups.push_back({std::string(*name), 0, read_setup_whole(group.attribute("moneyReward"))});
    // Counts from 1 so that messages can name the position of a collectible that has no name.
    std::size_t number = 0;
    for (const XmlNode& element : child_elements_named(root, "collectible")) {
        ++number;
        // With 300 collectibles the loop ends at number 256, leaving 255 items listed.
        if (number > kMostCollectibles) {
            out.stopped = std::string(setup_block_texts.too_many);
            break;
        }
        const auto name = element.attribute("name");
        if (!name) {
            out.stopped = fmt::format(fmt::runtime(setup_block_texts.no_name), number);
            break;
        }
        const std::string_view group = element.attribute("group").value_or("");
        // Takes the first group of that name; a later group with the same name stays listed with a
        // count of 0.
        const auto owner = std::find_if(out.groups.begin(), out.groups.end(),
                                        [&](const CollectibleGroup& g) { return g.name == group; });
        if (owner == out.groups.end()) {
            out.stopped = fmt::format(fmt::runtime(setup_block_texts.bad_group), *name, group_description(group));
            break;
        }
        // Raised only after the name and group checks have passed, so the group counts add up to
        // the number of items listed.
        ++owner->count;
        item_names.emplace_back(*name);
        // The link between list and scene is the name alone. An item without a matching scene node
        // is still listed, without a position.
        const auto position = positions.find(std::string(*name));
        out.items.push_back({std::string(*name), std::string(group), read_setup_whole(element.attribute("moneyReward")),
                             position == positions.end() ? std::nullopt : std::optional(position->second)});
    }
    if (const auto achievement = root.attribute("achievementName")) out.achievement = std::string(*achievement);
    out.threshold = read_setup_whole(root.attribute("hotspotThreshold"));
    // Worked out after the loop because the default is a quarter of the items actually listed,
    // rounded down: 10 items give 2, and 3 items give 0. The flag tells this value apart from one
    // written in the file.
    if (!out.threshold) {
        out.threshold = static_cast<std::int64_t>(out.items.size() / 4);
        out.threshold_default = true;
    }
}

// The value is shown as written in the file, without a range check, and the unit is appended to a
// written value and a fallback alike: "18" with "°" becomes "18°". The third field marks a
// fallback.
void push_ai_fact(const XmlNode& root, std::vector<AiFact>& facts, std::string_view label, std::string_view path,
                  std::string_view fallback, std::string_view unit, std::string_view note) {
    const auto value = config_value(root, path);
    facts.push_back(
        {std::string(label), value.value_or(std::string(fallback)) + std::string(unit), !value, std::string(note)});
}

// Joins up to two parts. One traffic system without a file name plus two spline groups gives "the
// traffic system's splines and 2 AI road spline groups".
std::string road_network_text(const SetupI3dFacts& facts) {
    if (facts.traffic_systems.empty() && facts.ai_road_spline_groups == 0) return "none found in the map i3d";
    std::vector<std::string> parts;
    if (!facts.traffic_systems.empty()) {
        std::vector<std::string> named;
        for (const std::string& file : facts.traffic_systems)
            if (!file.empty()) named.push_back(file);
        parts.push_back(named.empty() ? std::string("the traffic system's splines")
                                      : fmt::format("the traffic system's splines ({})", fmt::join(named, ", ")));
    }
    if (facts.ai_road_spline_groups > 0)
        parts.push_back(fmt::format("{} AI road spline group{}", facts.ai_road_spline_groups,
                                    facts.ai_road_spline_groups == 1 ? "" : "s"));
    return fmt::format("{}", fmt::join(parts, " and "));
}

// The root may be a null node: config_value then finds nothing, and the settings come out as their
// fallbacks.
void push_ai_facts(const XmlNode& root, const SetupI3dFacts& facts, std::vector<AiFact>& out) {
    push_ai_fact(root, out, "Steepest ground AI drives on", "maxSlopeAngle", "15", "°",
                 "Steeper ground counts as blocked when an AI worker plans its way across the map.");
    push_ai_fact(root, out, "Tallest vehicle, off the roads", "vehicleMaxHeight", "4", " m",
                 "Bridges, roofs and branches lower than this count as obstacles.");
    push_ai_fact(root, out, "Tallest vehicle on AI roads", "vehicleMaxHeightSpline", "10", " m",
                 "A road spline can set its own with a maxHeight user attribute.");
    // Name and channel form one fact, which counts as default only if both are absent. With just
    // the channel written as 3, it reads "info layer navigationCollision, channel 3" and is not
    // marked as default.
    const auto layer = config_value(root, "blockedAreaInfoLayer#name");
    const auto channel = config_value(root, "blockedAreaInfoLayer#channel");
    out.push_back(
        {"Areas AI must not drive",
         fmt::format("info layer {}, channel {}", layer.value_or("navigationCollision"), channel.value_or("0")),
         !layer && !channel, "Painted in GIANTS Editor: AI workers never drive where this layer is set."});
    // Only "true", in upper or lower case, gives left-hand. Any other written value reads as
    // right-hand but is not marked as default.
    const auto left = config_value(root, "isLeftHandTraffic");
    out.push_back(
        {"Traffic side", left && iequals_ascii(*left, "true") ? "left-hand" : "right-hand", !left,
         "Only changes how AI avoids oncoming vehicles; the traffic and AI splines themselves have to be laid "
         "out for that side."});
    // Comes from the scene scan rather than the config file, so it is never marked as default,
    // even when no roads were found.
    out.push_back({"Road network AI drives on", road_network_text(facts), false,
                   "AI workers driving to a place follow the traffic splines (TrafficSystem.onCreate) and AI road "
                   "splines (AISystem.onCreateAIRoadSpline) of the map i3d; elsewhere they drive cross-country. A "
                   "spline without maxWidth / maxTurningRadius user attributes allows vehicles up to 6 m wide with a "
                   "20 m turning radius."});
}

}  // namespace

std::uint64_t text_line_at(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<std::uint64_t>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::string config_problem_text(const ConfigFileRef& source) {
    const std::string_view kind = source.kind;
    if (kind == "none") return std::string(setup_block_texts.no_file);
    // Meant for after a failed read: any kind not named here, including that of a file that was
    // located, ends up as "could not be read".
    const std::string_view form = kind == "packed"    ? setup_block_texts.packed
                                  : kind == "mod"     ? setup_block_texts.other_mod
                                  : kind == "missing" ? setup_block_texts.missing
                                                      : setup_block_texts.unreadable;
    return fmt::format(fmt::runtime(form), source.reference);
}

// An unresolved reference, a path that is not a file and a failed read all give nullopt; callers
// word the reason from the kind in their ConfigFileRef. The reference is kept as the name handed
// to the XML parser.
std::optional<ConfigText> read_config_text(const MapFiles& files, const GameEnv& env, std::string_view reference) {
    const RefTarget target = resolve_reference(files.mod_dir, env, reference);
    if (target.kind == RefTarget::Kind::Unresolved || !path_is_file(target.path)) return std::nullopt;
    auto text = read_text(target.path);
    if (!text) return std::nullopt;
    return ConfigText{std::move(*text), std::string(reference)};
}

// Splits the path at "#": "blockedAreaInfoLayer#name" walks to blockedAreaInfoLayer and reads its
// name attribute, while "maxSlopeAngle" reads the element's text. A blank attribute counts as
// written and returns an empty string; blank text counts as absent.
std::optional<std::string> config_value(const XmlNode& root, std::string_view path) {
    if (!root) return std::nullopt;
    const auto hash = path.find('#');
    const XmlNode element = walk_xml_path(root, path.substr(0, hash));
    if (!element) return std::nullopt;
    if (hash != std::string_view::npos) {
        const auto value = element.attribute(path.substr(hash + 1));
        if (!value) return std::nullopt;
        return std::string(trim_white_space(*value));
    }
    // Looks at the first child only, so text that follows a child element is not found.
    const XmlNode first = element.first_child();
    if (!first || !first.is_text()) return std::nullopt;
    const std::string_view text = trim_white_space(first.text().value_or(""));
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// All or nothing: one unreadable token or a wrong number of tokens gives nullopt. For a count of
// 2, "10 20" gives both numbers and "10 20 30" gives none.
std::optional<std::vector<float>> number_list_attribute(const XmlNode& element, std::string_view name,
                                                        std::size_t count) {
    const auto value = element.attribute(name);
    if (!value) return std::nullopt;
    std::vector<float> numbers;
    std::string_view rest = *value;
    while (true) {
        rest.remove_prefix(leading_white_space(rest));
        if (rest.empty()) break;
        // The leading white space is already gone, so the token has at least one character and the
        // outer loop always moves forward.
        std::size_t end = 0;
        while (end < rest.size() && leading_white_space(rest.substr(end)) == 0) ++end;
        const auto number = read_float(rest.substr(0, end));
        if (!number) return std::nullopt;
        numbers.push_back(*number);
        rest.remove_prefix(end);
    }
    if (numbers.size() != count) return std::nullopt;
    return numbers;
}

SetupI3dFacts scan_map_i3d(const MapFiles& files) {
    SetupI3dFacts facts;
    auto text = read_text(files.map_i3d);
    if (!text) return facts;
    auto doc = parse_xml(*text, "map i3d");
    if (!doc) return facts;
    // Built before the walk because the attributes are stored apart from the scene nodes and
    // joined to them by nodeId.
    const AttributeTables tables = user_attribute_tables(*doc);
    const XmlNode scene = first_element_named(*doc, "Scene");
    if (!scene) return facts;
    // Each entry pairs an element with its parent's world matrix. The last sibling is popped
    // first, so of two sibling collectible nodes with one name, the later in the file is recorded
    // first.
    std::vector<std::pair<XmlNode, NodeMatrix>> stack;
    for (const XmlNode& child : scene.child_elements()) stack.emplace_back(child, identity_node_matrix());
    while (!stack.empty()) {
        // Copies the entry before it is popped; a reference would dangle after pop_back.
        const auto [element, parent] = stack.back();
        stack.pop_back();
        // Composed even for nodes without attributes, since their children's positions depend on
        // it.
        const NodeMatrix world = compose_node_matrix(parent, node_local_matrix(element));
        if (const auto* table = table_of(tables, element)) note_scene_node(*table, world, facts);
        for (const XmlNode& child : element.child_elements()) stack.emplace_back(child, world);
    }
    return facts;
}

// The names are those of items actually listed. Nodes whose entry comes after the point where
// reading stopped count as stray, and so do all nodes when the list could not be read.
std::vector<CollectibleEntry> stray_collectibles(const std::vector<SetupCollectibleNode>& nodes,
                                                 const std::vector<std::string>& item_names) {
    const std::set<std::string, std::less<>> names(item_names.begin(), item_names.end());
    std::vector<CollectibleEntry> stray;
    for (const SetupCollectibleNode& node : nodes) {
        if (node.name && names.contains(*node.name)) continue;
        stray.push_back({node.name.value_or("(no name)"), "", std::nullopt, std::array<float, 2>{node.x, node.z}});
    }
    return stray;
}

CollectiblesSummary summarize_collectibles(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                           const XmlNode& root, const SetupI3dFacts& facts) {
    CollectiblesSummary out;
    out.source = locate_map_config(files, env, map_xml_text, root, "collectibles");
    std::map<std::string, std::array<float, 2>> positions;
    // try_emplace keeps the first position recorded for a name; later nodes of that name do not
    // replace it.
    for (const SetupCollectibleNode& node : facts.collectible_nodes)
        if (node.name) positions.try_emplace(*node.name, std::array<float, 2>{node.x, node.z});
    std::vector<std::string> item_names;
    if (const auto text = read_config_text(files, env, out.source.reference); !text) {
        // A map that names no collectibles file gets no problem text.
        if (out.source.kind != "none") out.problem = config_problem_text(out.source);
    } else if (auto doc = parse_xml(text->text, text->name); !doc) {
        out.problem = doc.error().message();
    } else {
        read_collectibles_list(doc->root(), positions, out, item_names);
    }
    // Runs after a failed read or parse too, with item_names still empty.
    out.stray = stray_collectibles(facts.collectible_nodes, item_names);
    return out;
}

HotspotsSummary summarize_hotspots(const MapFiles& files, std::string_view map_xml_text, const XmlNode& root) {
    HotspotsSummary out;
    out.source.key = "hotspots";
    const XmlNode hotspots = child_element(root, "hotspots");
    if (!hotspots) return out;
    const auto line = static_cast<std::uint32_t>(text_line_at(map_xml_text, hotspots.start()));
    // Hotspots stand in map.xml itself, so the line of the source and the line in the map are the
    // same.
    out.source.line = out.source.map_line = line;
    out.source.kind = "mapxml";
    out.source.path = rel_path(files.mod_dir, files.map_xml);
    for (const XmlNode& element : child_elements_named(hotspots, "placeableHotspot")) {
        // Taken before the text check because the message for a hotspot without text needs the
        // line.
        const std::uint64_t at = text_line_at(map_xml_text, element.start());
        const auto text = element.attribute("text");
        if (!text) {
            out.stopped = fmt::format(fmt::runtime(setup_block_texts.no_hotspot_text), at);
            break;
        }
        // An unknown type keeps its hotspot in the list and is only flagged through known.
        const std::string type(element.attribute("type").value_or("UNLOADING"));
        const bool known = is_game_hotspot_type(type);
        // The map position takes two numbers and the teleport position three; one that is absent
        // or malformed is left empty without dropping the hotspot.
        out.items.push_back({std::string(*text), type, known, number_list_attribute(element, "worldPosition", 2),
                             number_list_attribute(element, "teleportWorldPosition", 3), at});
    }
    return out;
}

AiSummary summarize_ai(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text, const XmlNode& root,
                       const SetupI3dFacts& facts) {
    AiSummary out;
    out.source = locate_map_config(files, env, map_xml_text, root, "aiSystem");
    // Declared outside the branches because the parse result ends with them, while the facts below
    // still need the document's root.
    std::optional<XmlDocument> doc;
    if (const auto text = read_config_text(files, env, out.source.reference); !text) {
        if (out.source.kind != "none")
            out.problem = fmt::format(fmt::runtime(setup_block_texts.ai_defaults), config_problem_text(out.source));
    } else if (auto parsed = parse_xml(text->text, text->name); !parsed) {
        out.problem = parsed.error().message();
    } else {
        doc = std::move(*parsed);
    }
    // Runs whether or not a file was read; without a document, an empty node makes the settings
    // fall back to their defaults.
    push_ai_facts(doc ? doc->root() : XmlNode(), facts, out.facts);
    return out;
}

}  // namespace vrn
