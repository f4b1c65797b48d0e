/*
 * Replays recorded curves as sample batches through a small state machine. Start loads the set and
 * rewinds; each Process call then does one step: Next picks a curve and builds its samples,
 * Settling lets forwarded settings take effect, Feeding hands out batches, and Waiting watches the
 * channel's curve counts before going back to Next. Start and Process share the records, the step
 * and the feed under m_lock, while the progress counters are atomic so that they can be read
 * without it.
 */
#include "Modules/DeviceReplay/ReplayDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <thread>

#include "Modules/DeviceReplay/LogSetReader.h"
#include "Modules/ParserCore/CaptureSettings.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Records/ObjCurveVZK.h"

namespace {

// Process returns at once when it has nothing to deliver, so this pause keeps the calling thread
// from spinning.
constexpr auto kIdleSleep = std::chrono::milliseconds(1);
constexpr double kDefaultScale = 1000.0;      // the analyzer's scale without a display record
constexpr int kFallbackLeadIn = 2000;         // samples around a stroke without a time capture record
constexpr int kMargin = 16;                   // samples beyond what the cutter needs
constexpr uint8_t kReferenceSequence = 250;   // the analyzer's mark on a channel's reference curve

// Settings with other codes are neither sent nor replayed; NextItem passes over them.
bool IsForwardedSetting(uint8_t code) {
    return code == CMD_CONFIG_TIME || code == CMD_CONFIG_POST_ANALYSIS || code == CMD_CONFIG_LEARN ||
           code == CMD_CONFIG_DISTANCE || code == CMD_CONFIG_GUI;
}

void Trace(const std::string& text) { platform::DebugTrace("DeviceReplay: " + text); }

}  // namespace

CDeviceReplay::CDeviceReplay(std::filesystem::path setPath) : m_setPath(std::move(setPath)) {
    for (auto& ready : m_bGroupReady) ready = 1;
}

// A path given to the constructor wins over the environment variable. The result is true even when
// nothing could be read: Process then finds no records and goes to Done.
bool CDeviceReplay::Start(bool /*applyOutputs*/) {
    std::filesystem::path path = m_setPath;
    if (path.empty())
        if (const char* named = std::getenv(kReplaySetVariable); named && *named) path = named;
    std::vector<std::string> records;
    if (path.empty()) {
        Trace("no log set to replay (none given, STRIVEL_REPLAY_SET not set)");
    } else {
        std::string error;
        const bool read = replay::ReadLogSet(path, records, &error);
        if (!error.empty()) Trace(error);
        if (!read) Trace("cannot replay " + path.string());
    }
    // Counts every curve record, including references and undecodable curves that BuildStroke
    // later turns down, so the replayed count may end below this one.
    size_t curves = 0;
    for (const std::string& r : records)
        if (!r.empty() && (uint8_t(r[0]) == CMD_LEARN_CURVE || uint8_t(r[0]) == CMD_RUN_CURVE)) ++curves;
    if (!path.empty()) Trace(path.string() + ": " + std::to_string(curves) + " curves to replay");

    // The files are read before the lock is taken, so a running Process is not held up by disk
    // access. Everything is then reset together, which makes a second Start replay from the first
    // record.
    std::lock_guard lock(m_lock);
    m_records = std::move(records);
    m_nNext = 0;
    m_step = Step::Next;
    m_bForwarded = false;
    m_feed.clear();
    m_nFed = 0;
    m_nCurvesInSet = curves;
    m_nReplayed = 0;
    m_bFinished = false;
    m_bNotStarted = 0;
    return true;
}

int CDeviceReplay::Process() {
    // Cleared first, so that every return without a batch also reports no samples.
    m_nSampleCount = 0;
    // The steps below use m_pChannel without checking it again. A stopped replay keeps its step
    // and position and goes on from there.
    if (m_bStopped || !m_pChannel) {
        std::this_thread::sleep_for(kIdleSleep);
        return 0;
    }
    std::lock_guard lock(m_lock);
    switch (m_step) {
    case Step::Next:
        NextItem();
        break;
    case Step::Settling:
        // The logic takes the settings on its command loop; the stroke waits for them.
        if (m_pqCommands && m_pqCommands->size_approx() > 0) {
            // The deadline moves on while commands are queued, so kSettle counts from the last
            // time the queue was seen filled. An empty queue shows only that the settings were
            // taken, not that they have been applied.
            m_until = Clock::now() + kSettle;
        } else if (Clock::now() >= m_until) {
            m_step = Step::Feeding;
        }
        std::this_thread::sleep_for(kIdleSleep);
        break;
    case Step::Feeding: {
        // Both terms are multiples of m_nFrame, so a batch never splits a frame. With two values
        // per frame a full batch is 2000 values, and 4500 frames go out as four full batches and
        // one of 500 frames. The return value counts values, not frames.
        const size_t n = std::min(m_feed.size() - m_nFed, size_t(kBatchFrames) * m_nFrame);
        std::copy_n(m_feed.begin() + std::ptrdiff_t(m_nFed), n, m_dSamples);
        m_nFed += n;
        m_nSampleCount = int32_t(n);
        // The wait starts with the call that delivers the last batch, so the time spent feeding
        // does not use it up.
        if (m_nFed >= m_feed.size()) {
            m_step = Step::Waiting;
            m_until = Clock::now() + kAnalysisWait;
        }
        return int(n);
    }
    case Step::Waiting:
        if (Analysed()) {
            ++m_nReplayed;
            m_step = Step::Next;
        } else if (Clock::now() >= m_until) {
            Trace("a replayed curve was not analysed; going on with the next");
            // A curve that timed out counts as replayed too, so that progress still advances.
            ++m_nReplayed;
            m_step = Step::Next;
        } else {
            std::this_thread::sleep_for(kIdleSleep);
        }
        break;
    case Step::Done:
        std::this_thread::sleep_for(kIdleSleep);
        break;
    }
    return 0;
}

// Walks the records up to the next usable curve, sending the settings on the way in recorded
// order, so that each stroke meets the settings that preceded it. m_bForwarded survives curves
// that are turned down, so the next accepted stroke still waits for settings sent before them.
void CDeviceReplay::NextItem() {
    while (m_nNext < m_records.size()) {
        const std::string& record = m_records[m_nNext++];
        if (record.empty()) continue;
        const uint8_t code = uint8_t(record[0]);
        if (IsForwardedSetting(code)) {
            if (m_pqCommands) {
                m_pqCommands->enqueue(MakeCommand(record));
                m_bForwarded = true;
            }
            continue;
        }
        if ((code != CMD_LEARN_CURVE && code != CMD_RUN_CURVE) || !BuildStroke(record)) continue;
        // Has to happen before the first sample goes out; otherwise a quick analysis could move a
        // count unnoticed and the wait would run to its end.
        SnapshotCounts();
        m_nFed = 0;
        m_step = m_bForwarded ? Step::Settling : Step::Feeding;
        m_until = Clock::now() + kSettle;
        m_bForwarded = false;
        return;
    }
    if (!m_bFinished) Trace("replay complete: " + std::to_string(m_nReplayed.load()) + " curves");
    m_bFinished = true;
    m_step = Step::Done;
}

// Fills m_feed and m_nFrame for one curve. Each refusal comes before either is changed. Relies on
// Process having checked m_pChannel.
bool CDeviceReplay::BuildStroke(const std::string& record) {
    CObjCurveVZK curve;
    if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(record.data()), record.size()})) {
        Trace("a curve record of the set does not decode; skipped");
        return false;
    }
    const CChannelBase& b = *m_pChannel;
    // The recorded channel indexes the arrays below, so a value outside the range is pulled to the
    // nearest valid channel.
    const int c = std::clamp<int32_t>(curve.m_nChannel, 0, CChannelBase::kChannels - 1);
    // A reference is no stroke of the press: the logic learns its own from
    // the replayed strokes. Only while the channel still learns does the
    // reference stand in for the stroke that completed the recorded
    // learning, which the set does not hold.
    if (record[0] == char(CMD_LEARN_CURVE) && curve.m_Block.sequence == kReferenceSequence &&
        b.m_ChannelRec[c].learningState == 0)
        return false;
    if (b.m_nMeasureMode[0] == 2) {
        Trace("curves measured by distance are not replayed; skipped");
        return false;
    }
    double scale = kDefaultScale;
    // The local pointer keeps the display record alive if it is replaced meanwhile. The points are
    // divided by the scale, so zero, negative and non-finite values fall back to the default; with
    // 1000 a point of 2500 becomes 2.5.
    if (const auto& gui = b.m_spConfigGUI[c].load(); gui && !b.m_bFixedScale) {
        const double s = gui->GetDouble(2);
        if (std::isfinite(s) && s > 0.0) scale = s;
    }
    const uint8_t unitMode = b.m_spConfigDevice.load() ? b.m_spConfigDevice->GetByte(0) : uint8_t(b.m_nBlockUnitMode);
    int leadIn = kFallbackLeadIn, tail = kFallbackLeadIn;
    std::shared_ptr<CObjConfigSCTime> time = b.m_spConfigTime[c].load();
    // A channel without its own time record uses that of channel 0; without either, the fallback
    // lengths stay.
    if (!time) time = b.m_spConfigTime[0].load();
    if (time) {
        // With a filter of 10 and a pre-trigger of 100 samples the lead-in is 126 samples.
        const strivel::TimeCutSettings s = strivel::TimeSettingsFrom(*time, 0, unitMode);
        // Below the trigger long enough to arm, and past the duration so the stroke completes.
        leadIn = s.filter + s.preTrigger + kMargin;
        tail = s.duration + s.filter + kMargin;
    }
    const size_t frame = unitMode == 11 ? 1 : 2;
    m_nFrame = frame;
    // Filling with zeros provides the lead-in, the tail and the second value of each frame in one
    // go. With 2000 samples on both sides, 500 points and two values per frame this is 9000
    // values; point 0 lands at index 4000 and point 1 at 4002.
    m_feed.assign((size_t(leadIn) + curve.m_Points.size() + size_t(tail)) * frame, 0.0);
    for (size_t i = 0; i < curve.m_Points.size(); ++i) m_feed[(size_t(leadIn) + i) * frame] = curve.m_Points[i] / scale;
    return true;
}

void CDeviceReplay::SnapshotCounts() {
    for (int c = 0; c < kDeviceChannels; ++c) m_nCounts[c] = m_pChannel->m_ChannelRec[c].channelValue;
}

bool CDeviceReplay::Analysed() const {
    // Any channel counts, not just the one the curve was recorded on. Comparing for inequality
    // also catches a counter that was reset or wrapped.
    for (int c = 0; c < kDeviceChannels; ++c)
        if (m_pChannel->m_ChannelRec[c].channelValue != m_nCounts[c]) return true;
    return false;
}
