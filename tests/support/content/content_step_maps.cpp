/*
 * Writes a minimal map to disk, locates its files once in the constructor and opens scan contexts
 * over them on request. The located files and the environment are kept as members, and each call
 * to context() uses them again. Any failure ends in abort_fixture, so a constructed StepMap has
 * been located.
 */
#include "support/content/content_step_maps.hpp"

#include <limits>

#include "support/maps/fixturetools.hpp"
#include "support/maps/library_maps.hpp"
#include "support/system/tempdir.hpp"

namespace vrn::test {

StepMap::StepMap(const std::filesystem::path& dir, std::string_view map_body, const std::vector<TreeFile>& files,
                 std::optional<std::filesystem::path> game_dir) {
    write_bytes(dir / "modDesc.xml", lib_moddesc("Step Map"));
    write_bytes(dir / "maps/map.i3d", "<i3D name=\"map\"><Files/><Scene/></i3D>\n");
    write_bytes(dir / "maps/map.xml",
                "<map>\n    <filename>maps/map.i3d</filename>\n" + std::string(map_body) + "\n</map>\n");
    write_tree(dir, files);
    auto located = locate_map_files(dir, game_dir, std::nullopt);
    // The next line reads the result unchecked, so this depends on abort_fixture not returning.
    if (!located) abort_fixture("the step map cannot be located", located.error().message());
    map = *located;
    env.mod_name = "StepMap";
    // Moved only now because the lookup above still needed the game folder.
    env.game_dir = std::move(game_dir);
}

ScanContext StepMap::context() const {
    auto ctx = open_scan_context(map, env);
    if (!ctx) abort_fixture("the step map cannot be scanned", ctx.error().message());
    return std::move(*ctx);
}

// The path is looked up as given, without lower-casing it, so "maps/Bales.xml" would not match an
// entry "maps/bales.xml". Absence cannot be mistaken for the valid position 0.
std::size_t listed_pos(const ScanContext& ctx, std::string_view lower_path) {
    auto it = ctx.index.by_lower.find(std::string(lower_path));
    return it == ctx.index.by_lower.end() ? std::numeric_limits<std::size_t>::max() : it->second;
}

}  // namespace vrn::test
