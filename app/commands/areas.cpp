/*
 * Builds one compile-time table of the functions through which the command areas give out their
 * rows, and returns a view of it. The table holds the functions themselves and calls none of them;
 * whoever walks the view calls an entry to get that area's rows. An area takes part only by being
 * listed here: including its header is not enough, and leaving it out of the table still compiles.
 * The table is constant and the file keeps no other state.
 */
#include "app/shell/bridge.hpp"

// The one place that knows every area of commands: it hands the bridge their rows, so that the
// bridge (the transport) includes no area.
#include "app/commands/audit.hpp"
#include "app/commands/backups.hpp"
#include "app/commands/basegame.hpp"
#include "app/commands/checks.hpp"
#include "app/commands/collectibles.hpp"
#include "app/commands/collisions.hpp"
#include "app/commands/content.hpp"
#include "app/commands/contentremove.hpp"
#include "app/commands/datalayers.hpp"
#include "app/commands/editor.hpp"
#include "app/commands/farms.hpp"
#include "app/commands/fixes.hpp"
#include "app/commands/jobs.hpp"
#include "app/commands/layers.hpp"
#include "app/commands/layerview.hpp"
#include "app/commands/library.hpp"
#include "app/commands/libraryitems.hpp"
#include "app/commands/map.hpp"
#include "app/commands/moddesc.hpp"
#include "app/commands/mods.hpp"
#include "app/commands/pending.hpp"
#include "app/commands/pf.hpp"
#include "app/commands/rowcrop.hpp"
#include "app/commands/settings.hpp"
#include "app/commands/setup.hpp"
#include "app/commands/shell.hpp"
#include "app/commands/testrunner.hpp"
#include "app/commands/textedit.hpp"
#include "app/commands/trees.hpp"
#include "app/gamelog/gamelog.hpp"
#include "app/gamelog/gamelogfix.hpp"
#include "app/updates/updatecommands.hpp"
#include "app/shell/pagelife.hpp"

namespace vrn {

namespace {

// Every area's rows, in the table's order; the commands not built yet last.
constexpr CommandArea areas[] = {
    commands::settings_commands,
    commands::library_commands,
    commands::backup_commands,
    commands::job_commands,
    commands::shell_commands,
    commands::page_life_commands,
    commands::mods_commands,
    commands::moddesc_commands,
    commands::map_commands,
    commands::layer_commands,
    commands::datalayer_commands,
    commands::layerview_commands,
    commands::update_commands,
    commands::content_commands,
    commands::library_item_commands,
    commands::basegame_commands,
    commands::content_remove_commands,
    commands::audit_commands,
    commands::editor_commands,
    commands::check_commands,
    commands::gamelog_commands,
    commands::gamelog_fix_commands,
    commands::testrunner_commands,
    commands::rowcrop_commands,
    commands::setup_commands,
    commands::tree_commands,
    commands::text_edit_commands,
    commands::collectibles_commands,
    commands::pf_commands,
    commands::farm_commands,
    commands::fix_commands,
    commands::collision_commands,
    commands::pending_commands,
};

}  // namespace

// The span takes its length from the array, so a new area needs its header and one entry in the
// table, and no count to update. The array has static storage, so the view stays valid as long as
// the program runs. Callers see the entries in table order, settings first and pending last.
std::span<const CommandArea> command_areas() { return areas; }

}  // namespace vrn
