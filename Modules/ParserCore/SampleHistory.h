#pragma once

// The newest samples of a stream, up to a fixed capacity: the pre-trigger
// window that a stroke reaches back into.

#include <cstddef>
#include <vector>

namespace strivel {

class SampleHistory {
public:
    void SetCapacity(size_t capacity) {
        m_buffer.assign(capacity, 0.0);
        Clear();
    }
    void Clear() {
        m_oldest = 0;
        m_size = 0;
    }
    size_t Size() const { return m_size; }

    void Push(double value) {
        if (m_buffer.empty()) return;
        if (m_size < m_buffer.size()) {
            m_buffer[Wrap(m_oldest + m_size)] = value;
            ++m_size;
            return;
        }
        m_buffer[m_oldest] = value;
        m_oldest = Wrap(m_oldest + 1);
    }

    // Appends count samples to out, from the one at position first (0 = oldest).
    void CopyTo(size_t first, size_t count, std::vector<double>& out) const {
        for (size_t i = 0; i < count; ++i) out.push_back(m_buffer[Wrap(m_oldest + first + i)]);
    }

private:
    size_t Wrap(size_t i) const { return i >= m_buffer.size() ? i - m_buffer.size() : i; }

    std::vector<double> m_buffer;
    size_t m_oldest = 0;
    size_t m_size = 0;
};

}  // namespace strivel
