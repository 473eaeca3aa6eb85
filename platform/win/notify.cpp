#include "platform/notify.hpp"

#include <windows.h>
#include <shellapi.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/win/text.hpp"

// A notification as a balloon of a notification-area icon: Windows 10 and 11 show it as a toast
// and report a click on it, which toasts of their own would need a registered app id and COM
// activation for. The icon lives on a thread of its own until the balloon is clicked or gone.
namespace vrn::platform {

namespace {

constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT_PTR kGiveUpTimer = 1;
// How long a click on a notification is listened for.
constexpr UINT kListenForMs = 12u * 60u * 60u * 1000u;

struct Balloon {
    NOTIFYICONDATAW icon{};
    std::function<void()> on_click;
};

void copy_text(wchar_t* into, std::size_t size, std::string_view text) {
    const std::wstring wide = win::to_utf16(text);
    const std::size_t count = std::min(wide.size(), size - 1);
    wide.copy(into, count);
    into[count] = L'\0';
}

LRESULT CALLBACK balloon_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* balloon = reinterpret_cast<Balloon*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (balloon != nullptr && (message == kIconMessage || message == WM_TIMER)) {
        const UINT event = message == WM_TIMER ? NIN_BALLOONTIMEOUT : LOWORD(lparam);
        if (event == NIN_BALLOONUSERCLICK && balloon->on_click) balloon->on_click();
        if (event == NIN_BALLOONUSERCLICK || event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONHIDE) {
            ::Shell_NotifyIconW(NIM_DELETE, &balloon->icon);
            ::DestroyWindow(window);
        }
        return 0;
    }
    if (message == WM_DESTROY) ::PostQuitMessage(0);
    return ::DefWindowProcW(window, message, wparam, lparam);
}

HWND make_balloon_window() {
    static const ATOM window_class = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = balloon_window_proc;
        description.hInstance = ::GetModuleHandleW(nullptr);
        description.lpszClassName = L"VrnMapManagerNotification";
        return ::RegisterClassExW(&description);
    }();
    if (window_class == 0) return nullptr;
    return ::CreateWindowExW(0, L"VrnMapManagerNotification", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

// Adds the icon to the notification area. A shell that is busy or still starting refuses it for a
// moment (Windows says ERROR_TIMEOUT then), so it is asked again for up to five seconds.
bool add_icon(NOTIFYICONDATAW& icon) {
    for (int attempt = 0; attempt < 25; ++attempt) {
        if (::Shell_NotifyIconW(NIM_ADD, &icon)) return true;
        ::Sleep(200);
    }
    return false;
}

// Runs on the balloon's thread: shows it, tells the caller whether it could, then waits.
void run_balloon(std::unique_ptr<Balloon> balloon, std::promise<std::error_code> shown) {
    const HWND window = make_balloon_window();
    if (window == nullptr) {
        shown.set_value(win::last_win32_error());
        return;
    }
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(balloon.get()));
    balloon->icon.hWnd = window;
    if (!add_icon(balloon->icon)) {
        ::DestroyWindow(window);
        shown.set_value(std::make_error_code(std::errc::not_connected));  // no notification area
        return;
    }
    balloon->icon.uVersion = NOTIFYICON_VERSION_4;
    ::Shell_NotifyIconW(NIM_SETVERSION, &balloon->icon);
    ::SetTimer(window, kGiveUpTimer, kListenForMs, nullptr);
    shown.set_value({});
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

}  // namespace

std::error_code show_notification(std::string_view app_name, std::string_view title, std::string_view body,
                                  std::function<void()> on_click) {
    auto balloon = std::make_unique<Balloon>();
    NOTIFYICONDATAW& icon = balloon->icon;
    icon.cbSize = sizeof icon;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    icon.uCallbackMessage = kIconMessage;
    // The program's own icon when it has one, else the system's.
    icon.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    if (icon.hIcon == nullptr) icon.hIcon = ::LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    copy_text(icon.szTip, std::size(icon.szTip), app_name);
    copy_text(icon.szInfoTitle, std::size(icon.szInfoTitle), title);
    copy_text(icon.szInfo, std::size(icon.szInfo), body);
    icon.dwInfoFlags = NIIF_INFO;
    balloon->on_click = std::move(on_click);

    std::promise<std::error_code> shown;
    std::future<std::error_code> answer = shown.get_future();
    try {
        std::thread(run_balloon, std::move(balloon), std::move(shown)).detach();
    } catch (const std::system_error& e) {
        return e.code();
    }
    return answer.get();
}

}  // namespace vrn::platform
