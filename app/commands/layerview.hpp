#pragma once
// Bodies of the layer values, painting, layer picture and ground direction commands, and their
// rows. Each runs under the work lock while it touches the map, but the layer picture, which only
// reads and runs without it (the map view asks for many at once); the paint save takes it only
// after its request has been read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/bridge.hpp"
#include "core/base/error.hpp"
#include "core/layers/ground/ground.hpp"
#include "core/layers/layerio.hpp"
#include "core/layers/layerview.hpp"
#include "core/layers/paint/paint.hpp"
#include "core/store/worklock.hpp"

namespace vrn::commands {

// The layer's values in the binary values form.
Result<RawBytes> layer_values(const WorkLock& lock, const std::string& id, const std::string& path);

// A header value as it arrived (none when absent): "Missing {name}." unless it is visible ASCII
// (tab, space to tilde); then every "%XX" becomes its byte, read as lossy UTF-8.
Result<std::string> paint_header(std::optional<std::string_view> raw, std::string_view name);

// Saves painted values: the map and layer headers as they arrived, the body in the values form.
// A malformed request is refused before the work lock is taken.
Result<LayerImportResult> layer_paint_save(DeferredWorkLock& lock, const Call& call);

// Without the work lock: a zipped map's working copy that is not current fails with the stale
// working copy's text and code instead of being made current.
Result<LayerPicture> layer_picture(const std::string& id, const std::string& path, std::optional<std::size_t> field);

// Plans (apply false) or makes (apply true, under a backup) a change of the ground's angle channels.
Result<GroundAnglesResult> ground_angles(const WorkLock& lock, const std::string& id, std::uint8_t bits, bool apply);

std::span<const CommandRow> layerview_commands();

}  // namespace vrn::commands
