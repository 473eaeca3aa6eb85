// Closes a top-level window as a window manager's close button does: it sends the window the
// WM_DELETE_WINDOW message, which the program answers as a user closing it.
//
//   close_window TITLE-PART
//
// Exit code 0 when a window whose title holds TITLE-PART was sent the message, 1 when none is open,
// 2 when there is no display.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Short-lived windows (a tooltip, a menu) can go between the walk of the tree and the questions asked
// of them: such a window is passed over. Any other error ends the program as Xlib's own handler does.
int pass_over_gone_windows(Display*, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    std::fprintf(stderr, "close_window: X error %d\n", static_cast<int>(error->error_code));
    std::exit(2);
}

std::string title_of(Display* display, Window window) {
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long rest = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &rest, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

bool takes_delete_message(Display* display, Window window, Atom delete_window) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || protocols[i] == delete_window;
    XFree(protocols);
    return found;
}

// The windows below `parent`, depth first; without a window manager the programs' own top-level
// windows are the root's children, with one they sit inside its frames.
void collect_windows(Display* display, Window parent, std::vector<Window>& out) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) {
        out.push_back(children[i]);
        collect_windows(display, children[i], out);
    }
    if (children) XFree(children);
}

void send_delete(Display* display, Window window, Atom protocols, Atom delete_window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: close_window TITLE-PART\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "close_window: no display\n");
        return 2;
    }
    XSetErrorHandler(pass_over_gone_windows);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    std::vector<Window> windows;
    collect_windows(display, DefaultRootWindow(display), windows);
    int sent = 0;
    for (const Window window : windows) {
        if (title_of(display, window).find(argv[1]) == std::string::npos) continue;
        if (!takes_delete_message(display, window, delete_window)) continue;
        send_delete(display, window, protocols, delete_window);
        ++sent;
    }
    XSync(display, False);
    XCloseDisplay(display);
    if (sent == 0) std::fprintf(stderr, "close_window: no window titled \"%s\"\n", argv[1]);
    return sent > 0 ? 0 : 1;
}
