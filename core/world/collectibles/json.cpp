// The JSON form of the collectibles list, as the editor receives it and sends it back.
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/jsonread.hpp"
#include "core/world/collectibles/list.hpp"

namespace vrn {

namespace {

using Json = nlohmann::ordered_json;

Json pairs_json(const AttrPairs& pairs) {
    Json out = Json::array();
    for (const auto& [name, value] : pairs) out.push_back(Json::array({name, value}));
    return out;
}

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
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return {};
    }
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(invalid_json_value(value, "i64"));
        out = static_cast<std::int64_t>(n);
        return {};
    }
    return fail(invalid_json_type(value, "i64"));
}

Status read_whole_field(const Json& value, std::string_view key, std::optional<std::int64_t>& out) {
    if (!value.is_object()) return {};
    const auto found = value.find(std::string(key));
    if (found == value.end()) return {};
    return decode_whole(*found, out);
}

Status decode_pairs(const Json& value, AttrPairs& out) {
    std::vector<std::vector<std::string>> raw;
    if (Status read = decode_json(value, raw); !read) return read;
    out.clear();
    for (auto& pair : raw) {
        if (pair.size() != 2) return fail(CoreError::msg(fmt::format("invalid length {}, expected 2", pair.size())));
        out.emplace_back(std::move(pair[0]), std::move(pair[1]));
    }
    return {};
}

Status decode_position(const Json& value, std::optional<std::array<float, 3>>& out) {
    out.reset();
    if (value.is_null()) return {};
    if (!value.is_array() || value.size() != 3) return fail(invalid_json_type(value, "three numbers"));
    std::array<float, 3> pos{};
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& v = value[i];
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

// The fields read outside JsonRecord (pairs, whole numbers, the position), after its own.
template <class Read>
Status then_read(Status first, Read&& read) {
    if (!first) return first;
    return read();
}

}  // namespace

void to_json(Json& json, const ListGroup& group) {
    json = Json{{"name", group.name},
                {"reward", group.reward ? Json(*group.reward) : Json(nullptr)},
                {"target", group.target ? Json(*group.target) : Json(nullptr)},
                {"dialog_title", group.dialog_title ? Json(*group.dialog_title) : Json(nullptr)},
                {"dialog_intro_text", group.dialog_intro_text ? Json(*group.dialog_intro_text) : Json(nullptr)},
                {"dialog_text", group.dialog_text ? Json(*group.dialog_text) : Json(nullptr)},
                {"extra", pairs_json(group.extra)}};
}

void to_json(Json& json, const ListItem& item) {
    json = Json{{"name", item.name},
                {"group", item.group},
                {"reward", item.reward ? Json(*item.reward) : Json(nullptr)},
                {"target", item.target ? Json(*item.target) : Json(nullptr)},
                {"dialog_title", item.dialog_title ? Json(*item.dialog_title) : Json(nullptr)},
                {"dialog_text", item.dialog_text ? Json(*item.dialog_text) : Json(nullptr)},
                {"extra", pairs_json(item.extra)},
                {"was", item.was ? Json(*item.was) : Json(nullptr)},
                {"pos", position_json(item.pos)}};
}

void to_json(Json& json, const CollectibleList& list) {
    json = Json{{"kind", list.kind},
                {"reference", list.reference},
                {"achievement", list.achievement ? Json(*list.achievement) : Json(nullptr)},
                {"threshold", list.threshold ? Json(*list.threshold) : Json(nullptr)},
                {"root_extra", pairs_json(list.root_extra)},
                {"other_xml", list.other_xml},
                {"groups", list.groups},
                {"items", list.items},
                {"stray", list.stray},
                {"problem", list.problem ? Json(*list.problem) : Json(nullptr)},
                {"unnamed_file", list.unnamed_file ? Json(*list.unnamed_file) : Json(nullptr)}};
}

Status decode_json(const Json& value, ListGroup& group) {
    JsonRecord record(value, "ListGroup");
    record.required("name", group.name)
        .optional("target", group.target)
        .optional("dialog_title", group.dialog_title)
        .optional("dialog_intro_text", group.dialog_intro_text)
        .optional("dialog_text", group.dialog_text);
    return then_read(record.done(), [&]() -> Status {
        if (Status read = read_whole_field(value, "reward", group.reward); !read) return read;
        if (const auto extra = value.find("extra"); extra != value.end() && !extra->is_null())
            return decode_pairs(*extra, group.extra);
        return {};
    });
}

Status decode_json(const Json& value, ListItem& item) {
    JsonRecord record(value, "ListItem");
    record.required("name", item.name)
        .required("group", item.group)
        .optional("target", item.target)
        .optional("dialog_title", item.dialog_title)
        .optional("dialog_text", item.dialog_text)
        .optional("was", item.was);
    return then_read(record.done(), [&]() -> Status {
        if (Status read = read_whole_field(value, "reward", item.reward); !read) return read;
        if (const auto extra = value.find("extra"); extra != value.end() && !extra->is_null()) {
            if (Status read = decode_pairs(*extra, item.extra); !read) return read;
        }
        if (const auto pos = value.find("pos"); pos != value.end()) return decode_position(*pos, item.pos);
        return {};
    });
}

Status decode_json(const Json& value, CollectibleList& list) {
    JsonRecord record(value, "CollectibleList");
    record.required("kind", list.kind)
        .required("reference", list.reference)
        .optional("achievement", list.achievement)
        .optional("other_xml", list.other_xml)
        .required("groups", list.groups)
        .required("items", list.items)
        .optional("stray", list.stray)
        .optional("problem", list.problem)
        .optional("unnamed_file", list.unnamed_file);
    return then_read(record.done(), [&]() -> Status {
        if (Status read = read_whole_field(value, "threshold", list.threshold); !read) return read;
        if (const auto extra = value.find("root_extra"); extra != value.end() && !extra->is_null())
            return decode_pairs(*extra, list.root_extra);
        return {};
    });
}

}  // namespace vrn
