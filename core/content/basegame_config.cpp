// The whole config files of the base-game comparison: the files the map XML names (weather, NPCs,
// wildlife, bales and the like) against the base map's.

#include "core/content/basegame.hpp"

#include "core/base/files.hpp"
#include "core/map/refs.hpp"

namespace vrn {

std::optional<std::filesystem::path> own_map_file(const MapFiles& files, const GameEnv& env, const XmlNode& element) {
    if (!element) return std::nullopt;
    const auto reference = element.attribute("filename");
    if (!reference) return std::nullopt;
    const RefTarget target = resolve_reference(files.mod_dir, env, *reference);
    if (target.kind != RefTarget::Kind::Mod || !path_is_file(target.path)) return std::nullopt;
    return target.path;
}

Status compare_config_files(const MapFiles& /*files*/, const GameEnv& /*env*/, const std::filesystem::path& /*game_data_dir*/,
                            std::string_view /*map_xml_text*/, std::string_view /*base_map*/, BaseGamePlan& /*plan*/) {
    // The map's config files add no rows yet.
    return {};
}

}  // namespace vrn
