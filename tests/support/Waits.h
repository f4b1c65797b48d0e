#pragma once

// How long a test waits for what another thread, another process or the
// screen brings about. A limit is a hang guard, never a measure of speed: a
// wait returns as soon as its event comes, and a loaded machine can take many
// times as long as a quiet one for the same step.

#include <chrono>
#include <thread>

namespace testsupport {

// The limit of a wait for an event that comes within moments on a quiet machine.
inline constexpr std::chrono::milliseconds kEventLimit = std::chrono::seconds(30);

// Tries `condition` every millisecond until it holds; false if it still does
// not hold once `limit` has passed.
template <class Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit = kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace testsupport
