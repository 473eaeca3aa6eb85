#include "platform/signals.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vrn::platform {

namespace {

constexpr int termination_signals[] = {SIGINT, SIGTERM, SIGHUP};

// The handlers write a byte to the pipe, which the main thread reads: a signal may land on any
// thread, among them threads that libraries start before main, so none depends on a mask.
struct WakeUp {
    int read_end = -1;
    int write_end = -1;
};

WakeUp& wake_up() {
    static WakeUp pipe_ends = [] {
        WakeUp ends;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            ends.read_end = fds[0];
            ends.write_end = fds[1];
        }
        return ends;
    }();
    return pipe_ends;
}

// Only what is safe in a signal handler: one write, errno kept. A full pipe already holds a
// request, so a failed write loses nothing.
extern "C" void on_termination_signal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_up().write_end, &byte, 1);
    errno = saved;
}

bool take_pending_request() {
    char bytes[64];
    bool any = false;
    while (::read(wake_up().read_end, bytes, sizeof bytes) > 0) any = true;
    return any;
}

}  // namespace

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

void catch_termination_signals() {
    ignore_broken_pipes();
    (void)wake_up();
    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : termination_signals) ::sigaction(sig, &action, nullptr);
}

void wait_for_termination() {
    const int fd = wake_up().read_end;
    if (fd < 0) {
        ::pause();
        return;
    }
    for (;;) {
        pollfd watch{fd, POLLIN, 0};
        if (::poll(&watch, 1, -1) < 0 && errno != EINTR) return;
        if (take_pending_request()) return;
    }
}

bool termination_requested() { return take_pending_request(); }

void request_termination() { ::kill(::getpid(), SIGTERM); }

}  // namespace vrn::platform
