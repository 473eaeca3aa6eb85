#pragma once
// How the base-game comparison judges a map's own crop file against the game's: the growth
// stages of a crop or foliage file, whether a painted foliage file still fits the game's crop (and
// where the two stage lists part when it does not), a comparable signature of a growth section,
// the stage names a growth section refers to, and the sowing and harvest months of two calendars.
//
// Everything here only reads the documents and texts it is given; nothing reads a file or fails.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/basegame/basegame.hpp"
#include "core/content/growth.hpp"
#include "core/formats/xml/xml.hpp"

namespace vrn {

// The growth stages of a crop or foliage file: the names of its foliage layer's states in
// document order, as written ("?" for a state without a name), and the layer's density map
// channels, trimmed ("4" when the layer does not say; empty when there is no layer).
struct FoliageStages {
    std::vector<std::string> states;
    std::string channels;
    bool operator==(const FoliageStages&) const = default;
};

FoliageStages foliage_stages(const XmlDocument& doc);

// foliage_stages of a text; none when it does not parse.
std::optional<FoliageStages> foliage_stages_of_text(std::string_view text);

// Same count and the same names at each place, letter case ignored (beyond ASCII too).
bool stage_lists_equal(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Whether fields painted with `painted` mean the same stages to the game's crop: the same
// channels, and the game's stages first in the same order (ASCII case ignored); more stages after
// them are allowed.
bool stages_compatible(const FoliageStages& painted, const FoliageStages& game);

// Where two stage lists part, in words: the first place whose names differ, the game's stages the
// painted list stops before, or the names only one side has.
std::string describe_stage_difference(const std::vector<std::string>& painted, const std::vector<std::string>& game);

// The root's first <growth> child, or an empty node.
XmlNode find_growth(const XmlDocument& doc);

// "key=value;..." over the flattened growth section with values trimmed and lower-cased, so that
// attribute order, blanks around values and their letter case do not count.
std::string growth_signature(const XmlNode& growth);

// The lower-cased values of every "...State"/"...state" attribute in the growth section.
std::set<std::string> growth_stage_refs(const XmlNode& growth);

// The reason a calendar cannot be copied into `crop_file`: the stages it names that the file lacks.
std::string missing_stage_message(const std::filesystem::path& mod_dir, const std::filesystem::path& crop_file,
                                  const std::set<std::string>& names);

// The sowing and harvest months of the map's crop against the game's; "Growth" alone when the
// months agree and only the timing of the stages differs.
std::vector<BaseGameChange> calendar_changes(const XmlDocument& map_doc, const XmlDocument& game_doc);

// "Mar Apr Oct" for the flagged periods, "none" for none.
std::string month_list(const PeriodFlags& flags);

// The path inside the mod folder with "." and ".." worked out, for messages.
std::string display_rel_path(const std::filesystem::path& mod_dir, const std::filesystem::path& path);

}  // namespace vrn
