#pragma once
// A small map for the fixes' file audit and the removal of map files, beside a game folder:
//
//   FixAuditMap map;                          // everything below a temporary folder
//   auto audit = audit_for_fixes(map.map_dir, map.env);
//
// What it holds (map-relative):
// - modDesc.xml: names icon.dds, maps/map.xml and the translations by the prefix
//   "$moddir$\translations\translation";
// - maps/map.xml: map.i3d (from its folder), $mapdir$/textures/grass.dds, ../textures/rock.png
//   (which the listed rock.dds answers) written twice, itself, textures/missing.dds (reaches
//   nothing) and $data/shaders/game.xml (the game's);
// - maps/map.i3d: ../textures/grass.dds and textures\rock.dds (from the top, as the i3d's folder
//   has no textures folder);
// - textures/grass.dds, rock.dds, copy.dds (named by nothing), decal.dds (named only in
//   scripts/main.lua); translations/translation_en.xml; readme.txt; deep/a/b/c/leaf.dds.
// The game folder holds data/shaders/game.xml.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/gameenv.hpp"
#include "core/fixes/fixaudit.hpp"
#include "core/fixes/fixplan.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

inline constexpr std::string_view kFixAuditModName = "FixMap";
inline constexpr std::string_view kFixAuditMapXml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<map>\n"
    "    <scene filename=\"map.i3d\"/>\n"
    "    <grass file=\"$mapdir$/textures/grass.dds\"/>\n"
    "    <rock a=\"../textures/rock.png\" b=\"../textures/rock.png\"/>\n"
    "    <self file=\"map.xml\"/>\n"
    "    <gone file=\"textures/missing.dds\"/>\n"
    "    <shader file=\"$data/shaders/game.xml\"/>\n"
    "</map>\n";
inline constexpr std::string_view kFixAuditMapI3d =
    "<i3D name=\"map\">\n"
    "  <Files>\n"
    "    <File fileId=\"1\" filename=\"../textures/grass.dds\"/>\n"
    "    <File fileId=\"2\" filename=\"textures\\rock.dds\"/>\n"
    "  </Files>\n"
    "</i3D>\n";

struct FixAuditMap {
    FixAuditMap();
    TempDir dir;
    std::filesystem::path map_dir;
    GameEnv env;
    std::vector<std::string> loaded;  // what load() added to modDesc.xml

    void write(std::string_view rel, std::string_view bytes) const;
    // Names the file in modDesc.xml, so that the game loads it (a file nothing loads is not fixed).
    void load(std::string_view rel);
    std::string read(std::string_view rel) const;
    // Every file below the map folder: map-relative path -> bytes.
    std::map<std::string, std::string> snapshot() const;
    // The fixes' file audit of the map as it is now; the test fails when it cannot be made.
    FixAudit audit() const;
    // Carries out the step's file plan (remove_files_step) inside a new backup of the map, closed
    // when the step worked.
    Result<FixDone> carry_out(const FixAudit& audit, const FixPlanStep& step) const;
};

// A plan step's notes as (path, note) rows, to compare with a table.
using Notes = std::vector<std::pair<std::string, std::string>>;
Notes notes_of(const std::vector<FixNote>& notes);

// The file number of a listed map path; the test fails when it is not listed.
std::size_t file_number(const FixAudit& audit, std::string_view path);

}  // namespace vrn::test
