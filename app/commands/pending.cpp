/*
 * Lists the collision commands as rows with a name, argument keys and a lock mode but no handler
 * function: apply and bake take the work lock, while model, preview and view take none.
 */
#include "app/commands/pending.hpp"

#include "app/shell/command.hpp"

namespace vrn::commands {

namespace {

constexpr CommandRow pending_rows[] = {
    // collisions
    pending("collision_apply", {"id", "file", "text", "method", "triangles", "pieces"}, Lock::Work),
    pending("collision_bake", {"id", "file", "text"}, Lock::Work),
    pending("collision_model", {"id", "file", "text", "up"}, Lock::None),
    pending("collision_preview", {"id", "file", "text", "method", "triangles", "pieces"}, Lock::None),
    pending("collision_view", {"id", "file", "text"}, Lock::None),
};

}  // namespace

std::span<const CommandRow> pending_commands() { return pending_rows; }

}  // namespace vrn::commands
