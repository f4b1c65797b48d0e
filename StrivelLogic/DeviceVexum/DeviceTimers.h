#pragma once

// The one-shot timers of the device: the output pulses and the Learn All hold
// time. Production runs them on the platform's timer service; the tests give
// a clock they advance by hand.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/TimerService.h"

class IDeviceTimers {
public:
    using Id = platform::TimerId;

    virtual ~IDeviceTimers() = default;
    // Runs `callback` once after `due`; 0 when no timer could be made.
    virtual Id Start(std::chrono::milliseconds due, std::function<void()> callback) = 0;
    // Removes the timer; while its callback runs, waits until it has returned
    // (except from a callback itself). Never call it holding a lock that a
    // callback takes.
    virtual void Cancel(Id id) = 0;
    // Cancel for every timer, with the same wait.
    virtual void CancelAll() = 0;
};

// The timers on a timer service of their own, named "DeviceTimers".
std::unique_ptr<IDeviceTimers> MakeServiceTimers();
