/*
 * Turns layer records into JSON and back, and reads the few facts about a scene file that layer
 * code needs. A layer's file id is looked up in the table built from the parsed scene, the
 * filename found there becomes a density map path, and a writer passes that path through the
 * folder check before touching it. The attribute helpers work on raw tag text instead of the
 * parsed document. The functions share no state.
 */
#include "core/map/map_layers.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/jsonfields.hpp"
#include "core/base/numbers.hpp"
#include "core/base/unicode.hpp"
#include "core/base/pathtext.hpp"

namespace vrn {

namespace {

// What the user reads.
constexpr std::string_view outside_map_text = "{} lies outside the map folder, so the app does not change it.";

}  // namespace

// One field table serves both writing and reading, so the two directions cannot drift apart.
constexpr auto layout_fields = json_fields<Layout>("Layout", json_required("type_bits", &Layout::type_bits),
                                                   json_required("state_bits", &Layout::state_bits));

void to_json(nlohmann::ordered_json& json, const Layout& layout) { json = write_json_fields(layout, layout_fields); }

Status decode_json(const nlohmann::ordered_json& json, Layout& out) {
    return read_json_fields(json, out, layout_fields);
}

void to_json(nlohmann::ordered_json& json, const LayerOption& option) {
    json = nlohmann::ordered_json::object();
    json["type_bits"] = option.type_bits;
    json["num_channels"] = option.num_channels;
    json["capacity"] = option.capacity;
}

void to_json(nlohmann::ordered_json& json, const RepackResult& r) {
    json = nlohmann::ordered_json::object();
    json["gdm"] = r.gdm;
    json["old_size"] = r.old_size;
    json["new_size"] = r.new_size;
    // Layout's own to_json above runs here, so both ends of the conversion appear as nested
    // objects.
    json["from"] = r.from;
    json["to"] = r.to;
    json["types_verified"] = r.types_verified;
    json["pixels_verified"] = r.pixels_verified;
}

I3dFileTable i3d_file_table(const XmlDocument& doc) {
    I3dFileTable table;
    for (std::uint32_t id = 0; id < doc.nodes.size(); ++id) {
        const XmlNode node = doc.node(id);
        if (!node.is_element() || node.name() != "File") continue;
        const auto file_id = node.attribute("fileId");
        const auto filename = node.attribute("filename");
        if (!file_id || !filename) continue;
        // Assigning instead of inserting is what lets a repeated fileId take the filename of its
        // last element.
        table.insert_or_assign(std::string(*file_id), std::string(*filename));
    }
    return table;
}

std::filesystem::path density_map_path(const MapFiles& files, std::string_view file_ref) {
    const std::filesystem::path folder = files.map_i3d.parent_path();
    // Without this early return the extension step below would turn the bare folder into the name
    // of a file.
    if (file_ref.empty()) return folder;
    std::string ref(file_ref);
    std::replace(ref.begin(), ref.end(), '\\', '/');
    std::filesystem::path path = folder / utf8_path(ref);
    // A reference such as "data\fruits.png" ends as data/fruits.gdm below the scene's folder; a
    // reference without an extension gains one.
    path.replace_extension("gdm");
    return path;
}

Result<std::filesystem::path> layer_write_path(const MapFiles& files, const std::filesystem::path& path) {
    if (inside_mod_dir(files, path)) return path;
    return fail_msg(fmt::format(outside_map_text, path_display(path)));
}

std::optional<std::string> start_tag_attr(std::string_view tag, std::string_view name) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    if (name.empty()) return std::nullopt;
    // i stands on the white space before the name, so "name" is not found inside "filename". The
    // sum on the left keeps the bound from wrapping when the tag is shorter than the name.
    for (std::size_t i = 0; i + 1 + name.size() <= tag.size(); ++i) {
        if (!space(tag[i]) || tag.compare(i + 1, name.size(), name) != 0) continue;
        std::size_t j = i + 1 + name.size();
        while (j < tag.size() && space(tag[j])) ++j;
        // A candidate that fails here or below does not end the search; a later occurrence may
        // still match.
        if (j >= tag.size() || tag[j] != '=') continue;
        ++j;
        while (j < tag.size() && space(tag[j])) ++j;
        if (j >= tag.size() || tag[j] != '"') continue;
        const std::size_t close = tag.find('"', j + 1);
        if (close == std::string_view::npos) continue;
        return std::string(tag.substr(j + 1, close - j - 1));
    }
    return std::nullopt;
}

std::optional<std::uint8_t> parse_u8_attr(std::optional<std::string_view> text) {
    // The limit of 255 is what makes the narrowing cast below lossless.
    const auto value = text ? read_game_unsigned(*text, 255) : std::nullopt;
    if (!value) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

}  // namespace vrn
