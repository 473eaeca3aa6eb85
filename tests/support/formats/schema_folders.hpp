#pragma once
// Game schema folders for the schema check's tests: small XSD texts written into a generated
// game folder's "shared/xml/schema", a sample map schema with each construct the check knows,
// and a large generated map of XML files for measuring the check.
//
//   SchemaGame game;                                    // <temp>/game and <temp>/MyMap
//   game.schema("map.xsd", sample_map_schema());
//   game.map_file("maps/map.xml", "<map>...</map>");

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/gameenv.hpp"
#include "core/store/mapfiles.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

// The XML Schema namespace bound to the prefix "xs" around the given declarations.
std::string xsd_text(std::string_view declarations);

// A schema with root <map>: a <fruitTypes> list of <fruitType> (named complex type FruitType,
// defined after its use: a required "name", "filename", "enabled" (the true|false pattern),
// "position" (three floats), "season" (spring, summer, autumn, winter), "speedLimit" (float),
// "count" (int), and the children <growth> (int text) and <title>), a <filename> element, an
// <extras> element that takes any children, and an <i18n> element whose children are <text>
// elements without declared children. The root has a "title" attribute.
std::string sample_map_schema();

// A game folder and a map folder below one temporary folder.
struct SchemaGame {
    SchemaGame();
    TempDir dir;
    std::filesystem::path game_dir;  // <temp>/game
    std::filesystem::path map_dir;   // <temp>/MyMap, with a modDesc.xml
    GameEnv env;                     // game_dir set
    MapFiles files;                  // mod_dir set

    // Writes a schema file into the game's schema folder; returns its path.
    std::filesystem::path schema(std::string_view file_name, std::string_view text) const;
    // Writes a file into the map folder; returns its path.
    std::filesystem::path map_file(std::string_view rel, std::string_view text) const;
};

// Writes `files` XML files of about `total_bytes` in all into the map folder, each validated
// against sample_map_schema() (every 50th entry with two findings); returns the bytes written.
std::size_t write_schema_scale_map(const std::filesystem::path& map_dir, std::size_t files, std::size_t total_bytes);

}  // namespace vrn::test
