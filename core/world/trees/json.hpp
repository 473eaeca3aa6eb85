#pragma once
// The JSON form of the tree clip scan and apply: the answers written, the changes read.
// Included only by the command layer and the tests: it brings in the JSON library.

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"
#include "core/world/trees/trees.hpp"
#include "core/world/trees/apply.hpp"

namespace vrn {

void to_json(nlohmann::ordered_json& json, const TreeClipScan& scan);
void to_json(nlohmann::ordered_json& json, const TreeKind& kind);
void to_json(nlohmann::ordered_json& json, const TreeGroupRow& row);
void to_json(nlohmann::ordered_json& json, const TreeClipResult& result);

Status decode_json(const nlohmann::ordered_json& json, TreeChange& out);
Status decode_json(const nlohmann::ordered_json& json, TreeGroupChange& out);

// [clip or null, count] pairs.
nlohmann::ordered_json clip_counts_json(const std::vector<ClipCount>& counts);
nlohmann::ordered_json optional_json(const std::optional<std::uint32_t>& value);
nlohmann::ordered_json optional_json(const std::optional<std::string>& value);

}  // namespace vrn
