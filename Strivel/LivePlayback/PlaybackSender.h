#pragma once

// Sending a range of a capture as the acquisition box would: (force,
// distance) pairs in data frames of up to 30 pairs, the input nibble of the
// recorded input run each pair lies in, a short pause after every full frame.
// The link decides how a frame travels.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "Strivel/RealTimeCapture/CaptureStore.h"

using FrameSink = std::function<void(const std::string& frame)>;

inline constexpr auto kFramePause = std::chrono::milliseconds(1);

struct SendOutcome {
    bool stopped = false;  // a stop request ended the send; the part frame was dropped
    size_t frames = 0;
    size_t pairs = 0;
};

// Pairs from value index `start` (even) below `end` (0: the whole capture).
// `inputStatus` is the input byte where no recorded run applies. Checks the
// stop request before every pair.
SendOutcome SendCapture(const RTCurveData& capture, uint32_t start, uint32_t end, uint8_t inputStatus,
                        const std::atomic<bool>& stop, const FrameSink& sink,
                        std::chrono::microseconds pause = kFramePause);
