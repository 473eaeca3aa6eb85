/*
 * Turns the raw codes of TestRunner findings into groups a user can read, each with a title, a
 * severity and, where the table has them, a help text and a fix. A finding enters through
 * issue_text, which may first swap its code for a more precise one, then looks for the group with
 * the same group name and code and builds one when there is none. A new group takes its texts from
 * the constant table kIssueKinds; a code without a row gets a title made from its own spelling by
 * key_label. The table is the only state here and never changes, so results depend on the
 * arguments alone, and the groups belong to the caller. A new kind needs a row in the table and a
 * new number in the static_assert below it.
 */
#include "core/editor/testresult/texts.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "core/base/unicode.hpp"
#include "core/map/fixids.hpp"

namespace vrn {

namespace {

// clang-format off
constexpr std::array kIssueKinds = std::to_array<IssueKind>({
    {"actionTracing", false, "info", "",
     R"~(GIANTS Editor: Action Tracing Available)~",
     R"~(GIANTS Editor prints this notice about itself while it loads the map. It says nothing about the map: nothing has to be done, and the app leaves it alone.)~"},
    {"adsSystem", false, "info", "",
     R"~(Ads system in the map)~",
     R"~(The map uses the game's ads system. Check in the game that the ads show.)~"},
    {"basegameDuplicates", false, "warning", kFixBaseDupes,
     R"~(Copies of base game files)~",
     R"~(These files are identical to a file of the game. "Fix" points the references at the game's file ($data/...) and removes the copy from the map.)~"},
    {"clipDistance", false, "warning", kFixClip,
     R"~(Clip distance far too large)~",
     R"~(These small objects are drawn from 2000 metres or more (often 1,000,000: from any distance), which costs performance. "Fix" sets the clip distance of each of them to 300 metres, a common value for buildings and decoration in the base game. Where that is too much or too little (100 is plenty for small objects), change it afterwards with "Edit XML" or in GIANTS Editor.)~"},
    {"collisionTris", false, "warning", kFixCollisions,
     R"~(Collision with too many triangles)~",
     R"~(These nodes collide with their full visual mesh. The fix puts the mesh with far fewer triangles in its place, on a new node that takes over the rigid body, and has GIANTS Editor cook its physics data; the detailed mesh stays for looks. To simplify one node on its own, use "Simplify…" on it: it says what will change and asks first, then makes it a change of its own that the Backups tab can undo.)~"},
    {"customShaderFound", false, "info", kFixGameShaders,
     R"~(Custom shader in the map)~",
     R"~(A custom shader rules out a console release. Copies of the game's own shaders are replaced by the game's with "Use the game's shaders instead of copies"; a shader of your own only matters for consoles.)~"},
    {"decalInfo", false, "info", "",
     R"~(Decal clip distances)~",
     R"~(Listed for information.)~"},
    {"decalsWithoutBlending", false, "warning", "",
     R"~(Decals without alpha blending)~",
     R"~(A decal's material does not blend its transparent parts. In GIANTS Editor's Material Editor turn on alpha blending for the material, or export its texture as DXT1 when it has no transparency.)~"},
    {"dependencyNotFound", false, "warning", kFixModRefs,
     R"~(Entry from a mod that is not a dependency)~",
     R"~(A default list loads an entry from a mod that modDesc.xml does not list under <dependencies>, so a player without that mod gets an error. "Fix" points entries whose file the map has at its own copy ($mapdir$), and adds every other mod to <dependencies>, which is what the map needs to load them. If you would rather not depend on a mod, remove its entries on the Placeables tab instead.)~"},
    {"duplicateFiles", false, "warning", kFixDuplicates,
     R"~(Identical files inside the map)~",
     R"~(The same file is stored more than once. "Fix" keeps the first copy that is referenced, points every reference at it and removes the others. Identical info layers are merged too, keeping the map's own copy, and so are identical XML files that name no other file (an item list stored twice, say). Weight maps the map i3d paints into are left alone, and so are files a script names. Copies of the game's shaders are handled by "Use the game's shaders instead of copies".)~"},
    {"editorError", false, "error", "",
     R"~(GIANTS Editor reported an error)~",
     R"~(GIANTS Editor logged this while loading the i3d. An i3d that nothing in the map loads is removed by "Fix" ("Repair file references"). Otherwise the message names the shape or file to repair: a shader that fails to compile ("Could not parse GISL program") usually belongs to a material that lacks the textures its shader variation needs, which you assign in GIANTS Editor's Material Editor. A shape that is "too big" holds more than the 16 MB of mesh data the game loads in one piece: the app cannot make it smaller without changing how it looks, so split it into several shapes or reduce its triangles in GIANTS Editor or Blender and export it again.)~"},
    {"editorInfo", false, "info", "",
     R"~(GIANTS Editor performance notes)~",
     R"~(Notes from GIANTS Editor on loading the i3d.)~"},
    {"editorWarning", false, "warning", "",
     R"~(GIANTS Editor reported a warning)~",
     R"~(GIANTS Editor logged this while loading the i3d. A shape that is "too big" for consoles holds more than 14 MB of mesh data: fine on PC, but for consoles split it or reduce its triangles in GIANTS Editor or Blender. The app leaves meshes people see alone, as making them smaller changes how they look.)~"},
    {"emptyAttribute", false, "warning", kFixMaterials,
     R"~(Empty attribute in the i3d)~",
     R"~(A node has an attribute without a value, most often a shape without a material. "Fix" gives a level of detail without a material the material of its nearest sibling that has exactly one (LOD1 takes LOD0's). Other empty attributes are fixed by hand: open the i3d in GIANTS Editor, assign a material to these nodes (or delete them) and save.)~"},
    {"emptyDirectory", false, "warning", kFixEmptyDirs,
     R"~(Empty folders)~",
     R"~(Folders with no file in them, often left behind when files were moved or removed. "Fix" removes them.)~"},
    {"exceededmaxdirectorydepth", false, "error", kFixDepth,
     R"~(Folders nested too deep)~",
     R"~(ModHub allows five folder levels. "Fix" moves the files of each deeper folder up into a folder at an allowed level, rewrites every reference to them and removes the emptied folders.)~"},
    {"excessChannels", false, "warning", kFixTextures,
     R"~(Alpha channel that is not used)~",
     R"~(These textures are saved with an alpha channel (DXT5 or BC7) but have no transparency. Saving them as DXT1 halves their size. "Fix" does that for every texture that really has no transparent pixel.)~"},
    {"excessFile", false, "error", kFixExtraDescs,
     R"~(More than one modDesc.xml or prefabDesc.xml)~",
     R"~(A map has exactly one modDesc.xml, in its top folder, and no prefabDesc.xml. The others are leftovers of mods and prefabs that were copied into the map. "Fix" removes them and every reference to them; the models, textures and XMLs they came with stay.)~"},
    {"faultyFile", false, "warning", "",
     R"~(Script uses something ModHub does not allow)~",
     R"~(The TestRunner's script check found Lua that ModHub rejects or warns about (pcall that hides errors, require, os.*, and so on). The line is named; change the script, or ask its author for a version without it. The app does not edit scripts.)~"},
    {"filenotfound", false, "warning", kFixExtraDescs,
     R"~(Store item file not found)~",
     R"~(A modDesc.xml inside a sub folder lists store items by a path that is only right when that folder is a mod of its own. "Fix" removes the leftover modDesc.xml files, which clears these.)~"},
    {"handtoolsconfigfilenotfound", true, "warning", kFixMapEntry,
     R"~(Hand tools list missing)~",
     R"~(modDesc.xml names a defaultHandToolsXMLFilename that is not there. A new game simply starts without default hand tools, but the TestRunner wants the file. "Fix" creates it as an empty list.)~"},
    {"heightmapResolution", false, "info", "",
     R"~(Height map above the console limit)~",
     R"~(The terrain height map (dem) is larger than consoles allow. No fix is needed to pass: the map counts as PC only.)~"},
    {"i3dInfo", false, "info", "",
     R"~(i3d details)~",
     R"~(Polygon counts and similar details per i3d.)~"},
    {"inlineShapes", false, "warning", kFixResaveMap,
     R"~(Shapes stored inside the i3d)~",
     R"~(GIANTS Editor found meshes kept in the i3d's XML instead of a binary .i3d.shapes file. "Fix" opens it in GIANTS Editor and saves it, which writes the .i3d.shapes file.)~"},
    {"invalidCase", false, "warning", kFixGamePaths,
     R"~(Game file named in the wrong upper/lower case)~",
     R"~(A $data path differs from the game's file in upper/lower case. Windows does not mind, consoles and Linux servers do. "Fix" writes the path the way the game's file is named.)~"},
    {"invalidCompressions", false, "error", kFixTextures,
     R"~(Unsupported texture compression)~",
     R"~(These .dds files use a format the game does not support (DXT3 or ATI1, for example). "Fix" exports DXT3 again as DXT5 when the texture has transparency and as DXT1 when it has none. ATI1 and ATI2 are BC4 and BC5 under an old header: they get the DX10 header the game's own textures have, and the picture itself is not touched.)~"},
    {"invalidDescVersion", false, "error", kFixDescVersion,
     R"~(modDesc descVersion out of range)~",
     R"~(The descVersion of modDesc.xml is not one the current game version accepts. "Fix" sets it to the version the TestRunner asks for.)~"},
    {"invalidFileReferences", false, "error", kFixBrokenRefs,
     R"~(Invalid file references)~",
     R"~(An i3d names files that do not exist, so the game cannot load them. "Fix" points each reference at the file that is meant where the map has exactly one candidate: a file of that name in another folder (a texture referenced as $data/... that is really in the map, say), or one in the same folder whose name differs by a typing slip. An i3d nothing in the map loads is removed instead. What is left names files the map does not have: add them, or correct the i3d with "View".)~"},
    {"lightClip", false, "warning", kFixClip,
     R"~(Light with a large clip distance)~",
     R"~(Real lights are expensive, so their clip distance should be low (about 75 to 150). "Fix" sets it to 75 metres, the value most lights of the base game's placeables have.)~"},
    {"localizedMapDescriptionMissing", false, "warning", kFixTexts,
     R"~(Map description not translated)~",
     R"~(ModHub wants the map description in English and German at least. "Fix" copies the English text into each language ModHub asks for that is missing, so German players read the English one until you translate it on the Overview tab ("Edit titles & descriptions…").)~"},
    {"luaWarnings", false, "warning", "",
     R"~(Script style warnings)~",
     R"~(The TestRunner's Lua check found style problems in a script, such as lines longer than 200 characters. The game runs the script anyway; ModHub may ask for them to be tidied. The app does not edit scripts.)~"},
    {"mapOverviewMipmaps", false, "warning", kFixTextures,
     R"~(Map overview with mipmaps)~",
     R"~(The overview picture is shown flat on the map screen and must not have mipmaps. "Fix" exports it again without them.)~"},
    {"mapoverviewresolution", true, "warning", kFixTextures,
     R"~(Map overview size)~",
     R"~(The overview picture (imageFilename in map.xml) has to be the size the TestRunner names. "Fix" scales it down evenly and exports it again. The game stretches the picture over the map's width and height from map.xml whatever its pixel size, so hotspots, fields and the player stay where they are.)~"},
    {"mapPreviewMipmaps", false, "warning", kFixTextures,
     R"~(Map preview with too many mipmaps)~",
     R"~(The map preview may have only as many mipmaps as the TestRunner says. "Fix" exports it again with that many.)~"},
    {"mappreviewresolution", true, "warning", kFixTextures,
     R"~(Map preview size)~",
     R"~(The map's preview picture (iconFilename of its <map> entry in modDesc.xml, shown when choosing the map) has to be the size the TestRunner names. "Fix" scales it to that size and exports it again; the file keeps its name.)~"},
    {"mapSize", false, "info", "",
     R"~(Map size above the console limit)~",
     R"~(No fix is needed to pass: the map counts as PC only.)~"},
    {"memoryBuffer", false, "info", "",
     R"~(Memory buffer values)~",
     R"~(These values are calculated during GIANTS' console testing and are not required.)~"},
    {"meshCooking", false, "warning", "",
     R"~(Collision mesh too heavy to cook)~",
     R"~(GIANTS Editor could not cook the physics data of this collision mesh because it has too many triangles, so the game does not collide with it. Give the node a simple collision: its "Collision with too many triangles" finding has "Simplify…", or reduce the mesh in GIANTS Editor.)~"},
    {"missingChangelog", false, "warning", "",
     R"~(Update without a changelog)~",
     R"~(The version number says this is an update, so ModHub wants each description language to end with a changelog: a line "Changelog 1.0.1.0:" and the changes below it. Only you know what changed, so the app leaves this to you: add it with "Edit titles & descriptions…" on the Overview tab, or set the version to 1.0.0.0 for a first upload.)~"},
    {"missingExpectedElement", false, "warning", kFixPlaceableElements,
     R"~(Placeable without an expected element)~",
     R"~(The placeable XML lacks an element ModHub expects (dailyUpkeep, for example). "Fix" adds <dailyUpkeep> under storeData with the value you set next to the fix (0 unless you change it). Other elements are added by hand with "View".)~"},
    {"missingI3dAttribute", false, "warning", kFixResaveMap,
     R"~(i3d written by an older GIANTS Editor)~",
     R"~(GIANTS Editor misses attributes its current version writes ("Missing I3D attribute 'isEnabled' for procedural placement rule" and the like). Saving the i3d once in GIANTS Editor writes them. "Fix" does that out of sight: it opens each i3d in the newest GIANTS Editor, saves it and closes the editor again.)~"},
    {"missingMipMaps", false, "error", kFixTextures,
     R"~(Textures without mipmaps)~",
     R"~(A texture used on a 3D object needs mipmaps. "Fix" exports the texture again in its own format with a full set of mipmaps.)~"},
    {"missingShapes", false, "error", kFixBrokenRefs,
     R"~(i3d without its shapes file)~",
     R"~(The i3d's .i3d.shapes file is not there, so every shape in it loads as an empty group. When the i3d is a copy of a game file saved inside the map, "Use the game's files instead of a copy" points its references at $data and removes the copy; when nothing in the map loads it, "Repair file references" removes it. When the map does load it, copy the .i3d.shapes file back next to the i3d or export the model again.)~"},
    {"missingShapesFile", false, "warning", kFixResaveMap,
     R"~(Shapes stored inside the i3d)~",
     R"~(The i3d keeps its meshes in the XML instead of a binary .i3d.shapes file, which loads slower. "Fix" opens it in GIANTS Editor and saves it, which writes the .i3d.shapes file.)~"},
    {"missingTexture", false, "error", kFixBrokenRefs,
     R"~(i3d names a texture that is not there)~",
     R"~(GIANTS Editor could not find a texture the i3d names. "Fix" points the reference at the file that is meant where the map has exactly one candidate (another folder, a typing slip, upper/lower case); references to files the map does not have are listed for you.)~"},
    {"missingUsefulElement", false, "info", "",
     R"~(Placeable without a useful element)~",
     R"~(Optional elements that improve a placeable, like canBeRenamed.)~"},
    {"missingXmlFile", false, "error", kFixGamePaths,
     R"~(i3d names a file outside the map)~",
     R"~(The i3d names a shader or XML by a path that leaves the map, usually into the game folder of the PC it was made on. "Fix" writes it as $data/..., which works on every PC, when the game has that file.)~"},
    {"modIconName", false, "warning", kFixIconName,
     R"~(Mod icon name)~",
     R"~(ModHub wants the mod icon named icon_<modName>.dds. "Fix" renames the file and every reference to it in modDesc.xml.)~"},
    {"modiconresolution", true, "warning", kFixTextures,
     R"~(Mod icon size)~",
     R"~(The mod icon has to be exactly the size the TestRunner names (512x512). "Fix" scales it to that size and exports it again in its own format; the file keeps its name.)~"},
    {"modnameWithoutDependency", false, "error", kFixModRefs,
     R"~(Entry from a mod that is not a dependency)~",
     R"~(A default list (vehicles.xml, placeables.xml, ...) loads an entry through modName from a mod that modDesc.xml does not list under <dependencies>. "Fix" points entries that name the map itself, or another mod whose file the map has, at the map's own file ($mapdir$) and drops modName. For a file the map does not have, it adds that mod to <dependencies>, which is what the map needs to load it.)~"},
    {"multipleModDesc", false, "warning", kFixExtraDescs,
     R"~(More than one modDesc.xml)~",
     R"~(The modDesc.xml files inside the map's sub folders are leftovers of mods that were copied in. "Fix" removes them and every reference to them.)~"},
    {"nonAsciiNames", false, "warning", "",
     R"~(Names with special characters)~",
     R"~(A node or file name has characters outside plain ASCII (ä, ł, é ...), which can break on some systems. Rename it in GIANTS Editor; scripts that look a node up by its name have to be changed with it.)~"},
    {"obsoleteLocalization", false, "info", kFixModDescText,
     R"~(Translation identical to English)~",
     R"~(A translated title is the same as the English one. "Fix" removes it from modDesc.xml; the game shows the English title for that language anyway.)~"},
    {"obsoleteSourceFiles", false, "warning", kFixUnused,
     R"~(Source, cache or unsupported files)~",
     R"~(Work files (.png sources of .dds textures, .jpg, .psd, editor caches) that the game does not load. "Fix" removes the ones nothing in the map references. A .png that is referenced is handled by "Convert .png sources": it is removed when its exported .dds, .gdm or .grle is next to it, and exported as a .dds when it is not. References keep saying .png, which the game reads as the exported file.)~"},
    {"occluderTris", false, "warning", "",
     R"~(Occluder mesh with too many triangles)~",
     R"~(An occluder should be a very simple shape (25 triangles at most). Replace the occluder mesh with a box, or delete the occluder node in GIANTS Editor.)~"},
    {kStrayLightCode, true, "warning", kFixStrayLights,
     R"~(Light outside a component)~",
     R"~(A light node sits at the top level of the i3d, where the game never uses it: almost always a leftover of the modelling tool. "Fix" removes it when nothing comes after it at the top level, so no other node changes its index. Otherwise move it below the main component, or delete it, in GIANTS Editor.)~"},
    {"overviewresolution", true, "warning", kFixTextures,
     R"~(Map overview size)~",
     R"~(The overview picture (imageFilename in map.xml) has to be the size the TestRunner names. "Fix" scales it down evenly and exports it again. The game stretches the picture over the map's width and height from map.xml whatever its pixel size, so hotspots, fields and the player stay where they are.)~"},
    {"parseerror", true, "warning", kFixBrokenRefs,
     R"~(i3d the TestRunner cannot read)~",
     R"~(The TestRunner could not read this i3d, usually because it lacks a part GIANTS Editor always writes (the <Files> or <Materials> list), as files written by other tools often do. "Fix" removes it when nothing in the map loads it. One the map loads is listed: open it in GIANTS Editor and save it, which writes the missing parts.)~"},
    {"physicsInvalid", false, "error", kFixPhysics,
     R"~(Invalid physics settings)~",
     R"~(A node with its own rigid body (static, dynamic or kinematic) sits below a dynamic node, which the physics engine cannot do. "Fix" takes the rigid body off the child, as the base game's breakable signs have it: the dynamic parent carries the collision.)~"},
    {"placeableHardLink", false, "warning", kFixModRefs,
     R"~(Entry that names the map by its mod name)~",
     R"~(A placeables.xml entry says $moddir$<map name>/... instead of $mapdir$/..., which breaks when the map is renamed or updated under another name. "Fix" writes $mapdir$/ instead and drops modName.)~"},
    {"placeablemissingboughtwithfarmland", true, "warning", kFixBoughtFlags,
     R"~(Placeables without boughtWithFarmlandOverwrite)~",
     R"~(The TestRunner wants every entry of the default placeables list to say whether it goes with its farmland when that is bought or sold. "Fix" writes the value the game uses today, read from each placeable's own XML (<boughtWithFarmland>), so nothing changes in the game. An entry whose XML is in a mod that is not in the mods folder is left alone: its value cannot be read.)~"},
    {"polycount", false, "warning", "",
     R"~(High polygon count)~",
     R"~(The whole i3d has more triangles than GIANTS recommends. Add LODs, or drop detail nobody sees. Nothing has to change for PC, and the app leaves it alone: fewer triangles change how the model looks.)~"},
    {"previewresolution", true, "warning", kFixTextures,
     R"~(Map preview size)~",
     R"~(The map's preview picture (iconFilename of its <map> entry in modDesc.xml, shown when choosing the map) has to be the size the TestRunner names. "Fix" scales it to that size and exports it again; the file keeps its name.)~"},
    {"rawTexture", false, "warning", kFixPngSources,
     R"~(Textures that are not .dds files)~",
     R"~(GIANTS Editor loads these pictures (.png, .jpg) as textures and has to convert them while loading: no compression, no mipmaps, often not a power-of-two size. "Fix" exports each as a .dds (DXT1, or DXT5 with transparency) with mipmaps at a power-of-two size and removes the picture. References to a .png keep saying .png, which the game reads as the .dds; references to a .jpg are changed to the .dds.)~"},
    {"shaderTexture", false, "warning", "",
     R"~(Material lacks a texture its shader needs)~",
     R"~(The material uses a shader variation that needs a texture (a flow map, say) the material does not set. Assign the texture in GIANTS Editor's Material Editor, or pick a shader variation that does not need it.)~"},
    {"shapeTooBig", false, "error", "",
     R"~(Shape too big for the game)~",
     R"~(One shape holds more mesh data than the game loads in one piece (16 MB; 14 MB on consoles). The app cannot make it smaller without changing how it looks: split it into several shapes, or reduce its triangles in GIANTS Editor or Blender, and export it again.)~"},
    {"slotUsage", false, "info", "",
     R"~(Console slot usage)~",
     R"~(Only relevant for a console release.)~"},
    {"storeiconmipmaps", false, "warning", kFixTextures,
     R"~(Shop icon with too many mipmaps)~",
     R"~(A shop icon is only shown flat in the shop and may have only as many mipmaps as the TestRunner says. "Fix" exports it again with that many.)~"},
    {"storeiconname", false, "warning", kFixStoreIcons,
     R"~(Shop icon name)~",
     R"~(ModHub wants shop icons named store_<name>.dds. "Fix" renames the icon to store_<its name>.dds and rewrites every reference to it.)~"},
    {"storeiconresolution", true, "warning", kFixTextures,
     R"~(Shop icon size)~",
     R"~(Shop icons have to be exactly the size the TestRunner names (512x512). "Fix" scales the icon to that size and exports it again in its own format; the file keeps its name.)~"},
    {"storeitemerror", false, "warning", kFixBrokenRefs,
     R"~(Store item names a file that is not there)~",
     R"~(A store item's XML names an i3d or picture that is not at that path. "Fix" points it at the file that is meant where the map has exactly one file of that name.)~"},
    {"storeItemNotFound", false, "warning", kFixBrokenRefs,
     R"~(Store item file not found)~",
     R"~(A store items list of the map (modDesc.xml or a storeItems.xml) names an XML the map does not have, so the game leaves that item out of the shop and logs an error. "Fix" removes those entries, which changes nothing in the shop.)~"},
    {"storeitemtype", false, "warning", kFixExtraDescs,
     R"~(Store item of the wrong type)~",
     R"~(A store item is listed as one type (placeable) but its XML is another (vehicle). These usually come from a mod copied into the map, with its own modDesc.xml: "Remove extra modDesc.xml" clears them. Otherwise correct the store item's XML by hand.)~"},
    {"textError", false, "error", kFixModDescText,
     R"~(modDesc text problem)~",
     R"~(A value in modDesc.xml does not have the form ModHub expects. "Fix" handles the safe cases: a version written as four numbers starting at 1, tabs and leading spaces in descriptions, a text without English. Words that should start with a capital letter and the author name are yours to change.)~"},
    {"texturecheck", false, "error", kFixTextures,
     R"~(Texture size not a power of two)~",
     R"~(Width and height of a texture must be powers of two (256, 512, 1024, ...). "Fix" resizes the texture to the nearest power of two; it sits on its object as before, since texture coordinates do not depend on the size.)~"},
    {"texturefilesizewarning", true, "warning", "",
     R"~(Very large texture files)~",
     R"~(These texture files are bigger than GIANTS recommends. Most of them are also listed as "Very large textures" or "Map overview size" and get smaller with those fixes. One that stays big after that is already 4096x4096 or less and compressed as its use needs, and is fine on PC; for consoles, make it smaller in an image editor. The app does not shrink a texture further on its own, as that makes it blurry.)~"},
    {"textureResolutionTooHigh", false, "warning", kFixLargeTextures,
     R"~(Very large textures)~",
     R"~(Textures above 4096x4096 cost performance and download size. "Fix" halves each one until it fits, keeping its shape (8192x8192 to 4096x4096, 16384x4096 to 4096x1024). Texture coordinates do not depend on the size, so it sits on its object as before. Info and density layers, whose size goes with the terrain, are left alone.)~"},
    {"undefinedFileIdUsed", false, "warning", kFixFileIds,
     R"~(Material map without its file)~",
     R"~(A material of the i3d names a texture by a file id that the i3d's <Files> list does not have, so it has never loaded. "Fix" removes that texture slot from the material, which is what GIANTS Editor and the game do anyway, so nothing changes in the game. To use the texture, add it again in GIANTS Editor's Material Editor.)~"},
    {"undefinedFileRef", false, "warning", kFixFileIds,
     R"~(Material map without its file)~",
     R"~(A material names a texture by a file id that the i3d's <Files> list does not have, so it never loaded. "Fix" removes that texture slot, which is what GIANTS Editor and the game do anyway.)~"},
    {"unusedCustommap", false, "error", kFixFileIds,
     R"~(Material map its shader does not use)~",
     R"~(A material names a custom texture map (wearDiffuse, wearSpecular, ...) that its shader variation has no slot for, mostly left from Farming Simulator 22. GIANTS Editor and the game ignore it already. "Fix" removes it from the material, so nothing changes in how the model looks.)~"},
    {"unusedFiles", false, "warning", kFixUnused,
     R"~(Unused files)~",
     R"~(Nothing in the map references these, so they only make the download bigger. "Fix" removes the ones the app's own file audit also finds unused. The rest stay: their name turns up in a script, or something else in the map still points at them.)~"},
    {"vehicleHardLink", false, "warning", kFixModRefs,
     R"~(Entry that names the map by its mod name)~",
     R"~(An entry says $moddir$<map name>/... instead of $mapdir$/..., which breaks when the map is renamed or updated under another name. "Fix" writes $mapdir$/ instead and drops modName.)~"},
    {"weightmapResolution", false, "info", "",
     R"~(Weight maps above the console limit)~",
     R"~(No fix is needed to pass: the map counts as PC only.)~"},
    {"wrongCompressions", false, "error", kFixTextures,
     R"~(Wrong compression for the texture's use)~",
     R"~(The use of the texture asks for another format: shop icons need BC7, the mod icon DXT1. "Fix" exports the file again in the format the TestRunner names.)~"},
    {"wrongShapesFile", false, "error", kFixShapes,
     R"~(Outdated i3d.shapes file)~",
     R"~(The shapes file next to an i3d was saved by an older GIANTS Editor (Farming Simulator 22 or before). "Fix" opens each of these i3d files in GIANTS Editor, saves it and closes the editor again, which writes the shapes file in the current format. The editor window appears while this runs.)~"},
    {"xmlFileNotFound", false, "warning", kFixBrokenRefs,
     R"~(XML names a file that is not there)~",
     R"~(An XML file of the map names a file that does not exist. "Fix" points it at the file that is meant where the map has exactly one candidate, and removes an XML that nothing in the map loads; a prefabDesc.xml left from a prefab is removed by "Remove extra modDesc.xml". Others are listed for you to correct.)~"},
});
// clang-format on

static_assert(kIssueKinds.size() == 86);

// Compared as a whole and with its case, so only a group spelled exactly like this gets the XML
// reading of "filenotfound" in adjusted_code.
constexpr std::string_view kXmlCollector = "XMLCollector";

// "filenotfound" names a store item the map lacks, or, from the XML check, a file an XML names. A
// modDesc.xml in a sub folder lists its items for a mod of its own, and keeps the code.
std::string_view adjusted_code(std::string_view group_name, std::string_view code, std::string_view file) {
    // The comparison is exact, so other codes, and other spellings of this one, pass through
    // unchanged. The returned view is then the caller's own text and lives no longer than that
    // text does.
    if (code != "filenotfound") return code;
    // The group is tested before the path. A finding of the XML check about
    // "placeables/barn/modDesc.xml" therefore becomes "xmlFileNotFound" and does not keep its
    // code, as it would if the next test came first.
    if (group_name == kXmlCollector) return "xmlFileNotFound";
    // The slash tells a nested modDesc.xml from the one in the top folder.
    // "placeables/barn/modDesc.xml" has one and keeps "filenotfound", whose fix removes leftover
    // modDesc.xml files. Plain "modDesc.xml" has none and goes on to the last line, because the
    // map's own descriptor must not be offered that fix.
    if (file.contains('/') && ends_with_ascii_ci(file, "moddesc.xml")) return code;
    // What remains is an entry in one of the map's own store lists. The table gives this code
    // kFixBrokenRefs, and its help text speaks of removing the entry from the list. The new codes
    // are string literals, so views of them stay valid for the whole run.
    return "storeItemNotFound";
}

// Builds a group without items, filled from the table when the code has a row and from the
// spelling of the code when it has none. It expects a code that has already been through
// adjusted_code, since it does no renaming itself, and it leaves counting and adding items to
// issue_text.
TestGroup new_group(std::string_view group_name, std::string_view code) {
    TestGroup group;
    group.group = group_name;
    // The code is kept as it was passed in, not in the spelling of the table row. issue_text
    // compares later findings with this value, so putting the row's spelling here would make a
    // code in another case miss its group and open a new one each time.
    group.kind = code;
    // A null result is the normal answer for a code the table does not know, such as one a newer
    // TestRunner might add. Such a finding is still shown, with derived texts, and is not dropped.
    if (const IssueKind* kind = find_issue_kind(code)) {
        group.title = kind->title;
        group.help = kind->help;
        group.severity = kind->severity;
        // Rows without a fix hold an empty string. Skipping the assignment leaves the field at its
        // default, so code that reads the group can tell "no fix" from a fix id.
        if (!kind->fix.empty()) group.fix = kind->fix;
        // Returning here keeps the derived title and the guessed severity below from overwriting
        // the texts of the row.
        return group;
    }
    // From here on the code has no row, so the group ends up with neither help nor fix. The label
    // serves twice, first for guessing the severity and then as the title: "shaderMismatch" gives
    // "shader mismatch".
    std::string label = key_label(code);
    // The words are searched in the label because key_label has lower-cased it, so "editorInfos"
    // matches through "editor infos" and "usageNotes" through "usage notes". This has to run
    // before the first letter is raised: "Info list" no longer contains "info". An unknown code
    // never becomes an "error"; anything without one of the two words is a "warning".
    group.severity = (label.contains("info") || label.contains("note")) ? "info" : "warning";
    // In ASCII a capital sits 32 below its small letter, so "info list" becomes "Info list" ('i'
    // is 105, 'I' is 73). The range test also protects text that is not ASCII: the first byte of a
    // multi-byte UTF-8 letter lies outside 'a' to 'z' and stays untouched, where changing it would
    // corrupt the letter. The empty test has to come first because an empty code gives an empty
    // label.
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 32);
    // The label is moved out here, so anything that still needs to read it must come before this
    // line.
    group.title = std::move(label);
    return group;
}

// Works on Unicode code points, so a capital such as 'Ä' can start a word just as 'A' can. The
// cast is there because utf8proc takes a signed 32-bit value, and the comparison turns its int
// result into a bool.
bool is_upper(char32_t cp) { return utf8proc_isupper(static_cast<utf8proc_int32_t>(cp)) != 0; }
// Digits, underscores and letters of scripts without case are neither upper nor lower. For them
// both this test and is_upper are false, which is why starts_word needs is_letter as a third
// question.
bool is_lower(char32_t cp) { return utf8proc_islower(static_cast<utf8proc_int32_t>(cp)) != 0; }
// Tells letters from digits, marks and punctuation by their Unicode category. starts_word uses it
// on the character before a capital, so that only a capital within a run of letters can open a
// word by the second rule.
bool is_letter(char32_t cp) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        // Letter numbers, such as the Roman numeral signs, count as letters here. Ordinary decimal
        // digits are in a category of their own and fall to the default, so '0' is not a letter.
        case UTF8PROC_CATEGORY_NL: return true;
        default: return false;
    }
}

// One character of a key in the two forms the label needs: the code point for asking about case
// and category, and the original bytes for lower-casing it as text.
struct KeyChar {
    char32_t cp;
    // A view into the key given to key_chars, not a copy. A KeyChar must not be used after that
    // key is gone; key_label keeps to this because its list is local and the key outlasts the
    // call.
    std::string_view bytes;
};

// Splits the key into whole characters first, because starts_word has to look one character back
// and one ahead. On raw UTF-8 bytes those neighbours could be the middle of a letter. An empty key
// gives an empty list.
std::vector<KeyChar> key_chars(std::string_view key) {
    std::vector<KeyChar> chars;
    // The loop has no step of its own. The position moves at the end of the body by the length of
    // the character just read, which differs between characters: 'a' takes one byte, 'ä' takes
    // two.
    for (std::size_t at = 0; at < key.size();) {
        std::size_t len = 1;
        // The decoder is handed the length as well as the position, and both lines below rely on
        // the value it leaves there. The loop only ends if that length is at least 1 for whatever
        // bytes the key holds, so keep this in mind when changing the decoder.
        const char32_t cp = decode_utf8(key, at, len);
        // The slice has to be taken before the position moves on, so that code point and bytes
        // describe the same character.
        chars.push_back({cp, key.substr(at, len)});
        at += len;
    }
    return chars;
}

// A word starts at an upper-case letter after a lower-case one, or at the last capital of a run
// of capitals that a lower-case letter follows (XMLFile: xml file).
bool starts_word(const std::vector<KeyChar>& chars, std::size_t at) {
    // The test for position 0 does two jobs. It keeps a label from starting with an added space,
    // and it must come first because the next line reads the character at one less, which for an
    // unsigned 0 would wrap to a huge index.
    if (at == 0 || !is_upper(chars[at].cp)) return false;
    const char32_t before = chars[at - 1].cp;
    // The plain camel-case step. In "clipDistance" the 'D' follows the small 'p', so the label
    // reads "clip distance". In "i3dInfo" the 'I' follows 'd' and gives "i3d info".
    if (is_lower(before)) return true;
    // Handles the end of a run of capitals. In "XMLFile" the 'F' follows 'L' and precedes 'i', so
    // it opens a word, while 'M' and 'L' are followed by capitals and do not. The size test guards
    // the look ahead: the last 'D' of "missingLOD" has nothing after it and stays in its word. The
    // letter test keeps "LOD0Mesh" as "lod0mesh" and stops "my_Name" from getting a second space
    // beside the one its underscore becomes.
    return at + 1 < chars.size() && is_lower(chars[at + 1].cp) && is_letter(before);
}

}  // namespace

// The span points at the constant table, so it may be kept for as long as the program runs, and
// its elements cannot be changed through it.
std::span<const IssueKind> issue_kinds() { return kIssueKinds; }

// Looks a code up by going through the rows in order and takes the first that matches, so a second
// row with the same code would never be reached. The pointer leads into the constant table: the
// caller must not free it, has to check it for null, and may keep it.
const IssueKind* find_issue_kind(std::string_view code) {
    // Lowered once, ahead of the search, and kept in a local because the lambda makes views of it
    // for each row with any_case set. Moving it into the lambda would build a new string for every
    // row.
    const std::string lower = ascii_lower(code);
    const auto found = std::ranges::find_if(kIssueKinds, [&](const IssueKind& kind) {
        // The row decides how strict the comparison is. "ModIconResolution" finds
        // "modiconresolution" because that row has any_case set, whereas "clipdistance" does not
        // find "clipDistance". Only the incoming code is lowered, never the row's, so a row with
        // any_case set has to spell its code in lower case or it can never match. Converting to a
        // view keeps both branches the same type without copying the string.
        return kind.code == (kind.any_case ? std::string_view(lower) : code);
    });
    // Turns the iterator into a plain pointer, with null standing for "not found", so callers need
    // not know how the table is stored.
    return found == kIssueKinds.end() ? nullptr : &*found;
}

// Files one finding under its group and creates the group on first use. Groups stay in the order
// their first finding arrived, and items in the order they were reported. Repeated findings are
// not merged: the same file and text passed twice count as two. File and text are taken by value
// so that they can be moved into the item.
void issue_text(std::vector<TestGroup>& groups, std::string_view group_name, std::string_view code, std::string file,
                std::string text) {
    // The adjusted code is used for both the search and the creation below. Searching for the raw
    // "filenotfound" would never find a group stored as "storeItemNotFound", and each such finding
    // would open a group of its own. The view refers to the code or to a literal, never to the
    // file, so it does not suffer when the file is moved away later.
    const std::string_view kind = adjusted_code(group_name, code, file);
    // Both parts must match exactly. The same code reported under two group names makes two
    // groups, and so do two spellings of one code that differ in case, even when they share a
    // table row and therefore a title.
    auto found = std::ranges::find_if(
        groups, [&](const TestGroup& group) { return group.group == group_name && group.kind == kind; });
    if (found == groups.end()) {
        groups.push_back(new_group(group_name, kind));
        // The iterator has to be taken again, because push_back may move the whole vector to new
        // memory, and the old one stood at the end in any case. The new group is the last element,
        // and the vector cannot be empty at this point.
        found = std::prev(groups.end());
    }
    // Counted ahead of the limit and independent of it, so the total stays true when the list
    // below is cut. The difference between total and the number of items is how many findings are
    // not listed.
    ++found->total;
    // Keeps a test with thousands of findings from filling the group. Once the list holds
    // kTestGroupItemLimit items, a further finding raises only the total, and its file and text
    // are dropped. The strings are moved, so neither may be read after this line.
    if (found->items.size() < kTestGroupItemLimit) found->items.push_back({std::move(file), std::move(text)});
}

// Makes a lower-case phrase from a key in camel case or with underscores: "XMLFile" gives "xml
// file" and "max_size" gives "max size". An empty key gives an empty label. The result has no
// capitals to start a title with, because new_group searches it for lower-case words first and
// raises the first letter itself.
std::string key_label(std::string_view key) {
    const std::vector<KeyChar> chars = key_chars(key);
    std::string label;
    // Leaves room for eight added spaces, which spares most keys a second allocation. It is no
    // limit: the string grows by itself when more words are split or a lower-cased letter needs
    // more bytes.
    label.reserve(key.size() + 8);
    for (std::size_t at = 0; at < chars.size(); ++at) {
        // The space goes in before the letter that opens the word. The question is put to the
        // characters in their original case, not to the label, where the capitals that mark the
        // words are already gone.
        if (starts_word(chars, at)) label.push_back(' ');
        const KeyChar& c = chars[at];
        // An underscore becomes a space and is not kept, so "a__b" has two spaces in its label.
        // Other ASCII characters are lowered as single bytes. The rest go through the Unicode
        // function with all their bytes, since cutting their code point down to one char would
        // destroy them; "größeÄndern" thus becomes "größe ändern".
        if (c.cp == U'_')
            label.push_back(' ');
        else if (c.cp < 0x80)
            label.push_back(ascii_lower(static_cast<char>(c.cp)));
        else
            label += to_lower_unicode(c.bytes);
    }
    return label;
}

}  // namespace vrn
