// The JSON form of the collectibles list, as the editor receives it and sends it back.
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/jsonfields.hpp"
#include "core/base/jsonread.hpp"
#include "core/world/collectibles/list.hpp"

namespace vrn {

namespace {

using Json = nlohmann::ordered_json;

// Written as an array of two-element arrays rather than an object, so the attributes keep their
// order. An attribute a="1" becomes [["a","1"]].
Json pairs_json(const AttrPairs& pairs) {
    Json out = Json::array();
    for (const auto& [name, value] : pairs) out.push_back(Json::array({name, value}));
    return out;
}

// No position at all is written as null. JSON has no NaN or infinity, so a component that is not
// finite becomes null in its own slot and the array keeps its three places: 1, NaN, 3 is written
// as [1,null,3].
Json position_json(const std::optional<std::array<float, 3>>& pos) {
    if (!pos) return nullptr;
    Json out = Json::array();
    for (const float v : *pos) out.push_back(std::isfinite(v) ? Json(v) : Json(nullptr));
    return out;
}

// A whole number within the signed 64-bit range; a fraction or exponent form is refused.
Status decode_whole(const Json& value, std::optional<std::int64_t>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    // nlohmann's is_number_integer is also true for unsigned numbers, so these are kept out here
    // and range-checked below. Otherwise a value above the signed maximum would be converted
    // without an error.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return {};
    }
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // 9223372036854775807 still passes, while 9223372036854775808 is refused because the cast
        // below would not keep its value.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(invalid_json_value(value, "i64"));
        out = static_cast<std::int64_t>(n);
        return {};
    }
    // An integer too large even for unsigned 64 bits also ends here, because nlohmann parses it as
    // a floating-point number. Text, booleans, arrays and objects are refused the same way.
    return fail(invalid_json_type(value, "i64"));
}

// The whole value is read into plain lists first, so a value of the wrong type leaves out as it
// was. The lengths are checked afterwards, while out is being filled, so out must not be used
// after a failure.
Status decode_pairs(const Json& value, AttrPairs& out) {
    std::vector<std::vector<std::string>> raw;
    if (Status read = decode_json(value, raw); !read) return read;
    out.clear();
    for (auto& pair : raw) {
        // [["a","1"],["b"]] stops at the second entry with "invalid length 1, expected 2".
        if (pair.size() != 2) return fail(CoreError::msg(fmt::format("invalid length {}, expected 2", pair.size())));
        out.emplace_back(std::move(pair[0]), std::move(pair[1]));
    }
    return {};
}

// Clearing first means that null and every failure leave no position. The three numbers are
// gathered apart and assigned together, so a half-read position is not seen.
Status decode_position(const Json& value, std::optional<std::array<float, 3>>& out) {
    out.reset();
    if (value.is_null()) return {};
    if (!value.is_array() || value.size() != 3) return fail(invalid_json_type(value, "three numbers"));
    std::array<float, 3> pos{};
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& v = value[i];
        // The counterpart of position_json: a null component comes back as NaN. An infinity was
        // written as null too, so it also returns as NaN.
        if (v.is_null())
            pos[i] = std::numeric_limits<float>::quiet_NaN();
        else if (v.is_number())
            pos[i] = v.get<float>();
        else
            return fail(invalid_json_type(v, "a number"));
    }
    out = pos;
    return {};
}

Json whole_json(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

using Absent = JsonRecord::Absent;

// One table serves both directions, since to_json and decode_json below pass the same one. The
// optional whole numbers and the attribute pairs need the converters above, which is why they are
// custom fields.
constexpr auto list_group_fields = json_fields<ListGroup>(
    "ListGroup", json_required("name", &ListGroup::name),
    json_custom("reward", &ListGroup::reward, Absent::Kept, whole_json, decode_whole),
    json_optional("target", &ListGroup::target), json_optional("dialog_title", &ListGroup::dialog_title),
    json_optional("dialog_intro_text", &ListGroup::dialog_intro_text),
    json_optional("dialog_text", &ListGroup::dialog_text),
    json_custom("extra", &ListGroup::extra, Absent::OrNullKept, pairs_json, decode_pairs));

// The name read from the file travels as "was" beside the current name, so a renamed item can
// still be told from a new one. The position goes through its own converters because of its null
// components.
constexpr auto list_item_fields = json_fields<ListItem>(
    "ListItem", json_required("name", &ListItem::name), json_required("group", &ListItem::group),
    json_custom("reward", &ListItem::reward, Absent::Kept, whole_json, decode_whole),
    json_optional("target", &ListItem::target), json_optional("dialog_title", &ListItem::dialog_title),
    json_optional("dialog_text", &ListItem::dialog_text),
    json_custom("extra", &ListItem::extra, Absent::OrNullKept, pairs_json, decode_pairs),
    json_optional("was", &ListItem::was),
    json_custom("pos", &ListItem::pos, Absent::Kept, position_json, decode_position));

// The entries of groups, items and stray are records with tables of their own above, so a change
// to their fields belongs there.
constexpr auto collectible_list_fields = json_fields<CollectibleList>(
    "CollectibleList", json_required("kind", &CollectibleList::kind),
    json_required("reference", &CollectibleList::reference),
    json_optional("achievement", &CollectibleList::achievement),
    json_custom("threshold", &CollectibleList::threshold, Absent::Kept, whole_json, decode_whole),
    json_custom("root_extra", &CollectibleList::root_extra, Absent::OrNullKept, pairs_json, decode_pairs),
    json_optional("other_xml", &CollectibleList::other_xml), json_required("groups", &CollectibleList::groups),
    json_required("items", &CollectibleList::items), json_optional("stray", &CollectibleList::stray),
    json_optional("problem", &CollectibleList::problem), json_optional("unnamed_file", &CollectibleList::unnamed_file),
    json_custom("unnamed_entries", &CollectibleList::unnamed_entries, Absent::Kept, whole_json, decode_whole),
    json_custom("unnamed_without_node", &CollectibleList::unnamed_without_node, Absent::Kept, whole_json,
                decode_whole));

}  // namespace

// nlohmann finds these by argument-dependent lookup, so they have to stand in the namespace of the
// record types and not in the unnamed one.
void to_json(Json& json, const ListGroup& group) { json = write_json_fields(group, list_group_fields); }
void to_json(Json& json, const ListItem& item) { json = write_json_fields(item, list_item_fields); }
void to_json(Json& json, const CollectibleList& list) { json = write_json_fields(list, collectible_list_fields); }

Status decode_json(const Json& value, ListGroup& group) { return read_json_fields(value, group, list_group_fields); }
Status decode_json(const Json& value, ListItem& item) { return read_json_fields(value, item, list_item_fields); }
Status decode_json(const Json& value, CollectibleList& list) {
    return read_json_fields(value, list, collectible_list_fields);
}

}  // namespace vrn
