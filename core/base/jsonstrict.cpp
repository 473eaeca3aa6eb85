#include "core/base/jsonstrict.hpp"

#include <cstdint>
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

// Builds the value like the library's own DOM builder, but appends members without its
// replace-on-repeat lookup, and refuses a repeated key unless told to keep it.
class StrictBuilder {
public:
    StrictBuilder(RepeatedKeys repeated, std::size_t memory_limit)
        : refuse_repeats_(repeated == RepeatedKeys::Refuse), memory_limit_(memory_limit) {}

    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    Json root;
    std::optional<std::string> failure;

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
    bool string(string_t& v) {
        const std::size_t heap = heap_block_overhead + sizeof(string_t) + text_heap_bytes(v.size());
        return put(Json(std::move(v)), heap);
    }
    bool binary(binary_t& v) { return put(Json::binary(std::move(v))); }

    bool start_object(std::size_t) { return open(Json::object(), sizeof(Json::object_t)); }
    bool start_array(std::size_t) { return open(Json::array(), sizeof(Json::array_t)); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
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

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        if (!failure) failure = json_error_reason(e);
        return false;
    }

private:
    struct Level {
        Json* node;
        std::unordered_set<std::string> keys;  // filled only for large objects
    };
    bool refuse_repeats_;
    std::size_t memory_limit_;
    std::size_t memory_used_ = 0;
    std::vector<Level> levels_;
    std::string pending_key_;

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
        if (levels_.size() >= max_json_depth) {
            failure = fmt::format(jsonstrict_texts.too_deep, max_json_depth);
            return false;
        }
        if (!count(heap_block_overhead + container_size)) return false;
        Json* node = place(std::move(container));
        levels_.push_back(Level{node, {}});
        return true;
    }

    bool close() {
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
