#include "app/shell/bridge.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <exception>
#include <expected>
#include <stdexcept>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/mapnaming.hpp"
#include "app/shell/command.hpp"
#include "app/shell/events.hpp"
#include "core/base/jsonstrict.hpp"

namespace vrn {

using Json = nlohmann::ordered_json;

namespace {

// What the dispatcher answers of its own.
constexpr struct {
    std::string_view not_found = "Command {} not found";
    std::string_view not_an_object = "invalid args for command `{}`: the request body is not a JSON object";
    std::string_view not_readable = "invalid args for command `{}`: the request body is not readable JSON: {}";
    std::string_view failed = "Command {} failed unexpectedly: {}";
    std::string_view failed_silently = "Command {} failed unexpectedly.";
    std::string_view failed_on_purpose = "failed on purpose";
    std::string_view refused_on_purpose = "Refused before taking the lock.";
} bridge_texts;

bool by_name(const CommandRow* a, const CommandRow* b) { return a->name < b->name; }

// The rows, and pointers to them sorted by name for the look-up; built once, at first use.
struct Table {
    std::vector<CommandRow> rows;
    std::vector<const CommandRow*> sorted;

    Table() {
        for (const CommandArea area : command_areas()) {
            const auto part = area();
            rows.insert(rows.end(), part.begin(), part.end());
        }
        for (const CommandRow& row : rows) sorted.push_back(&row);
        std::sort(sorted.begin(), sorted.end(), by_name);
        assert(std::adjacent_find(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->name == b->name; }) ==
               sorted.end());
    }
};

const Table& table() {
    static const Table built;
    return built;
}

// ---- test-only commands, one of each lock kind ----

Status debug_hold_lock(const WorkLock&, std::uint64_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return {};
}

Status debug_fail(const WorkLock&) { throw std::runtime_error(std::string(bridge_texts.failed_on_purpose)); }

// Refuses at once when not `ok`; else takes the lock and holds it for `ms`.
Status debug_check_first(DeferredWorkLock& lock, bool ok, std::uint64_t ms) {
    if (!ok) return fail_msg(std::string(bridge_texts.refused_on_purpose));
    (void)lock.take();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return {};
}

void debug_emit(const std::string& window, const std::string& event, const Json& payload) {
    emit_event(window, event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Whether a page of that window holds its event stream open, which it opens with the token.
bool debug_window_listening(const std::string& window) { return window_listening(window); }

constexpr CommandRow test_rows[] = {
    command<&debug_hold_lock>("debug_hold_lock", {"ms"}, Lock::Work),
    command<&debug_fail>("debug_fail", {}, Lock::Work),
    command<&debug_check_first>("debug_check_first", {"ok", "ms"}, Lock::Deferred),
    command<&debug_emit>("debug_emit", {"window", "event", "payload"}, Lock::None),
    command<&debug_window_listening>("debug_window_listening", {"window"}, Lock::None),
};

std::atomic<bool> test_commands_on{false};

const CommandRow* find_test_command(std::string_view name) {
    if (!test_commands_on) return nullptr;
    for (const CommandRow& row : test_rows) {
        if (row.name == name) return &row;
    }
    return nullptr;
}

// The row a call by that name runs, test-only rows included once enabled; null for an unknown name.
const CommandRow* callable_command(std::string_view name) {
    const CommandRow* row = find_command(name);
    return row ? row : find_test_command(name);
}

// The arguments' tree may take this many times the body's bytes, and a small call some room
// beyond: ordinary records take less than half of it, while a body of tiny values (empty arrays,
// empty texts) would take over twenty times its size.
constexpr std::size_t argument_memory_per_body_byte = 8;
constexpr std::size_t argument_memory_room = 64 * 1024;

// The call's arguments: an empty body counts as {}; a raw-body row reads none. Repeated keys are
// kept, so the argument that holds one is the one refused. Else the refusal's text.
std::expected<Json, std::string> arguments_of(const CommandRow& row, const Call& call) {
    if (row.raw_body || call.body.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
    const std::size_t memory_limit = call.body.size() * argument_memory_per_body_byte + argument_memory_room;
    auto args = parse_json_strict(call.body, RepeatedKeys::Keep, memory_limit);
    if (!args) return std::unexpected(fmt::format(bridge_texts.not_readable, row.name, args.error().message()));
    if (!args->is_object()) return std::unexpected(fmt::format(bridge_texts.not_an_object, row.name));
    return std::move(*args);
}

Answer run_row(const CommandRow& row, const Call& call, const Json& args) {
    Invocation invocation(row, call, args);
    if (row.run) return row.run(invocation);
    invocation.require_listed_keys();
    if (invocation.refusal()) return *invocation.refusal();
    return {Answer::Kind::Rejected, std::string(not_available_text), {}, {}};
}

}  // namespace

std::span<const CommandRow> command_table() { return table().rows; }

std::span<const CommandRow> test_command_table() { return test_rows; }

const CommandRow* find_command(std::string_view name) {
    if (name.size() < shortest_command_name || name.size() > longest_command_name) return nullptr;
    const auto& sorted = table().sorted;
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), name,
                                     [](const CommandRow* row, std::string_view n) { return row->name < n; });
    return it != sorted.end() && (*it)->name == name ? *it : nullptr;
}

void enable_test_commands() { test_commands_on = true; }

std::optional<std::size_t> command_body_limit(std::string_view name) {
    const CommandRow* row = callable_command(name);
    if (!row) return std::nullopt;
    return row->body_limit;
}

std::optional<Lock> command_lock(std::string_view name) {
    const CommandRow* row = callable_command(name);
    if (!row) return std::nullopt;
    return row->lock;
}

void drop_body(const Call& call) {
    if (call.body_storage != nullptr) std::string().swap(*call.body_storage);
}

Answer dispatch_command(const Call& call) {
    const CommandRow* row = callable_command(call.name);
    if (!row) return {Answer::Kind::NotFound, fmt::format(bridge_texts.not_found, call.name), {}, {}};

    const auto args = arguments_of(*row, call);
    if (!args) return {Answer::Kind::Rejected, args.error(), {}, {}};
    // Read into the tree, the body is not needed while the call waits for the lock and runs.
    if (!row->raw_body) drop_body(call);
    // The invocation, and with it any lock it holds, is gone before an abrupt failure is answered.
    // The map's files are named in its answers as the map names them.
    const MapNamingScope naming;
    try {
        return run_row(*row, call, *args);
    } catch (const std::exception& e) {
        return {Answer::Kind::Failed, fmt::format(bridge_texts.failed, row->name, e.what()), {}, {}};
    } catch (...) {
        return {Answer::Kind::Failed, fmt::format(bridge_texts.failed_silently, row->name), {}, {}};
    }
}

}  // namespace vrn
