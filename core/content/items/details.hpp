#pragma once
// Two read-only lists of a library item's page, written for people: its details (what it is,
// what it needs, who needs it, where it was saved from) and its set-up list (one sentence for
// each change that adding it to a map makes). Nothing here writes, and nothing fails: what cannot
// be read is left out.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/records.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// A row of the details: its label and its value.
using ItemFact = std::pair<std::string, std::string>;

// The rows in display order. The first, "Name in the game files", is always there; the shop
// item's rows come from its saved shop item file when it reads and parses; every other row is
// left out when its value is empty.
std::vector<ItemFact> item_facts(const std::filesystem::path& library_root, const Pack& pack, const Item& item);

// The foliage registration's lines, then one line per edit in stored order.
std::vector<std::string> item_registrations(const Item& item);

// Appends the row unless its value is empty.
void push_fact(std::vector<ItemFact>& facts, std::string_view label, std::string value);

// The text of the first child element with that name, trimmed; none when there is no such child
// or its text is blank (later children of that name are not looked at).
std::optional<std::string> child_text(XmlNode element, std::string_view name);

// The "capacity" of every "fillUnit" element below the root, in document order.
std::vector<std::string> fill_unit_capacities(const XmlDocument& doc);

// The entries that begin with the prefix, without it, in order.
std::vector<std::string> strip_prefixed(const std::vector<std::string>& entries, std::string_view prefix);

// The names of the pack's items whose `deps` or `companions` hold the item's key, in pack order.
std::vector<std::string> items_using(const Pack& pack, const Item& item);

// The languages of the pack's texts, in their order, that hold a text of one of the item's keys.
std::vector<std::string> item_text_languages(const Pack& pack, const Item& item);

// Per step: the value of its attribute filter when it has one, else its tag.
std::vector<std::string> step_labels(const std::vector<Step>& path);

}  // namespace vrn
