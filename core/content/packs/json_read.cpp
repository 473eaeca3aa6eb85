// The strict reader of "pack.json". The text is read by the core JSON reader with the place of
// every value, so that each fault of the records can name the line and column where it lies.

#include <array>
#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/jsonread.hpp"
#include "core/base/jsonstrict.hpp"
#include "core/content/packs/json.hpp"

namespace vrn {

namespace {

using Json = nlohmann::ordered_json;

// The text and where each of its values stands.
class Doc {
public:
    // Keeps a view and a reference, no copies: the text and the places must outlive the Doc.
    // deserialize_pack holds both for the whole read.
    Doc(std::string_view text, const JsonPlaces& places) : text_(text), places_(places) {}

    // Places are found by the address of a value, so callers must pass references into the parsed
    // tree. A copied Json value has another address and no place, and the tree must not be changed
    // while it is read.
    const JsonPlace& place(const Json& value) const { return places_.at(&value); }

    // The offset counts from the start of the whole text, not from the value being read, because
    // the line and column are worked out from text_.
    std::unexpected<CoreError> at(std::size_t offset, const CoreError& reason) const {
        return fail(located_json_error(text_, offset, reason.message()));
    }
    // A fault of the value as a whole: a map or sequence is named where it begins, anything else
    // where it ends.
    std::unexpected<CoreError> of(const Json& value, const CoreError& reason) const {
        const JsonPlace& p = place(value);
        // An array that begins at offset 10 is reported at 11, just past its bracket; a number
        // whose end is 15 is reported at 15.
        return at(value.is_structured() ? p.begin + 1 : p.end, reason);
    }
    // A fault found once the value was read through: its end.
    std::unexpected<CoreError> after(const Json& value, const CoreError& reason) const {
        return at(place(value).end, reason);
    }

private:
    std::string_view text_;
    const JsonPlaces& places_;
};

// ---- values ----

// A text, a flag or a whole number through the core reader's own rules.
template <class T>
requires std::same_as<T, std::string> || std::same_as<T, bool> || std::same_as<T, std::uint64_t> ||
    std::same_as<T, std::uint8_t>
        Status read(const Doc& d, const Json& v, T& out) {
    // decode_json knows the reason of a fault but not where the value stands, so the place is
    // added here. The constraint lists exact types, which keeps other field types from landing in
    // this overload through a conversion.
    if (Status ok = decode_json(v, out); !ok) return d.of(v, ok.error());
    return {};
}

Status read(const Doc& d, const Json& v, DocKind& out) {
    std::vector<std::string_view> names;
    // The names keep the order of kDocKinds, so the index that decode_json_name sets picks the
    // matched word, which is then turned into its kind.
    for (const DocKindRow& row : kDocKinds) names.push_back(row.value);
    std::size_t index = 0;
    if (Status ok = decode_json_name(v, names, index); !ok) return d.of(v, ok.error());
    out = *doc_kind_from_value(names[index]);
    return {};
}

template <class T>
Status read(const Doc& d, const Json& v, std::optional<T>& out) {
    // Handles a member that is present with the value null. A member that is absent does not get
    // here and leaves the field at its default.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T value{};
    // T may be a type whose read is declared further down. The call still finds it, because Doc is
    // an argument and its namespace is searched again when the template is instantiated. The value
    // is read aside, so a fault leaves out as it was.
    if (Status ok = read(d, v, value); !ok) return ok;
    out = std::move(value);
    return {};
}

template <class T>
Status read(const Doc& d, const Json& v, std::vector<T>& out) {
    if (!v.is_array()) return d.of(v, invalid_json_type(v, expected_sequence_text));
    std::vector<T> list;
    list.reserve(v.size());
    for (const Json& item : v) {
        // The new element is filled in place through the reference from emplace_back, which is
        // used before the next element could move the list. The first faulty element ends the
        // read, and out keeps its old content.
        if (Status ok = read(d, item, list.emplace_back()); !ok) return ok;
    }
    out = std::move(list);
    return {};
}

// Exactly two strings in an array.
Status read(const Doc& d, const Json& v, AttrPair& out) {
    // Tested here although the list read below tests it too, so that the message asks for a pair
    // of texts and not for a sequence.
    if (!v.is_array()) return d.of(v, invalid_json_type(v, expected_text_pair_text));
    std::vector<std::string> list;
    if (Status ok = read(d, v, list); !ok) return ok;
    // The length is judged after the elements: ["a", 3, "b"] is refused for the 3, while ["a"] is
    // refused for its length of 1, at the end of the array.
    if (list.size() != 2) return d.after(v, invalid_json_length(list.size(), expected_text_pair_text));
    out = AttrPair{std::move(list[0]), std::move(list[1])};
    return {};
}

// ---- records ----

// The member at that position: the object's own [] looks members up by key.
const Json::object_t::value_type& member_at(const Json::object_t& members, std::size_t index) {
    // The members of an ordered_json object lie in a vector, so this is a constant-time step. The
    // index must be below members.size(); it is not checked.
    return *(members.begin() + static_cast<std::ptrdiff_t>(index));
}

// One known member of a record. Its position in the array is the number that the record's reader
// switches on. "required" is about presence alone: whether null is accepted depends on the type of
// the field.
struct Field {
    std::string_view name;
    bool required;
};

// Reads the members of an object named in `fields`, in text order, skipping the others: a known
// one at most once, then every required one present (the first missing in field order is named).
template <std::size_t N, class F>
Status read_fields(const Doc& d, const Json& v, const std::array<Field, N>& fields, F&& read_field) {
    // The value must already be known to be an object, since get_ref throws on any other type.
    // read_record tests that for plain records, and the read of Edit does so for the operations.
    const auto& members = v.get_ref<const Json::object_t&>();
    const JsonPlace& place = d.place(v);
    std::array<bool, N> seen{};
    for (std::size_t m = 0; m < members.size(); ++m) {
        const std::string& key = member_at(members, m).first;
        for (std::size_t i = 0; i < N; ++i) {
            if (fields[i].name != key) continue;
            // Tested before the value is read, so {"tag": "a", "tag": 5} is refused for the second
            // key and not for the 5. key_ends is indexed like the members, so it needs an entry
            // for skipped members as well. A repeated unknown key is not refused here.
            if (seen[i]) return d.at(place.key_ends[m], duplicate_json_field(key));
            seen[i] = true;
            if (Status ok = read_field(i, member_at(members, m).second); !ok) return ok;
            break;
        }
    }
    // Runs once all members are read, so a bad value is reported ahead of a missing member. For a
    // Step given as {} no member is seen, and "tag" is named at the end of the object.
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !seen[i]) return d.after(v, missing_json_field(fields[i].name));
    }
    return {};
}

template <std::size_t N, class F>
Status read_record(const Doc& d, const Json& v, std::string_view record, const std::array<Field, N>& fields,
                   F&& read_field) {
    // The record name serves the message alone; it is not compared with anything in the text.
    if (!v.is_object()) return d.of(v, invalid_json_type(v, json_record_text(record)));
    return read_fields(d, v, fields, read_field);
}

Status read(const Doc& d, const Json& v, Step& out) {
    static constexpr std::array<Field, 2> fields{{{"tag", true}, {"attr", false}}};
    return read_record(d, v, "Step", fields, [&](std::size_t i, const Json& m) -> Status {
        // Members are written straight into out, so a fault can leave it half filled. That does no
        // harm because the fault is passed up to deserialize_pack, which then returns no pack.
        return i == 0 ? read(d, m, out.tag) : read(d, m, out.attr);
    });
}

Status read(const Doc& d, const Json& v, FoliageReg& out) {
    static constexpr std::array<Field, 4> fields{
        {{"layer_name", true}, {"xml", true}, {"state_channels", false}, {"fruit", true}}};
    // The case numbers are positions in the array above, and default takes the last one. A row
    // added or moved there needs the same change here, or a value would be read into the wrong
    // field.
    return read_record(d, v, "FoliageReg", fields, [&](std::size_t i, const Json& m) -> Status {
        switch (i) {
            case 0: return read(d, m, out.layer_name);
            case 1: return read(d, m, out.xml);
            case 2: return read(d, m, out.state_channels);
            default: return read(d, m, out.fruit);
        }
    });
}

// ---- edits ----
//
// An edit's "op" may stand anywhere among its members: it is found first, and the operation's
// members are then read in text order.

Status read_op(const Doc& d, const Json& v, edit::Child& e) {
    // "op" is not among the fields, so it is skipped here like an unknown member; read_op_name has
    // already dealt with it. The same holds for the other operations.
    static constexpr std::array<Field, 5> fields{
        {{"doc", true}, {"parent", true}, {"xml", true}, {"ids", true}, {"requires", false}}};
    return read_fields(d, v, fields, [&](std::size_t i, const Json& m) -> Status {
        switch (i) {
            case 0: return read(d, m, e.doc);
            case 1: return read(d, m, e.parent);
            case 2: return read(d, m, e.xml);
            case 3: return read(d, m, e.ids);
            // "requires" is a keyword since C++20, so the field has a different name from the
            // member in the text.
            default: return read(d, m, e.requires_tag);
        }
    });
}

Status read_op(const Doc& d, const Json& v, edit::List& e) {
    static constexpr std::array<Field, 5> fields{
        {{"doc", true}, {"path", true}, {"attr", false}, {"create", false}, {"requires", false}}};
    return read_fields(d, v, fields, [&](std::size_t i, const Json& m) -> Status {
        switch (i) {
            case 0: return read(d, m, e.doc);
            case 1: return read(d, m, e.path);
            case 2: return read(d, m, e.attr);
            case 3: return read(d, m, e.create);
            default: return read(d, m, e.requires_tag);
        }
    });
}

Status read_op(const Doc& d, const Json& v, edit::Sound& e) {
    static constexpr std::array<Field, 1> fields{{{"template", true}}};
    // With a single field the index can only be 0 and is ignored. A second field would need a
    // switch as in the other operations. "template" is a C++ keyword, hence the longer field name.
    return read_fields(d, v, fields, [&](std::size_t, const Json& m) { return read(d, m, e.sound_template); });
}

Status read_op(const Doc& d, const Json& v, edit::Height& e) {
    static constexpr std::array<Field, 1> fields{{{"xml", true}}};
    return read_fields(d, v, fields, [&](std::size_t, const Json& m) { return read(d, m, e.xml); });
}

Status read_op(const Doc& d, const Json& v, edit::Mission& e) {
    // All four members must be present, so leaving one out refuses the whole pack and not just
    // this edit.
    static constexpr std::array<Field, 4> fields{
        {{"mission", true}, {"variant", true}, {"xml", true}, {"needs", true}}};
    return read_fields(d, v, fields, [&](std::size_t i, const Json& m) -> Status {
        switch (i) {
            case 0: return read(d, m, e.mission);
            case 1: return read(d, m, e.variant);
            case 2: return read(d, m, e.xml);
            default: return read(d, m, e.needs);
        }
    });
}

// Takes the same single member as Height, so the "op" name alone tells the two apart.
Status read_op(const Doc& d, const Json& v, edit::Effect& e) {
    static constexpr std::array<Field, 1> fields{{{"xml", true}}};
    return read_fields(d, v, fields, [&](std::size_t, const Json& m) { return read(d, m, e.xml); });
}

Status read_op(const Doc& d, const Json& v, edit::EffectList& e) {
    // "material" is the one member that may be left out.
    static constexpr std::array<Field, 6> fields{
        {{"effect_type", true}, {"file", true}, {"tag", true}, {"attr", true}, {"material", false}, {"co", true}}};
    return read_fields(d, v, fields, [&](std::size_t i, const Json& m) -> Status {
        switch (i) {
            case 0: return read(d, m, e.effect_type);
            case 1: return read(d, m, e.file);
            case 2: return read(d, m, e.tag);
            case 3: return read(d, m, e.attr);
            case 4: return read(d, m, e.material);
            default: return read(d, m, e.co);
        }
    });
}

Status read_op(const Doc& d, const Json& v, edit::Feed& e) {
    // Either key may be left out independently of the other; no rule between the two is tested
    // here.
    static constexpr std::array<Field, 5> fields{
        {{"tag", true}, {"parent_tag", true}, {"parent_key", false}, {"own_key", false}, {"co", true}}};
    return read_fields(d, v, fields, [&](std::size_t i, const Json& m) -> Status {
        switch (i) {
            case 0: return read(d, m, e.tag);
            case 1: return read(d, m, e.parent_tag);
            case 2: return read(d, m, e.parent_key);
            case 3: return read(d, m, e.own_key);
            default: return read(d, m, e.co);
        }
    });
}

// An edit of the operation at `index` in edit_op_names, default-valued.
template <std::size_t I = 0>
Edit empty_edit(std::size_t index) {
    // Turns a run-time index into a compile-time one by trying the alternatives in turn: index 2
    // fails at I = 0 and I = 1 and is built at I = 2. The last alternative is built without a
    // test, so the index must be in range. The order of Edit's alternatives must match
    // edit_op_names, or an operation would be read as another one.
    if constexpr (I + 1 < std::variant_size_v<Edit>) {
        if (index != I) return empty_edit<I + 1>(index);
    }
    return Edit(std::in_place_index<I>);
}

// The operation that the one "op" member names.
Result<std::size_t> read_op_name(const Doc& d, const Json& v) {
    const auto& members = v.get_ref<const Json::object_t&>();
    const Json* op = nullptr;
    // The loop goes on after the first "op", since a second one has to be found and refused.
    for (std::size_t m = 0; m < members.size(); ++m) {
        if (member_at(members, m).first != "op") continue;
        if (op) return d.at(d.place(v).key_ends[m], duplicate_json_field("op"));
        op = &member_at(members, m).second;
    }
    if (!op) return d.after(v, missing_json_field("op"));
    std::size_t index = 0;
    if (Status ok = decode_json_name(*op, edit_op_names, index); !ok) return d.of(*op, ok.error());
    return index;
}

Status read(const Doc& d, const Json& v, Edit& out) {
    // The type is tested first because both read_op_name and read_fields take the value as an
    // object without asking. An edit without "op" is refused for that, even if other members are
    // faulty too.
    if (!v.is_object()) return d.of(v, invalid_json_type(v, json_tagged_text("Edit")));
    auto index = read_op_name(d, v);
    if (!index) return fail(std::move(index.error()));
    Edit e = empty_edit(*index);
    // The edit already holds the right alternative, so the visit picks the read_op overload of
    // that type. A new alternative of Edit without such an overload does not compile.
    if (Status ok = std::visit([&](auto& record) { return read_op(d, v, record); }, e); !ok) return ok;
    out = std::move(e);
    return {};
}

// ---- item and pack ----

Status read(const Doc& d, const Json& v, Item& out) {
    // Members marked false may be absent from the text, and the item then keeps its default for
    // them. A new member marked true would make each stored pack with an item lacking it
    // unreadable.
    static constexpr std::array<Field, 17> fields{{{"key", true},
                                                   {"kind", true},
                                                   {"name", true},
                                                   {"title", true},
                                                   {"group", true},
                                                   {"detail", true},
                                                   {"files", true},
                                                   {"bytes", true},
                                                   {"deps", true},
                                                   {"companions", false},
                                                   {"foliage", false},
                                                   {"edits", true},
                                                   {"l10n", true},
                                                   {"blocked", false},
                                                   {"needs_mods", false},
                                                   {"edited", false},
                                                   {"icon", false}}};
    // Cases 0 to 15 follow the rows above and default is row 16, "icon". The order of members in
    // the text does not matter, as the index comes from the name.
    return read_record(d, v, "Item", fields, [&](std::size_t i, const Json& m) -> Status {
        switch (i) {
            case 0: return read(d, m, out.key);
            case 1: return read(d, m, out.kind);
            case 2: return read(d, m, out.name);
            case 3: return read(d, m, out.title);
            case 4: return read(d, m, out.group);
            case 5: return read(d, m, out.detail);
            case 6: return read(d, m, out.files);
            case 7: return read(d, m, out.bytes);
            case 8: return read(d, m, out.deps);
            case 9: return read(d, m, out.companions);
            case 10: return read(d, m, out.foliage);
            case 11: return read(d, m, out.edits);
            case 12: return read(d, m, out.l10n);
            case 13: return read(d, m, out.blocked);
            case 14: return read(d, m, out.needs_mods);
            case 15: return read(d, m, out.edited);
            default: return read(d, m, out.icon);
        }
    });
}

// A map of values; a key given twice keeps the later value.
template <class V>
Status read(const Doc& d, const Json& v, std::map<std::string, V>& out) {
    if (!v.is_object()) return d.of(v, invalid_json_type(v, expected_map_text));
    std::map<std::string, V> map;
    // Keys are free here, so there are no unknown or missing members. With {"a": "1", "a": "2"}
    // the map keeps "2", but "1" is read as well, and a wrong type there is still a fault.
    for (const auto& [key, member] : v.get_ref<const Json::object_t&>()) {
        V value{};
        if (Status ok = read(d, member, value); !ok) return ok;
        map.insert_or_assign(key, std::move(value));
    }
    out = std::move(map);
    return {};
}

// The top of the tree: "items" leads to the Item reads and from there to the edits, so a fault at
// any depth comes back through here unchanged, with its place already in the message.
Status read(const Doc& d, const Json& v, Pack& out) {
    static constexpr std::array<Field, 10> fields{{{"id", true},
                                                   {"title", true},
                                                   {"source", true},
                                                   {"version", true},
                                                   {"author", true},
                                                   {"created", true},
                                                   {"items", true},
                                                   {"l10n", true},
                                                   {"mission_base", false},
                                                   {"skipped", false}}};
    return read_record(d, v, "Pack", fields, [&](std::size_t i, const Json& m) -> Status {
        switch (i) {
            case 0: return read(d, m, out.id);
            case 1: return read(d, m, out.title);
            case 2: return read(d, m, out.source);
            case 3: return read(d, m, out.version);
            case 4: return read(d, m, out.author);
            case 5: return read(d, m, out.created);
            case 6: return read(d, m, out.items);
            case 7: return read(d, m, out.l10n);
            case 8: return read(d, m, out.mission_base);
            default: return read(d, m, out.skipped);
        }
    });
}

}  // namespace

Result<Pack> deserialize_pack(std::string_view bytes) {
    Json value;
    JsonPlaces places;
    // Ties the value and its places together for the parser, which fills both. The tree has to
    // stay in this variable afterwards, because the places refer to its nodes by address.
    LocatedJson located{value, places};
    if (auto fault = parse_json_located(bytes, max_pack_json_depth, located))
        return fail(located_json_error(bytes, fault->offset, fault->reason));
    const Doc doc(bytes, places);
    Pack pack;
    if (Status ok = read(doc, value, pack); !ok) return fail(std::move(ok.error()));
    // Looked at last, from the end of the value onwards: if the text has both a faulty record and
    // extra characters after the closing brace, the record's fault is the one reported.
    if (auto fault = trailing_json(bytes, located.value_end))
        return fail(located_json_error(bytes, fault->offset, fault->reason));
    return pack;
}

}  // namespace vrn
