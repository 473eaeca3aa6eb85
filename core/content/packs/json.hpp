#pragma once
// "pack.json": the stored form of a content pack. The writer lays the pack out exactly (two-blank
// indentation, every member always written in field order, no newline after the last brace); the
// strict reader takes members in any order, skips unknown ones, and refuses a member given twice,
// a missing required member, a value of the wrong type, an unknown variant and nesting deeper than
// 128 levels, each with " at line N column M" after the reason.

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/content/records.hpp"

namespace vrn {

inline constexpr std::size_t max_pack_json_depth = 128;

// The bytes of "pack.json".
std::string serialize_pack(const Pack& pack);

// The pack of the bytes, or a plain message naming the fault and where it lies.
Result<Pack> deserialize_pack(std::string_view bytes);

}  // namespace vrn
