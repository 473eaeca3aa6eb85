/*
 * Adds placeholder physics data to a shapes file for the bodies in an i3d scene. Both inputs are
 * parsed first, then each Shape node's body flags pick an attachment kind and its shapeId picks
 * the entities to extend. Changes gather in the decoded file, which is encoded once at the end, so
 * a failure midway returns none and no partial result.
 */
#include "tests/fakes/cook/cook.hpp"

#include <charconv>

#include "core/formats/shapes/shapes.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn::fake {

namespace {

// Ignores ASCII case, so "TRUE" counts; a missing attribute or "1" does not.
bool is_true(const XmlNode& node, std::string_view name) {
    std::string value(node.attribute(name).value_or(""));
    for (char& c : value) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return value == "true";
}

bool moving(const XmlNode& node) { return is_true(node, "dynamic") || is_true(node, "kinematic"); }

std::optional<ShapeAttachmentKind> needed_kind(const XmlNode& node) {
    // Tested before static, so a node with both static and trigger true gets a convex hull.
    if (moving(node) || is_true(node, "trigger")) return ShapeAttachmentKind::ConvexHull;
    if (is_true(node, "static")) return ShapeAttachmentKind::TriangleMesh;
    return std::nullopt;
}

ShapeAttachment stand_in_data(ShapeAttachmentKind kind) {
    // The explicit length 8 keeps the zero bytes; without it the string would end after three.
    if (kind == ShapeAttachmentKind::TriangleMesh) return {1, {}, std::string("tm\x03\0\0\0\0\0", 8)};
    return {2, {}, std::string("cm\x04\0\0\0\0\0", 8)};
}

}  // namespace

std::optional<std::string> cooked_shapes(std::string_view i3d_text, std::string_view shapes_bytes) {
    auto shapes = decode_shapes_file(shapes_bytes, "shapes");
    auto xml = parse_xml(i3d_text, "i3d");
    if (!shapes || !xml) return std::nullopt;
    for (const XmlNode node : xml->root().descendants()) {
        if (!node.is_element() || node.name() != "Shape") continue;
        const auto kind = needed_kind(node);
        const std::string_view id_text = node.attribute("shapeId").value_or("");
        std::uint32_t id = 0;
        // Only the error code is checked, so "12abc" reads as 12, while an empty or overflowing id
        // skips the node.
        if (!kind || std::from_chars(id_text.data(), id_text.data() + id_text.size(), id).ec != std::errc()) continue;
        for (ShapesEntity& entity : shapes->entities) {
            if (entity.id != id || entity.type != static_cast<std::uint32_t>(ShapesEntityType::Shape)) continue;
            auto record = parse_shape_record(entity.data, shapes->version);
            if (!record) return std::nullopt;
            bool has = false;
            // Compared by kind, so a shape used by a static and a dynamic body can hold both
            // attachments.
            for (const ShapeAttachment& a : record->attachments) has = has || attachment_kind(a) == *kind;
            if (has) continue;
            record->attachments.push_back(stand_in_data(*kind));
            auto data = encode_shape_record(*record, shapes->version);
            if (!data) return std::nullopt;
            set_entity_data(*shapes, entity, std::move(*data));
        }
    }
    return encode_shapes_file(*shapes);
}

}  // namespace vrn::fake
