#pragma once
// The command bridge: one named command with one JSON object of named arguments in, one JSON
// value or one error text out. Names are matched exactly; arguments are read in the order the
// command lists them, and the first that cannot be read rejects the call before the body runs
// (so the work lock is not taken either).

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vrn {

// One call from a window.
struct Call {
    std::string_view name;
    std::string_view body;  // the JSON object of arguments; empty counts as {}
    std::string window = "main";
    // The raw-body command (layer_paint_save): its body is binary, and these two headers, already
    // URL-decoded, carry the map id and the layer's path.
    std::string map_header;
    std::string layer_header;
    // The same two headers exactly as they arrived; none when the request had no such header.
    std::optional<std::string> raw_map_header;
    std::optional<std::string> raw_layer_header;
};

struct Answer {
    enum class Kind {
        Ok,        // `text` is the JSON result
        Rejected,  // `text` is the error text for the user
        NotFound,  // unknown command: `text` is "Command {} not found"
        Failed,    // the body failed abruptly (an exception); `text` says so
        Binary,    // `text` holds raw bytes, answered as they are (layer_values)
    };
    Kind kind = Kind::Ok;
    std::string text;
};

class ArgReader;
using CommandBody = Answer (*)(ArgReader& args);

// One row of the command table. `keys` lists the argument keys in reading order, separated by
// ","; a key ending in "?" may be absent or null.
struct CommandDef {
    std::string_view name;
    std::string_view keys;
    bool work_lock = false;  // the body takes the work lock first and keeps it to the end
    bool raw_body = false;   // the body is not JSON (layer_paint_save)
    CommandBody body = nullptr;  // null: the feature is not built yet
};

// The text of a command whose body is not built yet.
inline constexpr std::string_view not_available_text = "This feature is not available yet.";

// The whole table, in its fixed order.
std::span<const CommandDef> command_table();

// Exact, case-sensitive match; null for an unknown name. Allocates nothing.
const CommandDef* find_command(std::string_view name);

// Matches the name, reads the arguments, runs the body and turns its result or error into the
// answer. Runs on the calling thread (a server worker) until the body returns.
Answer dispatch_command(const Call& call);

// Adds test-only commands that hold the work lock for a while, fail abruptly under it, or send
// an event. The program enables them only when VRN_MM_TEST_COMMANDS is "1".
void enable_test_commands();

}  // namespace vrn
