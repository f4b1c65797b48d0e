#pragma once

// A playback sequence: steps that each send one marked range of the shown
// capture a number of times with an input state, waiting after each send;
// five flags say which ranges were found complete. Its stored form (inside
// the project file): u8 version 1, 5 x u8 flags, u32 step count, then per
// step u8 range, u16 repeat, u16 delay (ms), u8 input status.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Shared/Bytes.h"
#include "Strivel/RealTimeCapture/CaptureStore.h"

inline constexpr size_t kRanges = 5;
inline constexpr size_t kStepBytes = 6;

struct stSeqItem {
    uint8_t m_nCurve = 0;   // range 0 to 4
    uint16_t m_nRepeat = 0; // sends after the first
    uint16_t m_nDelay = 0;  // ms after each send
    uint8_t m_nInputStatus = 15;
};

class CObjSequence {
public:
    // Appends a step; its index.
    size_t AddStep(uint8_t curve, uint16_t repeat, uint16_t delay, uint8_t inputStatus);
    void RemoveStep(size_t index);

    void Serialize(strivel::ByteWriter& out) const;
    // Sets the flags and appends the steps read behind those held. A step
    // count beyond the bytes left or a range number above 4 refuses the
    // whole block and changes nothing.
    RTResult Deserialize(strivel::ByteReader& in);

    std::array<uint8_t, kRanges> m_Flags{};
    std::vector<std::shared_ptr<stSeqItem>> m_Steps;
};

// The period a delay is waited in; a stop is seen within one.
inline constexpr auto kSequencePeriod = std::chrono::milliseconds(10);

// Plays the steps once, or pass after pass while `autoRepeat` holds, as long
// as `running` stays set: each step's range goes through `send` repeat + 1
// times, each send followed by delay / 10 periods of 10 ms. The steps are
// taken afresh for each pass.
void PlaySequence(const std::function<std::vector<std::shared_ptr<stSeqItem>>()>& steps,
                  const std::atomic<bool>& autoRepeat, const std::atomic<bool>& running,
                  const std::function<void(const stSeqItem&)>& send);
