#include "platform/signals.hpp"

#include <windows.h>

// Windows has no termination signals: Ctrl+C, Ctrl+Break, closing the console, logging off and
// shutting down reach a console handler, which sets the termination event.
namespace vrn::platform {

namespace {

HANDLE termination_event() {
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI on_console_event(DWORD kind) {
    ::SetEvent(termination_event());
    // After the handler returns from a close, log-off or shutdown event the system ends the
    // process at once; held here, the main thread gets to stop the server first, and the
    // process's own exit ends this thread.
    if (kind == CTRL_CLOSE_EVENT || kind == CTRL_LOGOFF_EVENT || kind == CTRL_SHUTDOWN_EVENT) ::Sleep(10000);
    return TRUE;
}

}  // namespace

void ignore_broken_pipes() {}  // a closed connection fails the write; there is no signal to ignore

void catch_termination_signals() {
    termination_event();
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_termination() { ::WaitForSingleObject(termination_event(), INFINITE); }

bool termination_requested() { return ::WaitForSingleObject(termination_event(), 0) == WAIT_OBJECT_0; }

void request_termination() { ::SetEvent(termination_event()); }

}  // namespace vrn::platform
