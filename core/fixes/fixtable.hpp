#pragma once
// The fixes a run can apply, in the order it applies them, with how the runner reaches each one
// and what it needs beside the map's folder and the open backup; and the values a plan or a run
// is made with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/editor/editorjobs.hpp"

namespace vrn {

enum class FixPhase {
    Direct,      // works on the map's folder as the fixes before it left it
    AfterAudit,  // works on a file audit of the map's folder made just before it
};

// What a fix needs beside the map's folder and the backup (bits of FixTableRow::inputs).
enum FixInput : std::uint8_t {
    kNeedsTestRun = 1 << 0,     // the stored TestRunner result (an empty one without a run)
    kNeedsEditor = 1 << 1,      // GIANTS Editor set in the settings
    kNeedsConverter = 1 << 2,   // the GRLE converter
    kNeedsGame = 1 << 3,        // the map's game environment
    kNeedsClip = 1 << 4,        // the clip distances the user typed
    kNeedsDailyUpkeep = 1 << 5, // the daily upkeep value the user typed
};

struct FixTableRow {
    std::string_view id;
    FixPhase phase = FixPhase::Direct;
    std::uint8_t inputs = 0;
    bool ticked_by_default = true;  // false: offered only when the user asks for it
};

namespace fix_table_detail {
constexpr FixPhase D = FixPhase::Direct;
constexpr FixPhase A = FixPhase::AfterAudit;
constexpr std::uint8_t TR = kNeedsTestRun;
constexpr std::uint8_t ED = kNeedsEditor;
constexpr std::uint8_t CV = kNeedsConverter;
constexpr std::uint8_t GM = kNeedsGame;
}  // namespace fix_table_detail

// Every fix, in run order; an id's position is its place in a plan and in a run.
inline constexpr std::array<FixTableRow, 41> kFixTable = [] {
    using namespace fix_table_detail;
    return std::array<FixTableRow, 41>{{
        {"xml_prolog", D, 0, true},
        {"xml_selfclose", D, 0, true},
        {"desc_version", D, TR, true},
        {"mod_desc_text", D, 0, true},
        {"map_entry", D, GM, true},
        {"map_size", D, GM, true},
        {"farmlands", D, GM | CV, true},
        {"info_layers", D, GM | CV, true},
        {"own_field_layers", D, GM | CV, true},
        {"layer_sizes", D, GM | CV, true},
        {"weight_map_sizes", D, GM | CV, false},
        {"foliage_names", D, GM, true},
        {"mod_refs", D, GM, true},
        {"texts", D, 0, true},
        {"materials", D, TR, true},
        {"stray_lights", D, TR, true},
        {"file_ids", D, TR, true},
        {"bought_flags", D, TR | GM, true},
        {"physics", D, TR, true},
        {"clip", D, TR | kNeedsClip, true},
        {"collisions", D, TR | ED, true},
        {"placeable_elements", D, TR | kNeedsDailyUpkeep, true},
        {"embedded_game", A, 0, true},
        {"game_paths", D, GM, true},
        {"broken_refs", A, TR, true},
        {"icon_split", D, GM, true},
        {"textures", D, TR, true},
        {"large_textures", D, TR, true},
        {"icon_name", A, 0, true},
        {"store_icons", A, TR, true},
        {"extra_descs", A, 0, true},
        {"game_shaders", A, 0, true},
        {"base_dupes", A, TR, true},
        {"duplicates", A, TR, true},
        {"unused", A, TR, true},
        {"png_sources", A, TR | CV, true},
        {"shapes", D, ED, true},
        {"resave_map", D, TR | ED, true},
        {"depth", A, TR, true},
        {"path_names", A, TR, true},
        {"empty_dirs", D, 0, true},
    }};
}();

// The row of the id (compared byte for byte); none for an id the table does not know.
const FixTableRow* fix_row(std::string_view id);
// The id's position in the table.
std::optional<std::size_t> fix_position(std::string_view id);

// The chosen ids a run applies, in table order: each once, ids the table does not know left out.
std::vector<std::string_view> chosen_in_run_order(std::span<const std::string> chosen);

// The values a plan or a run is made with, beside the map, the backup, the TestRunner result and
// the chosen fixes.
struct FixRunOptions {
    std::optional<EditorRun> editor;                  // never set when planning
    std::optional<std::filesystem::path> converter;   // the GRLE converter, when it is there
    std::optional<std::filesystem::path> scratch;     // "import-tmp" in the data folder
    std::uint32_t daily_upkeep = 0;                   // 0: none given
    std::optional<std::uint32_t> clip;                // metres; only when given and above 0
    std::optional<std::uint32_t> light_clip;          // metres; only when given and above 0
};

// The folder-depth limit when the TestRunner run gives none.
inline constexpr std::uint64_t kDefaultDepthLimit = 5;

// The GRLE converter of the options when it names an existing regular file.
std::optional<std::filesystem::path> existing_converter(const FixRunOptions& options);

}  // namespace vrn
