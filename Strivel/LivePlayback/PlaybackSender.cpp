/*
 * Walks the interleaved values two at a time and packs them into one reused DataFrame, handing
 * each finished frame to the sink.
 */
#include "Strivel/LivePlayback/PlaybackSender.h"

#include <thread>

#include "Strivel/LivePlayback/PlaybackFrames.h"

SendOutcome SendCapture(const RTCurveData& capture, uint32_t start, uint32_t end, uint8_t inputStatus,
                        const std::atomic<bool>& stop, const FrameSink& sink, std::chrono::microseconds pause) {
    SendOutcome outcome;
    const uint64_t count = capture.Count();
    if (end == 0) end = uint32_t(count);
    auto emit = [&](std::string frame) {
        sink(frame);
        ++outcome.frames;
    };

    DataFrame frame;
    uint8_t bits = inputStatus;
    const auto& runs = capture.m_InputRuns;
    size_t run = 0;
    while (run < runs.size() && runs[run].m_nEnd < start) ++run;
    if (run < runs.size()) bits = runs[run].m_nBits;

    for (uint64_t i = start; i < end && i + 1 < count; i += 2) {
        // One frame carries one input byte, so a run change closes the frame early: from start 0
        // with a run ending at 41, index 42 follows a frame of 21 pairs.
        if (run < runs.size() && i > runs[run].m_nEnd) {
            emit(frame.Complete());
            ++run;
            if (run < runs.size()) bits = runs[run].m_nBits;
        }
        frame.SetInputs(bits);
        if (stop.load(std::memory_order_relaxed)) {
            outcome.stopped = true;
            return outcome;
        }
        frame.AddPair(capture.m_Values[i], capture.m_Values[i + 1]);
        ++outcome.pairs;
        if (frame.Full()) {
            emit(frame.Complete());
            if (pause.count() > 0) std::this_thread::sleep_for(pause);
        }
    }
    if (frame.Pairs() > 0) emit(frame.Complete());
    return outcome;
}
