#pragma once
// What the changing collectibles operations share: the check of a list, the exact text of the
// list file, map.xml's entry that names it, the change report and the carrying out of the
// planned writes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/store/change.hpp"
#include "core/world/collectibles/list.hpp"

namespace vrn {

struct MapFiles;

inline constexpr std::size_t kMaxCollectibles = 255;

using NodeCount = std::tuple<std::string, std::uint64_t, std::uint64_t>;  // file, collectibles, targets

struct CollectiblesReport {
    std::string map;
    bool applied = false;
    std::vector<NodeCount> nodes;
    std::vector<std::string> changed_files;
    std::vector<std::string> created_files;
    std::vector<std::string> deleted_files;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
};

CollectiblesReport start_report(const MapFiles& files);

// Not empty, no white space and none of '"', '<', '>', '&'.
bool is_valid_collectible_name(std::string_view text);

Status validate_collectible_list(const CollectibleList& list);

// Appends ` name="value"` (trimmed and escaped) unless the value is absent or blank.
void append_attribute(std::string& out, std::string_view name, const std::optional<std::string>& value);
void append_attribute(std::string& out, std::string_view name, const std::optional<std::int64_t>& value);

std::string write_collectibles_xml(const CollectibleList& list, std::string_view eol);

// map.xml's <collectibles> entry pointed at the list file (added when there is none).
Result<std::string> add_list_entry(std::string_view map_xml_text, std::string_view list_path);

// "\r\n" when the file's current text holds one, else "\n" (also for a file that cannot be read).
std::string list_file_line_ending(const std::filesystem::path& path);

// A whole text file of the change, keeping the encoding and byte-order mark of the file it replaces.
PlannedWrite planned_text(const std::filesystem::path& path, std::string text);

// Without a backup this only plans: nothing is written and the report stays unapplied. Every
// file must lie inside the map's folder.
Status apply_collectible_writes(const MapFiles& files, CollectiblesReport& report, Backup* backup,
                                std::span<const PlannedWrite> writes);

void to_json(nlohmann::ordered_json& json, const CollectiblesReport& report);

}  // namespace vrn
