#pragma once
// Maps for the file audit: a small one with one finding of each kind, laid out beside a mods
// folder and a game folder, and a large generated one for measuring the audit.
//
//   AuditMap map;                       // everything below a temporary folder
//   auto report = audit_map_run(map.map_dir, map.env);

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "core/base/gameenv.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

// The map's own mod name.
inline constexpr std::string_view kAuditMapName = "MyMap";

// Writes the small audit map into `map_dir`. What it holds (every path map-relative):
// - used: modDesc.xml, icon.dds (named as icon.png), maps/map.xml, maps/map.i3d and its
//   maps/map.i3d.shapes (named by nothing), textures/grass.dds (named Textures/Grass.dds: a case
//   mismatch), textures/ground.dds (named ../textures/ground.png from the i3d),
//   textures/fromscript.dds (named only from scripts/main.lua), scripts/main.lua, and
//   translations/translation_en.xml and _de.xml (a filenamePrefix);
// - unused: maps/data/infolayer_fields.grle (terrain layer hint), readme.txt (no hint),
//   textures/decal.dds (named in the script's text), unused/old.dds (named only by the unused
//   unused/old.xml), unused/old.xml;
// - missing: textures/missing.dds (map, written twice), $data/maps/maps_fillTypes_gone.xml
//   (game), $moddir$installedmod/objects/gone.i3d (mod), $moddir$NotInstalled/x.i3d
//   (mod-missing), all in maps/map.xml; textures/nothere.dds only from the script (not reported);
// - game data: $data/maps/maps_fruitTypes.xml (present), $data/sounds/ambience.xml (unknown);
// - other mods: InstalledMod (a folder, 2 references), NotInstalled (1), ZippedMod (a zip, 1).
void write_audit_map(const std::filesystem::path& map_dir);
// The mods folder the small map's other mods are looked up in: InstalledMod/ and ZippedMod.zip.
void write_audit_mods(const std::filesystem::path& mods_dir);
// A game folder whose data folder holds maps/maps_fruitTypes.xml (and no sounds folder).
void write_audit_game(const std::filesystem::path& game_dir);

// The small audit map at <temp>/MyMap with the mods folder <temp>/mods and the game folder
// <temp>/game in `env`.
struct AuditMap {
    AuditMap();
    TempDir dir;
    std::filesystem::path map_dir;
    GameEnv env;
};

// A large generated map of exactly `total_files` files, `xml_i3d_files` of them XML or i3d (an
// even number, at least 6, and total_files at least xml_i3d_files * 3): placeables with their
// scenes, shapes and textures, references into the game's data folder and to other mods, case
// mismatches, missing and unused files. Returns the map's `GameEnv` (mod name, no folders).
GameEnv write_audit_scale_map(const std::filesystem::path& map_dir, std::size_t total_files, std::size_t xml_i3d_files);

}  // namespace vrn::test
