// The strict JSON reader, in both of its modes. A value it accepts must print as JSON that reads
// back to the same value.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/jsonstrict.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace vrn;
using fuzz::require;

void check_mode(std::string_view text, RepeatedKeys repeated) {
    auto value = parse_json_strict(text, repeated);
    if (!value) return;
    auto again = parse_json_strict(value->dump(), repeated);
    require(again.has_value(), "an accepted value does not read back from its own text");
    require(*again == *value, "an accepted value changes when written and read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    check_mode(text, RepeatedKeys::Refuse);
    check_mode(text, RepeatedKeys::Keep);
    return 0;
}
