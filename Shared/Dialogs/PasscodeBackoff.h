#pragma once

// The growing wait after wrong passcodes. The first two refusals in a row
// cost nothing (a slip of the finger); each further one makes the next
// passcode prompt wait before it takes a passcode: 2 s, then twice as long
// after each further refusal, up to a minute. A right passcode ends the
// series. One count for the whole program, so opening a new prompt does not
// start afresh.

#include <chrono>
#include <functional>
#include <mutex>

#include "Platform/Export.h"

class STRIVEL_API PasscodeBackoff {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kFreeRefusals = 2;
    static constexpr std::chrono::milliseconds kFirstWait{2000};
    static constexpr std::chrono::milliseconds kLongestWait{60000};

    // The program's one count.
    static PasscodeBackoff& Program();

    void Refused();
    void Accepted();
    // How long the next prompt still waits (zero: none).
    std::chrono::milliseconds Remaining() const;
    int Refusals() const;
    // The wait that `refusals` refusals in a row give.
    static std::chrono::milliseconds WaitAfter(int refusals);

    // Tests: a clock of their own (an empty one puts back the steady clock).
    void SetClock(Clock clock);

private:
    std::chrono::steady_clock::time_point Now() const;

    mutable std::mutex m_mutex;
    Clock m_clock;
    int m_nRefusals = 0;
    std::chrono::steady_clock::time_point m_Until{};
};
