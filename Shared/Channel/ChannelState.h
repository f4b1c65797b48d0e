#pragma once

// The parts of the channel block that have a stored form or a fixed size: the
// 78-byte state record of a channel and the 41-byte record of a group, both
// stored raw in the logic-state file, and the in-memory entries of the block.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Export.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/WakingQueue.h"
#include "Shared/Records/BlockCodec.h"
#include "Shared/Records/ObjConfig.h"
#include "Shared/SharedValue.h"

// One channel's state; the offsets are those of the logic-state file. The
// analyzer of the channel's group writes most of it on its cycle thread while
// the command loop, the device and the output evaluation read it: every
// number is a shared value; the events are posted and taken through
// PostEvent/TakeEvent, the learning state and set-up code set through
// SetSharedByte, so that the output evaluation wakes.
struct ChannelStateRecord {
    uint8_t reserved0 = 0;                               //  0
    strivel::SharedValue<int32_t> learnStartPeak = 0;    //  1: peak of the curve that started learning (scaled force)
    strivel::SharedValue<int32_t> startIndexMode = 0;    //  5: 0 none, 1 first rising crossing, 2 last crossing from the end, 3+ peak centre
    strivel::SharedValue<int32_t> startThreshold = 0;    //  9
    strivel::SharedValue<uint8_t> learningState = 0;     // 13: 0 analysing, non-zero learning
    int32_t reserved14 = 0;                              // 14
    strivel::SharedValue<int32_t> goodCount = 0;         // 18
    strivel::SharedValue<int32_t> badCount = 0;          // 22
    strivel::SharedValue<int32_t> modeNotice = 0;        // 26: MODE_LEARNING while learning; 10, or 100 in unit modes 11 and 12
    strivel::SharedValue<int32_t> channelEnabled = 0;    // 30: 1 = in use
    strivel::SharedValue<uint8_t> passEvent = 0;         // 34
    strivel::SharedValue<uint8_t> failEvent = 0;         // 35
    strivel::SharedValue<uint8_t> wireChopEvent = 0;     // 36
    strivel::SharedValue<uint8_t> postLearnCountdown = 0;// 37
    strivel::SharedValue<uint32_t> channelValue = 0;     // 38: running curve count, wraps to 1 above 3,000,000
    strivel::SharedValue<uint8_t> sigmaFailEvent = 0;    // 42
    strivel::SharedValue<uint8_t> criticalFailEvent = 0; // 43
    strivel::SharedValue<uint8_t> rangeCode = 0;         // 44: the set-up state code
    strivel::SharedValue<uint8_t> learnCurveCounter = 0; // 45
    strivel::SharedValue<uint8_t> channelState = 0;      // 46: 1 ready, 2 set-up failed, 3 faulted
    strivel::SharedValue<uint8_t> steadyFail = 0;        // 47
    uint8_t reserved48[30] = {};                         // 48

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        io(s.reserved0); io(s.learnStartPeak); io(s.startIndexMode); io(s.startThreshold);
        io(s.learningState); io(s.reserved14); io(s.goodCount); io(s.badCount);
        io(s.modeNotice); io(s.channelEnabled); io(s.passEvent); io(s.failEvent);
        io(s.wireChopEvent); io(s.postLearnCountdown); io(s.channelValue);
        io(s.sigmaFailEvent); io(s.criticalFailEvent); io(s.rangeCode);
        io(s.learnCurveCounter); io(s.channelState); io(s.steadyFail); io(s.reserved48);
    }
};
static_assert(strivel::BlockSize<ChannelStateRecord>() == 78);

// Wakes the output evaluation, which waits on it between its passes; every
// post below notifies it.
STRIVEL_API CWakeSignal& OutputEvents();

// The event bytes of a channel's state (pass, fail, wire chop, sigma fail,
// critical fail) hand an event from the threads that decide it to the output
// evaluation, which takes it. Both sides go through these two, so that what
// was written before an event was posted is seen by the thread that takes it.
inline void PostEvent(strivel::SharedValue<uint8_t>& event, uint8_t value = 1) {
    event = value;
    OutputEvents().Notify();
}
// The event, cleared.
inline uint8_t TakeEvent(strivel::SharedValue<uint8_t>& event) { return event.exchange(0); }

// A byte of the record that the output evaluation follows (the learning
// state, the set-up state code): a change wakes it.
inline void SetSharedByte(strivel::SharedValue<uint8_t>& byte, uint8_t value) {
    byte = value;
    OutputEvents().Notify();
}
inline uint8_t SharedByte(const strivel::SharedValue<uint8_t>& byte) { return byte.load(); }

// A flag of the block that the output evaluation follows (a group's running
// state drives its Ready outputs): a change wakes the evaluation.
class COutputsFlag {
public:
    COutputsFlag() = default;
    COutputsFlag(const COutputsFlag&) = delete;
    COutputsFlag& operator=(const COutputsFlag&) = delete;

    COutputsFlag& operator=(uint8_t value) {
        if (m_value.exchange(value, std::memory_order_acq_rel) != value) OutputEvents().Notify();
        return *this;
    }
    operator uint8_t() const { return load(); }
    uint8_t load() const { return m_value.load(std::memory_order_acquire); }

private:
    std::atomic<uint8_t> m_value{0};
};

// One group's record: the open operator prompt and the device's last output event.
struct stGroupRecord {
    strivel::SharedValue<uint8_t> prompt = 0;           // 0 none, 1 learn complete, 2 learn failed, 3 process deviation, 4 relearn
    strivel::SharedValue<uint8_t> lastOutputEvent = 0;  // 0, 2 fail, 7 sigma fail, 9 critical fail
    uint8_t reserved[39] = {};

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        io(s.prompt); io(s.lastOutputEvent); io(s.reserved);
    }
};
static_assert(strivel::BlockSize<stGroupRecord>() == 41);

// The raw forms of the logic-state file.
STRIVEL_API void AppendChannelState(strivel::ByteWriter& out, const ChannelStateRecord& record);
// False (record untouched) when fewer than 78 bytes remain.
STRIVEL_API bool ReadChannelState(strivel::ByteReader& in, ChannelStateRecord& record);
STRIVEL_API void AppendGroupRecord(strivel::ByteWriter& out, const stGroupRecord& record);
STRIVEL_API bool ReadGroupRecord(strivel::ByteReader& in, stGroupRecord& record);

// A group's firing-pulse input.
struct stFiringPulseInput {
    int32_t input = -1;        // input number, -1 none
    int32_t polarity = 0;
    int32_t value = 0;         // time in ms
    int32_t learnAllWord = 0;  // zeroed by the device when Learn All is released
    uint8_t waitFlag = 0;      // cleared by MODE_WAIT_CANCEL
    uint8_t reserved[3] = {};
};

// A number no other learnt curve made in this process carries.
STRIVEL_API uint64_t NextLearnEntrySerial();

// One learnt curve of a channel's learn list.
struct stLearnEntry {
    uint8_t reserved = 0;
    std::vector<double> points;  // owned copy
    int32_t startIndex = 0;      // 0 when aligned on the peak centre
    int32_t peakCentre = 0;
    double peak = 0;             // scaled
    uint32_t channelValue = 0;
    int64_t timeStamp = 0;
    int32_t Count() const { return int32_t(points.size()); }

    // The centre of the peak plateau found in `points`, kept by the analyzer
    // the first time it aligns the curve on it. A learnt curve's points are
    // not changed once it is learnt (a curve learnt anew is a new entry, and
    // an entry copied or assigned brings its own mark).
    mutable bool centreFound = false;
    mutable int32_t centre = 0;
    // Names the curve for the analyzer's sums made ahead of a rebuild: each
    // new entry gets its own, a copy keeps it (its points are the same).
    uint64_t serial = NextLearnEntrySerial();
};

// An analysis-method module found by the logic's scan.
struct stMethodModule {
    uint8_t flags = 0;
    std::string name;
    std::string file;
};

// The part loaded now.
struct stPartProfile {
    std::array<ObjConfigPtr, 20> m_spRecord;
    std::string m_strName;
    uint8_t m_nFlags = 0;       // bit 0x20: save at learn completion; 0x10: when the analyzer sends its reference
    uint8_t m_nLoadOption = 0;
    std::string m_strData;
};
