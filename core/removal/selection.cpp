/*
 * Treats the scanned items as a graph over their keys and grows the removal from the ticked ones
 * until it is stable. Only `deps` force an item out when what it lists is removed, while `deps`
 * and `companions` both count as uses when deciding what nobody else needs. Such leftovers are
 * offered, or with `along` merged into the removal, after which the search starts again. At the
 * end the scanned items are split into removed and kept.
 */
#include "core/removal/selection.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/content/listentries.hpp"

namespace vrn {

namespace {

constexpr struct {
    std::string_view nothing_selected = "Nothing is selected to remove.";
    std::string_view not_in_map = "{} is not in this map any more. Reload the map and try again.";
} selection_texts;

// The reasons in the order the items are listed; any other reason comes last.
constexpr std::string_view kReasonOrder[] = {kReasonSelected, kReasonNeeded};

using KeyMap = std::unordered_map<std::string_view, const Item*>;

// The map holds views and pointers into `scanned`, which must outlive it and must not be resized
// meanwhile. If two items share a key, the first one scanned wins.
KeyMap key_map(const std::vector<Item>& scanned) {
    KeyMap keys;
    for (const Item& item : scanned) keys.emplace(item.key, &item);
    return keys;
}

// A key without a scanned item still gets a readable name: "a:b:c" yields "b".
std::string name_of(const KeyMap& keys, const std::string& key) {
    auto found = keys.find(key);
    return found != keys.end() ? found->second->name : std::string(key_name_part(key));
}

// Everything an item lists as needing or coming with it.
template <class Visit>
void for_each_reference(const Item& item, Visit&& visit) {
    for (const std::string& dep : item.deps) visit(dep);
    for (const std::string& companion : item.companions) visit(companion);
}

// Passes over the items until one finds none that needs a removed item.
void add_needed(const std::vector<Item>& scanned, const KeyMap& keys, RemovalSet& removal) {
    for (;;) {
        // Finds are collected apart and added after the pass, so the outcome does not hang on scan
        // order. If B needs A, C needs B and A is ticked, the first pass finds B, the second finds
        // C because of B, and the third finds nothing and returns.
        std::vector<std::pair<std::string, RemovalEntry>> found;
        for (const Item& item : scanned) {
            // Skipping items already in the set keeps their first reason: a ticked item stays
            // "selected" even if something it needs goes too.
            if (removal.contains(item.key)) continue;
            std::vector<std::string> by;
            for (const std::string& dep : item.deps) {
                if (removal.contains(dep)) by.push_back(name_of(keys, dep));
            }
            if (!by.empty()) found.push_back({item.key, {std::string(kReasonNeeded), std::move(by)}});
        }
        if (found.empty()) return;
        for (auto& [key, entry] : found) removal.emplace(std::move(key), std::move(entry));
    }
}

// Gathers what removed items list and what is not itself removed. A reference need not belong to a
// scanned item, so the result can hold keys unknown to `keys`.
std::set<std::string> candidates_of(const KeyMap& keys, const RemovalSet& removal) {
    std::set<std::string> candidates;
    for (const auto& [key, entry] : removal) {
        auto item = keys.find(key);
        if (item == keys.end()) continue;
        for_each_reference(*item->second, [&](const std::string& ref) {
            if (!removal.contains(ref)) candidates.insert(ref);
        });
    }
    return candidates;
}

// Candidates an item that stays lists, directly or through another used candidate.
std::set<std::string> used_candidates(const std::vector<Item>& scanned, const RemovalSet& removal,
                                      const std::set<std::string>& candidates) {
    std::set<std::string> used;
    for (const Item& item : scanned) {
        // Candidates do not count as users at first. Otherwise two candidates that list each other
        // would keep each other in the map although no staying item uses them.
        if (removal.contains(item.key) || candidates.contains(item.key)) continue;
        for_each_reference(item, [&](const std::string& ref) {
            if (candidates.contains(ref)) used.insert(ref);
        });
    }
    // Spreads use from candidate to candidate: if a staying item lists X and X lists Y, both are
    // used. It ends because `used` can only grow up to the size of `candidates`, and a round
    // without a new entry stops it.
    for (bool grew = true; grew;) {
        grew = false;
        for (const Item& item : scanned) {
            if (!used.contains(item.key)) continue;
            for_each_reference(item, [&](const std::string& ref) {
                if (candidates.contains(ref) && used.insert(ref).second) grew = true;
            });
        }
    }
    return used;
}

RemovalSet optional_of(const std::vector<Item>& scanned, const RemovalSet& removal) {
    const std::set<std::string> candidates = candidates_of(key_map(scanned), removal);
    const std::set<std::string> used = used_candidates(scanned, removal, candidates);
    RemovalSet optional;
    for (const std::string& candidate : candidates) {
        if (used.contains(candidate)) continue;
        RemovalEntry entry{std::string(kReasonAlong), {}};
        for (const Item& item : scanned) {
            // Besides removed items, other candidates may be named as the reason. A used candidate
            // cannot turn up here, since whatever it lists is used as well.
            if (!removal.contains(item.key) && !candidates.contains(item.key)) continue;
            bool lists = false;
            // Folding the matches into one flag names an item once, even if it lists the candidate
            // as both dep and companion.
            for_each_reference(item, [&](const std::string& ref) { lists = lists || ref == candidate; });
            if (lists) entry.by.push_back(item.name);
        }
        optional.emplace(candidate, std::move(entry));
    }
    return optional;
}

// A reason not in the list makes `find` return the end, which gives the highest rank: selected 0,
// needed 1, along 2.
std::size_t reason_rank(std::string_view reason) {
    return static_cast<std::size_t>(std::ranges::find(kReasonOrder, reason) - std::begin(kReasonOrder));
}

Status check_keys(const KeyMap& keys, const std::vector<std::string>& wanted) {
    if (wanted.empty()) return fail(CoreError::msg(std::string(selection_texts.nothing_selected)));
    // Stops at the first unknown key and names only that one.
    for (const std::string& key : wanted) {
        if (!keys.contains(key))
            return fail(CoreError::msg(fmt::format(fmt::runtime(selection_texts.not_in_map), key_name_part(key))));
    }
    return {};
}

void fill_records(const std::vector<Item>& scanned, Selection& selection) {
    for (const Item& item : scanned) {
        auto entry = selection.removal.find(item.key);
        if (entry == selection.removal.end()) {
            selection.kept.push_back(item);
            continue;
        }
        selection.removed.push_back(item);
        selection.items.push_back(removed_item_record(item, entry->second.reason, entry->second.by));
    }
    // The sort has to be stable to keep scan order within a reason: scanned as needed N, selected
    // S, along A, selected T, the records come out as S, T, N, A.
    std::ranges::stable_sort(selection.items, {}, [](const RemovedItem& item) { return reason_rank(item.reason); });
    const KeyMap keys = key_map(scanned);
    for (const auto& [key, entry] : selection.optional) {
        // Optional keys without a scanned item stay in `optional` but are not offered, as there is
        // nothing to build a record from.
        if (auto item = keys.find(key); item != keys.end())
            selection.offered.push_back(removed_item_record(*item->second, kReasonAlong, entry.by));
    }
}

}  // namespace

// For "a:b:c" the rest after the first colon is "b:c", cut to "b"; for "a:b" no second colon is
// found and the cut runs to the end. The result is a view into the caller's key and is valid only
// as long as that text.
std::string_view key_name_part(std::string_view key) {
    const std::size_t first = key.find(':');
    if (first == std::string_view::npos) return key;
    const std::string_view rest = key.substr(first + 1);
    return rest.substr(0, rest.find(':'));
}

RemovedItem removed_item_record(const Item& item, std::string_view reason, std::vector<std::string> by) {
    return {item.key,     item.kind, std::string(item_category(item)), item.name, item.title, std::string(reason),
            std::move(by)};
}

Result<Selection> select_for_removal(const std::vector<Item>& scanned, const std::vector<std::string>& keys,
                                     bool along) {
    const KeyMap by_key = key_map(scanned);
    if (Status checked = check_keys(by_key, keys); !checked) return fail(std::move(checked.error()));
    Selection selection;
    // A key given twice is entered once, because `emplace` leaves an existing entry alone.
    for (const std::string& key : keys) selection.removal.emplace(key, RemovalEntry{std::string(kReasonSelected), {}});
    for (;;) {
        add_needed(scanned, by_key, selection.removal);
        selection.optional = optional_of(scanned, selection.removal);
        if (!along || selection.optional.empty()) break;
        // Merged items bring references of their own, hence another round. If A is ticked, only A
        // lists B and only B lists C, the first round takes B and the second C; without `along`
        // just B is offered. Each round adds at least one key, so the loop ends.
        selection.removal.merge(selection.optional);
        selection.optional.clear();
    }
    fill_records(scanned, selection);
    return selection;
}

void to_json(nlohmann::ordered_json& json, const RemovedItem& item) {
    json = nlohmann::ordered_json::object();
    json["key"] = item.key;
    json["kind"] = item.kind;
    json["category"] = item.category;
    json["name"] = item.name;
    json["title"] = item.title;
    json["reason"] = item.reason;
    json["by"] = item.by;
}

}  // namespace vrn
