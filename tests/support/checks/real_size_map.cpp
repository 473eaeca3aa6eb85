/*
 * Grows the complete check map by adding files to its spec in memory; nothing reaches the disk
 * until write_check_map gets the result. RealMapRows sets how many files of each kind are added.
 * add_textures runs before add_scenes, because the placeables' i3d files name the textures it
 * hands back. add_scenes in turn answers the lines that place its placeables, and
 * real_size_check_map puts them into the list the complete map already holds.
 */
#include "support/checks/real_size_map.hpp"

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/checks/layer_maps.hpp"
#include "support/formats/pictures.hpp"
#include "support/formats/shapes_files.hpp"

namespace vrn::test {

namespace {

// English and German are left out because the complete map already has them. The index wraps, so a
// count above 4 would add the same paths again.
constexpr std::array<std::string_view, 4> kLanguages = {"fr", "pl", "es", "it"};
// None of these is a name the complete map writes in maps/, such as farmlands or placeables, so no
// file of the base is replaced. Above 10 the names repeat.
constexpr std::array<std::string_view, 10> kMapXmlNames = {
    "fields",     "fillTypes", "fruitTypes", "groundTypes", "environment", "collectibles", "densityMapHeightTypes",
    "storeItems", "sounds",    "weed"};

using Files = std::vector<std::pair<std::string, std::string>>;

// Appends without looking for an equal path. Names must therefore be unique, or write_check_map
// writes the same file twice and the later entry comes last.
void add(Files& files, std::string path, std::string bytes) { files.emplace_back(std::move(path), std::move(bytes)); }

std::string small_xml(std::string_view root) { return fmt::format("<?xml version=\"1.0\"?>\n<{0}>\n</{0}>\n", root); }

std::string tiny_png() { return make_png(8, 8, Rgba{128, 128, 128, 255}); }

// An i3d naming its shapes file beside it and the textures it uses.
std::string scene_i3d(std::string_view name, const std::vector<std::string>& textures) {
    // Ids count from 1 in the order of the textures. Without textures the Files element stays
    // empty, as it does for the trees.
    std::string files;
    for (std::size_t i = 0; i < textures.size(); ++i)
        files += fmt::format("    <File fileId=\"{}\" filename=\"{}\"/>\n", i + 1, textures[i]);
    // The shapes file is named after the scene without a folder, so it has to lie beside the i3d;
    // add_scene adds the two as a pair.
    return fmt::format(
        "<?xml version=\"1.0\"?>\n<i3D name=\"{0}\">\n  <Asset><Export program=\"GIANTS Editor 64bit\" "
        "version=\"10.0.3\"/></Asset>\n  <Files>\n{1}  </Files>\n  <Shapes externalShapesFile=\"{0}.i3d.shapes\"/>\n"
        "  <Scene>\n    <Shape name=\"{0}\" shapeId=\"1\" nodeId=\"1\"/>\n  </Scene>\n</i3D>\n",
        name, files);
}

void add_scene(Files& files, const std::string& folder, const std::string& name,
               const std::vector<std::string>& textures) {
    add(files, folder + "/" + name + ".i3d", scene_i3d(name, textures));
    add(files, folder + "/" + name + ".i3d.shapes", shapes_file_of(10, 1, {box_shape(name)}));
}

void add_top_and_data(Files& files, const RealMapRows& rows) {
    add(files, ".gitattributes", "*.dds filter=lfs diff=lfs merge=lfs -text\n");
    for (std::size_t i = 0; i < rows.store_pictures; ++i)
        add(files, fmt::format("store_{}.dds", i), dds_head(512, 512));
    for (std::size_t i = 0; i < rows.translations; ++i)
        add(files, fmt::format("translations/translation_{}.xml", kLanguages[i % kLanguages.size()]),
            "<?xml version=\"1.0\"?>\n<l10n>\n  <texts>\n  </texts>\n</l10n>\n");
    add(files, "maps/data/terrain.occluders.cache", std::string(64, '\0'));
    for (std::size_t i = 0; i < rows.map_xml_files; ++i)
        add(files, fmt::format("maps/{}.xml", kMapXmlNames[i % kMapXmlNames.size()]),
            small_xml(kMapXmlNames[i % kMapXmlNames.size()]));
    for (std::size_t i = 0; i < rows.foliage; ++i)
        add(files, fmt::format("maps/foliage/crop{0}/crop{0}.xml", i),
            "<?xml version=\"1.0\"?>\n<foliageType>\n  <foliageLayer densityMapChannelOffset=\"0\" "
            "numDensityMapChannels=\"4\"/>\n</foliageType>\n");
    for (std::size_t i = 0; i < rows.density_maps; ++i)
        add(files, fmt::format("maps/data/densityMap_{}.gdm", i), gdm_head(1024, 32, 8));
    // The "extra" in the name keeps these apart from the base map's infoLayer_farmlands and
    // infoLayer_indoorMask.
    for (std::size_t i = 0; i < rows.info_layers; ++i)
        add(files, fmt::format("maps/data/infoLayer_extra{}.grle", i), grle_head(1024, 1024));
    // Two digits keep the names in numeric order when sorted: the full 86 run from ground00 to
    // ground85.
    for (std::size_t i = 0; i < rows.weight_pictures; ++i)
        add(files, fmt::format("maps/data/ground{:02}_weight.png", i), tiny_png());
    for (std::size_t i = 0; i < rows.masks; ++i) add(files, fmt::format("maps/data/masks/mask{}.png", i), tiny_png());
}

// Textures in building folders, the trees among them; answers each building's textures as a map
// i3d two folders down names them.
std::vector<std::vector<std::string>> add_textures(Files& files, const RealMapRows& rows) {
    std::vector<std::vector<std::string>> named(rows.texture_folders);
    // The check for no folders comes before the modulo below, which would otherwise divide by
    // zero.
    for (std::size_t i = 0; i < rows.textures && !named.empty(); ++i) {
        // Textures go round the folders in turn: 377 over 20 leaves 19 in each of the first 17 and
        // 18 in the last three.
        const std::size_t folder = i % named.size();
        const std::string rel = fmt::format("maps/textures/building{}/texture{}_diffuse.dds", folder, i);
        add(files, rel, dds_head(64, 64));
        // At most three textures a folder are named, which keeps each i3d short; building0 gets
        // textures 0, 20 and 40 in the full map. "../../" leads from placeables/<name>/ up to the
        // mod's folder.
        if (named[folder].size() < 3) named[folder].push_back("../../" + rel);
    }
    for (std::size_t i = 0; i < rows.trees; ++i) {
        const std::string folder = fmt::format("maps/textures/trees/tree{}", i);
        add_scene(files, folder, fmt::format("tree{}", i), {});
        add(files, folder + fmt::format("/tree{}.xml", i), small_xml("tree"));
    }
    return named;
}

// Placeables with their XML, i3d, shapes and store picture, each placed by the map's list; and
// fruits and plates with their scenes.
std::string add_scenes(Files& files, const RealMapRows& rows, const std::vector<std::vector<std::string>>& textures) {
    // Collects the list lines instead of adding a file, since maps/placeables.xml is already among
    // the files and must stay a single entry.
    std::string placed;
    for (std::size_t i = 0; i < rows.placeables; ++i) {
        const std::string name = fmt::format("station{}", i);
        const std::string folder = "placeables/" + name;
        add(files, folder + "/" + name + ".xml",
            fmt::format("<placeable type=\"simplePlaceable\">\n  <storeData><name>{0}</name><image>{1}/store.png"
                        "</image><category>sheds</category><price>1000</price></storeData>\n"
                        "  <base><filename>{1}/{0}.i3d</filename></base>\n</placeable>\n",
                        name, folder));
        add(files, folder + "/store.dds", dds_head(256, 256));
        // Each placeable takes the textures of one folder and starts over when there are more
        // placeables than folders. With no folders it gets an empty list, which also avoids a
        // modulo by zero.
        add_scene(files, folder, name, textures.empty() ? std::vector<std::string>{} : textures[i % textures.size()]);
        // The positions start at x = 20 and go up by one, clear of the complete map's entries at 1
        // and 9.
        placed +=
            fmt::format("  <placeable filename=\"$mapdir$/{}/{}.xml\" position=\"{} 0 0\"/>\n", folder, name, 20 + i);
    }
    for (std::size_t i = 0; i < rows.fruits; ++i) {
        const std::string folder = fmt::format("maps/fruits/fruit{}", i);
        // The texture is named without a folder because it is added beside the fruit's i3d below.
        add_scene(files, folder, fmt::format("fruit{}", i), {fmt::format("fruit{}_diffuse.dds", i)});
        add(files, folder + fmt::format("/fruit{}.xml", i), small_xml("fruit"));
        add(files, folder + fmt::format("/fruit{}_diffuse.dds", i), dds_head(128, 128));
    }
    // The plates come with any row counts, even when every row is 0.
    add_scene(files, "maps/plates", "plates", {"plates_diffuse.dds", "plates_normal.dds"});
    add(files, "maps/plates/plates.xml", small_xml("plates"));
    add(files, "maps/plates/plates_diffuse.dds", dds_head(128, 128));
    add(files, "maps/plates/plates_normal.dds", dds_head(128, 128));
    return placed;
}

}  // namespace

CheckMapSpec real_size_check_map(const RealMapRows& rows) {
    CheckMapSpec spec = complete_check_map();
    add_top_and_data(spec.files, rows);
    const auto textures = add_textures(spec.files, rows);
    const std::string placed = add_scenes(spec.files, rows, textures);
    // Runs after all files are added and goes in front of the closing tag, behind the entries
    // already there. The list must contain "</placeables>": without it rfind gives npos and insert
    // throws std::out_of_range.
    for (auto& [path, bytes] : spec.files)
        if (path == "maps/placeables.xml") bytes.insert(bytes.rfind("</placeables>"), placed);
    return spec;
}

}  // namespace vrn::test
