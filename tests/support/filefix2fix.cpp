/*
 * Fills a game folder and a map with files that resemble game data, plus descriptors in unusual
 * places.
 */
#include "support/filefix2fix.hpp"

namespace vrn::test {

FileFix2Map::FileFix2Map() {
    dir.write("game/data/shared/wood.dds", "game wood");
    dir.write("game/data/shared/bark.dds", "game bark");
    // The bytes differ from the game's wood.dds, so the two match by path below "data" but not by
    // content.
    write("maps/Farming Simulator 25/data/shared/wood.dds", "wood copy");
    write("x/FarmingSimulator2025/data/shared/bark.png", "bark");
    write("x/Farming Simulator 25/data/vehicles/old.i3d", "<i3D/>");
    write("x/FS25/data/a.xml", "<a/>");
    write("placeables/fence.xml", kFileFix2Fence);
    write("maps/extra.xml", kFileFix2Extra);
    write("placeables/shed/ModDesc.XML", kFileFix2Shed);
    write("PREFABDESC.xml", "<prefab/>");
}

}  // namespace vrn::test
