/*
 * Builds minimal map mods and the library records that point at them. The zip and folder builders
 * share one descriptor generator and the same two constants, so both forms hold identical content.
 * Records are made apart from the files: a test writes a map, makes an entry for its path and then
 * saves the list.
 */
#include "support/maps/library_maps.hpp"

#include <fmt/format.h>

#include "core/store/library.hpp"
#include "support/system/tempdir.hpp"
#include "support/formats/zips.hpp"

namespace vrn::test {

namespace {

// This path counts from the mod's root and has to match where both builders put map_i3d.
constexpr std::string_view map_xml = "<map>\n    <filename>maps/map.i3d</filename>\n</map>\n";
constexpr std::string_view map_i3d = "<i3D name=\"map\"><Files/><Scene/></i3D>\n";

}  // namespace

std::string lib_moddesc(std::string_view title, std::string_view map_id) {
    // The title fills both the mod's and the map's title element. Arguments go in verbatim, so
    // they must already be valid XML text.
    return fmt::format(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<modDesc descVersion=\"92\">\n"
        "    <author>Tester</author>\n"
        "    <version>1.0.0.0</version>\n"
        "    <title><en>{0}</en></title>\n"
        "    <maps>\n"
        "        <map id=\"{1}\" className=\"Mission00\" configFilename=\"maps/map.xml\">\n"
        "            <title><en>{0}</en></title>\n"
        "        </map>\n"
        "    </maps>\n"
        "</modDesc>\n",
        title, map_id);
}

void make_lib_zip(const std::filesystem::path& zip, std::string_view title, std::string_view moddesc_name) {
    std::filesystem::create_directories(zip.parent_path());
    make_zip(zip, {{std::string(moddesc_name), lib_moddesc(title)},
                   {"maps/map.xml", std::string(map_xml)},
                   {"maps/map.i3d", std::string(map_i3d)}});
}

void make_lib_folder(const std::filesystem::path& dir, std::string_view title, std::string_view moddesc_name) {
    write_bytes(dir / moddesc_name, lib_moddesc(title));
    write_bytes(dir / "maps/map.xml", map_xml);
    write_bytes(dir / "maps/map.i3d", map_i3d);
}

MapEntry lib_entry(std::string id, const std::filesystem::path& path, std::string kind, std::string title) {
    MapEntry e;
    e.id = std::move(id);
    e.path = path.string();
    e.kind = std::move(kind);
    e.title = std::move(title);
    return e;
}

bool save_lib_maps(const std::filesystem::path& data_dir, std::vector<MapEntry> maps) {
    Library library;
    library.maps = std::move(maps);
    // Only success or failure survives here; the error's details are dropped.
    return save_library(library, data_dir).has_value();
}

}  // namespace vrn::test
