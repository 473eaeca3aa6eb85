#include "app/commands/pending.hpp"

#include "app/command.hpp"

namespace vrn::commands {

namespace {

constexpr CommandRow rows[] = {
    // TestRunner
    pending("test_detail", {"id", "run"}, Lock::None),
    // collisions
    pending("collision_apply", {"id", "file", "text", "method", "triangles", "pieces"}, Lock::Work),
    pending("collision_bake", {"id", "file", "text"}, Lock::Work),
    pending("collision_model", {"id", "file", "text", "up"}, Lock::None),
    pending("collision_preview", {"id", "file", "text", "method", "triangles", "pieces"}, Lock::None),
    pending("collision_states", {"id", "items"}, Lock::None),
    pending("collision_view", {"id", "file", "text"}, Lock::None),
    // fix planning and running
    pending("test_fix_apply", {"id", "run?", "fixes", "dailyUpkeep?", "clip?", "lightClip?"}, Lock::Work),
    pending("test_fix_plan", {"id", "run?", "clip?", "lightClip?"}, Lock::Work),
    // collectibles
    pending("collectibles_list", {"id"}, Lock::Work),
    pending("collectibles_place", {"id", "req"}, Lock::Work),
    pending("collectibles_remove_all", {"id", "apply"}, Lock::Work),
    pending("collectibles_save", {"id", "list", "dropNodes"}, Lock::Work),
    // precision farming
    pending("pf_remove", {"id", "request"}, Lock::Work),
    pending("pf_save", {"id", "config"}, Lock::Work),
    pending("pf_set_soil", {"id", "request"}, Lock::Work),
    pending("pf_status", {"id"}, Lock::Work),
    // row crops
    pending("rowcrop_apply", {"id", "request"}, Lock::Work),
    pending("rowcrop_status", {"id"}, Lock::Work),
    // game log
    // updater
};

}  // namespace

std::span<const CommandRow> pending_commands() { return rows; }

}  // namespace vrn::commands
