#pragma once
// What the stand-in editor does to a shapes file when it saves its i3d: like GIANTS Editor, it
// cooks the physics data of every shape a rigid body uses and that lacks it (a triangle mesh for
// static bodies, a convex hull for dynamic, kinematic and trigger bodies). The data is a stand-in
// of the right kind, not real cooked data.

#include <optional>
#include <string>
#include <string_view>

namespace vrn::fake {

// The shapes file cooked; none when the bytes are not a readable shapes file or the i3d cannot
// be read (the stand-in then stamps the file as before).
std::optional<std::string> cooked_shapes(std::string_view i3d_text, std::string_view shapes_bytes);

}  // namespace vrn::fake
