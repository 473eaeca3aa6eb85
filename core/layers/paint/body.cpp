#include "core/layers/paint/paint.hpp"

#include <cmath>
#include <exception>

#include <nlohmann/json.hpp>

#include "core/layers/paint/valuesform.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

namespace {

// What reading painted values says to the user.
constexpr struct {
    std::string_view values_incomplete = "The edited layer is incomplete.";
    std::string_view values_not_data = "The edited layer did not arrive as data.";
} painted_texts;

// Takes one flat array of whole numbers from 0 to 255 as bytes and refuses anything else, so a
// value that is no byte is never cut down to one. Streams: a whole layer never becomes a JSON tree.
struct LayerBytesSax {
    std::string bytes;
    int depth = 0;

    bool put(std::uint64_t v) {
        if (depth != 1 || v > 255) return false;
        bytes += static_cast<char>(v);
        return true;
    }
    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(Json::number_integer_t v) { return v >= 0 && put(static_cast<std::uint64_t>(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const Json::string_t&) {
        return v >= 0 && v <= 255 && std::floor(v) == v && put(static_cast<std::uint64_t>(v));
    }
    bool string(Json::string_t&) { return false; }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return false; }
    bool key(Json::string_t&) { return false; }
    bool end_object() { return false; }
    bool start_array(std::size_t) { return ++depth == 1; }
    bool end_array() { return --depth == 0; }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }
};

}  // namespace

Result<std::string> layer_values_from_json(std::string_view body) {
    LayerBytesSax sax;
    // Most bytes of a layer are written with one or two digits and a comma.
    sax.bytes.reserve(body.size() / 2);
    bool taken = false;
    try {
        taken = Json::sax_parse(body.begin(), body.end(), &sax);
    } catch (const std::exception&) {
        taken = false;
    }
    if (!taken) return fail_msg(std::string(painted_texts.values_not_data));
    return std::move(sax.bytes);
}

Result<PaintedValues> parse_layer_values(std::string body) {
    auto incomplete = [] { return fail_msg(std::string(painted_texts.values_incomplete)); };
    if (body.size() < kValuesFormHead) return incomplete();
    const ValuesFormHead head = read_values_form_head(body);
    const std::uint32_t bytes = head.bytes_per_value;
    if (bytes != 1 && bytes != 2 && bytes != 4) return incomplete();
    // 32-bit sides and at most 4 bytes a value cannot overflow 64 bits.
    const std::uint64_t count = std::uint64_t(head.width) * head.height;
    if (body.size() - kValuesFormHead != count * bytes) return incomplete();
    return PaintedValues{head.width, head.height, bytes, std::move(body)};
}

LayerValueSpan PaintedValues::values() const { return values_form_values(form); }

}  // namespace vrn
