#pragma once

// A descriptor that a thread polls beside its socket or line, so that another
// thread can wake it at once: the stop of a loop that waits on I/O.

#include "Platform/Export.h"

namespace platform {

class STRIVEL_API PollWake {
public:
    PollWake();
    ~PollWake();
    PollWake(const PollWake&) = delete;
    PollWake& operator=(const PollWake&) = delete;

    // Wakes the poll that waits on Fd(), and every later one, until Clear.
    void Notify();
    void Clear();
    // Readable while notified; -1 when the system gave no descriptor (then waits only time out).
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

}  // namespace platform
