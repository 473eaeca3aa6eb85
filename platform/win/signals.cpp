#include "platform/signals.hpp"

#include <windows.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/env.hpp"

// Windows has no termination signals: Ctrl+C, Ctrl+Break, closing the console, logging off and
// shutting down reach a console handler, which sets the termination event. Another program (the
// uninstaller) asks a windowed program to end with WM_CLOSE to its window: this program keeps a
// hidden window of its own for that, which sets the event too.
namespace vrn::platform {

namespace {

// The uninstaller finds the window by this class and by the program's path as its title
// (packaging/vrn-map-manager.nsi): only a program run from the folder it removes is asked.
constexpr const wchar_t* end_request_class = L"VRN Map Manager";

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

LRESULT CALLBACK on_end_request(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Kept until the process ends, so that a second request finds it too.
    if (message == WM_CLOSE) {
        ::SetEvent(termination_event());
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// The hidden window, on a thread of its own that runs its messages for as long as the process.
void listen_for_end_requests() {
    const std::optional<std::filesystem::path> program = current_exe_path();
    if (!program) return;
    const std::wstring title = program->native();
    std::thread([title] {
        WNDCLASSW kind{};
        kind.lpfnWndProc = on_end_request;
        kind.hInstance = ::GetModuleHandleW(nullptr);
        kind.lpszClassName = end_request_class;
        if (!::RegisterClassW(&kind)) return;
        const HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, end_request_class, title.c_str(), WS_POPUP, 0, 0, 0, 0,
                                              nullptr, nullptr, kind.hInstance, nullptr);
        if (window == nullptr) return;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    }).detach();
}

}  // namespace

void ignore_broken_pipes() {}  // a closed connection fails the write; there is no signal to ignore

void catch_termination_signals() {
    termination_event();
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    static std::once_flag listening;
    std::call_once(listening, listen_for_end_requests);
}

void wait_for_termination() { ::WaitForSingleObject(termination_event(), INFINITE); }

bool termination_requested() { return ::WaitForSingleObject(termination_event(), 0) == WAIT_OBJECT_0; }

void request_termination() { ::SetEvent(termination_event()); }

}  // namespace vrn::platform
