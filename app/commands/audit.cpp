/*
 * Carries out the audit and file action commands by finding the map from its id and passing its
 * work folder to the core functions. The two deletions also open a change of the map, whose title
 * is built here from the number of paths asked for. Functions that take a WorkLock look the map up
 * with find_map, the others with find_map_unlocked, and the rows at the end name the matching
 * lock. A failed step ends the command at once and its error is passed on as the command's own.
 */
#include "app/commands/audit.hpp"

#include <fmt/format.h>

#include "app/shell/command.hpp"
#include "core/base/pathtext.hpp"
#include "core/base/plural.hpp"
#include "core/store/change.hpp"
#include "core/store/mapcontext.hpp"
#include "core/store/mapentry.hpp"
#include "platform/opener.hpp"

namespace vrn::commands {

namespace {

// The changes' titles in the map's change history.
constexpr struct {
    // The {} takes the text plural_count makes of a number and one of the two nouns below, so both
    // deletions share this pattern.
    std::string_view remove = "Remove {}";
    std::string_view unused_file = "unused file";
    std::string_view file = "file";
} audit_titles;

}  // namespace

std::string delete_files_title(std::uint64_t count) {
    return fmt::format(audit_titles.remove, plural_count(count, audit_titles.unused_file));
}

std::string map_files_remove_title(std::uint64_t count) {
    return fmt::format(audit_titles.remove, plural_count(count, audit_titles.file));
}

Result<AuditReport> audit_map(const WorkLock& lock, const std::string& id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    return audit_map_run(ctx->work_dir, map_game_env(*ctx));
}

// The title counts the paths requested, while the answer counts the files deleted. With five paths
// of which three are still unused, the title is made for 5 and the answer is 3.
Result<std::uint64_t> delete_files(const WorkLock& lock, const std::string& id, const std::vector<std::string>& paths) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    const GameEnv env = map_game_env(*ctx);
    // The lambda borrows ctx, env and paths by reference, which holds because the work is done
    // before run_change returns its result.
    auto deleted = run_change<std::size_t>(lock, *ctx, delete_files_title(paths.size()), [&](Backup& backup) {
        return delete_unused_files(ctx->work_dir, env, backup, paths);
    });
    if (!deleted) return fail(std::move(deleted.error()));
    return *deleted;
}

Result<std::uint64_t> map_files_remove(const WorkLock& lock, const std::string& id,
                                       const std::vector<std::string>& paths) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    // Every path is checked before the backup opens.
    auto rels = removable_map_files(ctx->work_dir, paths);
    // Leaving here means no change was begun, so a refused path adds nothing to the map's history.
    // The work below uses the checked rels, not the raw paths.
    if (!rels) return fail(std::move(rels.error()));
    auto removed = run_change<std::size_t>(lock, *ctx, map_files_remove_title(paths.size()), [&](Backup& backup) {
        return delete_map_files(backup, ctx->work_dir, *rels);
    });
    if (!removed) return fail(std::move(removed.error()));
    return *removed;
}

// Takes no WorkLock, as do the two functions below, so it must keep to find_map_unlocked and to
// reading.
Result<std::vector<std::string>> map_files_gone(const std::string& id, const std::vector<std::string>& paths) {
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    return map_files_gone_in(ctx->work_dir, paths);
}

Result<FileView> map_file_view(const std::string& id, const std::string& path) {
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    return view_map_file(ctx->work_dir, path);
}

Status map_file_reveal(const std::string& id, const std::string& path) {
    auto ctx = find_map_unlocked(id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto target = reveal_target(ctx->work_dir, utf8_path(ctx->entry.path), path);
    if (!target) return fail(std::move(target.error()));
    // select_path reports failure as an error code; a zero code is false in the condition and
    // falls through to success. Otherwise the code's message becomes the error text.
    if (std::error_code ec = platform::select_path(*target)) return fail_msg(ec.message());
    return {};
}

namespace {

// The names follow each function's parameters in order, leaving out the lock. Lock::Work goes with
// the functions that take a WorkLock, so changing a signature means changing its row too.
constexpr CommandRow audit_rows[] = {
    command<&audit_map>("audit_map", {"id"}, Lock::Work),
    command<&delete_files>("delete_files", {"id", "paths"}, Lock::Work),
    command<&map_file_reveal>("map_file_reveal", {"id", "path"}, Lock::None),
    command<&map_file_view>("map_file_view", {"id", "path"}, Lock::None),
    command<&map_files_gone>("map_files_gone", {"id", "paths"}, Lock::None),
    command<&map_files_remove>("map_files_remove", {"id", "paths"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> audit_commands() { return audit_rows; }

}  // namespace vrn::commands
