/*
 * Adds copied game files and stray descriptors to the base audit map, and can rewrite its
 * descriptor to reference chosen files.
 */
#include "support/fixes/fix_audit_copies.hpp"

#include <string>

namespace vrn::test {

// The descriptor is replaced as a whole, so files added earlier through load are no longer named
// in it, and a later load drops the references made here.
void name_from_filefix2_moddesc(const FixAuditMap& map, std::initializer_list<std::string_view> files) {
    std::string text =
        "<modDesc>\n  <iconFilename>icon.dds</iconFilename>\n  <maps>\n    <map configFilename=\"maps/map.xml\"/>\n"
        "  </maps>\n  <l10n filenamePrefix=\"$moddir$\\translations\\translation\"/>\n";
    for (const std::string_view file : files) text += "  <extra file=\"" + std::string(file) + "\"/>\n";
    map.write("modDesc.xml", text + "</modDesc>\n");
}

FileFix2Map::FileFix2Map() {
    dir.write("game/data/shared/wood.dds", "game wood");
    dir.write("game/data/shared/bark.dds", "game bark");
    // These are the same bytes as the game's wood.dds, so a comparison by content finds them
    // equal.
    write("maps/Farming Simulator 25/data/shared/wood.dds", "game wood");
    write("x/FarmingSimulator2025/data/shared/bark.png", "bark");
    write("x/Farming Simulator 25/data/vehicles/old.i3d", "<i3D/>");
    write("x/FS25/data/a.xml", "<a/>");
    write("placeables/fence.xml", kFileFix2Fence);
    write("maps/extra.xml", kFileFix2Extra);
    write("placeables/shed/ModDesc.XML", kFileFix2Shed);
    write("PREFABDESC.xml", "<prefab/>");
}

}  // namespace vrn::test
