/*
 * Settles on one picture path for a saved item by trying sources from most to least specific. An
 * icon set on the item wins, then the HUD picture in its fill-type edits, then a guess from file
 * names. A crop borrows the HUD picture of the fill item in its pack that bears the same name.
 * Nothing is cached, so the edit fragments are parsed again on every call.
 */
#include "core/content/icons.hpp"

#include <string_view>

#include "core/base/unicode.hpp"
#include "core/content/scancontext.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

namespace {

// A fill type's own element is inserted directly under the fill types list's <fillTypes>.
bool is_fill_type_element_edit(const edit::Child& e) {
    return e.doc == DocKind::Fill && e.parent.size() == 1 && e.parent[0].tag == "fillTypes";
}

std::optional<std::string> hud_of_fragment(const Item& item, std::string_view xml) {
    auto doc = parse_xml(xml, "fill");
    if (!doc) return std::nullopt;
    const XmlNode root = doc->root();
    // The root is tested apart from its descendants. The first image in document order decides: if
    // it lacks "hud", later ones are not tried.
    XmlNode image = root.qname() == "image" ? root : XmlNode();
    if (!image) {
        for (XmlNode node : root.descendants()) {
            if (node.is_element() && node.qname() == "image") {
                image = node;
                break;
            }
        }
    }
    if (!image) return std::nullopt;
    const auto hud = image.attribute("hud");
    if (!hud) return std::nullopt;
    return normalize_ref_key(item.files, *hud);
}

// The last '/'-separated part, lower-cased.
std::string lower_file_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return to_lower_unicode(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool is_picture(std::string_view path) {
    const std::string lower = to_lower_unicode(path);
    return lower.ends_with(".dds") || lower.ends_with(".png");
}

}  // namespace

std::optional<std::string> fill_icon_from_edits(const Item& item) {
    for (const Edit& e : item.edits) {
        const auto* child = std::get_if<edit::Child>(&e);
        if (!child || !is_fill_type_element_edit(*child)) continue;
        // A fragment that yields no picture does not end the search; the next matching edit gets
        // its turn.
        if (auto hud = hud_of_fragment(item, child->xml)) return hud;
    }
    return std::nullopt;
}

std::optional<std::string> icon_from_files(const std::vector<std::string>& files) {
    // Two passes let a store picture win wherever it stands: "hud_a.dds", "store_a.dds" gives
    // "store_a.dds".
    for (const std::string& file : files) {
        if (is_picture(file) && lower_file_name(file).starts_with("store_")) return file;
    }
    for (const std::string& file : files) {
        if (!is_picture(file)) continue;
        const std::string name = lower_file_name(file);
        if (name.starts_with("hud_") || name.find("icon") != std::string::npos) return file;
    }
    return std::nullopt;
}

std::optional<std::string> item_icon(const Pack& pack, const Item& item) {
    if (item.icon) return item.icon;
    // A fill stops here even without a picture, whereas a crop falls through to its file names.
    if (item.kind == "fill") return fill_icon_from_edits(item);
    if (item.kind == "crop") {
        for (const Item& other : pack.items) {
            if (other.kind != "fill" || other.name != item.name) continue;
            if (auto icon = fill_icon_from_edits(other)) return icon;
            break;
        }
    }
    return icon_from_files(item.files);
}

}  // namespace vrn
