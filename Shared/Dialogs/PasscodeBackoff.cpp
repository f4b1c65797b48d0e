/*
 * Counts refusals in a row and turns the count into a moment until which a prompt waits. Refused
 * sets that moment, Accepted clears it and Remaining measures the clock against it, each under the
 * mutex.
 */
#include "Shared/Dialogs/PasscodeBackoff.h"

#include <algorithm>

using namespace std::chrono;

PasscodeBackoff& PasscodeBackoff::Program() {
    static PasscodeBackoff backoff;
    return backoff;
}

milliseconds PasscodeBackoff::WaitAfter(int refusals) {
    if (refusals <= kFreeRefusals) return milliseconds(0);
    // Three refusals give 2 s, four give 4 s; eight would give 64 s and are held to 60 s. The
    // limit of 16 keeps the shift inside an int.
    const int doublings = std::min(refusals - kFreeRefusals - 1, 16);
    return std::min(kLongestWait, kFirstWait * (1 << doublings));
}

steady_clock::time_point PasscodeBackoff::Now() const { return m_clock ? m_clock() : steady_clock::now(); }

void PasscodeBackoff::Refused() {
    std::lock_guard lock(m_mutex);
    if (m_nRefusals < 1000) ++m_nRefusals;
    m_Until = Now() + WaitAfter(m_nRefusals);
}

void PasscodeBackoff::Accepted() {
    std::lock_guard lock(m_mutex);
    m_nRefusals = 0;
    m_Until = {};
}

milliseconds PasscodeBackoff::Remaining() const {
    std::lock_guard lock(m_mutex);
    const auto now = Now();
    return m_Until > now ? duration_cast<milliseconds>(m_Until - now) : milliseconds(0);
}

int PasscodeBackoff::Refusals() const {
    std::lock_guard lock(m_mutex);
    return m_nRefusals;
}

void PasscodeBackoff::SetClock(Clock clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}
