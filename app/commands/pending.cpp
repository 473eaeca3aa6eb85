#include "app/commands/pending.hpp"

#include "app/command.hpp"

namespace vrn::commands {

namespace {

constexpr CommandRow rows[] = {
    // collisions
    pending("collision_apply", {"id", "file", "text", "method", "triangles", "pieces"}, Lock::Work),
    pending("collision_bake", {"id", "file", "text"}, Lock::Work),
    pending("collision_model", {"id", "file", "text", "up"}, Lock::None),
    pending("collision_preview", {"id", "file", "text", "method", "triangles", "pieces"}, Lock::None),
    pending("collision_states", {"id", "items"}, Lock::None),
    pending("collision_view", {"id", "file", "text"}, Lock::None),
    // row crops
    pending("rowcrop_apply", {"id", "request"}, Lock::Work),
    pending("rowcrop_status", {"id"}, Lock::Work),
    // farms, placeables and map pictures
    pending("farm_add", {"id", "entry", "label"}, Lock::Work),
    pending("farm_edit", {"id", "kind", "edits", "label"}, Lock::Work),
    pending("farm_entry", {"id", "kind", "index"}, Lock::Work),
    pending("farm_list", {"id"}, Lock::Work),
    pending("farm_map", {"id", "pictures"}, Lock::Work),
    pending("farm_remove", {"id", "kind", "indices", "label"}, Lock::Work),
    pending("farm_set", {"id", "kind", "indices", "farmId"}, Lock::Work),
    pending("farm_store", {"id"}, Lock::Work),
    pending("map_overview", {"id"}, Lock::Work),
    pending("object_icon", {"id", "filename"}, Lock::None),
    // game log
    // updater
};

}  // namespace

std::span<const CommandRow> pending_commands() { return rows; }

}  // namespace vrn::commands
