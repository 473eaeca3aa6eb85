#pragma once
// Bodies of the layer values, painting, layer picture and ground direction commands. Each holds
// the work lock while it touches the map (the paint save only after its request has been read).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/layers/ground.hpp"
#include "core/layers/layerio.hpp"
#include "core/layers/layerview.hpp"

namespace vrn::commands {

// The layer's values in the binary values form.
Result<std::string> layer_values(const std::string& id, const std::string& path);

// A header value as it arrived (none when absent): "Missing {name}." unless it is visible ASCII
// (tab, space to tilde); then every "%XX" becomes its byte, read as lossy UTF-8.
Result<std::string> paint_header(std::optional<std::string_view> raw, std::string_view name);

// Saves painted values: the map and layer headers as they arrived, the body in the values form.
// Malformed requests are refused before the work lock is taken.
Result<LayerImportResult> layer_paint_save(std::optional<std::string_view> map_header,
                                           std::optional<std::string_view> layer_header, std::string_view body);

Result<LayerPicture> layer_picture(const std::string& id, const std::string& path, std::optional<std::size_t> field);

// Plans (apply false) or makes (apply true, under a backup) a change of the ground's angle channels.
Result<GroundAnglesResult> ground_angles(const std::string& id, std::uint8_t bits, bool apply);

}  // namespace vrn::commands
