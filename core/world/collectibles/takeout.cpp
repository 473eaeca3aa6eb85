/*
 * Cuts chosen scene nodes out of i3d text by byte span instead of writing the document anew.
 * take_out_nodes parses the text, plan_removal gathers the spans and the ids of everything that
 * goes, check_skins may refuse, and add_user_attribute_spans adds the spans that lie elsewhere.
 * These steps share one Removal, which plan_removal must fill first because the other two look ids
 * up in it. The spans are offsets into the text as it was parsed, so the cutting comes last.
 */
#include "core/world/collectibles/takeout.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "core/formats/xml/xmledit.hpp"
#include "core/map/scene.hpp"
#include "core/world/collectibles/nodes.hpp"

namespace vrn {

namespace {

constexpr std::string_view no_scene_text = "The i3d has no scene.";
constexpr std::string_view bound_skin_text =
    "A skinned shape (\"{}\") is bound to a node that would be taken out; nothing was changed.";

// True when a node goes anyway because one above it was chosen. With ids 5 and 7, and 7 somewhere
// below 5, only 5 gets a span; a second span inside the first would cut the text twice.
bool has_chosen_ancestor(const XmlNode& element, const NodeIdSet& ids) {
    for (XmlNode up = element.parent(); up; up = up.parent()) {
        const auto id = up.attribute("nodeId");
        if (id && ids.contains(std::string(*id))) return true;
    }
    return false;
}

// The ids in removed can outnumber the chosen ones, since those of nodes below a chosen node are
// added too.
struct Removal {
    std::vector<ByteSpan> spans;
    NodeIdSet removed;
};

void add_subtree(const XmlNode& element, Removal& removal) {
    removal.spans.emplace_back(element.start(), element.end());
    if (const auto id = element.attribute("nodeId")) removal.removed.emplace(*id);
    for (const XmlNode below : element.descendants()) {
        if (!below.is_element()) continue;
        if (const auto id = below.attribute("nodeId")) removal.removed.emplace(*id);
    }
}

Removal plan_removal(const XmlNode& scene, const NodeIdSet& ids) {
    Removal removal;
    auto visit = [&](const XmlNode& element) {
        const auto id = element.attribute("nodeId");
        if (!id || !ids.contains(std::string(*id)) || has_chosen_ancestor(element, ids)) return;
        add_subtree(element, removal);
    };
    // The scene element can be chosen itself, and the loop covers just what lies below it.
    visit(scene);
    for (const XmlNode below : scene.descendants()) {
        if (below.is_element()) visit(below);
    }
    return removal;
}

// The pieces of a white-space separated list (Unicode white space; runs count as one).
std::vector<std::string_view> white_space_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 1;
        const char32_t cp = decode_utf8(text, pos, length);
        if (is_white_space(cp)) {
            // In "12  15" the first space ends "12" and moves piece_start to 3; at the second
            // space pos equals piece_start, so no empty piece is added.
            if (pos > piece_start) pieces.push_back(text.substr(piece_start, pos - piece_start));
            piece_start = pos + length;
        }
        pos += length;
    }
    if (pos > piece_start) pieces.push_back(text.substr(piece_start, pos - piece_start));
    return pieces;
}

bool bound_to_removed(std::string_view bones, const NodeIdSet& removed) {
    return std::ranges::any_of(white_space_pieces(bones),
                               [&](std::string_view bone) { return removed.contains(std::string(bone)); });
}

Status check_skins(const XmlDocument& doc, const NodeIdSet& removed) {
    for (const XmlNode element : elements_in_order(doc)) {
        const auto bones = element.attribute("skinBindNodeIds");
        if (!bones) continue;
        const auto id = element.attribute("nodeId");
        // A shape that goes as well may be bound to a bone that goes.
        if (id && removed.contains(std::string(*id))) continue;
        if (bound_to_removed(*bones, removed))
            return fail_msg(fmt::format(bound_skin_text, element.attribute("name").value_or("?")));
    }
    return {};
}

// A UserAttribute inside a subtree that goes is deleted with it: its own span is dropped.
void add_user_attribute_spans(const XmlDocument& doc, Removal& removal) {
    std::vector<ByteSpan> found;
    for (const XmlNode element : elements_in_order(doc)) {
        if (element.name() != "UserAttribute") continue;
        const auto id = element.attribute("nodeId");
        if (!id || !removal.removed.contains(std::string(*id))) continue;
        const bool inside = std::ranges::any_of(removal.spans, [&](const ByteSpan& span) {
            return span.first <= element.start() && element.end() <= span.second;
        });
        if (!inside) found.emplace_back(element.start(), element.end());
    }
    removal.spans.insert(removal.spans.end(), found.begin(), found.end());
}

}  // namespace

Result<std::string> take_out_nodes(std::string_view text, const NodeIdSet& ids) {
    auto doc = parse_xml(text, "i3d");
    if (!doc) return fail(std::move(doc.error()));
    const XmlNode scene = first_element_named(*doc, "Scene");
    if (!scene) return fail_msg(std::string(no_scene_text));
    Removal removal = plan_removal(scene, ids);
    if (Status skins = check_skins(*doc, removal.removed); !skins) return fail(std::move(skins.error()));
    add_user_attribute_spans(*doc, removal);
    // Cutting from the back keeps the remaining offsets valid: with spans at 100 and 300, cutting
    // the one at 100 first would shift the other away from its recorded place.
    std::ranges::sort(removal.spans, std::greater{}, &ByteSpan::first);
    std::string out(text);
    for (const auto& [start, end] : removal.spans) out = remove_span(out, start, end);
    return out;
}

}  // namespace vrn
