#include "core/fixes/fixtable.hpp"

#include <algorithm>
#include <system_error>

#include "core/checks/checkfixes.hpp"
#include "core/fixes/plan/audit.hpp"
#include "core/fixes/plan/folder.hpp"
#include "core/fixes/run/audited.hpp"
#include "core/fixes/run/direct.hpp"
#include "core/fixes/run/folder.hpp"
#include "core/fixes/run/planmap.hpp"
#include "core/fixes/run/runmap.hpp"

namespace vrn {

namespace {
constexpr FixPhase D = FixPhase::Direct;
constexpr FixPhase A = FixPhase::AfterAudit;
constexpr std::uint8_t TR = kNeedsTestRun;
constexpr std::uint8_t ED = kNeedsEditor;
constexpr std::uint8_t CV = kNeedsConverter;
constexpr std::uint8_t GM = kNeedsGame;
constexpr PlanTurn kAfterClaims = PlanTurn::AfterFileClaims;
}  // namespace

// Every fix: id, phase, inputs, ticked by default, title, explanation, plan, run[, plan turn].
constexpr std::array<FixTableRow, 41> kFixTable{
    {
        {"xml_prolog", D, 0, true, "Remove what stands before <?xml",
         "An XML file must start with its <?xml ... ?> line. Empty lines and spaces before it are removed; nothing else in the file changes.",
         plan_step_xml_prolog, run_step_xml_prolog},
        {"xml_selfclose", D, 0, true, "Reopen elements written as self-closing",
         "An element written as <name ... /> although a </name> further down closes it makes the file unreadable (\"mismatched tag\"). The / is removed, so what stands between the two is inside the element again. Only files that cannot be read, and can after this, are changed.",
         plan_step_xml_selfclose, run_step_xml_selfclose},
        {"desc_version", D, TR, true, "Set the modDesc descVersion",
         "Sets descVersion in modDesc.xml to the version the TestRunner accepts.", plan_step_desc_version,
         run_step_desc_version},
        {"mod_desc_text", D, 0, true, "Tidy the texts in modDesc.xml",
         "The safe corrections ModHub asks for: a version written as four numbers starting at 1, tabs and leading spaces taken out of descriptions, translated titles that are the same as the English one removed, and texts that only exist in another language's l10n file copied to the English one. Capital letters and the author name stay yours to change.",
         plan_step_mod_desc_text, run_step_mod_desc_text},
        {kFixMapEntry, D, GM, true, "Complete the map entry in modDesc.xml",
         "The game does not load a map whose <map> entry in modDesc.xml lacks a default list (vehicles, hand tools, placeables, items), a title, an icon or a valid className. Each missing list is added as an empty file next to map.xml; a missing title or icon is copied from the mod's own.",
         plan_step_map_entry, run_step_map_entry},
        {kFixMapSize, D, GM, true, "Match the map size to the terrain",
         "width and height in map.xml are set to the size of the terrain, so the PDA map, hotspots and fields line up with the ground.",
         plan_step_map_size, run_step_map_size},
        {kFixFarmlands, D, GM | CV, true, "Match farmlands.xml to the farmland layer",
         "Farmland ids the layer has and farmlands.xml lacks are added (price scale 1, so at the map's price per hectare). Entries for ids the layer does not have, and repeats of an id, are removed: the game skips them anyway.",
         plan_step_farmlands, run_step_farmlands},
        {kFixInfoLayers, D, GM | CV, true, "Make missing field and info layers",
         "A field layer (spray, lime, plow, stubble shred, roller level, field type), the weed info layer or a collision, indoor or environment info layer whose file is missing gets the layer the game starts its own maps with: blank, as a .grle, at the size this map needs (the ground density map's for field layers, the heap density map's for tip collision, the terrain's for placement and navigation). Field and weed layers that share one file each get a file of their own, named the way the game names them, and their entry in the field ground or weed XML is pointed at it, since the savegame keeps only one layer of a name. Farmland, soil and other layers painted for the map are left alone.",
         plan_step_info_layers, run_step_info_layers},
        {kFixOwnFieldLayers, D, GM | CV, true, "Give the map its own field layers at the ground's size",
         "A spray, lime, plow, stubble shred or roller level layer the map takes from the game, at another size than the map's ground density map, is replaced by a layer of the map's own at the ground's size: blank, as the game's are, or the game's scaled when it holds values. The files keep the game's names, so savegames find them. Where the field ground XML that names them is the game's too, the map gets a copy of it next to map.xml and map.xml is pointed at the copy; nothing else in it changes. A savegame started before keeps the layers it saved at the old size.",
         plan_step_own_field_layers, run_step_own_field_layers},
        {kFixLayerSizes, D, GM | CV, true, "Scale down layers larger than the ones they must match",
         "Where the game needs two terrain layers the same size and one is larger - the crop or weed density map or a field layer against the ground density map, the heap density map against the tip collision layer - the larger one is scaled down to the other's size, as a map whose density maps were enlarged for row crops and only partly brought back needs. Each new pixel keeps the value most of the pixels it replaces had. A layer smaller than the one it must match is left alone, since enlarging the other would only invent detail. The AI navigation layer is scaled down to the terrain's size when it is larger, as every map of the game has it: a pixel stays blocked when any of the pixels it replaces was.",
         plan_step_layer_sizes, run_step_layer_sizes},
        {kFixWeightMapSizes, D, GM | CV, false, "Scale the weight maps down to the terrain's size",
         "The weight maps of the terrain textures, when they are larger than the terrain has height map cells, are scaled down to that size, as every map of the game has them. Nothing is wrong with larger ones: this only makes the map smaller. Each new pixel gets the average of the ones it replaces, so what was painted finer than a terrain cell is blended. The terrain's texture cache next to the map i3d is removed; the game and GIANTS Editor make it again. Not ticked unless you tick it.",
         plan_step_weight_map_sizes, run_step_weight_map_sizes},
        {kFixFoliageNames, D, GM, true, "Name foliage layers after their crops",
         "The game finds a crop's foliage layer by the crop's name. A layer of the map i3d made from the crop's foliage XML but named otherwise (\"meadowUS\" for the crop meadow) is renamed to the crop, together with what refers to it by name: procedural placement rules in the i3d and paintable foliage in the map's XML files.",
         plan_step_foliage_names, run_step_foliage_names},
        {"mod_refs", D, GM, true, "Point default entries at the map's own files",
         "Entries of vehicles.xml, placeables.xml and the other default lists that reach a file of the map through its mod name ($moddir$<map>/..., modName=\"<map>\") or through another mod whose file the map has are written as $mapdir$/... without modName, and so are the map icons of preplaced buildings (customImage) named by the map's mod name. An entry from a mod whose file the map does not have gets that mod added to <dependencies>.",
         plan_step_mod_refs, run_step_mod_refs},
        {"texts", D, 0, true, "Add the map description in German",
         "ModHub wants every map description in English and German. A description without German gets a copy of the English text, which German players see anyway until it is translated.",
         plan_step_texts, run_step_texts},
        {"materials", D, TR, true, "Give levels of detail without a material one",
         "A LOD shape without a material (materialIds=\"\") gets the material of its other level of detail, when that is a single one.",
         plan_step_materials, run_step_materials},
        {"stray_lights", D, TR, true, "Remove lights left at the top of an i3d",
         "A light at the top level of a placeable, vehicle or foliage i3d is never used by the game. It is removed when nothing but lights follows it, so no node changes its index.",
         plan_step_stray_lights, run_step_stray_lights},
        {"file_ids", D, TR, true, "Remove material maps that never load",
         "Texture slots of a material (Normalmap, Glossmap, ...) that name a file id the i3d does not list are removed, and so are custom maps (wearDiffuse, ...) its shader variation has no slot for. Neither ever loaded: GIANTS Editor and the game drop them already. Where every other material of the same name has one file in that slot (copies of one water material), the slot takes that file instead.",
         plan_step_file_ids, run_step_file_ids},
        {"bought_flags", D, TR | GM, true, "Say whether placeables go with their farmland",
         "Entries of the default placeables list get boughtWithFarmlandOverwrite, set to what the placeable's own XML says, so the game behaves as before and the TestRunner is satisfied.",
         plan_step_bought_flags, run_step_bought_flags},
        {"physics", D, TR, true, "Correct invalid physics settings",
         "Takes the rigid body (static / dynamic / kinematic and its collision settings) off nodes that sit below a dynamic node. The dynamic parent keeps its collision.",
         plan_step_physics, run_step_physics},
        {"clip", D, TR | kNeedsClip, true, "Set sensible clip distances",
         "Nodes the TestRunner finds drawn from too far (2000 metres and more for small objects, more than 125 for lights) get a clip distance of 300 metres, lights one of 75 metres, unless you set other values here. Only the nodes it names are changed, and only when they are above that value.",
         plan_step_clip, run_step_clip},
        {"collisions", D, TR | ED, true, "Simplify detailed collisions",
         "Each node the TestRunner finds colliding with its full visual mesh gets a copy of the mesh with far fewer triangles (100 to 1000, as the collision editor suggests) that takes over the rigid body. Openings and hollows are kept. GIANTS Editor saves each i3d to cook the physics data, so it has to be set in Settings. The detailed mesh stays for looks.", plan_step_collisions,
         run_step_collisions},
        {"placeable_elements", D, TR | kNeedsDailyUpkeep, true, "Add dailyUpkeep and place sounds to placeables",
         "Placeable XMLs the TestRunner lists without <dailyUpkeep> get one under storeData, after the price, with the value set here. Those without a place sound get the one most of the game's placeables use. Brushes that only paint need neither.",
         plan_step_placeable_elements, run_step_placeable_elements},
        {"embedded_game", A, 0, true, "Use the game's files instead of copies saved under their full path",
         "Files saved inside the map under \"...Farming Simulator 25/data/...\" are base game files. Every reference to them is pointed at the game ($data/...) and the copies are removed.",
         plan_step_embedded_game, run_step_embedded_game},
        {"game_paths", D, GM, true, "Write game file paths as $data/...",
         "A shader or XML named by a path into the game folder of the PC the map was made on (C:/Program Files/.../data/...) only works there, and a $data path in the wrong upper/lower case breaks on consoles and Linux servers. Such paths are written as $data/... the way the game's file is named, where the game has that file.",
         plan_step_game_paths, run_step_game_paths},
        {"broken_refs", A, TR, true, "Repair references to files that do not exist",
         "A reference in an i3d or XML file that leads nowhere is pointed at the file that is meant, where the map has exactly one candidate: a file of that name in another folder, or one in the same folder whose name differs by a typing slip. A reference that differs from its file only in upper and lower case is written the way the file is named. A reference the map has no file for, where the game has exactly one of that name, gets the game's path. A copy of a game shader gets the game's path for the game's textures, and a store item whose XML the map does not have is removed. An i3d with broken references that nothing in the map loads is removed with its shapes file.",
         plan_step_broken_refs, run_step_broken_refs},
        {"icon_split", D, GM, true, "Give the map preview its own picture",
         "The mod icon has to be 512 x 512 and the map preview 2048 x 2048, so they cannot be one file. When modDesc.xml names the same picture for both, one of them gets a copy of its own and modDesc.xml names that copy, so the texture fix can bring each to its size.",
         plan_step_icon_split, run_step_icon_split},
        {"textures", D, TR, true, "Export textures again",
         "Textures the TestRunner lists are decoded and written again in place: in the compression asked for, with mipmaps, at a power-of-two size, shop icons at the size the TestRunner names. The files keep their names, so no reference changes.",
         plan_step_textures, run_step_textures, kAfterClaims},
        {"large_textures", D, TR, true, "Scale down very large textures",
         "Textures above 4096 pixels on a side are halved until they fit, keeping their shape: 8192x8192 becomes 4096x4096, 16384x4096 becomes 4096x1024. Texture coordinates do not depend on the size, so each sits on its object as before; the files keep their names and their compression. Info and density layers, whose size goes with the terrain, are left alone.",
         plan_step_large_textures, run_step_large_textures, kAfterClaims},
        {"icon_name", A, 0, true, "Rename the mod icon",
         "The mod icon is renamed to icon_<modName>, as ModHub wants it, and every reference to it is rewritten.",
         plan_step_icon_name, run_step_icon_name},
        {"store_icons", A, TR, true, "Rename shop icons",
         "Shop icons are renamed to store_<name>.dds, as ModHub wants them, and every reference to them is rewritten.",
         plan_step_store_icons, run_step_store_icons},
        {"extra_descs", A, 0, true, "Remove extra modDesc.xml and prefabDesc.xml files",
         "A map has one modDesc.xml, in its top folder, and no prefabDesc.xml. The others are leftovers of mods and prefabs that were copied into the map: they are removed, and so is every reference to them. What they came with (models, textures, placeable XMLs) stays.",
         plan_step_extra_descs, run_step_extra_descs},
        {"game_shaders", A, 0, true, "Use the game's shaders instead of copies",
         "Shader XMLs in the map that the game has under the same name (vehicleShader.xml, buildingShader.xml, ...) are replaced by the game's own: every reference is pointed at $data/shaders/ and the copies are removed. A copy stays when a material uses a shader variation the game's shader does not have. A shader XML nothing in the map uses is removed.", plan_step_game_shaders,
         run_step_game_shaders},
        {"base_dupes", A, TR, true, "Use the game's files instead of identical copies",
         "Textures and sounds that are byte for byte the same as a base game file: every reference is pointed at the game's file ($data/...) and the copy is removed. Info layers keep the map's own copy.",
         plan_step_base_dupes, run_step_base_dupes},
        {"duplicates", A, TR, true, "Merge identical files",
         "Of each set of identical textures, sounds, info layers or XML lists (that name no other file) the first referenced one is kept. References to the others are pointed at it and the others are removed. Info layers that share a file load the same start values in the game; to paint them differently in GIANTS Editor later, give each its own file again. Weight maps the map i3d paints into are left alone.",
         plan_step_duplicates, run_step_duplicates},
        {"unused", A, TR, true, "Remove unused files",
         "Files both the TestRunner and the app's file audit find unused, that no script names and no broken reference could mean. An info layer goes too, unless a base game config the map uses loads it from the map by its name.",
         plan_step_unused, run_step_unused},
        {"png_sources", A, TR | CV, true, "Convert .png and .jpg pictures to .dds",
         "A referenced .png the TestRunner lists as a source file, or a .png or .jpg GIANTS Editor loads as a texture, is removed when its exported .dds, .gdm or .grle is next to it and not older. Without one it is exported as a .dds (DXT1, or DXT5 with transparency, with mipmaps, at a power-of-two size) and then removed. References to a .png keep saying .png: the game reads the exported file for it. References to a .jpg are changed to the .dds.",
         plan_step_png_sources, run_step_png_sources},
        {"shapes", D, ED, true, "Save outdated shapes files again in GIANTS Editor",
         "Each i3d whose .i3d.shapes file is in the format of an older game is opened in GIANTS Editor and saved again, up to nine in one run of the editor. The editor works out of sight and you can follow along; this takes a while.",
         plan_step_shapes, run_step_shapes},
        {"resave_map", D, TR | ED, true, "Save i3d files again in GIANTS Editor",
         "Every i3d GIANTS Editor misses attributes in is opened in GIANTS Editor and saved, which writes it in the editor's current form. The editor works out of sight and you can follow along; a big map takes a few minutes. With the map i3d the editor writes the map's terrain files again too: only the ones that really changed are kept in the backup.",
         plan_step_resave_map, run_step_resave_map},
        {"depth", A, TR, true, "Move folders that are nested too deep",
         "The files of every folder below the allowed depth move into a folder at an allowed level. Every reference to them, and every relative reference inside them, is rewritten. Emptied folders are removed.",
         plan_step_depth, run_step_depth},
        {"path_names", A, TR, true, "Rename folders with brackets",
         "The TestRunner misses references to files whose path has brackets in it ( ) [ ] { }, and lists them as unused although the map uses them. The folder (or file) with the brackets is renamed without them, and every reference to the files in it is rewritten.",
         plan_step_path_names, run_step_path_names},
        {"empty_dirs", D, 0, true, "Remove empty folders", "Folders with no file anywhere in them are removed.",
         plan_step_empty_dirs, run_step_empty_dirs},
    }};

namespace {

// A fix runs on a fresh audit exactly when its phase says so.
constexpr bool phases_agree_with_runs() {
    return std::ranges::all_of(kFixTable, [](const FixTableRow& row) {
        return (row.phase == FixPhase::AfterAudit) == std::holds_alternative<RunOnAudit>(row.run);
    });
}
static_assert(phases_agree_with_runs());

}  // namespace

const FixTableRow* fix_row(std::string_view id) {
    const auto found = std::ranges::find(kFixTable, id, &FixTableRow::id);
    return found == kFixTable.end() ? nullptr : &*found;
}

std::optional<std::size_t> fix_position(std::string_view id) {
    const FixTableRow* row = fix_row(id);
    if (!row) return std::nullopt;
    return static_cast<std::size_t>(row - kFixTable.data());
}

std::vector<std::string_view> chosen_in_run_order(std::span<const std::string> chosen) {
    std::vector<std::string_view> ids;
    for (const FixTableRow& row : kFixTable)
        if (std::ranges::find(chosen, row.id) != chosen.end()) ids.push_back(row.id);
    return ids;
}

FixText fix_text(std::string_view id) {
    const FixTableRow* row = fix_row(id);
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
    if (options.converter && std::filesystem::is_regular_file(*options.converter, ec)) return options.converter;
    return std::nullopt;
}

}  // namespace vrn
