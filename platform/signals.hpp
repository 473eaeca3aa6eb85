#pragma once
// Ending the program on a termination request (Ctrl+C, SIGTERM) in an orderly way.

namespace vrn::platform {

// Blocks the termination signals in the calling thread and every thread it starts afterwards, so
// that only wait_for_termination() receives them. Also keeps a closed connection from killing the
// process with a broken-pipe signal.
void block_termination_signals();

// Waits until a termination signal arrives (after block_termination_signals()).
void wait_for_termination();

// Asks the program to end as on Ctrl+C: wait_for_termination returns, or, with a window, the
// program ends.
void request_termination();

// A broken-pipe signal is ignored (writes then fail with an error instead).
void ignore_broken_pipes();

}  // namespace vrn::platform
