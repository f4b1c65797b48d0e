// The regions on a channel's reference curve, and the operations the command
// loop calls when settings change or a channel starts over.

#include <algorithm>
#include <cmath>

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"

namespace {

// Region placement by the block's unit mode: KRM regions lie on the rising edge.
bool IsKrmUnitMode(int32_t mode) { return (mode >= 1 && mode <= 5) || mode == 21 || mode == 22; }

// Strict, while NoFarther accepts equality; the argument order at the call sites makes a tie go to
// the point on the peak's side in every walk below.
bool Closer(double a, double b, double level) { return std::fabs(a - level) < std::fabs(b - level); }
bool NoFarther(double a, double b, double level) { return std::fabs(a - level) <= std::fabs(b - level); }

}  // namespace

// Finds the peak anew from the stored points before placing the regions, whereas BuildReference
// goes straight to PlaceRegions with the peak it has just measured. A missing or empty reference
// leaves everything as it was.
void CAnalyzerVZK::RecalcRegions(int channel, bool applyLearn, bool sendReference) {
    // GroupReferences calls this with the lock already held, so the lock must be re-entrant.
    auto lock = Lock();
    if (!m_pBlock || !CChannelBase::IsChannel(channel)) return;
    CChannelBase& b = *m_pBlock;
    const CurvePtr reference = b.m_spLearnCurve[channel];
    if (!reference || reference->m_Points.empty()) return;
    PlaceRegions(channel, applyLearn, sendReference, CurvePeak(reference->m_Points.data(), reference->Count()));
}

// Takes no lock and checks nothing: the caller holds the lock and has made sure that the block and
// the channel's reference exist. The pk passed in must belong to that same reference, because
// every threshold and level here is scaled by it.
void CAnalyzerVZK::PlaceRegions(int channel, bool applyLearn, bool sendReference, const stPeak& pk) {
    CChannelBase& b = *m_pBlock;
    const CurvePtr reference = b.m_spLearnCurve[channel];
    const stRecords rs = Records(channel);
    ChannelStateRecord& rec = b.m_ChannelRec[channel];

    int n = reference->Count();
    // The walks that place the regions use this as a subscript, so it must not be negative.
    m_nRefPeakIndex[channel] = std::max(pk.index, 0);
    reference->m_Block.peak = float(pk.mean);
    const double peak = pk.mean;
    if (rs.time) {
        const auto& t = rs.time->m_Block;
        // Type 3 takes the level as an absolute value; any other type reads it as thousandths of
        // the peak, so level 250 on a peak of 1200 gives 300.
        rec.startThreshold = t.alignmentType == 3 ? t.alignmentLevel : int32_t(t.alignmentLevel / 1000.0 * peak);
    }

    if (rs.post) {
        const auto& post = *rs.post;
        if (IsKrmUnitMode(b.m_nBlockUnitMode))
            PlaceKrmRegions(channel, post, *reference, m_nRefPeakIndex[channel], peak);
        else
            PlaceTdmRegions(channel, post, *reference, m_nRefPeakIndex[channel], peak);
        for (int r = 0; r < kRegions; ++r) {
            reference->m_Block.lowLevel[r] = int32_t(post.m_Block.peakLow[r] / 1000.0 * peak);
            reference->m_Block.highLevel[r] = int32_t(post.m_Block.peakHigh[r] / 1000.0 * peak);
        }
    }

    SetSharedByte(rec.learningState, 0);
    // Has to come after the new start threshold is set, and before SeedDynamicLimit, which
    // measures each learnt curve's shift against this start index and peak centre.
    reference->m_nStartIndex = FindStartIndex(reference->m_Points.data(), &n, channel, 0);
    reference->m_nPeakCentre = AlignmentCentre(channel, reference->m_Points.data(), &n);
    reference->m_Block.sequence = 250;

    if (rs.post && (rs.post->m_Block.dynFlags & 1) && applyLearn) SeedDynamicLimit(channel, rs, *reference);

    rec.modeNotice = MODE_REFERENCE_SET;
    PushCommand(ModeNotice(MODE_REFERENCE_SET, channel));
    if (sendReference) PushCurve(*reference);
}

// Takes the stroke as the stretch around the peak that lies above 5 % of it, widens it by a tenth
// towards the start, and lays the regions out as shares of that window.
void CAnalyzerVZK::PlaceTdmRegions(int channel, const CObjConfigPostAnalysis& post, CObjCurveBase& reference,
                                   int peakIndex, double peak) {
    const auto& p = reference.m_Points;
    const int n = int(p.size());
    const double t = std::trunc(0.05 * peak);

    int left = 0;
    // With t = 50, a point of 40 followed by one of 55 gives the later point, 5 away instead of
    // 10. If nothing from index 3 up to the peak is low enough, left stays 0.
    for (int i = peakIndex; i >= 3; --i)
        if (p[size_t(i)] <= t) {
            left = (i + 1 < n && NoFarther(p[size_t(i + 1)], p[size_t(i)], t)) ? i + 1 : i;
            break;
        }
    int right = 0;
    for (int i = peakIndex; i < n; ++i)
        if (p[size_t(i)] <= t) {
            right = (i >= 1 && NoFarther(p[size_t(i - 1)], p[size_t(i)], t)) ? i - 1 : i;
            break;
        }
    // Zero means that the curve never came down to t, so the window runs to the last point. A
    // curve without force also ends here, since its first point already meets t = 0.
    if (right == 0) right = n - 1;

    // With left 110 and right 315, 205 * 1.1 = 225.5 is taken off the right end, giving start 89.
    // The span is then 2.26 points per percent, and a regionFrom of 250 (25 %) lands on 89 + 56 =
    // 145.
    const int start = std::max(0, int(right - (right - left) * 1.1));
    const double span = (right - start) / 100.0;
    reference.m_Block.upperLimit[0] = uint16_t(right);
    reference.m_Block.lowerLimit[0] = uint16_t(start);
    for (int r = 0; r < kRegions; ++r) {
        const int first = start + int(post.m_Block.regionFrom[r] / 10.0 * span);
        const int last = start + int(post.m_Block.regionTo[r] / 10.0 * span);
        m_nRegionStart[3 * channel + r] = first;
        m_nRegionEnd[3 * channel + r] = last;
        reference.m_Block.regionFirst[r] = first;
        reference.m_Block.regionLast[r] = last;
    }
}

// The regions join end to end: two boundaries on the rising edge are shared, so regionFrom is read
// for the first region only, and the last region runs over the peak to the falling edge.
void CAnalyzerVZK::PlaceKrmRegions(int channel, const CObjConfigPostAnalysis& post, CObjCurveBase& reference,
                                   int peakIndex, double peak) {
    const auto& p = reference.m_Points;
    const int n = int(p.size());
    // Walking down the rising edge: the point nearer the level of the two around its crossing.
    auto rising = [&](double level) {
        // Stops at the crossing nearest the peak, so earlier bumps in the curve don't count. Point
        // 0 is not tested, but is the result when no crossing is found.
        for (int i = peakIndex; i >= 1; --i)
            if (p[size_t(i)] <= level) {
                // Happens only when the peak is the curve's last point and already at or below the
                // level; there is no right neighbour to compare.
                if (i + 1 >= n) return i;
                return Closer(p[size_t(i)], p[size_t(i + 1)], level) ? i : i + 1;
            }
        return 0;
    };
    auto falling = [&](double level) {
        for (int i = peakIndex; i < n; ++i)
            if (p[size_t(i)] <= level) return (i >= 1 && NoFarther(p[size_t(i - 1)], p[size_t(i)], level)) ? i - 1 : i;
        return 0;
    };

    const auto& blk = post.m_Block;
    int first[kRegions], last[kRegions];
    // Region 1 never starts below 5 force units, so noise before the stroke is never judged.
    first[0] = rising(std::max(blk.regionFrom[0] / 1000.0 * peak, 5.0));
    last[0] = rising(blk.regionTo[0] / 1000.0 * peak);
    first[1] = last[0];
    last[1] = rising(blk.regionTo[1] / 1000.0 * peak);
    first[2] = last[1];
    last[2] = falling(blk.regionTo[2] / 1000.0 * peak);
    for (int r = 0; r < kRegions; ++r) {
        m_nRegionStart[3 * channel + r] = first[r];
        m_nRegionEnd[3 * channel + r] = last[r];
        reference.m_Block.regionFirst[r] = first[r];
        reference.m_Block.regionLast[r] = last[r];
    }
}

// Needs rs.post to be set and the reference's start index and peak centre to be current. Each
// learnt curve is evaluated against the reference, and the limit comes from the mean and deviation
// of the resulting history.
void CAnalyzerVZK::SeedDynamicLimit(int channel, const stRecords& rs, CObjCurveBase& reference) {
    CChannelBase& b = *m_pBlock;
    const auto& blk = rs.post->m_Block;
    const bool cdaL = HasCdaL(UnitType(rs));
    auto& history = b.m_dqCdaHistory[channel];
    for (stLearnEntry& e : b._dqLearnCurves[channel]) {
        if (e.points.empty()) continue;
        int count = e.Count();
        int s, r0;
        // Both ends of the shift must be the same kind of index: start against start, or centre
        // against centre. A curve starting at 40 against a reference starting at 30 is shifted by
        // 10.
        if (e.startIndex != 0) {
            s = e.startIndex;
            r0 = reference.m_nStartIndex;
        } else {
            s = e.peakCentre != 0 ? e.peakCentre : LearntCentre(channel, e);
            r0 = reference.m_nPeakCentre;
        }
        double sum = 0;
        for (int r = 0; r < kRegions; ++r) {
            if (!IsPluginMethod(blk.method[r])) continue;
            const stRegionResult res =
                EvaluatePluginRegion(channel, r, rs.post, e.points.data(), count, s - r0, reference);
            if (!res.evaluated) continue;
            const double pos = res.positive / 10.0, neg = res.negative / 10.0;
            const double a = blk.cdaNegFactor[r] / 10.0;
            // With positive 300, negative 100 and factor 5, k is 30 + 0.5 * 10 = 35 when the
            // region's sign bit is set and 25 when it is clear; a weight of 200 doubles that.
            const double k = (blk.cdaSignBits >> r & 1) ? pos + a * neg : pos - a * neg;
            sum += std::fabs(blk.cdaWeight[r] / 100.0 * k);
        }
        // Without CDA-L nothing is added, but the limit below is still worked out from whatever
        // the history holds; an empty one gives mean, deviation and limit 0.
        if (cdaL) history.push_back(sum * 5.0 / 3.0);
    }
    // Repeated recalculations add the learnt curves again: keep the history's length.
    while (history.size() > blk.dynHistory) history.pop_front();
    MeanStdDev(history, &b.m_dCdaStdDev[channel], &b.m_dCdaMean[channel]);
    m_nCdaWarmup = uint16_t(2 * blk.dynWarmup);
    const double limit = (b.m_dCdaStdDev[channel] + b.m_dCdaMean[channel]) * blk.dynSigmaFactor / 10.0;
    // Clamped while still a double, because converting a value outside the range of uint16_t is
    // undefined.
    reference.m_Block.dynLimit = uint16_t(std::clamp(std::trunc(limit), 0.0, 65535.0));
    m_nCdaCount = 0;
}

// Applies changed alignment settings to the reference and the current run curve by finding their
// indexes again; the regions stay where they are.
void CAnalyzerVZK::ReEvaluate(int channel) {
    auto lock = Lock();
    if (!m_pBlock || !CChannelBase::IsChannel(channel)) return;
    CChannelBase& b = *m_pBlock;
    const CurvePtr reference = b.m_spLearnCurve[channel];
    const auto time = b.m_spConfigTime[channel].load();
    if (!reference || !time) return;
    ChannelStateRecord& rec = b.m_ChannelRec[channel];
    const int32_t mode = time->m_Block.alignmentType;
    const int32_t level = time->m_Block.alignmentLevel;
    // The product is formed in 64 bits, as peak times level can exceed 32 bits before the division
    // by 1000.
    const int32_t threshold = int32_t(int64_t(rec.learnStartPeak) * level / 1000);
    if (threshold == rec.startThreshold && mode == rec.startIndexMode) return;

    rec.startIndexMode = mode;
    rec.startThreshold = mode == 3 ? level : threshold;
    const CurvePtr run = b.m_spRunCurve[channel].load();
    for (const CurvePtr& curve : {reference, run}) {
        if (!curve) continue;
        // A start index of 0 stands for none, as it does for the learnt entries in Cover. The peak
        // centre keeps its earlier value.
        if (mode == 0) {
            curve->m_nStartIndex = 0;
            continue;
        }
        int n = curve->Count();
        curve->m_nStartIndex = FindStartIndex(curve->m_Points.data(), &n, channel, 0);
        curve->m_nPeakCentre = AlignmentCentre(channel, curve->m_Points.data(), &n);
    }
    PushCurve(*reference);
}

void CAnalyzerVZK::ResetChannel(int channel) {
    auto lock = Lock();
    CAnalyzerBase::ResetChannel(channel);
    if (channel >= kChannels) return;
    // A negative channel means all of them.
    const int first = channel < 0 ? 0 : channel;
    const int last = channel < 0 ? kChannels - 1 : channel;
    for (int c = first; c <= last; ++c) {
        for (int r = 0; r < kRegions; ++r) m_nRegionStart[3 * c + r] = m_nRegionEnd[3 * c + r] = 0;
        m_nRefPeakIndex[c] = 0;
        m_nCdaHold[c] = 3;
    }
}

// Acts on mode 0 only. The reference is not rebuilt here; the new indexes take effect when Cover
// or SeedDynamicLimit next reads the entries.
void CAnalyzerVZK::RecalcLearnIndexes(uint8_t mode, int channel) {
    auto lock = Lock();
    if (mode != 0 || !m_pBlock || !CChannelBase::IsChannel(channel)) return;
    for (stLearnEntry& e : m_pBlock->_dqLearnCurves[channel]) {
        int count = e.Count();
        e.startIndex = FindStartIndex(e.points.data(), &count, channel, 0);
    }
}

// The curve is built for sending only and is not stored as the channel's reference or run curve. A
// count of 0 is accepted, even with null points, and gives peak 0.
void CAnalyzerVZK::SendRawCurve(uint8_t channel, const int16_t* points, int count) {
    auto lock = Lock();
    if (!m_pBlock || channel >= kChannels || count < 0 || (count > 0 && !points)) return;
    CChannelBase& b = *m_pBlock;
    ChannelStateRecord& rec = b.m_ChannelRec[channel];
    auto curve = std::make_shared<CObjCurveVZK>(channel, 1);
    curve->m_Points.assign(points, points + count);
    // The largest single point, not the window mean that a reference carries; a curve with no
    // positive point gets 0.
    double peak = 0;
    for (double v : curve->m_Points) peak = std::max(peak, v);
    const uint8_t learnt = uint8_t(b._dqLearnCurves[channel].size());
    curve->m_Block.learnCount = learnt;
    curve->m_Block.sequence = learnt;
    curve->m_Block.peak = float(peak);
    // Runs from 0 to 240 and then starts again at 0.
    if (++m_nCurveSeq[channel] > 240) m_nCurveSeq[channel] = 0;
    const auto device = b.m_spConfigDevice.load();
    // Without this device bit the counter stands still, and successive curves carry the same
    // number.
    if (device && device->TestBits(10, 1)) ++rec.learnCurveCounter;
    curve->m_Block.curveNumber = rec.learnCurveCounter;
    PushCurve(*curve);
}
