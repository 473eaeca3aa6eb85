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

// The JSON library's exception text without its "[json.exception.…] " tag.
std::string json_error_reason(const std::exception& e);

}  // namespace vrn
