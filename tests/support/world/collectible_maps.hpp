#pragma once
// Maps with collectibles for the collectibles tests: i3d texts with collectible nodes and their
// UserAttributes, a terrain whose height rises along x, a list file and map.xml naming it.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/mapfiles.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

// <UserAttribute nodeId=".."> with onCreate and, when given, name.
std::string collect_user_attribute(std::string_view node_id, std::string_view on_create, std::string_view name = {});

// A collectible's UserAttribute (onCreate "Collectible.onCreate").
std::string collectible_attrs(std::string_view node_id, std::string_view name);

// A whole i3d: Files (the height map as fileId 1 when `terrain`), the Scene holding `scene`
// (after the terrain element when `terrain`), then UserAttributes holding `attrs`.
std::string collect_i3d(std::string_view scene, std::string_view attrs, bool terrain = true);

// A list file with the given inner lines.
std::string collect_list(std::string_view inner);

// A map in a temporary folder: modDesc.xml, maps/map.xml, maps/map.i3d, maps/config/, and the
// terrain's height map maps/terrain.png: 5 x 5 samples, 10 units a pixel, heights 80, 90, 100,
// 110 and 120 m along x (so the ground at x is 100 + x for x from -20 to 20), none along z.
struct CollectMap {
    TempDir dir;
    MapFiles files;

    // map.xml's text is `map_xml_inner` inside <map>; the i3d and list (when not empty) as given.
    CollectMap(std::string_view i3d, std::string_view list = {}, std::string_view map_xml_inner = {});

    std::filesystem::path maps() const { return dir / "maps"; }
    std::string read(std::string_view rel) const { return dir.read(rel); }
    void write(std::string_view rel, std::string_view text) const { dir.write(rel, text); }
};

// The ball07 map: a "coins" TransformGroup at x 10 holding ball07 (a TransformGroup named ball07
// at 0 115 0 in its parent, nodeId 57, with a Shape child nodeId 58), a target "tgt" (nodeId 60)
// and the list with group g1 and ball07 in it.
std::string ball07_i3d();
std::string ball07_list();

}  // namespace vrn::test
