#pragma once
// The command bridge: one named command with one JSON object of named arguments in, one JSON
// value or one error text out. Names are matched exactly; arguments are read in the order the
// command's row lists them, and the first that cannot be read rejects the call before the body
// runs (so the work lock is not taken either). The lock a body runs under is the row's.
//
// Each area of commands (app/commands/<area>.cpp) declares its rows once, built from the body
// functions themselves (app/shell/command.hpp); the table here is their concatenation, in the order
// app/commands/areas.cpp hands them over.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
    // The raw-body command (layer_paint_save): its body is binary, and these two headers carry the
    // map id and the layer's path exactly as they arrived; none when the request had no such header.
    std::optional<std::string> raw_map_header;
    std::optional<std::string> raw_layer_header;
    // What `body` views, when the caller lets a command drop it once read (the server's request,
    // kept until its answer is written); null when the body is not the command's to drop.
    std::string* body_storage = nullptr;
    // The raw-body command's Content-Type as it arrived: a JSON body holds the bytes as an array.
    std::optional<std::string> raw_content_type = std::nullopt;
};

// Frees the call's body when it may be dropped; `body` must not be read afterwards. A raw-body
// command calls it once the body is parsed, before it hands memory back, so a whole layer's bytes
// are not held while the layer is saved and the answer sent.
void drop_body(const Call& call);

struct Answer {
    enum class Kind {
        Ok,        // `text` is the JSON result
        Rejected,  // `text` is the error text for the user
        NotFound,  // unknown command: `text` is "Command {} not found"
        Failed,    // the body failed abruptly (an exception); `text` says so
        Binary,    // `text` holds raw bytes, answered as they are (layer_values, map_picture)
    };
    Kind kind = Kind::Ok;
    std::string text;
    // Rejected: the name of the error's code when the front end decides on it (error_code_name),
    // else empty.
    std::string_view code;
    std::string_view content_type;  // Binary: the bytes' media type
    // Rejected: the form field the refusal is about (CoreError::field), else empty.
    std::string field{};
};

inline constexpr std::string_view kOctetStream = "application/octet-stream";

// A result answered as raw bytes instead of JSON, with their media type.
struct RawBytes {
    std::string bytes;
    std::string_view content_type = kOctetStream;
};

// The work lock a command's body runs under.
enum class Lock : std::uint8_t {
    None,      // never taken: the command is answered while a map operation runs
    Work,      // taken once the arguments are read, held to the end; the body gets `const WorkLock&`
    Deferred,  // the body checks its request first, then takes it through `DeferredWorkLock&`
};

// The argument keys of one command in reading order; a key ending in "?" may be absent or null.
class KeyList {
public:
    static constexpr std::size_t most = 6;

    constexpr KeyList() = default;
    consteval KeyList(std::initializer_list<std::string_view> keys) {
        if (keys.size() > most) throw "a command takes at most six argument keys";
        for (std::string_view key : keys) names_[count_++] = key;
    }

    constexpr std::size_t size() const { return count_; }
    // The key as the call carries it (without "?").
    constexpr std::string_view key(std::size_t i) const {
        const std::string_view name = names_[i];
        return optional(i) ? name.substr(0, name.size() - 1) : name;
    }
    constexpr bool optional(std::size_t i) const { return names_[i].ends_with('?'); }

private:
    std::array<std::string_view, most> names_{};
    std::size_t count_ = 0;
};

// The largest body a command takes. A JSON call's arguments fit in the default; the raw-body
// command (layer_paint_save) carries a whole layer: 4 bytes a pixel of the largest sides a layer
// may have, after its 12-byte header.
inline constexpr std::size_t default_body_limit = std::size_t{1} << 20;
inline constexpr std::size_t largest_layer_side = 16384;
inline constexpr std::size_t raw_body_limit = largest_layer_side * largest_layer_side * 4 + 12;

class Invocation;        // app/shell/command.hpp
class DeferredWorkLock;  // app/shell/command.hpp

// One row of the command table.
struct CommandRow {
    std::string_view name;
    KeyList keys;
    Lock lock = Lock::Work;
    bool raw_body = false;                        // the body is not JSON (layer_paint_save)
    Answer (*run)(Invocation&) = nullptr;         // null: the feature is not built yet
    std::size_t body_limit = default_body_limit;  // a larger body is refused unread
};

// The shortest and longest command names; a name of another length is unknown at once.
inline constexpr std::size_t shortest_command_name = 7;
inline constexpr std::size_t longest_command_name = 23;

// The text of a command whose body is not built yet.
inline constexpr std::string_view not_available_text = "This feature is not available yet.";

// One area's rows (app/commands/<area>.cpp, and the shell's own areas).
using CommandArea = std::span<const CommandRow> (*)();
// Every area, in the table's order, the commands not built yet last: given by
// app/commands/areas.cpp, the one file that knows them all.
std::span<const CommandArea> command_areas();

// The whole table: every area's rows, then the rows of commands not built yet.
std::span<const CommandRow> command_table();

// Exact, case-sensitive match; null for an unknown name. Allocates nothing.
const CommandRow* find_command(std::string_view name);

// The body limit of the command callable by that name; none for an unknown name.
std::optional<std::size_t> command_body_limit(std::string_view name);
// The lock kind of the command callable by that name; none for an unknown name.
std::optional<Lock> command_lock(std::string_view name);

// Matches the name, reads the arguments, takes the row's lock, runs the body and turns its
// result or error into the answer. Runs on the calling thread (a server worker) until the body
// returns.
Answer dispatch_command(const Call& call);

// The test-only commands, one of each lock kind: they hold the work lock for a while, fail
// abruptly under it, check a request before taking it, or send an event.
std::span<const CommandRow> test_command_table();

// Makes the test-only commands callable. The program enables them only when
// VRN_MM_TEST_COMMANDS is "1".
void enable_test_commands();

}  // namespace vrn
