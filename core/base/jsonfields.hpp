#pragma once
// A stored record's JSON fields, named once. Both its writer and its reader are made from one
// list, so a field added or renamed there is written and read the same way:
//
//     constexpr auto soil_rate_fields = json_fields<SoilRate>(
//         "SoilRate", json_required("index", &SoilRate::index), json_required("rate", &SoilRate::rate));
//     void to_json(Json& json, const SoilRate& value) { json = write_json_fields(value, soil_rate_fields); }
//     Status decode_json(const Json& json, SoilRate& out) { return read_json_fields(json, out, soil_rate_fields); }
//
// Writing gives an object with every field in list order: none as null, a number that is not
// finite as null, a list item by item, a record through its own to_json. Reading follows
// JsonRecord (by name from an object, unknown keys skipped; or from an array in list order).
// A field's type is read through its decode_json overload and written through to_json.
// Included only by the modules that read and write JSON, beside jsonread.hpp.

#include <cmath>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/jsonread.hpp"

namespace vrn {

template <class T>
nlohmann::ordered_json json_field_value(const T& value);
template <class T>
nlohmann::ordered_json json_field_value(const std::optional<T>& value);
template <class T>
nlohmann::ordered_json json_field_value(const std::vector<T>& values);
inline nlohmann::ordered_json json_field_value(double value) {
    return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json();
}

template <class T>
nlohmann::ordered_json json_field_value(const T& value) {
    return nlohmann::ordered_json(value);
}
template <class T>
nlohmann::ordered_json json_field_value(const std::optional<T>& value) {
    return value ? json_field_value(*value) : nlohmann::ordered_json();
}
template <class T>
nlohmann::ordered_json json_field_value(const std::vector<T>& values) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const T& value : values) out.push_back(json_field_value(value));
    return out;
}

template <class Record, class Member>
struct JsonField {
    std::string_view name;
    Member Record::*member;
    // Refused: a missing key is refused. Kept: a missing key keeps the default, null is read as
    // the type reads it. OrNullKept: missing or null keeps the default.
    JsonRecord::Absent absent;
};

template <class Record, class Member>
constexpr JsonField<Record, Member> json_required(std::string_view name, Member Record::*member) {
    return {name, member, JsonRecord::Absent::Refused};
}
template <class Record, class Member>
constexpr JsonField<Record, Member> json_defaulted(std::string_view name, Member Record::*member) {
    return {name, member, JsonRecord::Absent::Kept};
}
template <class Record, class Member>
constexpr JsonField<Record, Member> json_optional(std::string_view name, Member Record::*member) {
    return {name, member, JsonRecord::Absent::OrNullKept};
}

// A field written and read by functions of its own, for a member no to_json or decode_json
// overload serves as it is stored (a position with gaps, a whole number refused as a fraction).
template <class Record, class Member>
struct JsonCustomField {
    std::string_view name;
    Member Record::*member;
    JsonRecord::Absent absent;
    nlohmann::ordered_json (*write)(const Member&);
    Status (*read)(const nlohmann::ordered_json&, Member&);
};

template <class Record, class Member>
constexpr JsonCustomField<Record, Member> json_custom(std::string_view name, Member Record::*member,
                                                      JsonRecord::Absent absent,
                                                      nlohmann::ordered_json (*write)(const Member&),
                                                      Status (*read)(const nlohmann::ordered_json&, Member&)) {
    return {name, member, absent, write, read};
}

template <class Record, class Member>
nlohmann::ordered_json json_field_of(const Record& record, const JsonField<Record, Member>& field) {
    return json_field_value(record.*field.member);
}
template <class Record, class Member>
nlohmann::ordered_json json_field_of(const Record& record, const JsonCustomField<Record, Member>& field) {
    return field.write(record.*field.member);
}

template <class Record, class Member>
void read_json_field(JsonRecord& record, Record& out, const JsonField<Record, Member>& field) {
    record.read_with(field.name, out.*field.member, field.absent,
                     [](const nlohmann::ordered_json& item, Member& into) { return decode_json(item, into); });
}
template <class Record, class Member>
void read_json_field(JsonRecord& record, Record& out, const JsonCustomField<Record, Member>& field) {
    record.read_with(field.name, out.*field.member, field.absent, field.read);
}

// `name` is how reasons name the record ("invalid length 3, expected struct Layout ...").
template <class Record, class... Fields>
struct JsonFields {
    std::string_view name;
    JsonRecord::Form form;
    std::tuple<Fields...> fields;
};

template <class Record, class... Fields>
constexpr JsonFields<Record, Fields...> json_fields(std::string_view name, Fields... fields) {
    return {name, JsonRecord::Form::ObjectOrArray, std::tuple<Fields...>(fields...)};
}
// A record read only from objects, as it is stored.
template <class Record, class... Fields>
constexpr JsonFields<Record, Fields...> json_object_fields(std::string_view name, Fields... fields) {
    return {name, JsonRecord::Form::ObjectOnly, std::tuple<Fields...>(fields...)};
}

template <class Record, class... Fields>
nlohmann::ordered_json write_json_fields(const Record& record, const JsonFields<Record, Fields...>& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    std::apply([&](const auto&... field) { ((out[std::string(field.name)] = json_field_of(record, field)), ...); },
               list.fields);
    return out;
}

// The first field that cannot be read is the reason; see JsonRecord.
template <class Record, class... Fields>
Status read_json_fields(const nlohmann::ordered_json& value, Record& out, const JsonFields<Record, Fields...>& list) {
    JsonRecord record(value, list.name, list.form);
    std::apply([&](const auto&... field) { (read_json_field(record, out, field), ...); }, list.fields);
    return record.done();
}

}  // namespace vrn
