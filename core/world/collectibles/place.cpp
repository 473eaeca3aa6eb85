/*
 * Places a new collectible by copying the scene node of an existing one to a given x and z, and
 * adds a matching entry to the list. The request is checked against the list, the new i3d text is
 * built in memory, and then the list, the i3d and, for a new list file, map.xml are planned as
 * writes. They are applied together at the end, so a failure in any earlier step comes before
 * them. The matrix and terrain helpers turn the wanted world position into the translation the
 * copy needs under its parent.
 */
#include "core/world/collectibles/place.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/jsonread.hpp"
#include "core/base/unicode.hpp"
#include "core/store/mapfiles.hpp"
#include "core/world/collectibles/copy.hpp"
#include "core/world/collectibles/nodes.hpp"

namespace vrn {

namespace {

constexpr struct {
    std::string_view bad_name = "\"{}\" cannot be a collectible name: use letters, digits and _ without spaces.";
    std::string_view taken = "There is a collectible called {} already.";
    std::string_view no_group = "The list has no group called {}.";
    std::string_view no_template = "{} is not a node of the map i3d, so it cannot be copied.";
    std::string_view skinned = "{} is a skinned shape; copy it in GIANTS Editor instead.";
    std::string_view flat_parent = "The node's parent is scaled to nothing.";
    std::string_view placed =
        "{} is a copy of {}'s node, at the same height above the ground. Check it in GIANTS Editor: it may sit in a "
        "wall or a tree.";
    // Without a terrain there is no ground to measure from: the note must not claim otherwise.
    std::string_view placed_no_terrain =
        "{} is a copy of {}'s node, at the same height in the world as {}: the terrain could not be read ({}). "
        "Check it in GIANTS Editor: it may float or sit under the ground.";
} place_texts;

// Below this the parent's matrix counts as not invertible. A uniform scale of 0.001 has a
// determinant of 1e-9 and passes, while 0.00001 gives 1e-15 and is refused.
constexpr double kSmallestDeterminant = 1e-12;

// Strays count as well. Entries and nodes are matched by name, so a new entry with a stray's name
// would be paired with the stray's node.
bool name_taken(const CollectibleList& list, const std::string& name) {
    auto named = [&](const ListItem& item) { return item.name == name; };
    return std::ranges::any_of(list.items, named) || std::ranges::any_of(list.stray, named);
}

// The first match in document order wins, and a node without a name matches nothing. The result
// points into nodes, so that vector must outlive it.
const CollectibleNode* find_template(const std::vector<CollectibleNode>& nodes, const std::string& name) {
    for (const CollectibleNode& node : nodes)
        if (!node.is_target && node.name == name) return &node;
    return nullptr;
}

// Reward and dialog text come from the request first, then from the template's entry, then stay
// empty. With no reward in the request and 500 on the template, the new item gets 500. The title
// is taken from the template alone. A template that is a stray node has no entry, so from is null.
// Target, extra, was and pos are left empty.
ListItem new_list_item(const PlaceRequest& request, const std::string& name, const CollectibleList& list) {
    const auto pattern =
        std::ranges::find_if(list.items, [&](const ListItem& item) { return item.name == request.template_name; });
    const ListItem* from = pattern == list.items.end() ? nullptr : &*pattern;
    ListItem item;
    item.name = name;
    item.group = request.group;
    item.reward = request.reward ? request.reward : (from ? from->reward : std::nullopt);
    item.dialog_title = from ? from->dialog_title : std::nullopt;
    item.dialog_text = request.dialog_text ? request.dialog_text : (from ? from->dialog_text : std::nullopt);
    return item;
}

// Expects the name already trimmed. The group must exist in the list, since placing does not
// create one.
Status check_request(const CollectibleList& list, const PlaceRequest& request, const std::string& name) {
    if (!is_valid_collectible_name(name)) return fail_msg(fmt::format(place_texts.bad_name, name));
    if (name_taken(list, name)) return fail_msg(fmt::format(place_texts.taken, name));
    if (std::ranges::none_of(list.groups, [&](const ListGroup& g) { return g.name == request.group; }))
        return fail_msg(fmt::format(place_texts.no_group, request.group));
    return {};
}

// The terrain problem travels with the new text so that place_collectible can choose the note that
// fits how the height was found.
struct PlacedCopy {
    std::string i3d;
    std::optional<std::string> terrain_problem;
};

// The new map i3d text with the copy in it.
Result<PlacedCopy> copy_in_map_i3d(const MapFiles& files, const PlaceRequest& request, const std::string& name) {
    auto text = read_text(files.map_i3d);
    if (!text) return fail(std::move(text.error()));
    auto doc = parse_xml(*text, "map i3d");
    if (!doc) return fail(std::move(doc.error()));
    // The nodes carry offsets into this text, so scanning, finding the element and copying must
    // all use the same text and document.
    const std::vector<CollectibleNode> nodes = scan_collectible_nodes(*doc);
    const CollectibleNode* node = find_template(nodes, request.template_name);
    if (!node) return fail_msg(fmt::format(place_texts.no_template, request.template_name));
    const XmlNode element = find_template_element(*doc, *node);
    if (is_skinned_subtree(element)) return fail_msg(fmt::format(place_texts.skinned, request.template_name));
    PlacedCopy placed;
    const PlacedHeight height = placed_height(files, node->position(), request.x, request.z);
    placed.terrain_problem = height.terrain_problem;
    const double y = height.y;
    // A node's translation is relative to its parent, while x, y and z are world coordinates, so
    // the point goes through the inverse of the parent's world matrix. Under a parent moved by 100
    // 0 50, the world point 110 5 60 becomes 10 5 10.
    const auto inverse = invert_node_matrix(node->parent_world);
    if (!inverse) return fail_msg(std::string(place_texts.flat_parent));
    const auto local = transform_point(*inverse, request.x, y, request.z);
    const std::string translation =
        fmt::format("{} {} {}", format_coordinate(local[0]), format_coordinate(local[1]), format_coordinate(local[2]));
    auto copied = copy_collectible_node(*text, *doc, *node, element, name, translation);
    if (!copied) return fail(std::move(copied.error()));
    placed.i3d = std::move(*copied);
    return placed;
}

// Only collects the writes and fills the report; the files are changed later by
// apply_collectible_writes. The i3d text is taken by value and moved into its write.
Status plan_writes(const MapFiles& files, const GameEnv& env, const CollectibleList& list, std::string i3d,
                   CollectiblesReport& report, std::vector<PlannedWrite>& writes) {
    auto where = locate_collectibles_file(files, env);
    if (!where) return fail(std::move(where.error()));
    writes.push_back(planned_text(where->path, write_collectibles_xml(list, list_file_line_ending(where->path))));
    writes.push_back(planned_text(files.map_i3d, std::move(i3d)));
    const std::string list_rel = rel_path(files.mod_dir, where->path);
    // The game does not load a list that map.xml does not name, so a new file needs an entry
    // there. An existing list is already named, and map.xml stays untouched.
    if (where->is_new) {
        auto map_xml = read_text(files.map_xml);
        if (!map_xml) return fail(std::move(map_xml.error()));
        auto entry = add_list_entry(*map_xml, list_rel);
        if (!entry) return fail(std::move(entry.error()));
        writes.push_back(planned_text(files.map_xml, std::move(*entry)));
        report.created_files.push_back(list_rel);
        report.changed_files.push_back(rel_path(files.mod_dir, files.map_xml));
    } else {
        report.changed_files.push_back(list_rel);
    }
    report.changed_files.push_back(rel_path(files.mod_dir, files.map_i3d));
    return {};
}

Status read_request_fields(const nlohmann::ordered_json& value, PlaceRequest& request) {
    // A missing or null reward leaves the request without one, and new_list_item then falls back
    // to the template's.
    if (const auto reward = value.find("reward"); reward != value.end() && !reward->is_null()) {
        // Fractions are refused, and so are unsigned values above the signed 64-bit maximum, which
        // the conversion below could not hold. Negative whole numbers pass.
        if (!reward->is_number_integer() ||
            (reward->is_number_unsigned() && reward->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
            return fail(invalid_json_type(*reward, "i64"));
        request.reward = reward->get<std::int64_t>();
    }
    return {};
}

}  // namespace

// Four decimals at most, without trailing zeros: 12.5 goes from "12.5000" to "12.5", and 3 from
// "3.0000" to "3".
std::string format_coordinate(double value) {
    std::string text = fmt::format("{:.4f}", value);
    // Zeros are stripped only behind a decimal point. Infinity and NaN are formatted without one
    // and stay as they are.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A tiny negative such as -0.00001 rounds to "-0.0000" and is stripped to "-0", so the sign is
    // dropped here.
    return text == "-0" ? "0" : text;
}

// Inverts the 3 x 3 part through its cofactors, then derives the translation that undoes the
// original one. Rotation, scale and shear are all covered, as long as the determinant is not close
// to zero.
std::optional<NodeMatrix> invert_node_matrix(const NodeMatrix& m) {
    auto a = [&](int r, int c) { return m.at(r, c); };
    const double c00 = a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1);
    const double c01 = a(1, 2) * a(2, 0) - a(1, 0) * a(2, 2);
    const double c02 = a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0);
    const double det = a(0, 0) * c00 + a(0, 1) * c01 + a(0, 2) * c02;
    if (std::abs(det) < kSmallestDeterminant) return std::nullopt;
    // The adjugate's rows are the cofactors' columns.
    const double inv[3][3] = {
        {c00 / det, (a(0, 2) * a(2, 1) - a(0, 1) * a(2, 2)) / det, (a(0, 1) * a(1, 2) - a(0, 2) * a(1, 1)) / det},
        {c01 / det, (a(0, 0) * a(2, 2) - a(0, 2) * a(2, 0)) / det, (a(0, 2) * a(1, 0) - a(0, 0) * a(1, 2)) / det},
        {c02 / det, (a(0, 1) * a(2, 0) - a(0, 0) * a(2, 1)) / det, (a(0, 0) * a(1, 1) - a(0, 1) * a(1, 0)) / det}};
    NodeMatrix out;
    for (int r = 0; r < 3; ++r) {
        double t = 0;
        for (int c = 0; c < 3; ++c) {
            out.m[static_cast<std::size_t>(r * 4 + c)] = inv[r][c];
            // The new translation is minus the inverted 3 x 3 part times the old translation. For
            // a scale of 2 and a move of 10 along x it is -0.5 * 10 = -5, so 14 maps to 0.5 * 14 -
            // 5 = 2.
            t -= inv[r][c] * a(c, 3);
        }
        out.m[static_cast<std::size_t>(r * 4 + 3)] = t;
    }
    return out;
}

std::array<double, 3> transform_point(const NodeMatrix& m, double x, double y, double z) {
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r)
        out[static_cast<std::size_t>(r)] = m.at(r, 0) * x + m.at(r, 1) * y + m.at(r, 2) * z + m.at(r, 3);
    return out;
}

// Keeps the template's height above the ground rather than its world height. With the template at
// 51.5 over ground at 50 and the new ground at 60, the result is 61.5.
PlacedHeight placed_height(const MapFiles& files, const std::array<double, 3>& template_pos, double x, double z) {
    const auto terrain = read_terrain_info(files);
    // Without terrain data the template's world height is used unchanged, and the error message is
    // handed back for the note.
    if (!terrain) return {template_pos[1], terrain.error().message()};
    const double above = template_pos[1] - terrain_height_at(*terrain, template_pos[0], template_pos[2]);
    return {terrain_height_at(*terrain, x, z) + above, std::nullopt};
}

Result<CollectiblesReport> place_collectible(const MapFiles& files, const GameEnv& env, Backup& backup,
                                             const PlaceRequest& request) {
    const std::string name(trim_white_space(request.name));
    // Checked here already, so that a bad name is refused before any file is read.
    if (!is_valid_collectible_name(name)) return fail_msg(fmt::format(place_texts.bad_name, name));
    auto list = read_collectible_list(files, env);
    if (!list) return fail(std::move(list.error()));
    if (Status checked = check_request(*list, request, name); !checked) return fail(std::move(checked.error()));
    auto placed = copy_in_map_i3d(files, request, name);
    if (!placed) return fail(std::move(placed.error()));
    CollectiblesReport report = start_report(files);
    // Added only after check_request, which would otherwise find the new name in the list and call
    // it taken.
    list->items.push_back(new_list_item(request, name, *list));
    // The whole list is validated, not just the new entry, so an older entry that breaks a rule
    // also stops the placing.
    if (Status valid = validate_collectible_list(*list); !valid) return fail(std::move(valid.error()));
    std::vector<PlannedWrite> writes;
    if (Status planned = plan_writes(files, env, *list, std::move(placed->i3d), report, writes); !planned)
        return fail(std::move(planned.error()));
    report.notes.push_back(!placed->terrain_problem
                               ? fmt::format(place_texts.placed, name, request.template_name)
                               : fmt::format(place_texts.placed_no_terrain, name, request.template_name,
                                             request.template_name, *placed->terrain_problem));
    // The first step that is given the backup and the planned writes. Everything that reads,
    // checks or builds text belongs before it.
    if (Status applied = apply_collectible_writes(files, report, &backup, writes); !applied)
        return fail(std::move(applied.error()));
    return report;
}

Status decode_json(const nlohmann::ordered_json& value, PlaceRequest& request) {
    JsonRecord record(value, "PlaceRequest");
    record.required("template", request.template_name)
        .required("name", request.name)
        .required("group", request.group)
        .optional("dialog_text", request.dialog_text);
    // The chained reads above return no status of their own; the outcome is asked for here, before
    // the coordinates are looked at.
    if (Status done = record.done(); !done) return done;
    // Both keys are tested before the loop because value.at throws on a missing key, and a failure
    // here should be a Status.
    if (!value.contains("x")) return fail_msg("missing field `x`");
    if (!value.contains("z")) return fail_msg("missing field `z`");
    for (const auto& [key, out] : {std::pair{"x", &request.x}, std::pair{"z", &request.z}}) {
        const auto& v = value.at(key);
        // Whole numbers and fractions are both accepted, but a number in quotes such as "12" is
        // refused.
        if (!v.is_number()) return fail(invalid_json_type(v, "f64"));
        *out = v.get<double>();
    }
    return read_request_fields(value, request);
}

}  // namespace vrn
