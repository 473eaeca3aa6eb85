#include "core/base/jsonstrict.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/unicode.hpp"

namespace vrn {

namespace {

using Json = nlohmann::ordered_json;

// What this module says to the user.
constexpr struct {
    std::string_view duplicate_key = "duplicate key \"{}\"";
    std::string_view too_deep = "nesting deeper than {} levels";
    std::string_view too_large = "the value would take more than {} bytes of memory";
    std::string_view bom = "a byte-order mark before the JSON value";
    std::string_view not_utf8 = "the text is not valid UTF-8";
    std::string_view invalid = "invalid JSON";
    std::string_view trailing = "trailing characters";
    std::string_view located = "{} at line {} column {}";
} jsonstrict_texts;

// Objects up to this many members are searched for a repeated key directly; larger ones keep a
// hash set of their keys.
constexpr std::size_t linear_key_search_limit = 16;

// What the heap adds to each block it hands out, at the least.
constexpr std::size_t heap_block_overhead = 16;

// The heap bytes a text of that length takes beyond its own object (none while it fits inside).
std::size_t text_heap_bytes(std::size_t length) {
    static const std::size_t inline_capacity = std::string().capacity();
    return length > inline_capacity ? length + 1 + heap_block_overhead : 0;
}

// Whether the object's members hold a key twice.
std::optional<std::string> repeated_member(const Json::object_t& members) {
    if (members.size() <= linear_key_search_limit) {
        for (auto it = members.begin(); it != members.end(); ++it)
            for (auto before = members.begin(); before != it; ++before)
                if (before->first == it->first) return it->first;
        return std::nullopt;
    }
    std::unordered_set<std::string_view> seen;
    for (const auto& member : members)
        if (!seen.insert(member.first).second) return member.first;
    return std::nullopt;
}

// Follows how far the library's reader has taken the text, so that each value can be placed.
class CountingChars {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingChars() = default;
    CountingChars(const char* at, const char* base, std::size_t* taken) : at_(at), base_(base), taken_(taken) {}

    reference operator*() const { return *at_; }
    CountingChars& operator++() {
        ++at_;
        *taken_ = static_cast<std::size_t>(at_ - base_);
        return *this;
    }
    CountingChars operator++(int) {
        CountingChars before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingChars& other) const { return at_ == other.at_; }

private:
    const char* at_ = nullptr;
    const char* base_ = nullptr;
    std::size_t* taken_ = nullptr;
};

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The library's reason without its own statement of the place ("parse error at line 1, column 2: ")
// and without the bytes it read last, which the place points at already and which need not be
// text.
std::string located_reason(std::string reason) {
    if (reason.starts_with("parse error")) {
        const auto colon = reason.find(": ");
        if (colon != std::string::npos) reason.erase(0, colon + 2);
    }
    if (const auto read = reason.find("; last read: '"); read != std::string::npos) {
        const auto expected = reason.rfind("; expected ");
        reason.erase(read, expected == std::string::npos || expected < read ? std::string::npos : expected - read);
    }
    return utf8_lossy(reason);
}

// The places of the values as the builder meets them, in document order.
struct Locator {
    std::string_view text;
    std::size_t taken = 0;          // characters the library's reader has taken
    std::vector<JsonPlace> spans;   // in document order
    std::vector<std::size_t> open;  // the spans of the containers being read
    std::optional<JsonFault> fault;

    void scalar() { spans.push_back(JsonPlace{taken, taken, {}}); }
    // The reader has taken one character past the number unless the text ended there.
    void number() {
        std::size_t end = taken;
        if (end > 0 && !(text[end - 1] >= '0' && text[end - 1] <= '9')) --end;
        std::size_t begin = end;
        while (begin > 0 && is_number_char(text[begin - 1])) --begin;
        spans.push_back(JsonPlace{begin, end, {}});
    }
    void start() {
        open.push_back(spans.size());
        spans.push_back(JsonPlace{taken - 1, taken, {}});
    }
    void key() { spans[open.back()].key_ends.push_back(taken); }
    void end() {
        spans[open.back()].end = taken;
        open.pop_back();
    }
};

// Builds the value like the library's own DOM builder, but appends members without its
// replace-on-repeat lookup, and refuses a repeated key unless told to keep it.
class StrictBuilder {
public:
    StrictBuilder(RepeatedKeys repeated, std::size_t memory_limit, std::size_t max_depth = max_json_depth,
                  Locator* locator = nullptr)
        : refuse_repeats_(repeated == RepeatedKeys::Refuse),
          memory_limit_(memory_limit),
          max_depth_(max_depth),
          locator_(locator) {}

    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json root;
    std::optional<std::string> failure;

    bool null() { return scalar() && put(Json(nullptr)); }
    bool boolean(bool v) { return scalar() && put(Json(v)); }
    bool number_integer(number_integer_t v) { return number() && put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return number() && put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return number() && put(Json(v)); }
    bool string(string_t& v) {
        scalar();
        const std::size_t heap = heap_block_overhead + sizeof(string_t) + text_heap_bytes(v.size());
        return put(Json(std::move(v)), heap);
    }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object(), sizeof(Json::object_t)); }
    bool start_array(std::size_t) { return open(Json::array(), sizeof(Json::array_t)); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        if (locator_) locator_->key();
        if (!refuse_repeats_) {
            pending_key_ = std::move(k);
            return true;
        }
        Level& level = levels_.back();
        auto& members = level.node->get_ref<Json::object_t&>();
        if (members.size() < linear_key_search_limit) {
            for (const auto& member : members)
                if (member.first == k) return duplicate(k);
        } else {
            if (level.keys.empty())
                for (const auto& member : members) level.keys.insert(member.first);
            if (!level.keys.insert(k).second) return duplicate(k);
        }
        pending_key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
        if (!failure) {
            failure = json_error_reason(e);
            // The library counts the end of the text as one more character.
            if (locator_) located_failure(std::min(position, locator_->text.size()));
        }
        return false;
    }

    // Where the failure was met; the first one met stands.
    std::optional<JsonFault> located_failure(std::optional<std::size_t> at = std::nullopt) {
        if (!failure) return std::nullopt;
        if (!locator_->fault) locator_->fault = JsonFault{located_reason(*failure), at.value_or(locator_->taken)};
        return locator_->fault;
    }

private:
    struct Level {
        Json* node;
        std::unordered_set<std::string> keys;  // filled only for large objects
    };
    bool refuse_repeats_;
    std::size_t memory_limit_;
    std::size_t max_depth_;
    Locator* locator_;
    std::size_t memory_used_ = 0;
    std::vector<Level> levels_;
    std::string pending_key_;

    bool scalar() {
        if (locator_) locator_->scalar();
        return true;
    }
    bool number() {
        if (locator_) locator_->number();
        return true;
    }

    bool duplicate(const std::string& k) {
        failure = fmt::format(jsonstrict_texts.duplicate_key, k);
        return false;
    }

    // Places a value where the parser is and returns where it landed. Containers of the levels
    // above are not appended to while a child is open, so the returned pointers stay valid.
    Json* place(Json&& v) {
        if (levels_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& parent = *levels_.back().node;
        if (parent.is_array()) {
            auto& items = parent.get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        auto& members = parent.get_ref<Json::object_t&>();
        // The vector's own append: the key was checked in key().
        members.emplace_back(std::move(pending_key_), std::move(v));
        pending_key_.clear();
        return &members.back().second;
    }

    // Counts a value's memory before it is placed: its slot in the parent (with the member's key)
    // and the heap block its kind keeps (`heap`).
    bool count(std::size_t heap) {
        const bool member = !levels_.empty() && levels_.back().node->is_object();
        const std::size_t slot =
            member ? sizeof(Json::object_t::value_type) + text_heap_bytes(pending_key_.size()) : sizeof(Json);
        memory_used_ += slot + heap;
        if (memory_used_ <= memory_limit_) return true;
        failure = fmt::format(jsonstrict_texts.too_large, memory_limit_);
        return false;
    }

    bool put(Json&& v, std::size_t heap = 0) {
        if (!count(heap)) return false;
        place(std::move(v));
        return true;
    }

    bool open(Json&& container, std::size_t container_size) {
        if (levels_.size() >= max_depth_) {
            failure = fmt::format(jsonstrict_texts.too_deep, max_depth_);
            return false;
        }
        if (!count(heap_block_overhead + container_size)) return false;
        if (locator_) locator_->start();
        Json* node = place(std::move(container));
        levels_.push_back(Level{node, {}});
        return true;
    }

    bool close() {
        if (locator_) locator_->end();
        levels_.pop_back();
        return true;
    }
};

}  // namespace

std::string json_error_reason(const std::exception& e) {
    std::string_view text = e.what();
    if (text.starts_with("[json.exception.")) {
        const auto end = text.find("] ");
        if (end != std::string_view::npos) text.remove_prefix(end + 2);
    }
    return std::string(text);
}

Result<Json> parse_json_strict(std::string_view bytes, RepeatedKeys repeated, std::size_t memory_limit) {
    // The library's reader skips a byte-order mark by itself; stored files must not have one.
    if (bytes.starts_with("\xEF\xBB\xBF")) return fail_msg(std::string(jsonstrict_texts.bom));
    if (!is_valid_utf8(bytes)) return fail_msg(std::string(jsonstrict_texts.not_utf8));
    StrictBuilder builder(repeated, memory_limit);
    bool ok = false;
    try {
        ok = Json::sax_parse(bytes.begin(), bytes.end(), &builder, Json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception& e) {
        return fail_msg(json_error_reason(e));
    }
    if (!ok) return fail_msg(builder.failure.value_or(std::string(jsonstrict_texts.invalid)));
    return std::move(builder.root);
}

// Gives each node of the finished value the place met for it: both walk the value in document
// order.
JsonPlaces place_nodes(const Json& value, std::vector<JsonPlace>& spans) {
    JsonPlaces places;
    places.reserve(spans.size());
    std::vector<const Json*> pending{&value};
    std::size_t next = 0;
    while (!pending.empty() && next < spans.size()) {
        const Json& at = *pending.back();
        pending.pop_back();
        places.emplace(&at, std::move(spans[next++]));
        if (at.is_object()) {
            const auto& members = at.get_ref<const Json::object_t&>();
            for (auto it = members.rbegin(); it != members.rend(); ++it) pending.push_back(&it->second);
        } else if (at.is_array()) {
            const auto& items = at.get_ref<const Json::array_t&>();
            for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back(&*it);
        }
    }
    return places;
}

std::optional<JsonFault> parse_json_located(std::string_view bytes, std::size_t max_depth, LocatedJson& out) {
    // The library's reader skips a byte-order mark by itself; stored files must not have one.
    if (bytes.starts_with("\xEF\xBB\xBF")) return JsonFault{std::string(jsonstrict_texts.bom), 1};
    Locator locator{bytes, 0, {}, {}, std::nullopt};
    StrictBuilder builder(RepeatedKeys::Keep, unbounded_json_memory, max_depth, &locator);
    const CountingChars first(bytes.data(), bytes.data(), &locator.taken);
    const CountingChars last(bytes.data() + bytes.size(), bytes.data(), &locator.taken);
    bool ok = false;
    try {
        ok = Json::sax_parse(first, last, &builder, Json::input_format_t::json, /*strict=*/false,
                             /*ignore_comments=*/false);
    } catch (const std::exception& e) {
        return JsonFault{json_error_reason(e), locator.taken};
    }
    if (!ok) {
        if (!builder.failure) builder.failure = std::string(jsonstrict_texts.invalid);
        return builder.located_failure();
    }
    out.value = std::move(builder.root);
    out.places = place_nodes(out.value, locator.spans);
    out.value_end = out.places.at(&out.value).end;
    return std::nullopt;
}

std::optional<JsonFault> trailing_json(std::string_view bytes, std::size_t value_end) {
    const std::size_t next = bytes.find_first_not_of(" \t\n\r", value_end);
    if (next == std::string_view::npos) return std::nullopt;
    return JsonFault{std::string(jsonstrict_texts.trailing), next + 1};
}

CoreError located_json_error(std::string_view bytes, std::size_t offset, std::string_view reason) {
    offset = std::min(offset, bytes.size());
    const std::size_t line_end = offset == 0 ? std::string_view::npos : bytes.rfind('\n', offset - 1);
    const std::size_t line_start = line_end == std::string_view::npos ? 0 : line_end + 1;
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + line_start, '\n'));
    return CoreError::msg(fmt::format(jsonstrict_texts.located, reason, line, offset - line_start));
}

std::optional<std::string> repeated_json_key(const Json& value) {
    // Iterative, in document order, so that a deep value cannot exhaust the stack.
    std::vector<const Json*> pending{&value};
    while (!pending.empty()) {
        const Json& at = *pending.back();
        pending.pop_back();
        if (at.is_object()) {
            const auto& members = at.get_ref<const Json::object_t&>();
            if (auto repeated = repeated_member(members)) return repeated;
            for (auto it = members.rbegin(); it != members.rend(); ++it) pending.push_back(&it->second);
        } else if (at.is_array()) {
            const auto& items = at.get_ref<const Json::array_t&>();
            for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back(&*it);
        }
    }
    return std::nullopt;
}

}  // namespace vrn
