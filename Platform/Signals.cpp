#include "Platform/Signals.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

sigset_t TerminationSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGTERM);
    ::sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void BlockTerminationSignals() {
    const sigset_t set = TerminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int WaitForTerminationSignal() {
    const sigset_t set = TerminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int signal = 0;
    while (::sigwait(&set, &signal) != 0) {
    }
    return signal;
}

int WaitForTerminationSignal(std::chrono::milliseconds limit) {
    const sigset_t set = TerminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // At least one look, so that a limit of 0 still takes a pending signal.
        const auto left = std::max(std::chrono::nanoseconds(0),
                                   std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       deadline - std::chrono::steady_clock::now()));
        timespec wait{time_t(left.count() / 1000000000), long(left.count() % 1000000000)};
        const int signal = ::sigtimedwait(&set, nullptr, &wait);
        if (signal > 0) return signal;
        if (errno == EAGAIN) return 0;
        // EINTR: another signal's handler ran; wait for the rest of the limit.
    }
}

}  // namespace platform
