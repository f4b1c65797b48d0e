#pragma once

// The log viewer's acquisition device: it plays the curves of a log set back
// to the logic as sample batches, as if the press made them again, so that
// the logic cuts, learns and judges them with the settings of the set.
//
// - The set is read at each Start: an index (.set) with its data files, or a
//   single data file (.sav); the records keep their recorded order.
// - Capture, analysis, learn and display settings of the set (command codes
//   30, 31, 32, 33 and 60) go to the logic's input queue, as a client would
//   send them; the replay goes on once the logic has taken them.
// - Every learn and run curve becomes one stroke: a lead-in at zero force,
//   the curve's points turned back into the device's values (divided by the
//   channel's display scale, as the analyzer multiplied them), then zero
//   force until the time capture's duration has surely passed. Each value
//   goes in the first place of a two-value frame (one value in unit mode 11).
//   A channel's reference curve, which the analyzer sends after learning and
//   after each curve that updated it, is a stroke only while the channel
//   still learns: it stands in for the stroke that completed the recorded
//   learning, which the set does not hold. Otherwise it is passed over.
// - The next curve follows only once the logic has analysed this one (a
//   channel's running curve count moved), or after a wait that tells of a
//   stroke the logic did not cut.
// - Curves measured by distance are not replayed (traced and skipped).
// - The set may be named by STRIVEL_REPLAY_SET; without a set the device
//   delivers nothing.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Shared/Contracts/DeviceBase.h"

inline constexpr const char* kReplaySetVariable = "STRIVEL_REPLAY_SET";

class CDeviceReplay final : public CDeviceBase {
public:
    // `setPath` empty: the set STRIVEL_REPLAY_SET names, read at Start.
    explicit CDeviceReplay(std::filesystem::path setPath = {});

    bool Start(bool applyOutputs) override;
    int Process() override;
    void SetInverted(uint8_t /*adc*/, bool /*inverted*/) override {}

    // Progress of the replay, for the host and the tests.
    size_t CurvesInSet() const { return m_nCurvesInSet.load(); }
    size_t CurvesReplayed() const { return m_nReplayed.load(); }
    bool Finished() const { return m_bFinished.load(); }

    // Waits: how long a forwarded setting may take to be applied, and how
    // long a replayed stroke may take to be analysed.
    static constexpr std::chrono::milliseconds kSettle{50};
    static constexpr std::chrono::milliseconds kAnalysisWait{3000};
    static constexpr int kBatchFrames = 1000;

private:
    using Clock = std::chrono::steady_clock;
    enum class Step : uint8_t { Next, Settling, Feeding, Waiting, Done };

    void NextItem();
    bool BuildStroke(const std::string& record);
    bool Analysed() const;
    void SnapshotCounts();

    std::filesystem::path m_setPath;
    std::mutex m_lock;  // Start (the logic's start thread) against Process (the device thread)
    std::vector<std::string> m_records;
    size_t m_nNext = 0;
    Step m_step = Step::Done;
    Clock::time_point m_until{};
    bool m_bForwarded = false;          // settings went to the logic since the last stroke
    std::vector<double> m_feed;         // the values of the stroke under way
    size_t m_nFrame = 2;                // values per frame
    size_t m_nFed = 0;
    uint32_t m_nCounts[kDeviceChannels] = {};
    std::atomic<size_t> m_nCurvesInSet{0};
    std::atomic<size_t> m_nReplayed{0};
    std::atomic<bool> m_bFinished{false};
};
