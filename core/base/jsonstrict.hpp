#pragma once
// The strict JSON reader for the files the application stores and the documents it is given.
// Included only by the modules that read JSON, so the JSON library stays out of widely
// included headers.
//
// Beyond plain JSON it refuses (unless asked to keep them) a key repeated in one object at any
// depth, and always a leading
// byte-order mark, bytes that are not UTF-8, any text after the value and nesting deeper
// than `max_json_depth`. Numbers keep their form: a whole number without sign reads as unsigned, a
// negative whole number as signed, anything with a fraction or exponent (600.0, 6e2) as a float.

#include <cstddef>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"

namespace vrn {

inline constexpr std::size_t max_json_depth = 512;

// What happens to a key that stands twice in one object: refused, or kept as a second member
// (for files whose readers skip unknown keys however often they stand and judge known keys
// themselves).
enum class RepeatedKeys { Refuse, Keep };

inline constexpr std::size_t unbounded_json_memory = std::numeric_limits<std::size_t>::max();

// The value of the whole text, members in the order written. A refusal is a plain message with
// the reason (no prefix; callers put it into their own context). `memory_limit` bounds the
// memory the value takes once built, counted as it is built (a lower estimate: the library's
// nodes, texts and containers with their heap blocks), so a text of tiny values cannot become a
// tree many times its size.
Result<nlohmann::ordered_json> parse_json_strict(std::string_view bytes, RepeatedKeys repeated = RepeatedKeys::Refuse,
                                                 std::size_t memory_limit = unbounded_json_memory);

// The first key that stands twice in one object of the value, at any depth; none when every
// object's keys are distinct. For values read with RepeatedKeys::Keep.
std::optional<std::string> repeated_json_key(const nlohmann::ordered_json& value);

// Where a value stands in the text it was read from, as offsets: `begin` of its first character
// (numbers and containers only), `end` just after its last; an object also has the end of each
// member's key, in member order.
struct JsonPlace {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::size_t> key_ends;
};
using JsonPlaces = std::unordered_map<const nlohmann::ordered_json*, JsonPlace>;

// A fault of the text itself and where reading stopped: `offset` is just after the character
// that was read last.
struct JsonFault {
    std::string reason;
    std::size_t offset = 0;
};

// The first value of the text with the place of each of its values, for readers that name the
// line and column of a fault in what the value holds. Repeated keys are kept; what follows the
// value is not read (`value_end` is just after it). The places name the nodes of `value` and
// hold while it is neither changed nor moved.
struct LocatedJson {
    nlohmann::ordered_json& value;
    JsonPlaces& places;
    std::size_t value_end = 0;
};
std::optional<JsonFault> parse_json_located(std::string_view bytes, std::size_t max_depth, LocatedJson& out);

// "trailing characters" where the text holds more than blanks after `value_end`.
std::optional<JsonFault> trailing_json(std::string_view bytes, std::size_t value_end);

// The reason with " at line N column M" of the offset in the text: lines count from 1, the column
// is that of the character just before the offset (0 at a line's start).
CoreError located_json_error(std::string_view bytes, std::size_t offset, std::string_view reason);

// The JSON library's exception text without its "[json.exception.…] " tag.
std::string json_error_reason(const std::exception& e);

}  // namespace vrn
