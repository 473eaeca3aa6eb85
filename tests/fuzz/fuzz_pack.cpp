// The strict reader of stored content packs. A pack it accepts must write as text that reads back
// to the same pack and writes again to the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/content/packs/json.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vrn;
    auto pack = deserialize_pack(fuzz::as_text(data, size));
    if (!pack) {
        fuzz::require(pack.error().message().find(" at line ") != std::string::npos,
                      "a refusal does not say where it lies");
        return 0;
    }
    const std::string written = serialize_pack(*pack);
    auto again = deserialize_pack(written);
    fuzz::require(again.has_value(), "an accepted pack does not read back from its own text");
    fuzz::require(*again == *pack, "an accepted pack changes when written and read back");
    fuzz::require(serialize_pack(*again) == written, "a pack read back writes different bytes");
    return 0;
}
