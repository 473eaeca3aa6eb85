#pragma once
// Which items a removal takes out: the ticked ones, those that cannot work without them, and
// what only they use (taken along on request, else offered).

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/content/records.hpp"

namespace vrn {

// Why an item is taken out.
inline constexpr std::string_view kReasonSelected = "selected";
inline constexpr std::string_view kReasonNeeded = "needed";
inline constexpr std::string_view kReasonAlong = "along";

// One item a removal takes out or offers to take along.
struct RemovedItem {
    std::string key;
    std::string kind;
    std::string category;
    std::string name;
    std::string title;
    std::string reason;
    std::vector<std::string> by;  // names of the removed items that pull it in; empty for "selected"
    bool operator==(const RemovedItem&) const = default;
};

struct RemovalEntry {
    std::string reason;
    std::vector<std::string> by;
    bool operator==(const RemovalEntry&) const = default;
};

// Item key -> why it goes.
using RemovalSet = std::map<std::string, RemovalEntry>;

struct Selection {
    RemovalSet removal;
    RemovalSet optional;               // what only the removed items use, not taken along
    std::vector<RemovedItem> items;    // selected, then needed, then along; scan order within
    std::vector<RemovedItem> offered;  // the optional entries of scanned items, by key
    std::vector<Item> removed;         // scan order
    std::vector<Item> kept;            // scan order
};

// Works out the selection from the scanned items and the ticked keys. Fails when no key is given
// or a key names no scanned item.
Result<Selection> select_for_removal(const std::vector<Item>& scanned, const std::vector<std::string>& keys,
                                     bool along);

RemovedItem removed_item_record(const Item& item, std::string_view reason, std::vector<std::string> by);

// The name part of an item key: between its first and second ':' (to the end without a second);
// the whole key without a ':'.
std::string_view key_name_part(std::string_view key);

// {"key", "kind", "category", "name", "title", "reason", "by"}
void to_json(nlohmann::ordered_json& json, const RemovedItem& item);

}  // namespace vrn
