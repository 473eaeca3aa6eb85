/*
 * Holds the one ordered table of fixes and answers questions about it by id. The table's order
 * decides everything: a position is an index into it, and a user's choice is put into run order by
 * walking it. Compile-time checks tie each row's phase to the kind of its run function and the row
 * order to kFixIds, so a wrong row stops the build. The lookups return pointers and views into
 * constant data. Two helpers at the end turn the run options into paths for the converter and the
 * scratch folder.
 */
#include "core/fixes/fixtable.hpp"

#include <algorithm>
#include <system_error>

#include "core/fixes/collisions/collisions.hpp"
#include "core/fixes/layers/layerfixes.hpp"
#include "core/fixes/map/entry.hpp"
#include "core/fixes/map/farmlands.hpp"
#include "core/fixes/map/foliage.hpp"
#include "core/fixes/map/size.hpp"
#include "core/fixes/steps/broken_refs.hpp"
#include "core/fixes/steps/cleanup.hpp"
#include "core/fixes/steps/clip.hpp"
#include "core/fixes/steps/copies.hpp"
#include "core/fixes/steps/default_lists.hpp"
#include "core/fixes/steps/depth.hpp"
#include "core/fixes/steps/desc_version.hpp"
#include "core/fixes/steps/duplicates.hpp"
#include "core/fixes/steps/game_paths.hpp"
#include "core/fixes/steps/game_shaders.hpp"
#include "core/fixes/steps/i3d_nodes.hpp"
#include "core/fixes/steps/icon_names.hpp"
#include "core/fixes/steps/icon_split.hpp"
#include "core/fixes/steps/moddesc_text.hpp"
#include "core/fixes/steps/path_names.hpp"
#include "core/fixes/steps/physics.hpp"
#include "core/fixes/steps/placeable_elements.hpp"
#include "core/fixes/steps/png_sources.hpp"
#include "core/fixes/steps/resave_map.hpp"
#include "core/fixes/steps/shapes.hpp"
#include "core/fixes/steps/textures.hpp"
#include "core/fixes/steps/xml_prolog.hpp"
#include "core/fixes/steps/xml_selfclose.hpp"
#include "core/map/fixids.hpp"

namespace fs = std::filesystem;

namespace vrn {

// Every fix, in run order: each row lives with its fix.
// clang-format off
constexpr std::array<FixTableRow, 41> kFixTable{{
    kXmlPrologRow,
    kXmlSelfcloseRow,
    kDescVersionRow,
    kModDescTextRow,
    kMapEntryRow,
    kMapSizeRow,
    kFarmlandsRow,
    kInfoLayersRow,
    kOwnFieldLayersRow,
    kLayerSizesRow,
    kWeightMapSizesRow,
    kFoliageNamesRow,
    kModRefsRow,
    kTextsRow,
    kMaterialsRow,
    kStrayLightsRow,
    kFileIdsRow,
    kBoughtFlagsRow,
    kPhysicsRow,
    kClipRow,
    kCollisionsRow,
    kPlaceableElementsRow,
    kEmbeddedGameRow,
    kGamePathsRow,
    kBrokenRefsRow,
    kIconSplitRow,
    kTexturesRow,
    kLargeTexturesRow,
    kIconNameRow,
    kStoreIconsRow,
    kExtraDescsRow,
    kGameShadersRow,
    kBaseDupesRow,
    kDuplicatesRow,
    kUnusedRow,
    kPngSourcesRow,
    kShapesRow,
    kResaveMapRow,
    kDepthRow,
    kPathNamesRow,
    kEmptyDirsRow,
}};
// clang-format on

namespace {

// A fix runs on a fresh audit exactly when its phase says so.
constexpr bool phases_agree_with_runs() {
    // Both sides are booleans, so a row fails in either direction: an AfterAudit phase with a
    // folder function, or an audit function under the Direct phase.
    return std::ranges::all_of(kFixTable, [](const FixTableRow& row) {
        return (row.phase == FixPhase::AfterAudit) == std::holds_alternative<RunOnAudit>(row.run);
    });
}
static_assert(phases_agree_with_runs());

// The rows follow the ids as they are named, one each: a check offers no fix the runner lacks.
constexpr bool rows_follow_the_named_ids() { return std::ranges::equal(kFixTable, kFixIds, {}, &FixTableRow::id); }
// The comparison covers length as well as order, so a row that is added, dropped or moved must be
// matched by the same change in kFixIds.
static_assert(rows_follow_the_named_ids());

}  // namespace

// A linear search over the rows. The pointer leads into the table, so it stays valid for the whole
// program and is never freed; test it for null first.
const FixTableRow* fix_row(std::string_view id) {
    const auto found = std::ranges::find(kFixTable, id, &FixTableRow::id);
    return found == kFixTable.end() ? nullptr : &*found;
}

std::optional<std::size_t> fix_position(std::string_view id) {
    const FixTableRow* row = fix_row(id);
    if (!row) return std::nullopt;
    // Subtracting the table's start is valid because fix_row points into that same array. The
    // first row gives 0, which is a position and not the same as none.
    return static_cast<std::size_t>(row - kFixTable.data());
}

std::vector<std::string_view> chosen_in_run_order(std::span<const std::string> chosen) {
    std::vector<std::string_view> ids;
    // Walking the table rather than the choice gives both the order and the single entries: with a
    // before b in the table, a choice of b, x, a, b gives a, b. The views point at the table's
    // ids, so they outlive the chosen strings.
    for (const FixTableRow& row : kFixTable)
        if (std::ranges::find(chosen, row.id) != chosen.end()) ids.push_back(row.id);
    return ids;
}

FixText fix_text(std::string_view id) {
    const FixTableRow* row = fix_row(id);
    // An unknown id gives a default FixText instead of an error.
    if (!row) return {};
    return {row->title, row->detail};
}

std::vector<std::string_view> fix_ids_in_order() {
    std::vector<std::string_view> ids;
    ids.reserve(kFixTable.size());
    for (const FixTableRow& row : kFixTable) ids.push_back(row.id);
    return ids;
}

std::optional<std::filesystem::path> existing_converter(const FixRunOptions& options) {
    std::error_code ec;
    // The error code overload keeps a failed query from throwing; it then counts as no converter.
    if (options.converter && std::filesystem::is_regular_file(*options.converter, ec)) return options.converter;
    return std::nullopt;
}

MapcheckScratch mapcheck_scratch_paths(const FixRunOptions& options) {
    std::error_code ec;
    const fs::path base = options.scratch ? *options.scratch : fs::temp_directory_path(ec);
    // Only puts paths together: no folder is made here, and the converter is not checked for
    // existence as existing_converter does.
    return {options.converter.value_or(fs::path()), base / "mapcheck"};
}

}  // namespace vrn
