#pragma once

// The force-curve analyzer of the time-measuring units: learns a channel's
// reference from its learning strokes, places the three analysis regions on
// it and judges every following curve region by region (built-in peak and
// area methods, plug-in methods, CDA-L, curve mismatch, dynamic limit).
//
// The other analyzer modules (LVDTEvaluator, AltEvaluator) derive from this
// class and change it only through the protected hooks below: how a captured
// stroke becomes the curve that is analysed, how curves are aligned, how the
// regions are judged and whether the reference is recalculated.
//
// Files by concern: Analyzer.cpp (object, records, sending), Analysis.cpp
// (AnalyzeCurve), References.cpp (peak, grouping, reference building),
// Regions.cpp (region placement, re-evaluation, resets, raw curves),
// Statistics.cpp and AnalyzerBase.cpp (the contract's own members),
// Export.cpp (the module's factories).

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"

// Machine type codes by family: KRM 0 to 9, 21 and 22; TDM the others.
inline bool IsKrmUnitType(uint8_t t) { return t <= 9 || t == 21 || t == 22; }
// CDA-L is judged on the KRM types with a channel (1 to 9, 21, 22).
inline bool HasCdaL(uint8_t t) { return (t >= 1 && t <= 9) || t == 21 || t == 22; }
// Methods evaluated by a plug-in: 2 and 5 by the region's plug-in id, 100 and above by themselves.
inline bool IsPluginMethod(uint8_t m) { return m == 2 || m == 5 || m >= 100; }

class CObjConfigPostAnalysis;
// The analyzers' default post-analysis record: the unit type's preset (10 for
// the TDM types 10 and 20, 1 for the others), made ready. Null when it cannot
// be made; no failure crosses a module boundary through it.
CObjConfigPostAnalysis* NewDefaultPostAnalysis(int configId, uint8_t unitType) noexcept;

// The learn settings the analyzer reads, with their defaults when a channel has none.
struct stLearnSettings {
    int tolerance = 30;   // tenths of a percent
    int groupSize = 5;    // curves in a reference group
    int curveLimit = 16;  // learnt curves at most
    int atrShare = 75;    // percent of the CDA-L limit
    int atrInterval = 5;  // run curves between target recalculations
};

class CAnalyzerVZK : public CAnalyzerBase {
public:
    using CurvePtr = CChannelBase::CurvePtr;

    CAnalyzerVZK();
    ~CAnalyzerVZK() override;

    uint8_t AnalyzeCurve(uint8_t group, double* points, int* count, int channel, int, int) override;
    void ResetChannel(int channel) override;
    void RecalcRegions(int channel, bool applyLearn, bool sendReference) override;
    void ReEvaluate(int channel) override;
    void RecalcLearnIndexes(uint8_t mode, int channel) override;
    void SendRawCurve(uint8_t channel, const int16_t* points, int count) override;
    // Makes the sums of the next rebuild for the channels whose curve passed.
    void CatchUp() override;

    struct stPeak {
        int index = 0;     // the first point of the curve's maximum (0 when none is above 0)
        double mean = 0;   // mean of the points from index - 5 to index + 5
    };
    static stPeak CurvePeak(const double* points, int count);
    // The same after the samples that are no number were set to 0, in that one pass.
    static stPeak ZeroUnreadableAndFindPeak(double* points, int count);
    // The mean of the window around a peak found at index.
    static double PeakWindowMean(const double* points, int count, int index);
    // The first reference from the learnt curves; false when no group of
    // similar curves is large enough.
    bool GroupReferences(int channel);
    // A new reference from the learnt curves (automatic target
    // recalculation); false when its peak strays from the learnt reference's.
    bool BuildReference(int channel);
    // Adds up, ahead of the next rebuild, the learnt curves it will keep
    // beside the curve it adds (the list without its oldest once it is
    // full), so that the rebuild adds only that curve. Nothing to do when
    // the sums for the list as it stands are there already.
    void PrepareRebuild(int channel);

    int32_t m_nRefPeakIndex[kChannels] = {};
    int32_t m_nRegionStart[kChannels * kRegions] = {};  // 3 x channel + region
    int32_t m_nRegionEnd[kChannels * kRegions] = {};
    bool m_bSumsDue[kChannels] = {};  // a passing curve went out: CatchUp makes the next rebuild's sums

protected:
    // The records of one channel, held for the length of one call.
    struct stRecords {
        std::shared_ptr<CObjConfigGUI> gui;
        std::shared_ptr<CObjConfigSCTime> time;
        std::shared_ptr<CObjConfigPostAnalysis> post;
        std::shared_ptr<CObjConfigLearnRef> learn;
        std::shared_ptr<CObjConfigDevice> device;
        std::shared_ptr<CObjConfigMachineOutputs> outputs;
    };
    // One curve on its way through AnalyzeCurve.
    struct stCurve {
        int channel = 0;
        uint8_t group = 0;
        double* points = nullptr;
        int count = 0;
        double peak = 0;       // W: the prepared curve's peak, scaled
        int start = 0;         // S
        uint8_t unitType = 0;
        bool byPeakCentre = false;
        stRecords rs;
    };
    // Per region, the results a plug-in method gave, in tenths of a percent.
    struct stRegionResult {
        bool evaluated = false;
        uint32_t positive = 0;
        uint32_t negative = 0;
    };

    // ---- hooks of the derived analyzers ----
    // Makes the curve to analyse from the captured values in cv.points and
    // cv.count. A derived analyzer may point cv at a buffer of its own; the
    // caller's buffer then gets as much of that curve as it holds. The
    // captured values are the curve by default.
    virtual void TakeCurve(stCurve& cv) { (void)cv; }
    // Whether the channel aligns a curve without a start index on its peak
    // centre; where not, such a curve is aligned on its first point.
    virtual bool AlignsOnPeakCentre(int channel) const {
        (void)channel;
        return true;
    }
    // The index that aligns a curve without a start index on the reference:
    // the centre of the peak plateau, or 0.
    int AlignmentCentre(int channel, const double* points, int* count) {
        return AlignsOnPeakCentre(channel) ? FindPeakCentre(points, count) : 0;
    }
    // The same for a learnt curve, its centre found once and kept with it:
    // every rebuilt reference aligns the learnt curves again.
    int LearntCentre(int channel, const stLearnEntry& e);
    virtual void JudgeRegions(stCurve& cv, const CObjCurveBase& reference, CObjCurveVZK& curve, double pct[3][2]);
    // False when the ATR step failed.
    virtual bool TargetRecalculation(stCurve& cv, CObjCurveVZK& curve);

    stRecords Records(int channel) const;
    uint8_t UnitType(const stRecords& rs) const;
    double CurveScale(const stRecords& rs) const;
    stLearnSettings LearnSettings(const stRecords& rs) const;
    std::shared_ptr<CObjCurveVZK> NewCurve(int channel, uint8_t learn, const double* points, int count) const;
    int CurveNumber(int channel) const;

    void Prepare(stCurve& cv);
    uint8_t Learn(stCurve& cv);
    uint8_t Judge(stCurve& cv, const CurvePtr& reference);
    void JudgeCdaL(stCurve& cv, CObjCurveVZK& curve, const double pct[3][2]);
    void CountWarnings(stCurve& cv, CObjCurveVZK& curve);

    // The plug-in method of a region, loaded on first use; null when none is configured or found.
    CAnalyzerMethodBase* RegionMethod(int channel, int region, const CObjConfigPostAnalysis& post);
    stRegionResult EvaluatePluginRegion(int channel, int region, const std::shared_ptr<CObjConfigPostAnalysis>& post,
                                        const double* points, int count, int shift,
                                        const CObjCurveBase& reference);
    void SeedDynamicLimit(int channel, const stRecords& rs, CObjCurveBase& reference);
    void PlaceTdmRegions(int channel, const CObjConfigPostAnalysis& post, CObjCurveBase& reference, int peakIndex,
                         double peak);
    void PlaceKrmRegions(int channel, const CObjConfigPostAnalysis& post, CObjCurveBase& reference, int peakIndex,
                         double peak);

private:
    // RecalcRegions on a reference whose peak is known.
    void PlaceRegions(int channel, bool applyLearn, bool sendReference, const stPeak& pk);
    // Where the points of learnt[from, to) lie on those of learnt[base].
    struct stCoverage;
    stCoverage Cover(int channel, const std::deque<stLearnEntry>& learnt, size_t from, size_t to, size_t base);
    // Whether the sums PrepareRebuild made are those of learnt[from, from + count).
    bool SumsAheadOf(int channel, const std::deque<stLearnEntry>& learnt, size_t from, size_t count) const;
    // The sums PrepareRebuild made, when they are those of every entry but
    // the newest of the list as it stands with learnt[base] the base (taken
    // out); else false.
    bool TakeSumsMadeAhead(int channel, const std::deque<stLearnEntry>& learnt, size_t base,
                           std::vector<double>* sums, std::vector<uint16_t>* counts);

    // The learnt curves a set of sums was made of, by what places their points.
    struct stEntryKey {
        uint64_t serial = 0;
        int32_t count = 0, startIndex = 0, peakCentre = 0;
        bool operator==(const stEntryKey&) const = default;
    };
    struct stSumsAhead {
        bool made = false;
        bool alignsOnPeakCentre = false;
        std::vector<stEntryKey> entries;  // in the list's order
        size_t base = 0;                  // the base among them
        std::vector<double> sums;         // per point of the base: the entries covering it, added in order
        std::vector<uint16_t> counts;     // and how many they are
    };
    static stEntryKey EntryKey(const stLearnEntry& e) {
        return {e.serial, e.Count(), e.startIndex, e.peakCentre};
    }
    stSumsAhead m_SumsAhead[kChannels];
};
