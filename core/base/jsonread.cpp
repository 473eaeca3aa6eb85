/*
 * Turns parsed JSON values into typed C++ values and words the reasons when one does not fit. The
 * scalar decode_json overloads assign `out` only after their checks pass, so a refused value
 * leaves the target as it was. JsonRecord walks a record: the constructor checks the outer shape,
 * next finds one field per call, and done, called last, reports the recorded failure or a wrong
 * array length. For an array the nth call to next takes the nth item, so the calls must follow the
 * list order.
 */
#include "core/base/jsonread.hpp"

#include <fmt/format.h>

namespace vrn {

using Json = nlohmann::ordered_json;

namespace {

// What this module says to the user: the reasons, in the JSON reader's words, and how they
// name a value and what was expected.
constexpr struct {
    std::string_view invalid_type = "invalid type: {}, expected {}";
    std::string_view invalid_value = "invalid value: {}, expected {}";
    std::string_view missing_field = "missing field `{}`";
    std::string_view duplicate_field = "duplicate field `{}`";
    std::string_view invalid_length = "invalid length {}, expected struct {} with {} elements";
    std::string_view invalid_length_of = "invalid length {}, expected {}";
    std::string_view unknown_variant = "unknown variant `{}`, expected one of {}";
    std::string_view listed_variant = "{}`{}`";  // the separator (none before the first), the name
    std::string_view list_separator = ", ";
    std::string_view record = "struct {}";
    std::string_view tagged = "internally tagged enum {}";

    std::string_view null = "null";
    std::string_view boolean = "boolean `{}`";
    std::string_view integer = "integer `{}`";
    std::string_view floating = "floating point `{}`";
    std::string_view string = "string {}";
    std::string_view sequence = "sequence";
    std::string_view map = "map";
    std::string_view value = "value";

    std::string_view a_string = "a string";
    std::string_view a_boolean = "a boolean";
    std::string_view u64 = "u64";
    std::string_view u8 = "u8";
    std::string_view u32 = "u32";
    std::string_view i32 = "i32";
    std::string_view f64 = "f64";
} jsonread_texts;

// Goes by how the number is stored, not by its value: 3 is whole, but 3.0 is stored as a float, so
// the integer readers refuse its type.
bool is_whole(const Json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

// Call only after is_whole, because get throws on a value such as a string. Unsigned storage is
// ruled out first: a number above INT64_MAX would come out of the signed get as negative.
bool is_negative(const Json& value) { return !value.is_number_unsigned() && value.get<std::int64_t>() < 0; }

}  // namespace

std::string describe_json(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return std::string(jsonread_texts.null);
        case Json::value_t::boolean: return fmt::format(jsonread_texts.boolean, value.get<bool>());
        case Json::value_t::number_integer: return fmt::format(jsonread_texts.integer, value.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format(jsonread_texts.integer, value.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format(jsonread_texts.floating, value.get<double>());
        case Json::value_t::string:
            // The string is shown quoted and escaped. The replace handler puts U+FFFD in place of
            // invalid UTF-8, where the default one would throw while the reason is being worded.
            return fmt::format(jsonread_texts.string, value.dump(-1, ' ', false, Json::error_handler_t::replace));
        case Json::value_t::array: return std::string(jsonread_texts.sequence);
        case Json::value_t::object: return std::string(jsonread_texts.map);
        default: return std::string(jsonread_texts.value);
    }
}

CoreError invalid_json_type(const Json& value, std::string_view expected) {
    return CoreError::msg(fmt::format(jsonread_texts.invalid_type, describe_json(value), expected));
}

CoreError invalid_json_value(const Json& value, std::string_view expected) {
    return CoreError::msg(fmt::format(jsonread_texts.invalid_value, describe_json(value), expected));
}

CoreError missing_json_field(std::string_view field) {
    return CoreError::msg(fmt::format(jsonread_texts.missing_field, field));
}

CoreError duplicate_json_field(std::string_view field) {
    return CoreError::msg(fmt::format(jsonread_texts.duplicate_field, field));
}

CoreError invalid_json_length(std::size_t length, std::string_view expected) {
    return CoreError::msg(fmt::format(jsonread_texts.invalid_length_of, length, expected));
}

std::string json_record_text(std::string_view name) { return fmt::format(jsonread_texts.record, name); }

std::string json_tagged_text(std::string_view name) { return fmt::format(jsonread_texts.tagged, name); }

Status decode_json(const Json& value, std::string& out) {
    if (!value.is_string()) return fail(invalid_json_type(value, jsonread_texts.a_string));
    out = value.get_ref<const std::string&>();
    return {};
}

Status decode_json(const Json& value, bool& out) {
    if (!value.is_boolean()) return fail(invalid_json_type(value, jsonread_texts.a_boolean));
    out = value.get<bool>();
    return {};
}

Status decode_json(const Json& value, std::uint64_t& out) {
    if (!is_whole(value)) return fail(invalid_json_type(value, jsonread_texts.u64));
    // Without this test -1 would convert to 18446744073709551615 and be accepted.
    if (is_negative(value)) return fail(invalid_json_value(value, jsonread_texts.u64));
    out = value.get<std::uint64_t>();
    return {};
}

Status decode_json(const Json& value, std::uint8_t& out) {
    if (!is_whole(value)) return fail(invalid_json_type(value, jsonread_texts.u8));
    if (is_negative(value) || value.get<std::uint64_t>() > 255)
        return fail(invalid_json_value(value, jsonread_texts.u8));
    out = static_cast<std::uint8_t>(value.get<std::uint64_t>());
    return {};
}

Status decode_json(const Json& value, std::uint32_t& out) {
    if (!is_whole(value)) return fail(invalid_json_type(value, jsonread_texts.u32));
    if (is_negative(value) || value.get<std::uint64_t>() > 0xFFFFFFFFu)
        return fail(invalid_json_value(value, jsonread_texts.u32));
    out = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    return {};
}

Status decode_json(const Json& value, std::int32_t& out) {
    if (!is_whole(value)) return fail(invalid_json_type(value, jsonread_texts.i32));
    // Each storage kind is compared in its own type, since a huge unsigned number can turn
    // negative as std::int64_t. 2147483648 stored unsigned fails here, as does -2147483649 stored
    // signed.
    const bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= std::uint64_t{INT32_MAX}
                                                 : value.get<std::int64_t>() >= INT32_MIN;
    // The second test catches a signed-stored number above INT32_MAX, for which `fits` checked
    // only the lower bound.
    if (!fits || value.get<std::int64_t>() > INT32_MAX) return fail(invalid_json_value(value, jsonread_texts.i32));
    out = static_cast<std::int32_t>(value.get<std::int64_t>());
    return {};
}

Status decode_json(const Json& value, double& out) {
    if (!value.is_number()) return fail(invalid_json_type(value, jsonread_texts.f64));
    out = value.get<double>();
    return {};
}

// Takes any value as it stands, null included, so this overload never refuses.
Status decode_json(const Json& value, Json& out) {
    out = value;
    return {};
}

// Matches exactly, case included, and gives the position of the first equal name. On failure
// `index` keeps its old value, so look at the status before using it.
Status decode_json_name(const Json& value, std::span<const std::string_view> names, std::size_t& index) {
    std::string text;
    if (Status read = decode_json(value, text); !read) return read;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != text) continue;
        index = i;
        return {};
    }
    // Lists the allowed names in order: with the names on and off, the text x gives "unknown
    // variant `x`, expected one of `on`, `off`".
    std::string expected;
    for (std::string_view name : names)
        expected +=
            fmt::format(jsonread_texts.listed_variant, expected.empty() ? "" : jsonread_texts.list_separator, name);
    return fail_msg(fmt::format(jsonread_texts.unknown_variant, text, expected));
}

JsonRecord::JsonRecord(const Json& value, std::string_view name, Form form) : value_(value), name_(name) {
    // A wrong outer type is kept, as a constructor returns no status: next then yields nothing and
    // done reports it.
    if (!value.is_object() && (form == Form::ObjectOnly || !value.is_array()))
        failure_ = invalid_json_type(value, json_record_text(name));
}

const Json* JsonRecord::next(std::string_view field, Absent absent) {
    // Counted on every call, even for objects: it is the item's place in an array and, at the end,
    // the element count that done expects.
    const std::size_t position = fields_++;
    if (failure_) return nullptr;
    const Json* found = nullptr;
    if (value_.is_array()) {
        if (position < value_.size()) found = &value_[position];
    } else if (const auto it = value_.find(field); it != value_.end()) {
        found = &*it;
    }
    // Null counts as absent in this mode only; otherwise it is handed on for the field's reader to
    // accept or refuse. In an array it still fills its place.
    if (found && found->is_null() && absent == Absent::OrNullKept) return nullptr;
    // With three fields of which only the last is Kept, an array of 2 is accepted, while an array
    // of 1 is short at the second field.
    if (found || absent == Absent::Kept) return found;
    // An array holds every field up to the last it gives; only a defaulted one may be left off.
    // A short array is named by its length once every field is counted.
    if (value_.is_array())
        short_ = true;
    else if (absent == Absent::Refused)
        failure_ = missing_json_field(field);
    return nullptr;
}

// Call it once every field has been asked for, or a full array looks too long. A recorded failure
// comes before the length, and unknown object keys go unreported.
Status JsonRecord::done() const {
    if (failure_) return fail(*failure_);
    if (value_.is_array() && (short_ || value_.size() > fields_))
        return fail_msg(fmt::format(jsonread_texts.invalid_length, value_.size(), name_, fields_));
    return {};
}

}  // namespace vrn
