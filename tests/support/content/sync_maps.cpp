/*
 * Supplies both sides of a sync: the target map and the items of the pack that goes into it. The
 * item builders produce records, write_pack_files and write_sync_game put the files behind them on
 * disk, and open_sync_state then opens the sync on a map folder that has already been written.
 */
#include "support/content/sync_maps.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <iostream>

#include "core/content/sync/sync.hpp"
#include "support/removal/crop_layers.hpp"
#include "support/formats/gdm_files.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

ContentMap sync_target_map(int type_bits, int types) {
    ContentMap map;
    map.title = "Target Map";
    map.fill_types = "        <fillType name=\"WHEAT\"/>";
    map.tree_types = "        <treeType name=\"OAK\"/>";
    map.bales =
        "        <bale filename=\"maps/bales/squareBale.xml\"/>\n"
        "        <bale filename=\"$data/objects/bales/roundBale.xml\"/>";
    map.store_list = "    <storeItem xmlFilename=\"items/silo/silo.xml\"/>";
    std::vector<FoliageTypeSpec> specs;
    // The first type is "wheat" and the rest carry their index, so 3 types give "wheat", "type1"
    // and "type2".
    for (int i = 0; i < types; ++i) specs.push_back({i == 0 ? "wheat" : fmt::format("type{}", i), ""});
    map.i3d_body = foliage_i3d_body({{type_bits, specs}});
    // The foliage layer and the density map are both built from type_bits; changing one alone
    // would make their channel counts disagree.
    const auto bits = static_cast<std::uint8_t>(type_bits);
    map.files.push_back({std::string(kSyncLayerGdm), make_fruit_layer(1, 5, bits, 10, 1)});
    return map;
}

Item crop_item(std::string_view name, std::optional<std::uint8_t> state_channels, std::vector<std::string> deps) {
    Item item = plain_item("crop", name, std::move(deps));
    // The name is used twice, so "rye" gives "crops/rye/rye.xml", and the registration and the
    // file list share that one path.
    const std::string xml = fmt::format("crops/{0}/{0}.xml", name);
    item.files = {xml};
    item.foliage = FoliageReg{std::string(name), xml, state_channels, true};
    return item;
}

Item plain_item(std::string_view kind, std::string_view name, std::vector<std::string> deps) {
    Item item;
    item.kind = std::string(kind);
    item.name = std::string(name);
    item.key = fmt::format("{}:{}", kind, name);
    item.deps = std::move(deps);
    return item;
}

void write_pack_files(const std::filesystem::path& pack_dir, const Pack& pack) {
    for (const Item& item : pack.items) {
        for (const std::string& file : item.files) {
            const std::filesystem::path path = pack_dir / "files" / file;
            // A test can write real content for some files first and keep it. A file named by two
            // items is written once.
            if (!std::filesystem::exists(path)) write_bytes(path, "<stand-in/>");
        }
    }
}

void write_sync_game(const std::filesystem::path& game_dir, const std::vector<std::string_view>& fills,
                     const std::vector<std::string_view>& trees) {
    write_fake_game(game_dir, fills);
    std::string entries;
    for (std::string_view tree : trees) entries += fmt::format("        <treeType name=\"{}\"/>\n", tree);
    write_bytes(game_dir / "data/maps/maps_treeTypes.xml",
                fmt::format("<map>\n    <treeTypes>\n{}    </treeTypes>\n</map>\n", entries));
}

SyncState open_sync_state(const std::filesystem::path& map_dir, Pack pack,
                          const std::optional<std::filesystem::path>& game_dir) {
    // The vrn:: qualifier selects the sync's own function, since this helper has the same name in
    // the inner namespace.
    auto state = vrn::open_sync_state(locate_content_map(map_dir, game_dir).files, pack, {}, game_dir);
    if (!state) {
        std::cerr << "open_sync_state: " << state.error().message() << '\n';
        // There is no state to return here, so the run ends after the error has gone to stderr.
        std::abort();
    }
    return std::move(*state);
}

}  // namespace vrn::test
