#pragma once

// Feeds batches to a cutter and hands over one complete stroke per batch.
// The caller keeps its batch: what the cutter has not taken when a stroke
// completes (the start of the next stroke, or further whole strokes) is
// copied into a backlog that the next batch's turn cuts first. The backlog
// is bounded; when strokes keep coming faster than batches, its oldest values
// are dropped and the cutting starts over at the oldest value kept, so no
// stroke ever spans the gap.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "Platform/Trace.h"

namespace strivel {

template <class Cutter>
class StrokeFeeder {
public:
    static constexpr size_t kMinBacklogLimit = 65536;

    Cutter& Cut() { return m_cutter; }
    const Cutter& Cut() const { return m_cutter; }

    // Values kept at most in the backlog; at least kMinBacklogLimit.
    void SetBacklogLimit(size_t values) {
        const size_t step = Cutter::kValuesPerSample;
        m_limit = std::max(values, kMinBacklogLimit) / step * step;
    }
    size_t BacklogSize() const { return m_backlog.size() - m_position; }

    // One batch; true when a stroke completed, which Curve() then holds until
    // the next Add.
    bool Add(const double* values, size_t count) {
        if (!values) count = 0;
        if (BacklogSize() > 0) {
            m_position += m_cutter.Feed(m_backlog.data() + m_position, BacklogSize());
            if (m_cutter.HasStroke()) {
                m_cutter.TakeStroke(m_curve);
                Keep(values, count);
                return true;
            }
            m_backlog.clear();
            m_position = 0;
        }
        const size_t used = m_cutter.Feed(values, count);
        if (!m_cutter.HasStroke()) return false;
        m_cutter.TakeStroke(m_curve);
        Keep(values + used, count - used);
        return true;
    }

    std::vector<double>& Curve() { return m_curve; }

    // Forgets the values not cut yet, whole samples only, so that a pairing
    // of values stays as the stream has it.
    void DropBacklog() { DropOldest(BacklogSize() / Cutter::kValuesPerSample * Cutter::kValuesPerSample); }

private:
    void Keep(const double* values, size_t count) {
        // Moving the kept values to the front only once half is cut keeps a long backlog linear.
        if (m_position > 0 && m_position >= m_backlog.size() / 2) {
            m_backlog.erase(m_backlog.begin(), m_backlog.begin() + std::ptrdiff_t(m_position));
            m_position = 0;
        }
        m_backlog.insert(m_backlog.end(), values, values + count);
        if (BacklogSize() <= m_limit) return;
        const size_t step = Cutter::kValuesPerSample;
        const size_t excess = (BacklogSize() - m_limit + step - 1) / step * step;
        DropOldest(excess);
        m_cutter.Restart();
        platform::DebugTrace("Parser: strokes come faster than batches; " + std::to_string(excess) +
                             " values dropped");
    }

    void DropOldest(size_t count) {
        count = std::min(count, BacklogSize());
        m_position += count;
        if (m_position == m_backlog.size()) {
            m_backlog.clear();
            m_position = 0;
        }
    }

    Cutter m_cutter;
    std::vector<double> m_curve;
    std::vector<double> m_backlog;
    size_t m_position = 0;  // values of the backlog already cut
    size_t m_limit = kMinBacklogLimit;
};

}  // namespace strivel
