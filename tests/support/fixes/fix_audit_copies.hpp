#pragma once
// The fixes-audit map (support/fixes/fix_audit_map.hpp) with copies brought in from elsewhere:
//
// - game-file copies: "maps/Farming Simulator 25/data/shared/wood.dds" (named by
//   placeables/fence.xml and maps/extra.xml), "x/FarmingSimulator2025/data/shared/bark.png"
//   (named by nothing; the game has only bark.dds), "x/Farming Simulator 25/data/vehicles/old.i3d"
//   (the game has none) and "x/FS25/data/a.xml" (not below a game installation);
// - descriptors: "placeables/shed/ModDesc.XML" (named twice by placeables/fence.xml, once by
//   maps/extra.xml, and by itself) and "PREFABDESC.xml" at the top (named by nothing).
// The game folder holds data/shared/wood.dds and data/shared/bark.dds besides the shader.

#include <initializer_list>
#include <string_view>

#include "support/fixes/fix_audit_map.hpp"

namespace vrn::test {

inline constexpr std::string_view kFileFix2Fence =
    "<fence>\n"
    "    <part file=\"../maps/Farming Simulator 25/data/shared/wood.dds\"/>\n"
    "    <desc a=\"shed/ModDesc.XML\" b=\"shed/ModDesc.XML\"/>\n"
    "</fence>\n";
inline constexpr std::string_view kFileFix2Extra =
    "<extra>\n"
    "    <wood file=\"Farming Simulator 25/data/shared/wood.dds\"/>\n"
    "    <desc file=\"../placeables/shed/ModDesc.XML\"/>\n"
    "</extra>\n";
inline constexpr std::string_view kFileFix2Shed = "<modDesc>\n    <self file=\"ModDesc.XML\"/>\n</modDesc>\n";

// Rewrites the map's modDesc.xml as the fixes-audit map has it, with a reference to each of the
// files (map paths) added, so that the file audit reaches them and what they name.
void name_from_filefix2_moddesc(const FixAuditMap& map, std::initializer_list<std::string_view> files);

struct FileFix2Map : FixAuditMap {
    FileFix2Map();
};

}  // namespace vrn::test
