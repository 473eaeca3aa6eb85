#pragma once
// One program a data folder: two programs on one folder would undo each other's changes, since
// the work lock and the marks of changes in progress live in each process. The first start holds
// a lock file in the data folder for as long as it runs; a later start finds it held, asks the
// running program to show its window and ends.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vrn {

inline constexpr std::string_view instance_lock_name = "instance.lock";

// Where the running program's page is, as it tells later starts through its lock file.
struct RunningProgram {
    int port = 0;
    std::string token;
};

// Where a running program answers a later start's challenge, and the proof it answers: the keyed
// hash (HMAC-SHA256) under its token of the challenge and of the port it listens on. A later start
// sends the token only to a listener whose proof is right, so a note naming some other listener
// never gets it; the port in the proof keeps such a listener from passing the running program's
// answer off as its own. None when the challenge is not 64 hexadecimal digits.
inline constexpr std::string_view instance_proof_path = "/instance/proof";
std::optional<std::string> instance_proof(std::string_view token, int port, std::string_view challenge);

// The note's text and its reading; none for a note that is empty, cut short or not one.
std::string instance_note(const RunningProgram& running);
std::optional<RunningProgram> parse_instance_note(std::string_view note);

// Takes the data folder for this program, for as long as it runs. When another program holds it and
// `want_window` (and a display can show it), that one is asked to show its window (or, when it has
// none, its page opens in the default browser; where none opens, its address is printed, as it is
// without `want_window`), and the status this start ends with comes back: 0 once handed over, 1 with
// a message on standard error when the running program could not be reached or the lock file
// could not be taken at all (a folder, a FIFO, a link or an unreadable file at its name). None
// when this program goes on.
std::optional<int> claim_data_folder(bool want_window);

// Tells later starts on the data folder where this program's page is; once it serves.
void announce_running_program(int port, std::string_view token);

}  // namespace vrn
