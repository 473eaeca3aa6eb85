/*
 * Declares one string constant per fix and then one array, kFixIds, that lists the same constants
 * again in the same sequence. Code that means a particular fix can name its constant, so a
 * misspelt name fails to compile, while code that has to walk the fixes in order can go through
 * the array. Nothing here runs: the values are fixed at compile time and hold no state. The two
 * halves are kept in step by hand, so adding, removing or moving a fix means editing both.
 */
#pragma once
// The id of every fix, named here once, in run order. The map checks and the TestRunner's issue
// table offer fixes by id and come before the fixes, which take their rows' ids from here; this
// folder lies below all three. The fix table holds a row for each id, in this order, and no other.

#include <array>
#include <string_view>

namespace vrn {

// The text is the identity by which a check, an offer and a table row mean the same fix, so two
// constants must not share one. string_view compares characters, not addresses, so an id built at
// run time matches as well.
inline constexpr std::string_view kFixXmlProlog = "xml_prolog";
inline constexpr std::string_view kFixXmlSelfclose = "xml_selfclose";
inline constexpr std::string_view kFixDescVersion = "desc_version";
inline constexpr std::string_view kFixModDescText = "mod_desc_text";
inline constexpr std::string_view kFixMapEntry = "map_entry";
inline constexpr std::string_view kFixMapSize = "map_size";
inline constexpr std::string_view kFixFarmlands = "farmlands";
inline constexpr std::string_view kFixInfoLayers = "info_layers";
inline constexpr std::string_view kFixOwnFieldLayers = "own_field_layers";
inline constexpr std::string_view kFixLayerSizes = "layer_sizes";
inline constexpr std::string_view kFixWeightMapSizes = "weight_map_sizes";
inline constexpr std::string_view kFixFoliageNames = "foliage_names";
inline constexpr std::string_view kFixModRefs = "mod_refs";
inline constexpr std::string_view kFixTexts = "texts";
inline constexpr std::string_view kFixMaterials = "materials";
inline constexpr std::string_view kFixStrayLights = "stray_lights";
inline constexpr std::string_view kFixFileIds = "file_ids";
inline constexpr std::string_view kFixBoughtFlags = "bought_flags";
inline constexpr std::string_view kFixPhysics = "physics";
inline constexpr std::string_view kFixClip = "clip";
inline constexpr std::string_view kFixCollisions = "collisions";
inline constexpr std::string_view kFixPlaceableElements = "placeable_elements";
inline constexpr std::string_view kFixEmbeddedGame = "embedded_game";
inline constexpr std::string_view kFixGamePaths = "game_paths";
inline constexpr std::string_view kFixBrokenRefs = "broken_refs";
inline constexpr std::string_view kFixIconSplit = "icon_split";
inline constexpr std::string_view kFixTextures = "textures";
inline constexpr std::string_view kFixLargeTextures = "large_textures";
inline constexpr std::string_view kFixIconName = "icon_name";
inline constexpr std::string_view kFixStoreIcons = "store_icons";
inline constexpr std::string_view kFixExtraDescs = "extra_descs";
inline constexpr std::string_view kFixGameShaders = "game_shaders";
inline constexpr std::string_view kFixBaseDupes = "base_dupes";
inline constexpr std::string_view kFixDuplicates = "duplicates";
inline constexpr std::string_view kFixUnused = "unused";
inline constexpr std::string_view kFixPngSources = "png_sources";
inline constexpr std::string_view kFixShapes = "shapes";
inline constexpr std::string_view kFixResaveMap = "resave_map";
inline constexpr std::string_view kFixDepth = "depth";
inline constexpr std::string_view kFixPathNames = "path_names";
inline constexpr std::string_view kFixEmptyDirs = "empty_dirs";

// Element type and length are deduced from the list: 41 string_views, six to a line and five on
// the last. A constant declared above but left out here still compiles and is simply not seen by
// code that walks the array. Position carries meaning: kFixIds[0] is xml_prolog and kFixIds[40] is
// empty_dirs.
inline constexpr std::array kFixIds{
    kFixXmlProlog,  kFixXmlSelfclose, kFixDescVersion,    kFixModDescText,       kFixMapEntry,       kFixMapSize,
    kFixFarmlands,  kFixInfoLayers,   kFixOwnFieldLayers, kFixLayerSizes,        kFixWeightMapSizes, kFixFoliageNames,
    kFixModRefs,    kFixTexts,        kFixMaterials,      kFixStrayLights,       kFixFileIds,        kFixBoughtFlags,
    kFixPhysics,    kFixClip,         kFixCollisions,     kFixPlaceableElements, kFixEmbeddedGame,   kFixGamePaths,
    kFixBrokenRefs, kFixIconSplit,    kFixTextures,       kFixLargeTextures,     kFixIconName,       kFixStoreIcons,
    kFixExtraDescs, kFixGameShaders,  kFixBaseDupes,      kFixDuplicates,        kFixUnused,         kFixPngSources,
    kFixShapes,     kFixResaveMap,    kFixDepth,          kFixPathNames,         kFixEmptyDirs};

}  // namespace vrn
