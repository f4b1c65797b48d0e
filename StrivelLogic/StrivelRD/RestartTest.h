#pragma once

// The restart test: start the logic, let it run, stop it, start it again,
// counting the starts, until asked to stop. The run lasts `ticks` waits of
// `tick` (60 x 500 ms), with one more tick between a stop and the next start.

#include <atomic>
#include <chrono>
#include <functional>

#include "Platform/Thread.h"
#include "StrivelLogic/StrivelRD/StrivelRDDoc.h"

class CRestartTest {
public:
    using CountChanged = std::function<void()>;

    CRestartTest(CStrivelRDDoc& doc, CountChanged onCount, std::chrono::milliseconds tick = std::chrono::milliseconds(500),
                 int ticks = 60);
    ~CRestartTest();

    // Starts the thread "RestartWork"; the count starts again from 0.
    void Start();
    // Sets the stop flag and waits for the thread, which stops the logic.
    void Stop();
    bool Running() const { return m_thread.Running(); }
    int Count() const { return m_nCount.load(); }

private:
    void Work();

    CStrivelRDDoc& m_doc;
    CountChanged m_onCount;
    const std::chrono::milliseconds m_tick;
    const int m_nTicks;
    std::atomic<int> m_nCount{0};
    platform::StopFlag m_stop;
    platform::Thread m_thread;
};
