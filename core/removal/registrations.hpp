#pragma once
// Undoing how the removed items are registered in the map's files: the elements they added below
// a list, their names in white-space-separated lists and their groups of contract vehicles. Works
// on texts of the run's store only, and gathers the names and files the later steps need.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/content/records.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/fileindex.hpp"
#include "core/map/mapfacts.hpp"
#include "core/removal/removalsets.hpp"
#include "core/removal/textstore.hpp"

namespace vrn {

// Two child registrations with equal identities add the same element to the same list.
struct ChildIdentity {
    DocKind doc = DocKind::Map;
    std::vector<Step> parent;
    std::string tag;               // the element's tag as written
    std::vector<std::string> ids;  // child_id_values of the element
    bool operator==(const ChildIdentity&) const = default;
};

// Takes the removed items' registrations out of the texts in `store` (removed and kept items in
// scan order) and gathers the sets of the removal. Fails when a file cannot be read or a file or
// a registration's element does not parse; a registration that is not found only counts in
// `unfound`.
Result<RemovalSets> undo_registrations(const std::vector<Item>& removed, const std::vector<Item>& kept,
                                       const MapDocs& docs, const FileIndex& index, TextStore& store);

// The note about registrations that were not found; none when every one was.
std::optional<std::string> unfound_registrations_note(std::uint32_t unfound);

// None when the registration's element text does not parse.
std::optional<ChildIdentity> child_identity(const edit::Child& child);

// The element's value of each id attribute, in order (empty when absent), normalised.
std::vector<std::string> child_id_values(const std::vector<std::string>& id_names, const XmlNode& element);

// Trimmed of white space, '\' turned into '/', lower-cased (full Unicode).
std::string normalize_id_value(std::string_view text);

// The first "group" of a "mission" child of the root whose type is `mission_type` (ASCII case
// ignored) and whose "variant", trimmed and ASCII upper-cased, is `variant`: its start and end.
std::optional<std::pair<std::size_t, std::size_t>> find_mission_group(const XmlDocument& doc,
                                                                      std::string_view mission_type,
                                                                      std::string_view variant);

}  // namespace vrn
