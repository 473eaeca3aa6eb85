#pragma once
// Where an entry of a list stands, found by its key in constant time instead of a walk over the
// list: a hash map of the keys (lower-cased when the index ignores ASCII case) to the first entry
// that has it. The index keeps no hold on the list: each look-up first takes in the entries added
// to the list since the last one, so a list may still be appended to directly, and a list that
// shrank is indexed again. An entry's key is not to be changed in place.

#include <cassert>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/unicode.hpp"

namespace vrn {

enum class KeyCase : unsigned char { Ignored, Kept };

class KeyIndex {
public:
    KeyIndex() = default;
    explicit KeyIndex(KeyCase key_case) : case_(key_case) {}

    // The position of the first entry of `list` whose key(entry) equals `key`.
    template <class List, class KeyOf>
    std::optional<std::size_t> find(const List& list, std::string_view key, KeyOf key_of) {
        if (list.size() < covered_) clear();
        catch_up(list, key_of);
        const auto found = at_.find(folded(key));
        if (found == at_.end()) return std::nullopt;
        assert(matches(key_of(list[found->second]), key));
        return found->second;
    }

    // The same for a list of strings.
    template <class List>
    std::optional<std::size_t> find(const List& list, std::string_view key) {
        return find(list, key, [](const auto& entry) -> std::string_view { return entry; });
    }

private:
    std::string folded(std::string_view key) const {
        return case_ == KeyCase::Ignored ? ascii_lower(key) : std::string(key);
    }
    bool matches(std::string_view entry, std::string_view key) const {
        return case_ == KeyCase::Ignored ? iequals_ascii(entry, key) : entry == key;
    }
    void clear() {
        at_.clear();
        covered_ = 0;
    }
    template <class List, class KeyOf>
    void catch_up(const List& list, KeyOf& key_of) {
        for (; covered_ < list.size(); ++covered_) at_.try_emplace(folded(key_of(list[covered_])), covered_);
    }

    KeyCase case_ = KeyCase::Ignored;
    std::size_t covered_ = 0;
    std::unordered_map<std::string, std::size_t> at_;
};

}  // namespace vrn
