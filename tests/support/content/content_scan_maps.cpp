/*
 * Turns pieces of XML text into a map folder and a fake game folder on disk, then locates the
 * map's files the way the tests need them. A ContentMap holds only the inner XML of each list; the
 * helpers wrap it in its elements, and a list with no parts gets neither a file nor an entry in
 * map.xml. The pieces go in as they are, without escaping, so each must bring valid markup unless
 * a test wants it broken. locate_content_map reads from disk, so write_content_map has to run
 * first on the same folder.
 */
#include "support/content/content_scan_maps.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include <fmt/format.h>

namespace vrn::test {

namespace {

// Opening the stream truncates an existing file, so a second write to the same path replaces the
// first. The path needs a folder part, since its parent is created first.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Returns nothing at all for empty children, not an empty element. write_list relies on this: two
// empty blocks joined are still empty, so the whole list is left out. The children need no newline
// at the end, as one is added before the closing tag.
std::string block(std::string_view tag, std::string_view children) {
    return children.empty() ? std::string() : fmt::format("    <{0}>\n{1}\n    </{0}>\n", tag, children);
}

// A list file with its root element and blocks; the map.xml element that names it.
void write_list(const std::filesystem::path& dir, std::string& map_elements, std::string_view element,
                std::string_view file, std::string_view root, std::string_view blocks) {
    // Leaves before both the file and the map.xml element, so the two stay in step: map.xml names
    // a list exactly when its file was generated.
    if (blocks.empty()) return;
    write_file(dir / file, fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<{0}>\n{1}</{0}>\n", root, blocks));
    map_elements += fmt::format("    <{} filename=\"{}\"/>\n", element, file);
}

// The configFilename here has to match the place where write_content_map puts map.xml. The map's
// title is used twice, for the mod and for its one map entry, and empty store items or texts drop
// their whole element.
std::string moddesc_text(const ContentMap& map) {
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<modDesc descVersion=\"92\">\n"
        "    <author>Tester</author>\n"
        "    <version>1.2.0.0</version>\n"
        "    <title><en>{0}</en></title>\n"
        "{1}{2}"
        "    <maps>\n"
        "        <map id=\"ContentMap\" className=\"Mission00\" configFilename=\"maps/map.xml\">\n"
        "            <title><en>{0}</en></title>\n"
        "        </map>\n"
        "    </maps>\n"
        "</modDesc>\n",
        map.title, block("storeItems", map.moddesc_store_items), block("l10n", map.l10n));
}

}  // namespace

void write_content_map(const std::filesystem::path& dir, const ContentMap& map) {
    // Collects the children of map.xml while the lists are written. Each write_list call may add a
    // line, so map.xml itself can only be written after the last of them.
    std::string elements = "    <filename>maps/map.i3d</filename>\n";
    write_list(dir, elements, "fillTypes", "maps/config/fillTypes.xml", "map",
               block("fillTypeCategories", map.fill_categories) + block("fillTypes", map.fill_types));
    write_list(dir, elements, "fruitTypes", "maps/config/fruitTypes.xml", "map",
               block("fruitTypeCategories", map.fruit_categories) + block("fruitTypes", map.fruit_types));
    // This file has storeItems as its root, so the list needs no inner block. The newline that
    // block would add is put on by hand, and only for a list with content: a lone newline would
    // count as not empty and create the file.
    write_list(dir, elements, "storeItems", "maps/config/storeItems.xml", "storeItems",
               map.store_list.empty() ? std::string() : map.store_list + "\n");
    write_list(dir, elements, "bales", "maps/config/bales.xml", "map", block("bales", map.bales));
    write_list(dir, elements, "treeTypes", "maps/config/treeTypes.xml", "map", block("treeTypes", map.tree_types));
    write_file(dir / "maps/map.xml", fmt::format("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<map>\n{}{}</map>\n",
                                                 elements, map.map_xml_extra));
    write_file(dir / "maps/map.i3d", fmt::format("<i3D name=\"map\">{}</i3D>\n", map.i3d_body));
    write_file(dir / "modDesc.xml", moddesc_text(map));
    // Has to stay last so that a test can replace a generated file, for example
    // maps/config/fillTypes.xml. The replaced list is still named in map.xml only if its own parts
    // were not empty.
    for (const auto& [path, bytes] : map.files) write_file(dir / path, bytes);
}

// The bales, tree types and extra map.xml children stay empty, so this map has no bales.xml or
// treeTypes.xml and its map.xml names neither. The entries depend on each other by name and path,
// so a renamed fill type or file must be changed in the categories, texts and files too.
ContentMap sample_content_map() {
    ContentMap map;
    map.fill_categories =
        "        <fillTypeCategory name=\"PRODUCT\">CHEESE MILKPOWDER</fillTypeCategory>\n"
        "        <fillTypeCategory name=\"BERRIES\">ELDERBERRY</fillTypeCategory>";
    // Each entry is a case of its own. " cheese " has spaces and lower case, and matches the later
    // CHEESE only once trimmed and compared without case. MILKPOWDER has a plain title, an empty
    // price and a pallet from the game's data, one entry has no name, and isPalletType appears as
    // both "true" and "True".
    map.fill_types =
        "        <fillType name=\"WHEAT\" title=\"$l10n_fillType_wheat\"/>\n"
        "        <fillType name=\" cheese \" title=\"$l10n_fillType_cheese\" isPalletType=\"true\">\n"
        "            <economy pricePerLiter=\"1.5\"/>\n"
        "            <image hud=\"maps/fillTypes/hud_cheese.png\"/>\n"
        "            <pallet filename=\"items/cheesePallet/cheesePallet.xml\"/>\n"
        "        </fillType>\n"
        "        <fillType name=\"MILKPOWDER\" title=\"Milk powder\"><economy pricePerLiter=\"\"/>"
        "<pallet filename=\"$data/objects/pallets/bigBag.xml\"/></fillType>\n"
        "        <fillType name=\"CHEESE\" title=\"second cheese\"/>\n"
        "        <fillType title=\"nameless\"/>\n"
        "        <fillType name=\"ELDERBERRY\" title=\"$l10n_fillType_elderberry\" isPalletType=\"True\">"
        "<image hud=\"maps/fillTypes/hud_elderberry.png\"/></fillType>";
    map.fruit_categories = "        <fruitTypeCategory name=\"GRAINHARVEST\">ELDERBERRY</fruitTypeCategory>";
    map.fruit_types =
        "        <fruitType name=\"ELDERBERRY\" shownOnMap=\"true\">\n"
        "            <growth witheredState=\"9\"/>\n"
        "        </fruitType>";
    map.store_list =
        "    <storeItem xmlFilename=\"items/silo/silo.xml\"/>\n"
        "    <storeItem xmlFilename=\"items/cheesePallet/cheesePallet.xml\"/>";
    // The first path equals items/silo/silo.xml of the store list once backslashes and case are
    // evened out. The second becomes items/press/press.xml when the ".." is resolved, which is the
    // path the file is stored under.
    map.moddesc_store_items =
        "        <storeItem xmlFilename=\"Items\\Silo\\SILO.xml\"/>\n"
        "        <storeItem xmlFilename=\"items/tractor/../press/press.xml\"/>";
    // ELDERBERRY has only a German text while cheese has two languages, and no fill type title
    // refers to "unused".
    map.l10n =
        "        <text name=\"fillType_cheese\"><en>Cheese</en><de>Käse</de></text>\n"
        "        <text name=\"fillType_elderberry\"><de>Holunder</de></text>\n"
        "        <text name=\"unused\"><en>Unused</en></text>";
    // The cheese icon is stored as .dds although its fill type names a .png; the elderberry icon
    // is stored under the very name it is given.
    map.files = {
        {"maps/fillTypes/hud_cheese.dds", "cheese-hud"},
        {"maps/fillTypes/hud_elderberry.png", "elderberry-hud"},
        {"items/silo/silo.xml", "<placeable><base><filename>items/silo/silo.i3d</filename></base></placeable>"},
        {"items/silo/silo.i3d", "<i3D/>"},
        {"items/cheesePallet/cheesePallet.xml",
         "<vehicle type=\"pallet\"><base><filename>items/cheesePallet/pallet.i3d</filename></base></vehicle>"},
        {"items/cheesePallet/pallet.i3d", "<i3D/>"},
        {"items/press/press.xml", "<placeable/>"},
    };
    return map;
}

// The categories PRODUCT and GRAINHARVEST are also used by sample_content_map, while its BERRIES
// is not declared here. With no names the fillTypes element is still written, just without
// entries.
void write_fake_game(const std::filesystem::path& game_dir, const std::vector<std::string_view>& fill_names) {
    std::string fills;
    for (std::string_view name : fill_names) fills += fmt::format("        <fillType name=\"{}\"/>\n", name);
    write_file(game_dir / "data/maps/maps_fillTypes.xml",
               fmt::format("<map>\n    <fillTypeCategories>\n        <fillTypeCategory name=\"PRODUCT\"/>\n"
                           "    </fillTypeCategories>\n    <fillTypes>\n{}    </fillTypes>\n</map>\n",
                           fills));
    write_file(game_dir / "data/maps/maps_fruitTypes.xml",
               "<map>\n    <fruitTypeCategories>\n        <fruitTypeCategory name=\"GRAINHARVEST\"/>\n"
               "    </fruitTypeCategories>\n</map>\n");
}

LocatedContentMap locate_content_map(const std::filesystem::path& dir,
                                     const std::optional<std::filesystem::path>& game_dir, std::string mod_name) {
    // The same game folder goes into the lookup and, below, into the environment, so both describe
    // one game. A failed lookup prints its message and aborts, so callers get no error to handle.
    auto located = locate_map_files(dir, game_dir, std::nullopt);
    if (!located) {
        std::cerr << "locate_content_map: " << located.error().message() << '\n';
        std::abort();
    }
    LocatedContentMap out{std::move(*located), {}};
    out.env.mod_name = std::move(mod_name);
    out.env.game_dir = game_dir;
    return out;
}

}  // namespace vrn::test
