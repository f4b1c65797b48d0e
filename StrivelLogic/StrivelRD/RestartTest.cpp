/*
 * Cycles the logic through starts and stops on a worker thread, with every pause taken on the stop
 * flag so that a stop request cuts it short. Each start made by the worker is matched by a
 * StopLogic before it leaves.
 */
#include "StrivelLogic/StrivelRD/RestartTest.h"

#include <string>

#include "Platform/Trace.h"

CRestartTest::CRestartTest(CStrivelRDDoc& doc, CountChanged onCount, std::chrono::milliseconds tick, int ticks)
    : m_doc(doc), m_onCount(std::move(onCount)), m_tick(tick), m_nTicks(ticks) {}

CRestartTest::~CRestartTest() { Stop(); }

void CRestartTest::Start() {
    if (m_thread.Running()) return;
    m_stop.Reset();
    m_thread.Start("RestartWork", [this] { Work(); });
}

void CRestartTest::Stop() {
    m_stop.Request();
    m_thread.Join();
    m_stop.Reset();
}

void CRestartTest::Work() {
    m_nCount = 0;
    while (!m_stop.Requested()) {
        m_doc.StartLogic(StartChoice{0, 1, 0, 0});
        ++m_nCount;
        // Called on the worker thread, so the callback must not touch widgets directly.
        if (m_onCount) m_onCount();
        platform::DebugTrace("\nTask Start");
        for (int i = 0; i < m_nTicks; ++i) {
            if (m_stop.WaitFor(m_tick)) {
                m_doc.StopLogic();
                return;
            }
        }
        m_doc.StopLogic();
        platform::DebugTrace("\nTask Stop");
        platform::DebugTrace("\nRestart Count is " + std::to_string(m_nCount.load()));
        // The result can be ignored: the loop condition tests the flag next.
        m_stop.WaitFor(m_tick);
    }
}
