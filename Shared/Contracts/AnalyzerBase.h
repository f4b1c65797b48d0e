#pragma once

// The analyzer contract: the object that learns a channel's reference curve
// from its learning strokes and judges every following curve region by
// region. The logic makes one per channel group (GetAnalyzer), hands it the
// channel block, writes its three queue fields and drives it only through the
// operations below, whose order is fixed. One declaration shared by the logic
// and every analyzer module; the module folder holds the only implementation
// (the non-virtual members are compiled into both, see AnalyzerVZKCore).
//
// Threads: the group's cycle thread calls AnalyzeCurve, the command loop the
// resets, recalculations and method selection of the same analyzer. Every
// public operation, the non-virtual ones included, holds the analyzer's own
// lock (Lock()) for its whole run, so two calls never overlap; an
// implementation takes it in each of its overrides. The lock is recursive:
// operations call each other.
//
// What the analyzer sends (curve records, references, notices, device
// settings) goes through PushCommand: queue A always, queue B too while the
// remote flag is set, the same pointer in both.
//
// Lifetimes: the curve records the analyzer leaves in the channel block and
// its method objects hold code of the module that made them, so the block's
// curves, the analyzer and its queued commands go before the module is
// unloaded (the commands themselves are made by the shared library).

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Shared/Cmd/CommandQueue.h"
#include "Shared/Records/ObjConfig.h"

class CChannelBase;
class CAnalyzerMethodBase;
class CObjConfigPostAnalysis;
class CObjCurveBase;
namespace platform {
class Module;
}

// AnalyzeCurve's result byte.
enum : uint8_t {
    ANA_RESULT_NONE = 0,            // empty curve, or a learning curve was sent and more are needed
    ANA_RESULT_LEARN_DONE = 1,      // a reference was built from the learnt curves
    ANA_RESULT_ATR_FAILED = 2,      // the automatic target recalculation failed; the curve is not sent
    ANA_RESULT_LEARN_LIMIT = 3,     // learning, and the learn-curve limit is reached
    ANA_RESULT_LEARN_CONTINUE = 4,  // enough learnt curves, no reference group yet; the curve was sent
    ANA_RESULT_PASS = 100,          // analysed and sent; no post-learn check failed
    ANA_RESULT_FAIL = 101,          // analysed and sent, failed while the post-learn countdown ran
    ANA_RESULT_LEARN_STEP = 200,    // the gain-check curve at the start of learning
};

// SelectGain's result.
enum : uint8_t {
    GAIN_UNCHANGED = 0,
    GAIN_CHANGED = 1,
    GAIN_SATURATED = 2,
};

class CAnalyzerBase {
public:
    static constexpr int kChannels = 20;
    static constexpr int kRegions = 3;
    static constexpr int kOutputs = 6;

    CAnalyzerBase();
    CAnalyzerBase(const CAnalyzerBase&) = delete;
    CAnalyzerBase& operator=(const CAnalyzerBase&) = delete;

    // ---- operations, in slot order ----
    // Releases the region methods and frees their modules.
    virtual ~CAnalyzerBase();
    // Prepares, learns from or judges one curve of a channel (0 to 19; any
    // other index gives ANA_RESULT_NONE). points are changed in place and
    // *count may be shortened; the last two arguments are not read.
    virtual uint8_t AnalyzeCurve(uint8_t group, double* points, int* count, int channel, int, int) = 0;
    // Where the curve starts by the channel record's start-index mode and
    // threshold (threshold 0: the record's, or 100).
    virtual int FindStartIndex(const double* points, int* count, int channel, int threshold);
    // Starts the channel's learning over; below 0 = all 20 channels.
    virtual void ResetChannel(int channel);
    virtual void SetChannelBlock(CChannelBase* block);
    // Places the regions on the channel's reference curve.
    virtual void RecalcRegions(int channel, bool applyLearn, bool sendReference) = 0;
    // Takes changed start-index settings of the capture record.
    virtual void ReEvaluate(int channel);
    virtual void LoadState(const std::string& text, unsigned* position);
    virtual void SaveState(std::string& text);
    // Releases the argument.
    virtual void AttachObject(ObjConfigPtr object);
    virtual void NotifyConfigChange(int channel, const uint8_t* values, int count);
    virtual void OnClientConnected();
    // Mode 0: the start index of every learnt curve of the channel again.
    virtual void RecalcLearnIndexes(uint8_t mode, int channel);
    // Sends raw values as a curve record without analysis.
    virtual void SendRawCurve(uint8_t channel, const int16_t* points, int count);
    // Does the work the analyzer put off while a stroke's curve went out
    // (the sums of a reference's next rebuild); the cycle thread calls it on
    // its pass after the stroke's, when nothing of the stroke is on its way.
    virtual void CatchUp();

    // ---- non-virtual members ----
    // Gives each region of the channel the method object of its configured id,
    // loading the method module the block's method map names.
    void SelectAnalyzerMethods(int channel);
    void PushCommand(CmdPtr cmd);
    // The centre of the plateau at 98 % of the curve's maximum.
    int FindPeakCentre(const double* points, int* count);
    // Capability figure (limit / 10 - mean) / (3 sigma) of a history; 0 with
    // fewer than 10 values.
    float OneSidedSigma(const std::deque<uint16_t>& history, uint16_t limit);
    // The smaller one-sided figure of the region history's band around value.
    float TwoSidedSigma(uint8_t channel, uint8_t region, uint16_t upper, uint16_t lower, double value);
    // Population standard deviation and mean; both 0 for an empty history.
    void MeanStdDev(const std::deque<double>& history, double* stdDev, double* mean);
    // The local time as seconds since 1970; the stamp also stores its day of
    // the year as the channel's m_nYearDay.
    void GetLocalTimeStamp(int64_t* out, int channel);
    void GetLocalTime(int64_t* out);
    // Chooses the amplifier gain code of a channel group (0 to 2) for a
    // curve peak: GAIN_UNCHANGED, GAIN_CHANGED or GAIN_SATURATED.
    uint8_t SelectGain(const uint8_t* channel, const double* peak, const void* unused);
    void SetCurvePoints(uint8_t on) { m_bCurvePoints = on; }

    // The analyzer's lock; every public operation holds it.
    std::unique_lock<std::recursive_mutex> Lock() const {
        return std::unique_lock<std::recursive_mutex>(m_mutex);
    }
    // Takes the lock only when no other thread holds it.
    std::unique_lock<std::recursive_mutex> Lock(std::try_to_lock_t) const {
        return std::unique_lock<std::recursive_mutex>(m_mutex, std::try_to_lock);
    }

    // A loaded method and the module that made it.
    struct stMethodEntry {
        std::shared_ptr<platform::Module> module;
        std::shared_ptr<CAnalyzerMethodBase> method;
    };

    // ---- fields ----
    CChannelBase* m_pBlock = nullptr;
    uint8_t m_bCurvePoints = 0;                 // set by the logic; not read here
    uint8_t m_nAtrCountdown[kChannels] = {};    // the logic's per-channel learn-option table
    uint8_t m_bSendReference[kChannels] = {};   // read by the logic after AnalyzeCurve
    std::shared_ptr<CAnalyzerMethodBase> m_spRegionMethod[kRegions];
    std::map<uint8_t, stMethodEntry> m_mapMethods;
    std::shared_ptr<platform::Module> m_hMethodModule[kChannels][kRegions];
    uint8_t m_nCurveSeq[kChannels] = {};        // 0 to 240
    uint16_t m_nCdaWarmup = 0;
    uint16_t m_nCdaCount = 0;
    uint8_t m_nWarnCount[kOutputs] = {};
    uint8_t m_nCdaHold[kChannels] = {};         // 3 after a reset
    CommandQueue* m_pqOutA = nullptr;           // written by the logic
    CommandQueue* m_pqOutB = nullptr;           // written by the logic
    std::atomic<uint8_t>* m_pbRemoteConnected = nullptr;  // written by the logic

protected:
    // Serialises a record or a curve and pushes it.
    void PushRecord(const CObjConfig& record);
    void PushCurve(const CObjCurveBase& curve);
    static CmdPtr ModeNotice(uint32_t mode, int channel);

private:
    mutable std::recursive_mutex m_mutex;
    std::string m_strCurveBytes;  // PushCurve's buffer, kept between curves
};

// The module's exports.
using GetAnalyzerFn = CAnalyzerBase*();
inline constexpr const char* kGetAnalyzer = "GetAnalyzer";
// GetDefaultConfig(channel, unit type): a new default post-analysis record, owned by the caller.
using GetAnalyzerDefaultConfigFn = CObjConfigPostAnalysis*(int configId, uint8_t unitType);
inline constexpr const char* kGetAnalyzerDefaultConfig = "GetDefaultConfig";
