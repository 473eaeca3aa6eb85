// A game schema (XSD) read into the schema model: element types with their children,
// attributes and text types, and the simple types their values are checked against.
// Constructs the model does not follow open the type they stand in instead.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/base/unicode.hpp"
#include "core/checks/schema/check.hpp"
#include "core/checks/schema/detail.hpp"

namespace vrn {

namespace {

using xsd::is_xs_element;
using Kind = SimpleType::Kind;

// Working state while one schema is read. Types refer to each other by index because both vectors
// grow during parsing, which can move their elements. named_simple holds nodes of the parsed
// document, so that document must outlive the builder's use. The indexes stay valid because
// nothing is removed from the vectors.
struct SchemaBuilder {
    std::vector<ElementType> element_types;
    std::vector<SimpleType> simple_types;
    std::unordered_map<std::string, XmlNode> named_simple;
    std::unordered_map<std::string, std::uint32_t> resolved;
    std::unordered_set<std::string> resolving;
    std::unordered_map<std::string, std::uint32_t> named_complex;
    std::unordered_map<std::uint32_t, std::uint32_t> element_type_of_simple;
};

// ---- Built-in and named simple types ----

constexpr std::string_view kIntegerNames[] = {"byte",
                                              "short",
                                              "int",
                                              "long",
                                              "integer",
                                              "unsignedByte",
                                              "unsignedShort",
                                              "unsignedInt",
                                              "unsignedLong",
                                              "positiveInteger",
                                              "negativeInteger",
                                              "nonNegativeInteger",
                                              "nonPositiveInteger"};
constexpr std::string_view kNumberNames[] = {"float", "double", "decimal"};

// Size and sign limits are not kept: "unsignedByte" and "long" both become a plain Integer. A name
// in neither list, such as "string", becomes Any, which accepts every text.
SimpleType builtin_type(std::string_view local) {
    if (std::ranges::find(kIntegerNames, local) != std::end(kIntegerNames)) return {Kind::Integer, {}, {}};
    if (std::ranges::find(kNumberNames, local) != std::end(kNumberNames)) return {Kind::Number, {}, {}};
    return {};
}

// Equal types share one index, which lets element_type_for_simple and the comparison in
// parse_model_group recognise them as the same. Enumerations are appended without a search, so two
// with equal values still get different indexes.
std::uint32_t intern_simple_type(SchemaBuilder& b, SimpleType type) {
    if (type.kind != Kind::Enumeration) {
        const auto same = std::ranges::find(b.simple_types, type);
        if (same != b.simple_types.end()) return static_cast<std::uint32_t>(same - b.simple_types.begin());
    }
    b.simple_types.push_back(std::move(type));
    return static_cast<std::uint32_t>(b.simple_types.size() - 1);
}

// Gives the first match, or an empty node that tests false in the callers' conditions.
XmlNode first_xs_child(const XmlNode& parent, std::string_view local) {
    for (const XmlNode child : parent.child_elements())
        if (is_xs_element(child, local)) return child;
    return {};
}

SimpleType parse_simple_type(SchemaBuilder& b, const XmlNode& simple);
std::optional<std::uint32_t> resolve_simple_type(SchemaBuilder& b, const XmlNode& context, std::string_view name);

// Returns a copy, since a reference into simple_types could dangle once another type is added. A
// name that cannot be resolved becomes Any.
SimpleType resolved_copy(SchemaBuilder& b, const XmlNode& context, std::string_view name) {
    const auto index = resolve_simple_type(b, context, name);
    return index ? b.simple_types[*index] : SimpleType{};
}

// The values keep their document order and repeats; a facet without a "value" attribute is
// skipped.
std::vector<std::string> facet_values(const XmlNode& restriction, std::string_view facet) {
    std::vector<std::string> values;
    for (const XmlNode child : restriction.child_elements())
        if (is_xs_element(child, facet))
            if (const auto value = child.attribute("value")) values.emplace_back(*value);
    return values;
}

// A pattern of single-space-separated "\S+" pieces: how many there are.
std::optional<std::uint64_t> pattern_piece_count(std::string_view pattern) {
    // "\S+ \S+ \S+" gives 3. Two spaces in a row or an empty pattern produce an empty piece, which
    // gives none, as does any piece written differently.
    std::uint64_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const auto space = pattern.find(' ', start);
        const std::string_view piece = pattern.substr(start, space == std::string_view::npos ? space : space - start);
        if (piece != "\\S+") return std::nullopt;
        ++count;
        if (space == std::string_view::npos) return count;
        start = space + 1;
    }
}

// Starts from the base type, named or inline, and narrows it where the facets allow. Facets other
// than enumeration and pattern, such as a minimum, have no effect on the result.
SimpleType parse_restriction(SchemaBuilder& b, const XmlNode& restriction) {
    SimpleType base;
    if (const auto name = restriction.attribute("base"))
        base = resolved_copy(b, restriction, *name);
    else if (const XmlNode inner = first_xs_child(restriction, "simpleType"))
        base = parse_simple_type(b, inner);
    auto values = facet_values(restriction, "enumeration");
    const auto patterns = facet_values(restriction, "pattern");
    // Enumerated values replace only a base of kind Any; over a number or list base the base stays
    // and the values are dropped. The test for empty values upholds the rule that an Enumeration
    // has at least one.
    if (!values.empty()) return base.kind == Kind::Any ? SimpleType{Kind::Enumeration, {}, std::move(values)} : base;
    // Several patterns in one restriction are alternatives, so no single one of them can fix the
    // count.
    if (patterns.size() != 1) return base;
    if (base.kind == Kind::Any && patterns[0] == "true|false") return {Kind::Boolean, {}, {}};
    // A number list restricted by "\S+ \S+ \S+" becomes a list of exactly 3 numbers; with any
    // other form of pattern the base list keeps its own count.
    if (base.kind == Kind::NumberList)
        if (const auto count = pattern_piece_count(patterns[0])) return {Kind::NumberList, count, {}};
    return base;
}

// Only lists of whole or other numbers are modelled, and both become a NumberList without a fixed
// count. A list of anything else, or of an unknown type, becomes Any.
SimpleType parse_list(SchemaBuilder& b, const XmlNode& list) {
    SimpleType item;
    if (const auto name = list.attribute("itemType")) {
        const auto index = resolve_simple_type(b, list, *name);
        if (!index) return {};
        item = b.simple_types[*index];
    } else if (const XmlNode inner = first_xs_child(list, "simpleType")) {
        item = parse_simple_type(b, inner);
    } else {
        return {};
    }
    if (item.kind == Kind::Integer || item.kind == Kind::Number) return {Kind::NumberList, {}, {}};
    return {};
}

SimpleType parse_simple_type(SchemaBuilder& b, const XmlNode& simple) {
    // The first restriction or list decides. A type with neither, such as a union, becomes Any.
    for (const XmlNode child : simple.child_elements()) {
        if (is_xs_element(child, "restriction")) return parse_restriction(b, child);
        if (is_xs_element(child, "list")) return parse_list(b, child);
    }
    return {};
}

// Resolves a type name as written in an attribute, using the namespaces in scope at `context`.
// Built-in names are mapped directly; named types are parsed on first use, so their order in the
// schema does not matter. None means an unknown name, and the callers choose the fallback.
std::optional<std::uint32_t> resolve_simple_type(SchemaBuilder& b, const XmlNode& context, std::string_view name) {
    const std::string_view prefix = xsd::name_prefix(name);
    if (xsd::prefix_is_xsd(context, prefix))
        return intern_simple_type(b, builtin_type(trim_white_space(name.substr(prefix.size() + 1))));
    const auto colon = name.find(':');
    const std::string key(trim_white_space(colon == std::string_view::npos ? name : name.substr(colon + 1)));
    // This lookup must come before the test on `resolving`: names are never taken out of that set,
    // so a finished type would otherwise be mistaken for one that refers to itself.
    if (const auto hit = b.resolved.find(key); hit != b.resolved.end()) return hit->second;
    const auto decl = b.named_simple.find(key);
    if (decl == b.named_simple.end()) return std::nullopt;
    // A declaration that refers back to itself stands for any text.
    if (!b.resolving.insert(key).second) return intern_simple_type(b, {});
    // If type A is restricted from A, the inner call finds A in `resolving` and returns Any, the
    // outer one then builds on that, and A is recorded as Any.
    const std::uint32_t index = intern_simple_type(b, parse_simple_type(b, decl->second));
    b.resolved.emplace(key, index);
    return index;
}

// Adds one attribute to the element type `owner`. A declaration with neither "name" nor "ref" is
// ignored, and one whose type is absent or unknown is still recorded, with type Any, so that the
// attribute counts as declared.
void add_attribute_decl(SchemaBuilder& b, const XmlNode& attribute, std::uint32_t owner) {
    std::string name;
    if (const auto n = attribute.attribute("name"))
        name = *n;
    else if (const auto ref = attribute.attribute("ref")) {
        const auto colon = ref->find(':');
        name = trim_white_space(colon == std::string_view::npos ? *ref : ref->substr(colon + 1));
    } else {
        return;
    }
    std::optional<std::uint32_t> type;
    if (const XmlNode inner = first_xs_child(attribute, "simpleType"))
        type = intern_simple_type(b, parse_simple_type(b, inner));
    else if (const auto t = attribute.attribute("type"))
        type = resolve_simple_type(b, attribute, *t);
    if (!type) type = intern_simple_type(b, {});
    // The reference is taken after the type is resolved, and nothing below adds an element type
    // that could move it.
    ElementType& record = b.element_types[owner];
    if (attribute.attribute("use") == std::optional<std::string_view>("required")) {
        // Inserting at the lower bound keeps the list sorted and free of repeats, as ElementType
        // promises.
        const auto at = std::ranges::lower_bound(record.required_attributes, name);
        if (at == record.required_attributes.end() || *at != name) record.required_attributes.insert(at, name);
    }
    // A later declaration of the same name replaces the type. The name is moved here, after its
    // last other use.
    record.attributes.insert_or_assign(std::move(name), *type);
}

// ---- Element types ----

std::uint32_t new_element_type(SchemaBuilder& b) {
    // Growing the vector may move its elements, so callers hold the index and look the type up
    // again instead of keeping a reference across this call.
    b.element_types.emplace_back();
    return static_cast<std::uint32_t>(b.element_types.size() - 1);
}

// Elements with the same simple type share one element type, made on first use. It has a text type
// but no children or attributes.
std::uint32_t element_type_for_simple(SchemaBuilder& b, std::uint32_t simple) {
    if (const auto hit = b.element_type_of_simple.find(simple); hit != b.element_type_of_simple.end())
        return hit->second;
    const std::uint32_t index = new_element_type(b);
    b.element_types[index].text_type = simple;
    b.element_type_of_simple.emplace(simple, index);
    return index;
}

void parse_complex_type(SchemaBuilder& b, const XmlNode& complex, std::uint32_t index);

// An inline complex type comes first, then an inline simple type, then the "type" attribute. A
// declaration with none of these, or with a type name that cannot be resolved, gets the open type,
// so nothing below it is held to a guess.
std::uint32_t element_type_of(SchemaBuilder& b, const XmlNode& decl) {
    if (const XmlNode complex = first_xs_child(decl, "complexType")) {
        const std::uint32_t index = new_element_type(b);
        parse_complex_type(b, complex, index);
        return index;
    }
    if (const XmlNode simple = first_xs_child(decl, "simpleType"))
        return element_type_for_simple(b, intern_simple_type(b, parse_simple_type(b, simple)));
    const auto type = decl.attribute("type");
    if (!type) return kOpenElementType;
    // A name outside the XML Schema namespace is looked up among the complex types first. Their
    // indexes exist before any body is parsed, so a type may contain elements of its own type
    // without endless recursion.
    if (!xsd::prefix_is_xsd(decl, xsd::name_prefix(*type))) {
        if (const auto named = b.named_complex.find(std::string(xsd::local_part(*type)));
            named != b.named_complex.end())
            return named->second;
    }
    const auto simple = resolve_simple_type(b, decl, *type);
    return simple ? element_type_for_simple(b, *simple) : kOpenElementType;
}

// Collects the child elements of a group into the type at `index`. Nested sequences and choices
// are flattened into one set of names, so order, alternatives and occurrence limits are not part
// of the model.
void parse_model_group(SchemaBuilder& b, const XmlNode& group, std::uint32_t index) {
    for (const XmlNode child : group.child_elements()) {
        // Comparing the name with itself leaves only the namespace to be tested; the names are
        // told apart below.
        if (!is_xs_element(child, child.name())) continue;
        const std::string_view what = child.name();
        if (what == "sequence" || what == "choice" || what == "all") {
            parse_model_group(b, child, index);
        } else if (what == "element") {
            std::string key;
            std::uint32_t type = kOpenElementType;
            if (const auto name = child.attribute("name")) {
                key = *name;
                type = element_type_of(b, child);
            } else if (const auto ref = child.attribute("ref")) {
                // A referenced element is recorded by its local name and keeps the open type; its
                // top-level declaration is not looked up.
                key = xsd::local_part(*ref);
            } else {
                continue;
            }
            // This reference must be taken after element_type_of, which can add element types and
            // so move the one being filled.
            auto& children = b.element_types[index].children;
            const auto [at, added] = children.emplace(std::move(key), type);
            // The same name may occur in several branches. Declared twice as "xs:int" it keeps the
            // shared type, but as "xs:int" in one branch and with an inline complex type in
            // another it falls back to type 0, because the model does not follow which branch
            // applies.
            if (!added && at->second != type) at->second = kOpenElementType;
        } else if (what != "annotation") {
            // Wildcards, group references and other constructs may bring in children not listed
            // here, so the type accepts any child.
            b.element_types[index].any_children = true;
        }
    }
}

// Handles elements that hold text and may have attributes. The base supplies the text type when it
// resolves to a simple type; if it is absent, a complex type or unknown, it may carry attributes
// not seen here, so any attribute is accepted.
void parse_simple_content(SchemaBuilder& b, const XmlNode& content, std::uint32_t index) {
    for (const XmlNode derivation : content.child_elements()) {
        if (!is_xs_element(derivation, "extension") && !is_xs_element(derivation, "restriction")) continue;
        const auto base = derivation.attribute("base");
        if (!base) {
            b.element_types[index].any_attributes = true;
        } else if (!xsd::prefix_is_xsd(derivation, xsd::name_prefix(*base)) &&
                   b.named_complex.contains(std::string(xsd::local_part(*base)))) {
            b.element_types[index].any_attributes = true;  // the base's attributes are not inherited
        } else if (const auto simple = resolve_simple_type(b, derivation, *base)) {
            b.element_types[index].text_type = *simple;
        } else {
            b.element_types[index].any_attributes = true;
        }
        // Attributes written in the derivation are recorded whichever base was found, so their
        // values and the required ones remain known even when any attribute is accepted.
        for (const XmlNode part : derivation.child_elements()) {
            if (is_xs_element(part, "attribute"))
                add_attribute_decl(b, part, index);
            else if (is_xs_element(part, "anyAttribute") || is_xs_element(part, "attributeGroup"))
                b.element_types[index].any_attributes = true;
        }
    }
}

// Fills the type at `index`, which the caller has already created. The index is passed rather than
// a reference because inline types met on the way add further element types.
void parse_complex_type(SchemaBuilder& b, const XmlNode& complex, std::uint32_t index) {
    for (const XmlNode child : complex.child_elements()) {
        if (!is_xs_element(child, child.name())) continue;
        const std::string_view what = child.name();
        if (what == "sequence" || what == "choice" || what == "all")
            parse_model_group(b, child, index);
        else if (what == "attribute")
            add_attribute_decl(b, child, index);
        else if (what == "anyAttribute" || what == "attributeGroup")
            b.element_types[index].any_attributes = true;
        else if (what == "group")
            b.element_types[index].any_children = true;
        else if (what == "simpleContent")
            parse_simple_content(b, child, index);
        else if (what != "annotation") {
            // Anything else, such as complexContent, may add both children and attributes, so the
            // type is opened for both.
            b.element_types[index].any_children = true;
            b.element_types[index].any_attributes = true;
        }
    }
}

// ---- The whole schema ----

// Whether the text declares a document type: it can only stand in the prolog, before the root.
bool has_doctype(std::string_view text) {
    // Steps over white space, processing instructions and comments, and stops at the first other
    // content. A "<!DOCTYPE" inside a comment is therefore skipped with the comment and does not
    // count.
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
        const std::string_view rest = text.substr(i);
        if (rest.starts_with("<!DOCTYPE")) return true;
        const std::string_view close = rest.starts_with("<?") ? "?>" : rest.starts_with("<!--") ? "-->" : "";
        if (close.empty()) return false;
        const auto end = rest.find(close);
        // An unclosed comment or instruction ends the scan without an answer of its own; the XML
        // parser then decides about the text.
        if (end == std::string_view::npos) return false;
        i += end + close.size();
    }
}

bool refers_to_other_files(const XmlNode& root) {
    for (const XmlNode node : root.descendants())
        if (is_xs_element(node, "import") || is_xs_element(node, "include") || is_xs_element(node, "redefine"))
            return true;
    return false;
}

// Works in two passes: first each named type is recorded and each complex one gets its index, then
// the bodies are parsed. A body can thus refer to itself or to a type declared further down. When
// a name is repeated, the later declaration is the one that lookups find.
void record_named_types(SchemaBuilder& b, const XmlNode& root) {
    std::vector<std::pair<XmlNode, std::uint32_t>> complex_types;
    for (const XmlNode child : root.child_elements()) {
        const auto name = child.attribute("name");
        if (!name) continue;
        if (is_xs_element(child, "simpleType")) b.named_simple.insert_or_assign(std::string(*name), child);
        if (is_xs_element(child, "complexType")) {
            const std::uint32_t index = new_element_type(b);
            b.named_complex.insert_or_assign(std::string(*name), index);
            complex_types.emplace_back(child, index);
        }
    }
    for (const auto& [node, index] : complex_types) parse_complex_type(b, node, index);
}

}  // namespace

std::optional<SchemaModel> build_schema_model(std::string_view text, std::string_view name) {
    // Tested on the raw text before parsing, so a schema with a document type declaration never
    // reaches the XML parser.
    if (has_doctype(text)) return std::nullopt;
    auto parsed = parse_xml(text, name);
    if (!parsed) return std::nullopt;
    const XmlNode root = xml_root_element(*parsed);
    if (!is_xs_element(root, "schema")) return std::nullopt;

    SchemaBuilder b;
    // Must be the first element type created, since kOpenElementType is index 0 and the functions
    // above return that constant without looking it up.
    const std::uint32_t open = new_element_type(b);
    b.element_types[open].any_children = b.element_types[open].any_attributes = true;
    const bool opened_by_other_files = refers_to_other_files(root);
    // Has to run before the top-level elements are read, because element_type_of treats a complex
    // type name not yet recorded as unknown and would give the open type.
    record_named_types(b, root);

    SchemaModel model;
    for (const XmlNode child : root.child_elements())
        if (is_xs_element(child, "element"))
            if (const auto element_name = child.attribute("name"))
                model.elements.insert_or_assign(std::string(*element_name), element_type_of(b, child));
    // Other files are not read, so their declarations could be missing from any type. Opening is
    // done last to reach the types made along the way; declared attributes, required ones and text
    // types remain in place.
    if (opened_by_other_files)
        for (auto& type : b.element_types) type.any_children = type.any_attributes = true;
    model.name = name;
    // The vectors are moved out only now, because reading the top-level elements above still adds
    // to both.
    model.element_types = std::move(b.element_types);
    model.simple_types = std::move(b.simple_types);
    return model;
}

}  // namespace vrn
