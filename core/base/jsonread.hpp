#pragma once
// The one reader of JSON values into the program's own types. Command arguments, the records
// they carry and the settings file are all read through these overloads, so a value that does not
// fit is refused with one set of reasons, worded the way the JSON reader words them:
// "invalid type: integer `5`, expected a string", "invalid value: integer `300`, expected u8",
// "missing field `map_id`", "invalid length 3, expected struct Layout with 2 elements",
// "unknown variant `x`, expected one of `a`, `b`". A reason names no path; the caller puts it
// into its own context. Included only by the modules that read JSON.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace vrn {

// How a reason names a list it expected; the list reader below is a template, so its text is here.
inline constexpr std::string_view expected_sequence_text = "a sequence";
// How a reason names the other shapes a reader of stored records expects.
inline constexpr std::string_view expected_map_text = "a map";
inline constexpr std::string_view expected_text_pair_text = "a pair of strings";

// How a value is named in a reason: "null", "boolean `true`", "integer `5`", "floating point
// `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json(const nlohmann::ordered_json& value);

CoreError invalid_json_type(const nlohmann::ordered_json& value, std::string_view expected);
CoreError invalid_json_value(const nlohmann::ordered_json& value, std::string_view expected);
// "missing field `{}`", "duplicate field `{}`", "invalid length {}, expected {}".
CoreError missing_json_field(std::string_view field);
CoreError duplicate_json_field(std::string_view field);
CoreError invalid_json_length(std::size_t length, std::string_view expected);
// How a reason names a record ("struct {}") and a record chosen by its tag member ("internally
// tagged enum {}").
std::string json_record_text(std::string_view name);
std::string json_tagged_text(std::string_view name);

Status decode_json(const nlohmann::ordered_json& value, std::string& out);
Status decode_json(const nlohmann::ordered_json& value, bool& out);
// Whole numbers only: a fraction is of the wrong type, a negative or larger number out of range.
Status decode_json(const nlohmann::ordered_json& value, std::uint64_t& out);
Status decode_json(const nlohmann::ordered_json& value, std::uint8_t& out);
Status decode_json(const nlohmann::ordered_json& value, std::uint32_t& out);
Status decode_json(const nlohmann::ordered_json& value, std::int32_t& out);
// Any number, whole or with a fraction, as a 64-bit float.
Status decode_json(const nlohmann::ordered_json& value, double& out);
// Any value, kept as it stands.
Status decode_json(const nlohmann::ordered_json& value, nlohmann::ordered_json& out);

template <class T>
Status decode_json(const nlohmann::ordered_json& value, std::vector<T>& out);

// Null reads as none.
template <class T>
Status decode_json(const nlohmann::ordered_json& value, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return {};
    }
    T inner{};
    if (Status read = decode_json(value, inner); !read) return read;
    out = std::move(inner);
    return {};
}

template <class T>
Status decode_json(const nlohmann::ordered_json& value, std::vector<T>& out) {
    if (!value.is_array()) return fail(invalid_json_type(value, expected_sequence_text));
    std::vector<T> items;
    items.reserve(value.size());
    for (const nlohmann::ordered_json& item : value) {
        if (Status read = decode_json(item, items.emplace_back()); !read) return read;
    }
    out = std::move(items);
    return {};
}

// A text that must be one of `names`; `index` is its position there.
Status decode_json_name(const nlohmann::ordered_json& value, std::span<const std::string_view> names,
                        std::size_t& index);

// Reads the value as T through the overloads above (and a record's own overload).
template <class T>
Result<T> decode_json_as(const nlohmann::ordered_json& value) {
    T out{};
    if (Status read = decode_json(value, out); !read) return fail(std::move(read.error()));
    return out;
}

// Reads one record, field by field in declaration order, from a JSON object (by field name; keys
// the record does not name are ignored) or from a JSON array of its values in field order. The
// first field that cannot be read is the reason; later fields are not looked at.
//
//     Status decode_json(const Json& value, Layout& out) {
//         JsonRecord record(value, "Layout");
//         record.required("type_bits", out.type_bits).required("state_bits", out.state_bits);
//         return record.done();
//     }
class JsonRecord {
public:
    // A record that is only ever stored as an object refuses the array form.
    enum class Form { ObjectOrArray, ObjectOnly };
    JsonRecord(const nlohmann::ordered_json& value, std::string_view name, Form form = Form::ObjectOrArray);

    // Absent: "missing field `{}`".
    template <class T>
    JsonRecord& required(std::string_view field, T& out) {
        return read(field, out, Absent::Refused);
    }
    // Absent (also at the end of an array): keeps `out`; null is read as the field's type reads it.
    template <class T>
    JsonRecord& defaulted(std::string_view field, T& out) {
        return read(field, out, Absent::Kept);
    }
    // Absent from an object, or null: keeps `out`. An array must still give it.
    template <class T>
    JsonRecord& optional(std::string_view field, T& out) {
        return read(field, out, Absent::OrNullKept);
    }

    // The first failure, or for an array one that is too short or too long.
    Status done() const;

    // The three rules above, for a field read by its own `reader(value, out)` (an enum by its
    // names, say) instead of decode_json.
    enum class Absent { Refused, Kept, OrNullKept };
    template <class T, class Reader>
    JsonRecord& read_with(std::string_view field, T& out, Absent absent, Reader&& reader) {
        const nlohmann::ordered_json* value = next(field, absent);
        if (value && !failure_) {
            if (Status read = reader(*value, out); !read) failure_ = std::move(read.error());
        }
        return *this;
    }

private:
    template <class T>
    JsonRecord& read(std::string_view field, T& out, Absent absent) {
        return read_with(field, out, absent,
                         [](const nlohmann::ordered_json& value, T& into) { return decode_json(value, into); });
    }

    // The field's value, or null when it is absent (or null and may be) or reading has failed.
    const nlohmann::ordered_json* next(std::string_view field, Absent absent);

    const nlohmann::ordered_json& value_;
    std::string_view name_;
    std::size_t fields_ = 0;
    bool short_ = false;
    std::optional<CoreError> failure_;
};

}  // namespace vrn
