/*
 * Writes a fake game folder with SDK lists and a small map mod, the two sides the store check
 * compares. sample_store_sdk gives the lists, store_sdk_with swaps one of them and write_store_sdk
 * puts them on disk; write_store_map writes the mod, and store_env carries the mod's name and the
 * game folder. The helpers share names: good_placeable_data refers to a category and a brand of
 * the sample and to the picture write_store_map writes.
 */
#include "support/checks/store_map.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "support/system/tempdir.hpp"

namespace vrn::test {

namespace fs = std::filesystem;

// Case varies between the lists: the tab is "Silos", the category "SILOS", and good_placeable_data
// asks for "sheds" where the category is "SHEDS". Changing the case here changes what the tests
// cover.
std::vector<StoreFile> sample_store_sdk() {
    return {
        {"vehicleTypes.xml", "<vehicleTypes><type name=\"tractor\"/><type name=\"trailer\"/></vehicleTypes>"},
        {"placeableTypes.xml",
         "<placeableTypes><type name=\"simplePlaceable\"/><type name=\"silo\"/></placeableTypes>"},
        {"handToolTypes.xml", "<handToolTypes><type name=\"chainsaw\"/></handToolTypes>"},
        {"constructionCategories.xml",
         "<categories><category name=\"buildings\"><tab name=\"sheds\"/><tab name=\"Silos\"/></category>"
         "<category name=\"Production\"><tab name=\"factories\"/></category></categories>"},
        {"storeCategories.xml",
         "<categories><category name=\"SHEDS\"/><category name=\"SILOS\"/><category name=\"placeableMisc\"/>"
         "</categories>"},
        {"brands.xml", "<brands><brand name=\"LIZARD\"/><brand name=\"NONE\"/><brand name=\"Fendt\"/></brands>"},
        {"specializations.xml",
         "<specializations><specialization name=\"motorized\"/><specialization name=\"wheels\"/></specializations>"},
        {"constructionBrushTypes.xml",
         "<brushTypes><constructionBrushType name=\"placeable\"/><constructionBrushType name=\"fence\"/>"
         "</brushTypes>"},
    };
}

void write_store_sdk(const fs::path& game_dir, const std::vector<StoreFile>& files) {
    write_bytes(game_dir / "data" / "vehicles" / "tractor.xml", "<vehicle/>");
    write_bytes(game_dir / "data" / "placeables" / "shed.xml", "<placeable/>");
    // An empty text skips the write and deletes nothing, so a list written to the same folder
    // earlier stays there. Use a fresh folder to test a missing list.
    for (const auto& [path, text] : files)
        if (!text.empty()) write_bytes(game_dir / "sdk" / "xmlDoku" / path, text);
}

std::vector<StoreFile> store_sdk_with(std::string_view file, std::string text) {
    auto files = sample_store_sdk();
    auto hit = std::find_if(files.begin(), files.end(), [&](const StoreFile& f) { return f.first == file; });
    // The name must equal one in the sample exactly, extension included, as in "brands.xml"; for
    // any other name the sample comes back unchanged.
    if (hit != files.end()) hit->second = std::move(text);
    return files;
}

// store_data goes in unescaped, so it must already be well-formed XML. Root "placeable" with type
// "silo" starts with <placeable type="silo">; an empty type gives <placeable>.
std::string store_item_xml(std::string_view root, std::string_view type, std::string_view store_data) {
    const std::string type_attribute = type.empty() ? std::string() : fmt::format(" type=\"{}\"", type);
    return fmt::format("<{0}{1}><storeData>{2}</storeData></{0}>", root, type_attribute, store_data);
}

std::string good_placeable_data() {
    return "<name>Shed</name><image>store.png</image><category>sheds</category><brand>LIZARD</brand>"
           "<price>1000</price><species>placeable</species>";
}

MapFiles write_store_map(const fs::path& mod_dir, std::string_view moddesc_children,
                         const std::vector<StoreFile>& files, std::string_view map_xml_children) {
    write_bytes(mod_dir / "modDesc.xml",
                fmt::format("<modDesc><maps><map id=\"MyMap\" configFilename=\"maps/map.xml\"/></maps>{}</modDesc>",
                            moddesc_children));
    write_bytes(mod_dir / "maps" / "map.xml", fmt::format("<map>{}</map>", map_xml_children));
    write_bytes(mod_dir / "maps" / "map.i3d", "<i3D/>");
    // The content is no picture: the file is there to be found by name.
    write_bytes(mod_dir / "store.png", "png");
    // Written last, so a test can replace the files above by giving the same path, "store.png" for
    // instance.
    for (const auto& [path, text] : files) write_bytes(mod_dir / path, text);
    MapFiles map;
    map.mod_dir = mod_dir;
    map.map_xml = mod_dir / "maps" / "map.xml";
    map.map_i3d = mod_dir / "maps" / "map.i3d";
    // Must equal the id of the <map> entry written above.
    map.map_id = "MyMap";
    return map;
}

GameEnv store_env(std::string mod_name, std::optional<fs::path> game_dir) {
    GameEnv env;
    env.mod_name = std::move(mod_name);
    env.game_dir = std::move(game_dir);
    return env;
}

}  // namespace vrn::test
