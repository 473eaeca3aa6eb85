#pragma once
// A crop's foliage file set up for planting in rows: the row element, the plant attributes of
// every foliageLayer put on the density map's pixel grid, and the mark comment that keeps the
// values from before, so that taking the rows out can put them back. Pure text functions: the
// file is parsed only to find elements, and every change is a text edit that keeps the rest.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// The plant attributes of one foliageLayer, as the XML reader gives them; absent when missing.
struct LayerAttrs {
    std::optional<std::string> plant_separation;
    std::optional<std::string> plant_offset;
    std::optional<std::string> plant_layout_rotation;
    std::optional<std::string> num_blocks_per_unit;
    std::optional<std::string> horizontal_position_variance;  // on the foliageStateDefaults child
    bool operator==(const LayerAttrs&) const = default;
};

// What the row setup changed in one foliage file.
struct Mark {
    std::vector<LayerAttrs> layers;   // the values from before, one per foliageLayer
    std::optional<std::string> from;  // the base-game reference the crop was copied from
    bool listed = false;              // the copy got a new entry in the map's fruit types list
    bool operator==(const Mark&) const = default;
};

// Where a copied crop came from: the base-game reference and whether its list entry is new.
struct CopyOrigin {
    std::string from;
    bool listed = false;
};

struct FoliageLayerSite {
    bool has_defaults = false;        // a direct foliageStateDefaults child
    std::size_t defaults_offset = 0;  // its '<', with has_defaults only
    LayerAttrs attrs;
    std::size_t layer_offset = 0;  // the foliageLayer's '<'
};

enum class RestoreSource { FromMark = 0, FromBaseGame = 1, FromPitch = 2 };

inline constexpr std::string_view row_element_name = "thRowCropSystem";
inline constexpr std::string_view row_ready_element_name = "thRowCropReady";
inline constexpr std::string_view row_mark_prefix = "vrn-map-manager:rowCrop ";

inline constexpr std::string_view no_foliage_layer_text = "it has no <foliageLayer>.";
inline constexpr std::string_view mark_not_storable_text = "its foliage layer attributes cannot be kept in a comment.";

// The first thRowCropSystem or thRowCropReady element anywhere in the document.
XmlNode find_row_element(const XmlDocument& doc);

std::vector<FoliageLayerSite> foliage_layer_sites(const XmlDocument& doc);

// Four decimals (ties to even on the exact binary value), trailing zeros and point removed.
std::string rounded_number_text(double value);

// Plants one per pixel of the given pitch: separation "p p", offset "p/2 p/2".
LayerAttrs row_layer_attrs(const LayerAttrs& attrs, double pitch);

// Sets the wanted values on the layers whose values differ, last layer first.
Result<std::string> write_layer_attrs(std::string_view text, const std::vector<LayerAttrs>& wanted);

// The whole new text of a foliage file planted in rows (only the row width when it already has
// a row element).
Result<std::string> apply_rows_to_foliage_xml(std::string_view text, double row_width, double pitch,
                                              const std::optional<CopyOrigin>& origin);

// The compact JSON kept in the mark comment.
std::string mark_json(const Mark& mark);

XmlNode find_mark_comment(const XmlDocument& doc);
// None when there is no mark comment or its JSON cannot be read.
std::optional<Mark> read_row_mark(const XmlDocument& doc);

std::vector<LayerAttrs> restored_layer_attrs(const std::vector<FoliageLayerSite>& sites, RestoreSource source,
                                             const std::optional<Mark>& mark,
                                             const std::optional<std::vector<LayerAttrs>>& base,
                                             std::optional<double> pitch);

// The text without its mark comment and row elements (whole lines when nothing else is on them).
Result<std::string> remove_row_setup(std::string_view text);

}  // namespace vrn
