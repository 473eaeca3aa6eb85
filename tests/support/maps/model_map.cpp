/*
 * Generates one small map whose terrain, foliage layer and field nodes are known in advance,
 * writes it to a folder and locates it. The i3d and map.xml texts are available on their own, so a
 * test can alter one and write it over the original. Call write_model_map before model_map_files,
 * which works on what is on disk.
 */
#include "support/maps/model_map.hpp"

#include <fmt/format.h>

#include "core/store/mapfiles.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

std::string model_i3d(std::string_view eol) {
    // Every line break is the {0} argument, so passing "\r\n" yields the same document with
    // Windows line ends and no mixed ones. The text is a format string: a literal brace added to
    // it must be doubled. File 1 serves both as height map and as farmlands layer, and both
    // foliage types share definition 12, so ids are not unique per user.
    std::string text = fmt::format(
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>{0}"
        "<i3D name=\"map\">{0}"
        "  <Files>{0}"
        "    <File fileId=\"1\" filename=\"data/height.png\"/>{0}"
        "    <File fileId=\"5\" filename=\"data/densityMap_fruits.png\"/>{0}"
        "    <File fileId=\"12\" filename=\"foliage/wheat/wheat.xml\"/>{0}"
        "  </Files>{0}"
        "  <Scene>{0}"
        "    <TerrainTransformGroup name=\"terrain\" heightMapId=\"1\" unitsPerPixel=\"2\" heightScale=\"255\">{0}"
        "      <Layers>{0}"
        "        <Layer name=\"grass\"/>{0}"
        "        <Layer name=\"dirt\"/>{0}"
        "        <InfoLayer name=\"farmlands\" fileId=\"1\" numChannels=\"8\"/>{0}"
        "        <DetailLayer name=\"terrainDetail\" numDensityMapChannels=\"10\"/>{0}"
        "        <!-- <FoliageMultiLayer densityMapId=\"5\" numChannels=\"10\" numTypeIndexChannels=\"5\"></FoliageMultiLayer> -->{0}"
        "        <FoliageMultiLayer densityMapId=\"5\" numChannels=\"10\" numTypeIndexChannels=\"5\" compressionChannels=\"5\">{0}"
        "          <FoliageType name=\"wheat\" foliageXmlId=\"12\"/>{0}"
        "          <FoliageType name=\"barley\" foliageXmlId=\"12\"/>{0}"
        "        </FoliageMultiLayer>{0}"
        "      </Layers>{0}"
        "    </TerrainTransformGroup>{0}"
        "    <TransformGroup name=\"Fields\">{0}"
        "      <TransformGroup name=\"field1\"/>{0}"
        "      <TransformGroup name=\"field2\"/>{0}"
        "    </TransformGroup>{0}"
        "    <Shape name=\"s\"/>{0}"
        "    <Light name=\"sun\"/>{0}"
        "  </Scene>{0}"
        "</i3D>{0}",
        eol);
    return text;
}

std::string model_map_xml() {
    // The fruit type names a definition that write_model_map does not create, unlike the farmlands
    // file.
    return "<map width=\"2048\" height=\"2048\">\n"
           "    <filename>maps/map.i3d</filename>\n"
           "    <farmlands filename=\"maps/config/farmlands.xml\"/>\n"
           "    <fruitTypes>\n"
           "        <fruitType filename=\"maps/foliage/old/old.xml\"/>\n"
           "    </fruitTypes>\n"
           "    <treeTypes maxNumTrees=\"5000\"/>\n"
           "</map>\n";
}

void write_model_map(const std::filesystem::path& dir) {
    write_bytes(dir / "modDesc.xml", lib_moddesc("Model Map", "ModelMap"));
    write_bytes(dir / "maps/map.xml", model_map_xml());
    write_bytes(dir / "maps/map.i3d", model_i3d());
    // The i3d names this as foliage/wheat/wheat.xml, relative to maps/. The oat definition below
    // is on disk too, but no foliage type in the i3d uses it.
    write_bytes(dir / "maps/foliage/wheat/wheat.xml",
                "<foliageType><foliageLayer numDensityMapChannels=\"4\"/></foliageType>");
    write_bytes(dir / "maps/foliage/oat/oat.xml",
                "<foliageType><foliageLayer numDensityMapChannels=\"4\"/></foliageType>");
    write_bytes(dir / "maps/config/farmlands.xml",
                "<map><farmlands pricePerHa=\"60000\"><farmland id=\"1\"/><farmland id=\"2\"/></farmlands></map>");
}

MapFiles model_map_files(const std::filesystem::path& dir) {
    auto files = locate_map_files(dir, std::nullopt, std::nullopt);
    // Throwing ends the test with the locator's own message instead of letting it go on with a map
    // that was not found.
    if (!files) throw std::runtime_error(files.error().message());
    return *files;
}

}  // namespace vrn::test
