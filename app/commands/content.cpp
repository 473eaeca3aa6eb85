#include "app/commands/content.hpp"

#include <utility>

#include "app/command.hpp"
#include "core/store/mapcontext.hpp"

namespace vrn::commands {

Result<ContentScan> content_scan(const WorkLock& lock, const std::string& id) {
    auto ctx = find_map(lock, id);
    if (!ctx) return fail(std::move(ctx.error()));
    auto collected = collect_map_content(*ctx);
    if (!collected) return fail(std::move(collected.error()));
    return std::move(collected->scan);
}

namespace {

constexpr CommandRow rows[] = {
    command<&content_scan>("content_scan", {"id"}, Lock::Work),
};

}  // namespace

std::span<const CommandRow> content_commands() { return rows; }

}  // namespace vrn::commands
