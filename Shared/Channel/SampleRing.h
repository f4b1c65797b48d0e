#pragma once

// A channel group's set-up capture buffer: a raw recording of one press stroke
// from which the capture settings are derived. The logic makes it (held by the
// channel block's m_spSampleRing), the device fills it in place on the device
// thread, and the device or cycle thread evaluates it.

#include <atomic>
#include <cstdint>
#include <memory>

struct stSampleRing {
    uint8_t m_bDistance = 0;                // 1: (force, distance) pairs; 0: force values only
    uint16_t m_nRate = 0;                   // values per second (the sample rate, doubled for pairs)
    uint32_t m_nCapacity = 0;               // 16-bit values the buffer holds
    std::unique_ptr<int16_t[]> m_pValues;   // the recorded raw values
    std::atomic<int32_t> m_nCount{0};       // values recorded so far
    uint8_t m_nProgress = 0;                // last progress posted (seconds), or the last set-up code below 101
    std::atomic<int32_t> m_nRemaining{0};   // values still to record; the recording is over at 0
    int32_t m_nLastCount = 0;               // m_nCount at the device thread's last look
    uint8_t m_nReference = 0;               // the reference slot the recording belongs to
    int32_t m_nStart = 0;                   // distance: index of the stroke's first distance value, 0 not yet found
};
