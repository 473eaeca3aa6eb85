#pragma once
// Generated maps for the config check's sections on bales, tree types, animals, weed, hotspots,
// collectibles and material holders: a mod folder "MyMap" with modDesc.xml, maps/map.xml holding
// the given children of <map>, maps/map.i3d, and further files; optionally a fake game folder
// beside it. The context is built over map.xml as the config check builds it, with no fill types,
// crops or animal types until the test sets them.
//
//   SectionMap map(dir.path(), "<bales filename=\"maps/bales.xml\"/>", {{"maps/bales.xml", "<map>...</map>"}});
//   map.with_game({{"data/maps/maps_bales.xml", "<map/>"}});
//   ConfigCheckContext& ctx = map.context();
//   ctx.fill_types = ConfigNameSet{"WHEAT"};
//   check_bales(ctx);

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/checks/config/check.hpp"
#include "core/formats/xml/xml.hpp"
#include "core/store/mapfiles.hpp"
#include "support/maps/map_tree.hpp"

namespace vrn::test {

class SectionMap {
public:
    // Writes the map below `dir`/MyMap; the map i3d is an empty scene unless `files` replaces it.
    SectionMap(const std::filesystem::path& dir, std::string_view map_children,
               const std::vector<TreeFile>& files = {});
    SectionMap(const SectionMap&) = delete;
    SectionMap& operator=(const SectionMap&) = delete;

    // Writes the files below `dir`/game and makes it the game folder.
    SectionMap& with_game(const std::vector<TreeFile>& game_files = {});

    // A fresh context over map.xml as it is now (each call replaces the last one).
    ConfigCheckContext& context();

    MapFiles files;
    GameEnv env;

private:
    std::filesystem::path dir_;
    std::optional<XmlDocument> map_xml_;
    std::unique_ptr<ConfigCheckContext> context_;
};

// "severity|area|file|text" of each finding, for comparing whole lists.
std::vector<std::string> finding_rows(const std::vector<MapCheckFinding>& findings);

// One scene node's user attributes: (name, value) pairs in order.
using UserAttributePairs = std::vector<std::pair<std::string, std::string>>;

// <UserAttribute nodeId="..."> with one <Attribute name type="string" value> per pair.
std::string user_attribute_xml(std::string_view node_id, const UserAttributePairs& attributes);

// A map i3d: its <Scene> holding `scene_children`, then <UserAttributes> holding `user_attributes`.
std::string map_i3d_xml(std::string_view scene_children, std::string_view user_attributes);

// A bale file: <bale> with <filename>, <size> with the given attributes (none: no size element)
// and a <fillTypes> list.
std::string bale_xml(std::string_view i3d, std::optional<std::string_view> size_attributes,
                     std::initializer_list<std::string_view> fill_types = {});

}  // namespace vrn::test
