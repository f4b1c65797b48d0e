#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Signals.h"

using namespace std::chrono_literals;

namespace {

// A child process that blocks the signals as a program's main() would, says
// it is ready, waits, and exits with what the wait returned; the parent sends
// `signal` once the child is ready.
int ExitCodeOfChildWaitingFor(int signal) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        platform::BlockTerminationSignals();
        if (platform::WaitForTerminationSignal(20ms) != 0) ::_exit(100);  // none came yet
        if (::write(ready[1], "r", 1) != 1) ::_exit(101);
        ::_exit(platform::WaitForTerminationSignal());
    }
    ::close(ready[1]);
    char c = 0;
    const bool childReady = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    if (childReady) ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(Signals, WaitReturnsTheTerminationSignal) {
    EXPECT_EQ(ExitCodeOfChildWaitingFor(SIGTERM), SIGTERM);
    EXPECT_EQ(ExitCodeOfChildWaitingFor(SIGINT), SIGINT);
}

TEST(Signals, TimedWaitReturnsSignalAlreadyPending) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        platform::BlockTerminationSignals();
        ::kill(::getpid(), SIGINT);  // pending, not delivered: it is blocked
        ::_exit(platform::WaitForTerminationSignal(0ms));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), SIGINT);
}

}  // namespace
