/*
 * Works out which fill types a store item takes and gives, and where each of them comes from.
 * store_item_fill_types drives the steps: item_store_xml finds the item's XML file,
 * store_xml_fill_uses gathers raw names and categories from its text, and fill_use_status labels
 * each name against the pack and the library. Sides travel as bits that elements hand down to
 * their descendants, and uses of the same name are merged into one entry.
 */
#include "core/content/filluse.hpp"

#include <algorithm>
#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/content/scan/fillitems.hpp"
#include "core/content/packs/folders.hpp"
#include "core/content/packs/store.hpp"
#include "core/content/scancontext.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

namespace {

// Elements, lower-cased, under which a named fill type goes into the item or comes out of it.
constexpr std::string_view kTakesElements[] = {"input", "baletrigger", "unloadtrigger", "sellingstation",
                                               "unloadingstation"};
constexpr std::string_view kGivesElements[] = {"output", "loadtrigger", "buyingstation", "palletspawner",
                                               "loadingstation"};

// Words a fill-type attribute may hold that are settings rather than names.
constexpr std::string_view kNotFillTypeNames[] = {"TRUE", "FALSE", "UNKNOWN"};

using SideBits = std::uint8_t;
// Bits, so that an element, its ancestors and an attribute name can be combined with "or"; 0 means
// that no side is known.
constexpr SideBits kTakesSide = 1;
constexpr SideBits kGivesSide = 2;

// Matches whole names only: "input" has a side, "inputs" has none. `lower_name` must already be
// lower-cased.
SideBits element_side(std::string_view lower_name) {
    SideBits side = 0;
    if (std::ranges::find(kTakesElements, lower_name) != std::end(kTakesElements)) side |= kTakesSide;
    if (std::ranges::find(kGivesElements, lower_name) != std::end(kGivesElements)) side |= kGivesSide;
    return side;
}

enum class AttrRole { Ignored, Categories, FillTypes };

struct AttrMeaning {
    AttrRole role = AttrRole::Ignored;
    SideBits side = 0;
};

// What an attribute (name lower-cased) of an element says; `chain_side` is the side of the
// element and its ancestors.
AttrMeaning attribute_meaning(std::string_view attr, std::string_view lower_element, SideBits chain_side) {
    if (attr.ends_with("filltypecategories") || attr.ends_with("filltypecategory")) return {AttrRole::Categories};
    if ((attr.ends_with("filltype") || attr.ends_with("filltypes")) && !attr.starts_with("supports")) {
        // The attribute's own name adds to the inherited side and never replaces it, so
        // "outputFillType" below an "input" element counts as both taken and given.
        SideBits side = chain_side;
        if (attr.find("input") != std::string_view::npos || attr.find("accepted") != std::string_view::npos) {
            side |= kTakesSide;
        }
        if (attr.find("output") != std::string_view::npos) side |= kGivesSide;
        return {AttrRole::FillTypes, side};
    }
    // "name" is too common to read everywhere, so it counts only on a "fillType" element.
    if (attr == "name" && lower_element == "filltype") return {AttrRole::FillTypes, chain_side};
    return {};
}

// An empty piece would pass, so the caller has to keep empty ones out.
bool is_name_piece(std::string_view piece) {
    return std::ranges::all_of(piece, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// The pieces of a value that can be names: split at white space, ASCII upper-cased, settings and
// pieces with other characters dropped.
std::vector<std::string> name_pieces(std::string_view value) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Ends the piece that began at `start`; the length check drops the empty runs between
    // neighbouring blanks. " wheat true barley" gives WHEAT and BARLEY, while "wheat,barley" is a
    // single piece that the comma rules out.
    auto finish_piece = [&](std::size_t end) {
        if (end > start) {
            std::string piece = upper_name(value.substr(start, end - start));
            if (is_name_piece(piece) && std::ranges::find(kNotFillTypeNames, piece) == std::end(kNotFillTypeNames)) {
                pieces.push_back(std::move(piece));
            }
        }
    };
    for (std::size_t pos = 0; pos < value.size();) {
        std::size_t len = 1;
        const char32_t cp = decode_utf8(value, pos, len);
        if (is_white_space(cp)) {
            finish_piece(pos);
            start = pos + len;
        }
        // Moves by whole code points, so a separator of several bytes is skipped in full.
        pos += len;
    }
    // The last piece has no white space after it to end it in the loop.
    finish_piece(value.size());
    return pieces;
}

void add_category(StoreXmlFills& out, std::string name) {
    if (std::ranges::find(out.categories, name) == out.categories.end()) out.categories.push_back(std::move(name));
}

// Keeps one entry per name, in the order first met, and its flags only ever turn on: WHEAT under
// "input" and later under "output" ends up with both. Side 0 still adds the name, with both flags
// false.
void add_fill_use(StoreXmlFills& out, std::string name, SideBits side) {
    const bool takes = (side & kTakesSide) != 0;
    const bool gives = (side & kGivesSide) != 0;
    auto known = std::ranges::find(out.uses, name, &RawFillUse::name);
    if (known == out.uses.end()) {
        out.uses.push_back(RawFillUse{std::move(name), takes, gives});
        return;
    }
    known->takes = known->takes || takes;
    known->gives = known->gives || gives;
}

void read_element_attributes(StoreXmlFills& out, XmlNode element, std::string_view lower_element, SideBits chain_side) {
    for (const XmlAttribute& attr : element.attributes()) {
        // The lower-cased name is a temporary, which is fine because the returned meaning holds no
        // view of it.
        const AttrMeaning meaning = attribute_meaning(to_lower_unicode(attr.name), lower_element, chain_side);
        if (meaning.role == AttrRole::Ignored) continue;
        for (std::string& piece : name_pieces(attr.value)) {
            if (meaning.role == AttrRole::Categories) {
                add_category(out, std::move(piece));
            } else {
                add_fill_use(out, std::move(piece), meaning.side);
            }
        }
    }
}

// The file a store declaration names: the "xmlFilename" of the fragment's element.
std::optional<std::string> store_edit_file_name(const edit::Child& child) {
    auto doc = parse_xml(child.xml, "store");
    if (!doc) return std::nullopt;
    const auto file = doc->root().attribute("xmlFilename");
    if (!file) return std::nullopt;
    return std::string(*file);
}

// Without the library's own base list, a fixed list of crop names stands in. A false result then
// proves less, which is why fill_use_status separates "missing" from "unknown".
bool is_base_fill_type(const LibraryFillTypes& library, const std::string& name) {
    if (library.base) return library.base->contains(name);
    return std::ranges::find(base_crop_names, name) != std::end(base_crop_names);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const FillUse& use) {
    json = nlohmann::ordered_json::object();
    json["name"] = use.name;
    json["status"] = use.status;
    // Set up front so that a use without providers is written with an empty array instead of
    // lacking the key. Each provider becomes a two-element array of id and title.
    json["from"] = nlohmann::ordered_json::array();
    for (const auto& [id, title] : use.from) json["from"].push_back({id, title});
    json["takes"] = use.takes;
    json["gives"] = use.gives;
}

// Takes the first store declaration whose file is found among the item's files. A fragment that
// does not parse, names no file or names one outside the item is passed over, and the search goes
// on.
std::optional<std::string> item_store_xml(const Item& item) {
    for (const Edit& e : item.edits) {
        const auto* child = std::get_if<edit::Child>(&e);
        if (!child || child->doc != DocKind::Store) continue;
        const auto file = store_edit_file_name(*child);
        if (!file) continue;
        if (auto entry = normalize_ref_key(item.files, *file)) return entry;
    }
    return std::nullopt;
}

StoreXmlFills store_xml_fill_uses(std::string_view xml_text) {
    StoreXmlFills out;
    auto doc = parse_xml(xml_text, "store item");
    if (!doc) return out;
    // Nodes come in document order, so a parent's side is known before its children are visited.
    std::vector<SideBits> sides(doc->nodes.size(), 0);
    const XmlNode root = doc->root();
    auto visit = [&](XmlNode element) {
        const std::string lower = to_lower_unicode(element.qname());
        SideBits side = element_side(lower);
        // In <input><fillType name="wheat"/></input>, "input" sets the takes bit and "fillType"
        // inherits it here, so WHEAT is taken. The root is left out, as it has no parent element
        // to inherit from.
        if (element != root) side |= sides[element.parent().id()];
        sides[element.id()] = side;
        read_element_attributes(out, element, lower, side);
    };
    visit(root);
    for (XmlNode node : root.descendants()) {
        if (node.is_element()) visit(node);
    }
    return out;
}

// The order of the tests decides the status: the item's own pack wins over the base game, and the
// base game over other packs. A base name that another pack also provides is therefore "base" with
// an empty `from`, which is filled only for "library".
FillUse fill_use_status(const LibraryFillTypes& library, const Pack& pack, const RawFillUse& use) {
    FillUse out{.name = use.name, .status = {}, .from = {}, .takes = use.takes, .gives = use.gives};
    const auto providers = library.providers.find(use.name);
    const bool provided = providers != library.providers.end() && !providers->second.empty();
    if (provided && std::ranges::find(providers->second, pack.id, &std::pair<std::string, std::string>::first) !=
                        providers->second.end()) {
        out.status = "pack";
    } else if (is_base_fill_type(library, use.name)) {
        out.status = "base";
    } else if (provided) {
        out.status = "library";
        out.from = providers->second;
    } else {
        // "missing" needs the library's base list to be loaded; without it the name might still be
        // a base fill type, so the status is "unknown".
        out.status = library.base ? "missing" : "unknown";
    }
    return out;
}

// An item without a store XML, a path that is refused and a file that cannot be read all give an
// empty result, the same as an item that names no fill types.
ItemFillTypes store_item_fill_types(const LibraryFillTypes& library, const std::filesystem::path& pack_dir,
                                    const Pack& pack, const Item& item) {
    const auto entry = item_store_xml(item);
    if (!entry) return {};
    // A stored path that leaves the pack's files folder is never read.
    const auto file = stored_file_path(pack_dir, *entry);
    if (!file) return {};
    const auto text = read_text(*file);
    if (!text) return {};
    StoreXmlFills found = store_xml_fill_uses(*text);
    ItemFillTypes out;
    out.fills.reserve(found.uses.size());
    for (const RawFillUse& use : found.uses) out.fills.push_back(fill_use_status(library, pack, use));
    // Categories are handed on as found, without a status.
    out.fill_cats = std::move(found.categories);
    return out;
}

}  // namespace vrn
