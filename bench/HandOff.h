#pragma once

// A hand-off between two threads of a bare baseline chain: the taker sleeps
// until a token comes or the chain stops.

#include <condition_variable>
#include <mutex>

namespace benchkit {

class HandOff {
public:
    void Put() {
        {
            std::lock_guard lock(m_lock);
            ++m_tokens;
        }
        m_wake.notify_one();
    }
    // False once the chain stops.
    bool Take() {
        std::unique_lock lock(m_lock);
        m_wake.wait(lock, [this] { return m_tokens > 0 || m_stop; });
        if (m_stop) return false;
        --m_tokens;
        return true;
    }
    void Stop() {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_tokens = 0;
    bool m_stop = false;
};

}  // namespace benchkit
