/*
 * Turns a reference from map.xml into a loaded file record and, on request, into its parsed
 * document. The finders follow a dotted element path to a filename, resolve it against the mod
 * folder and pass the target to load_config_file, which decides the display name and whether the
 * file is the mod's. Failure comes back as an empty optional or a null document, which callers
 * have to test.
 */
#include "core/checks/config/files.hpp"

#include <fmt/format.h>

#include "core/base/files.hpp"
#include "core/base/unicode.hpp"
#include "core/checks/config/check.hpp"

namespace vrn {

namespace {

constexpr std::size_t kListedNames = 6;

}  // namespace

std::optional<LoadedConfigFile> load_config_file(const MapFiles& files, const RefTarget& target,
                                                 std::string_view reference) {
    if (target.kind == RefTarget::Kind::Unresolved) return std::nullopt;
    // Only readability matters here; the text is dropped, and config_xml does the parsing later.
    if (!read_text_once(target.path)) return std::nullopt;
    const bool in_mod = target.kind == RefTarget::Kind::Mod;
    std::string display = in_mod ? rel_path(files.mod_dir, target.path) : std::string(trim_white_space(reference));
    return LoadedConfigFile{std::move(display), target.path, in_mod};
}

SharedXml config_xml(const LoadedConfigFile& file, std::string_view name) {
    auto doc = read_xml_once(file.path, name.empty() ? std::string_view(file.display_name) : name);
    // A parse failure becomes a null pointer.
    return doc ? std::move(*doc) : nullptr;
}

std::optional<LoadedConfigFile> find_config_file(const XmlNode& root, const MapFiles& files, const GameEnv& env,
                                                 std::string_view element_path) {
    const XmlNode element = follow_element_path(root, element_path);
    if (!element) return std::nullopt;
    const auto filename = element.attribute("filename");
    if (!filename) return std::nullopt;
    return load_config_file(files, resolve_reference(files.mod_dir, env, *filename), *filename);
}

std::optional<LoadedConfigFile> find_config_or_map_xml(const XmlNode& root, const MapFiles& files, const GameEnv& env,
                                                       std::string_view map_xml_name, std::string_view element_path) {
    const XmlNode element = follow_element_path(root, element_path);
    const auto filename = element ? element.attribute("filename") : std::nullopt;
    if (filename) return load_config_file(files, resolve_reference(files.mod_dir, env, *filename), *filename);
    if (!read_text_once(files.map_xml)) return std::nullopt;
    // Marked as the mod's own, so callers that skip files outside the mod still check map.xml.
    return LoadedConfigFile{std::string(map_xml_name), files.map_xml, true};
}

std::string list_names(const std::vector<std::string>& names) {
    std::string listed;
    for (std::size_t i = 0; i < names.size() && i < kListedNames; ++i) {
        if (i > 0) listed += ", ";
        listed += names[i];
    }
    // Eight names give the first six and " and 2 more"; exactly six get no suffix.
    if (names.size() > kListedNames) listed += fmt::format(" and {} more", names.size() - kListedNames);
    return listed;
}

}  // namespace vrn
