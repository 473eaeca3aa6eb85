#pragma once
// Ending the program on a termination request (Ctrl+C, SIGTERM) in an orderly way.

namespace vrn::platform {

// Installs process-wide handlers for the termination signals, so that whichever thread the system
// hands a signal to, wait_for_termination() returns in the main thread. Also keeps a closed
// connection from killing the process with a broken-pipe signal. Called once, before the server
// starts; a window's own loop may take the signals over while it runs.
void catch_termination_signals();

// Waits until a termination request arrives (after catch_termination_signals()).
void wait_for_termination();

// Whether a termination request has arrived (and takes it); a window's loop that takes the signals
// over asks once it has, so a request that came just before is not lost.
bool termination_requested();

// Asks the program to end as on Ctrl+C: wait_for_termination returns, or, with a window, the
// program ends.
void request_termination();

// A broken-pipe signal is ignored (writes then fail with an error instead).
void ignore_broken_pipes();

}  // namespace vrn::platform
