#include "platform/signals.hpp"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace vrn::platform {

namespace {

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

void block_termination_signals() {
    ignore_broken_pipes();
    const sigset_t set = termination_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_termination() {
    const sigset_t set = termination_set();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
}

void request_termination() { ::kill(::getpid(), SIGTERM); }

}  // namespace vrn::platform
