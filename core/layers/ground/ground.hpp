#pragma once
// The ground layer: the density map the map i3d names in its DetailLayer "terrainDetail", whose
// channels the game splits into parts (ground type, angle, spray type, water) by its field-ground
// configuration. Reading and checking it, the summary for the map setup view, and changing the
// number of angle channels with every pixel re-packed and verified.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/error.hpp"
#include "core/base/gameenv.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/map/mapfacts.hpp"
#include "core/store/change.hpp"

namespace vrn {

struct Backup;    // core/backup.hpp
struct MapFiles;  // core/mapfiles.hpp

struct FieldGroundPart {
    bool in_terrain_detail = false;
    std::uint8_t first_channel = 0;
    std::uint8_t num_channels = 0;
    bool operator==(const FieldGroundPart&) const = default;
};
using GroundParts = std::map<std::string, FieldGroundPart, std::less<>>;

struct CombinedRange {
    std::uint8_t first = 0;
    std::uint8_t count = 0;
    std::string value;
    bool operator==(const CombinedRange&) const = default;
};

struct GroundGroup {
    std::string name;
    std::size_t start = 0;  // its '<'
    std::size_t end = 0;    // just after the element
    std::optional<std::uint8_t> first_channel;
    std::optional<std::uint8_t> num_channels;
};

struct GroundLayer {
    ConfigFileRef config;
    std::string i3d_text;
    std::size_t tag_offset = 0;
    std::uint8_t num_channels = 0;
    std::optional<std::uint8_t> compression_channels;
    std::vector<CombinedRange> combined;
    std::vector<GroundGroup> groups;
    std::string density_map_file;
    std::filesystem::path density_map_path;
    GroundParts parts;
    std::optional<std::pair<std::filesystem::path, std::string>> field_ground;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    bool groups_disagree = false;
};

struct GroundPartRow {
    std::string key;
    std::string label;
    std::uint8_t first = 0;
    std::uint8_t count = 0;
};

struct GroundSummary {
    ConfigFileRef source;
    std::optional<std::uint8_t> angle_bits;
    std::optional<std::uint32_t> directions;
    std::optional<double> step;
    std::vector<GroundPartRow> parts;
    std::optional<std::uint8_t> total;
    std::vector<std::uint8_t> unused;
    std::optional<std::string> file;
    std::vector<std::uint8_t> choices;
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    bool groups_disagree = false;
};
void to_json(nlohmann::ordered_json& json, const GroundSummary& summary);

struct GroundAnglesResult {
    std::string map;
    bool applied = false;
    std::uint8_t from_bits = 0;
    std::uint8_t to_bits = 0;
    std::uint8_t from_total = 0;
    std::uint8_t to_total = 0;
    std::vector<std::string> changed_files;
    std::vector<std::string> created_files;
    std::optional<std::uint64_t> worked_pixels;
    std::vector<std::string> notes;
};
void to_json(nlohmann::ordered_json& json, const GroundAnglesResult& result);

std::string part_label(std::string_view part);
std::optional<std::string> normalize_group_name(std::string_view name);
// Decimal 0..255 with an optional leading '+', no surrounding spaces.
std::optional<std::uint8_t> tag_attr_u8(std::string_view start_tag, std::string_view name);

// Reads one field-ground file's parts over the earlier ones (a later entry replaces a name's).
Status parse_field_ground_parts(std::string_view text, std::string_view label, GroundParts& parts);

// The parts that live in the terrainDetail layer with at least one channel, by first channel.
std::vector<std::pair<std::string, FieldGroundPart>> terrain_detail_parts(const GroundLayer& layer);
std::optional<std::uint8_t> parts_top(const std::vector<std::pair<std::string, FieldGroundPart>>& parts);
std::string format_channel_ranges(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& ranges);

Result<GroundLayer> read_ground_layer(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                      const XmlNode& map_xml_root);
void check_ground_layer(const MapFiles& files, GroundLayer& layer);
GroundSummary ground_angle_summary(const MapFiles& files, const GameEnv& env, std::string_view map_xml_text,
                                   const XmlNode& map_xml_root);

std::string build_angle_group(std::string_view name, std::uint8_t first_channel, std::uint8_t bits,
                              std::string_view indent, std::string_view newline);
std::uint32_t remap_angle_pixel(std::uint32_t pixel, std::uint32_t f, std::uint32_t o, std::uint32_t n);

// Everything a change of the number of angle channels writes, worked out before anything is
// written: the field-ground file (the map's own, a new one, or a copy of the game's), map.xml,
// the map i3d and the re-packed, verified ground map, in writing order.
struct GroundAnglesPlan {
    struct GameCopy {
        std::string reference;  // the game file as map.xml names it
        std::string path;       // the copy, map-relative
        std::string map_xml;    // map.xml, map-relative, when it comes to name the copy
    };
    GroundAnglesResult result;  // the answer of a run that writes, `applied` still false
    std::vector<PlannedWrite> writes;
    std::optional<std::string> i3d_read;  // the i3d text an edit of the i3d started from
    std::optional<GameCopy> game_copy;
};

// Whether planning re-packs and verifies the ground map (for a run that writes), or only names it
// among the changed files (for a dry run, which the user waits on before choosing).
enum class GroundMapWork { Repack, NameOnly };

// Plans a change to `bits` angle channels; writes nothing. A dry run and a real run plan alike,
// but for the ground map's re-pack.
Result<GroundAnglesPlan> plan_ground_angles(const MapFiles& files, const GameEnv& env, std::uint8_t bits,
                                            GroundMapWork ground_map = GroundMapWork::Repack);

// Plans the change; without a backup answers with the plan, with one checks that the i3d is
// still what was read and writes the plan, each file recorded in the backup before its first
// write.
Result<GroundAnglesResult> apply_ground_angles(const MapFiles& files, const GameEnv& env, Backup* backup,
                                               std::uint8_t bits);

}  // namespace vrn
