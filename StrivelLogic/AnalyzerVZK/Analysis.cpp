// AnalyzeCurve: one captured curve is prepared, then learnt from or judged
// against the channel's reference region by region.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerMethod.h"
#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"
#include "StrivelLogic/AnalyzerVZK/HistoryStatistics.h"

namespace {

// Applied to the weighted sum of the regions: a sum of 30 becomes a figure of 50.
constexpr double kCdaFactor = 5.0 / 3.0;
// The mismatch weights are divided by 1000 before this factor, so a weighted sum of 9000 gives 9
// and then 300.
constexpr double kMismatchFactor = 33.333333333333336;
constexpr double kCdaCap = 600.0;
constexpr size_t kRegionHistoryMax = 1000;
constexpr int kTailRun = 10;  // points at the noise floor after the peak that end a KRM curve
constexpr int kBaselinePoints = 25;
// Lies above the bits 1, 2 and 4 that JudgeRegions may set in the same flags byte, one per region.
constexpr uint8_t kFlagFewValues = 8;
constexpr uint8_t kOutputFail = 2;
constexpr uint8_t kOutputSigmaFail = 7;

// The histories hold whole 16-bit values: 12.9 is kept as 12, a negative value as 0 and 70000 as
// 65535.
uint16_t HistoryValue(double v) { return uint16_t(std::clamp(v, 0.0, 65535.0)); }

// The new value goes in before the oldest are dropped, so a keep of 0 leaves the history empty,
// and a keep that was lowered takes effect at the next addition.
template <class History>
void AddTrimmed(History& h, typename History::value_type v, size_t keep) {
    h.push_back(v);
    while (h.size() > keep) h.pop_front();
}

// The clamp comes before the cast because converting a double outside the range of int32_t is
// undefined.
int32_t ForceWord(double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); }

bool HasPoints(const CChannelBase::CurvePtr& curve) { return curve && !curve->m_Points.empty(); }

// p[i] = (p[i] - baseline) * scale, a value not above 0 taken as 0; two
// points at a time, each lane the same arithmetic as one point alone.
void ScaleUp(double* p, int count, double baseline, double scale) {
    using Pair = double __attribute__((vector_size(16)));
    using Mask = int64_t __attribute__((vector_size(16)));
    const Pair base = {baseline, baseline}, factor = {scale, scale}, zero = {0.0, 0.0};
    int i = 0;
    // Both branches give the same values for a baseline of 0; this one saves the subtraction.
    if (baseline == 0.0) {
        // Without a baseline nothing is subtracted (x - 0.0 is x anyway).
        for (; i + 2 <= count; i += 2) {
            Pair v;
            // memcpy lets p have any alignment, as a double array need not start on a 16-byte
            // boundary.
            std::memcpy(&v, p + i, sizeof v);
            const Mask above = v > zero;
            // The comparison yields all ones or all zeros per lane, so the AND keeps a value or
            // turns it into 0. With baseline 2 and scale 10, the points 1.5 and 3 become 0 and 10.
            v = (Pair)((Mask)v & above) * factor;
            std::memcpy(p + i, &v, sizeof v);
        }
    } else {
        for (; i + 2 <= count; i += 2) {
            Pair v;
            std::memcpy(&v, p + i, sizeof v);
            v -= base;
            const Mask above = v > zero;
            v = (Pair)((Mask)v & above) * factor;
            std::memcpy(p + i, &v, sizeof v);
        }
    }
    // Takes the last point of an odd count. The negated test also turns a NaN into 0, as the mask
    // above does.
    for (; i < count; ++i) {
        double v = p[i] - baseline;
        if (!(v > 0.0)) v = 0.0;
        p[i] = v * scale;
    }
}

// The capability figures of a curve's regions, worked out together once every
// region has added to its histories (each region has histories of its own).
class CRegionFigures {
public:
    // The smaller of the figures of two histories, each against its limit.
    void OneSidedPair(int region, const std::deque<uint16_t>& a, uint16_t limitA, const std::deque<uint16_t>& b,
                      uint16_t limitB) {
        // A job keeps indexes and the histories are held by address, so they must stay alive and
        // unchanged until Store. The braces evaluate left to right, which gives a the lower index.
        // One job per region is the limit of m_jobs.
        m_jobs[m_count++] = {region, kPair, Add(a), Add(b), limitA, limitB, 0.0};
    }
    void OneSided(int region, const std::deque<uint16_t>& a, uint16_t limit) {
        m_jobs[m_count++] = {region, kOne, Add(a), 0, limit, 0, 0.0};
    }
    // Against the nearer of the limits around value.
    void TwoSided(int region, const std::deque<uint16_t>& a, uint16_t upper, uint16_t lower, double value) {
        m_jobs[m_count++] = {region, kTwo, Add(a), 0, upper, lower, value};
    }
    // The moments of all noted histories come from one call, and each job then picks its own by
    // index. Regions without a job keep the sigma they had.
    void Store(CObjCurveVZK& curve) const {
        if (m_count == 0) return;
        analyzer::stMoments m[analyzer::kJointHistories];
        analyzer::JointMoments(m_histories, m_histCount, m);
        for (size_t j = 0; j < m_count; ++j) {
            const stJob& job = m_jobs[j];
            const size_t na = m_histories[job.a]->size();
            float figure = 0.0f;
            switch (job.kind) {
                case kPair:
                    figure = std::min(analyzer::OneSidedFigure(na, m[job.a], job.first),
                                      analyzer::OneSidedFigure(m_histories[job.b]->size(), m[job.b], job.second));
                    break;
                case kOne: figure = analyzer::OneSidedFigure(na, m[job.a], job.first); break;
                case kTwo: figure = analyzer::TwoSidedFigure(na, m[job.a], job.first, job.second, job.value); break;
            }
            curve.m_Block.sigma[job.region] = figure;
        }
    }

private:
    enum Kind { kPair, kOne, kTwo };
    struct stJob {
        int region;
        Kind kind;
        size_t a, b;  // indexes into m_histories
        uint16_t first, second;
        double value;
    };
    // Returns the place just filled, which is the same index the moments will have in Store.
    size_t Add(const std::deque<uint16_t>& h) {
        m_histories[m_histCount] = &h;
        return m_histCount++;
    }
    // Three regions, two histories each at most.
    const std::deque<uint16_t>* m_histories[analyzer::kJointHistories] = {};
    size_t m_histCount = 0;
    stJob m_jobs[3] = {};
    size_t m_count = 0;
};

}  // namespace

// Runs under the lock from start to end and works in the caller's buffer where it can: on return
// points holds the prepared curve and count its new length, which may be shorter. Prepare must
// come first, since both Learn and Judge expect scaled points, a peak and a start index.
uint8_t CAnalyzerVZK::AnalyzeCurve(uint8_t group, double* points, int* count, int channel, int, int) {
    auto lock = Lock();
    if (!points || !count || *count <= 0) return ANA_RESULT_NONE;
    // A negative reference index (no reference selected, home pulse missing) is never analysed.
    if (!m_pBlock || !CChannelBase::IsChannel(channel)) return ANA_RESULT_NONE;
    CChannelBase& b = *m_pBlock;
    // A counted copy, so the reference being judged against stays alive even if the channel's
    // pointer is replaced during this call.
    const CurvePtr reference = b.m_spLearnCurve[channel];
    // Analysing without a reference has nothing to judge against.
    if (b.m_ChannelRec[channel].learningState == 0 && !HasPoints(reference)) return ANA_RESULT_NONE;

    stCurve cv;
    cv.channel = channel;
    cv.group = group;
    cv.points = points;
    cv.count = *count;
    cv.rs = Records(channel);
    // May empty the curve or leave cv.points on another buffer; both cases are handled below.
    TakeCurve(cv);
    if (cv.count <= 0) {
        *count = 0;
        return ANA_RESULT_NONE;
    }
    Prepare(cv);
    const bool learning = b.m_ChannelRec[channel].learningState != 0;
    // Judge dereferences the reference. That holds because a channel that is not learning got past
    // the check above only with a reference that has points.
    const uint8_t result = learning ? Learn(cv) : Judge(cv, reference);
    if (cv.points == points) {
        *count = cv.count;
    } else {
        // The caller's buffer keeps what fits of the analysed curve.
        *count = std::min(cv.count, *count);
        std::copy(cv.points, cv.points + *count, points);
    }
    // The next recalculation's sums are made between strokes (CatchUp), not
    // while a stroke's curve waits for them or for the core they would take.
    if (!learning && result == ANA_RESULT_PASS && LearnSettings(cv.rs).atrInterval != 0)
        if (const CurvePtr run = b.m_spRunCurve[channel].load(); run && run->IsPass()) m_bSumsDue[channel] = true;
    return result;
}

// The steps depend on their order: bad samples go first, then the optional shift to the
// reference's peak, then the baseline is measured in raw units, and only then are the points
// scaled and the tail cut. The start index is searched last, on the finished points.
void CAnalyzerVZK::Prepare(stCurve& cv) {
    CChannelBase& b = *m_pBlock;
    const int c = cv.channel;
    ChannelStateRecord& rec = b.m_ChannelRec[c];
    const stRecords& rs = cv.rs;
    double* p = cv.points;
    // A sample the device could not read would poison every sum below; the
    // peak is found in the same pass.
    stPeak pk = ZeroUnreadableAndFindPeak(p, cv.count);

    const double scale = CurveScale(rs);
    if (rec.learningState == 0 && rs.device && rs.device->TestBits(2, 1)) {
        const double reference = b.m_spLearnCurve[c] ? b.m_spLearnCurve[c]->m_Block.peak : 0.0;
        // The reference peak is stored scaled, so it is divided back to raw units. With scale 2, a
        // reference peak of 100 and a raw peak of 60, the shift is 60 - 50 = 10 and the curve's
        // peak lands on the reference's.
        const double shift = pk.mean - reference / scale;
        for (int i = 0; i < cv.count; ++i) p[i] -= shift;
        // The shift has changed the values the first peak was taken from, so it is measured again.
        pk = CurvePeak(p, cv.count);
    }

    cv.unitType = UnitType(rs);
    // The curve must be longer than the 25 points averaged, or the loop below would read past its
    // end.
    const bool hasBaseline = cv.unitType == 10 && rs.time && rs.time->GetByte(0) != 0 && cv.count > kBaselinePoints;
    double baseline = 0;
    if (hasBaseline) {
        for (int i = 0; i < kBaselinePoints; ++i) baseline += p[i];
        baseline /= kBaselinePoints;
    }

    cv.peak = pk.mean * scale;
    const double noiseFloor = b.m_nHardwareKind == 2 ? 0.002 : 0.0;
    const bool cutTail = IsKrmUnitType(cv.unitType);
    // Up to the peak every point is only scaled, and so is the whole curve
    // where no tail is cut; after the peak the tail is watched.
    const int rise = cutTail ? std::min(pk.index + 1, cv.count) : cv.count;
    ScaleUp(p, rise, hasBaseline ? baseline : 0.0, scale);
    int run = 0;
    for (int i = rise; i < cv.count; ++i) {
        double v = hasBaseline ? p[i] - baseline : p[i];
        if (!(v > 0.0)) v = 0.0;
        p[i] = v * scale;
        // v is still unscaled here, so the floor applies to raw values. One point above it starts
        // the count again.
        run = v <= noiseFloor ? run + 1 : 0;
        if (cutTail && run == kTailRun) {
            // The ten floor points stay in the curve: if points 60 to 69 are the first unbroken
            // run after the peak, the count becomes 70.
            cv.count = i + 1;
            break;
        }
    }

    const auto& time = rs.time;
    // Fixed by the first curve of a learning run and not touched by later ones. Alignment type 3
    // takes the level as it is; for the others it is a share in thousandths, so level 250 with a
    // peak of 400 gives a threshold of 100.
    if (b.m_bFirstCurve[c] && time) {
        rec.learnStartPeak = ForceWord(cv.peak);
        rec.startIndexMode = time->m_Block.alignmentType;
        const int32_t level = time->m_Block.alignmentLevel;
        rec.startThreshold = rec.startIndexMode == 3 ? level : ForceWord(level / 1000.0 * cv.peak);
    }
    // A start of 0 also stands for "not found": Learn then searches again with a threshold and
    // Judge aligns by the peak centre. The search gets the count by address, so the curve's length
    // may change here too.
    cv.start = (time && time->m_Block.alignmentType != 0) ? FindStartIndex(p, &cv.count, c, 0) : 0;
}

// The first curve of a run only settles the gain and is not learnt from. The following ones are
// collected until the group is full, and GroupReferences is then asked for a reference.
uint8_t CAnalyzerVZK::Learn(stCurve& cv) {
    CChannelBase& b = *m_pBlock;
    const int c = cv.channel;
    ChannelStateRecord& rec = b.m_ChannelRec[c];
    const stRecords& rs = cv.rs;
    const stLearnSettings ls = LearnSettings(rs);
    auto& learnt = b._dqLearnCurves[c];
    // A limit of 0 or less refuses every curve, before any event or mode notice goes out.
    const size_t limit = size_t(std::clamp(ls.curveLimit, 0, LEARN_CURVES_MAX));
    if (learnt.size() >= limit) return ANA_RESULT_LEARN_LIMIT;

    PostEvent(rec.passEvent);
    rec.modeNotice = MODE_LEARNING;
    PushCommand(ModeNotice(MODE_LEARNING, c));
    platform::DebugTrace("\nLearning");
    const bool countLearnCurves = rs.device && rs.device->TestBits(10, 1);

    if (b.m_bFirstCurve[c]) {
        // Cleared before the gain is chosen, so that a saturated result below can set it again for
        // the next curve.
        b.m_bFirstCurve[c] = 0;
        uint8_t gain = GAIN_UNCHANGED;
        if (cv.unitType > 1 || (cv.unitType == 1 && c == 0)) gain = SelectGain(&cv.group, &cv.peak, nullptr);
        auto curve = NewCurve(c, 1, cv.points, cv.count);
        curve->m_nStartIndex = cv.start;
        curve->m_Block.learnCount = uint8_t(learnt.size());
        curve->m_Block.sequence = uint8_t(learnt.size());
        curve->m_Block.peak = float(cv.peak);
        curve->m_Block.channelValue = rec.channelValue;
        GetLocalTime(&curve->m_Block.timeStamp);
        if (countLearnCurves) ++rec.learnCurveCounter;
        curve->m_Block.curveNumber = CurveNumber(c);
        b.m_spGainCurve[c] = curve;
        PushCurve(*curve);
        // Still saturated at the new gain: the next curve checks again.
        if (gain == GAIN_SATURATED) b.m_bFirstCurve[c] = 1;
        return ANA_RESULT_LEARN_STEP;
    }

    // The curve used to set the gain has served its purpose once real learning starts.
    b.m_spGainCurve[c].reset();
    stLearnEntry entry;
    // The points are copied because the buffer goes back to the caller while the entry waits for
    // the rest of its group.
    entry.points.assign(cv.points, cv.points + cv.count);
    entry.startIndex = cv.start;
    entry.peak = cv.peak;
    entry.channelValue = rec.channelValue;
    GetLocalTime(&entry.timeStamp);
    learnt.push_back(std::move(entry));

    auto curve = NewCurve(c, 1, cv.points, cv.count);
    if ((cv.unitType == 10 || cv.unitType == 1) && c != 0)
        GetLocalTime(&curve->m_Block.timeStamp);
    else
        GetLocalTimeStamp(&curve->m_Block.timeStamp, c);
    const auto& time = rs.time;
    // Prepare searched with a threshold of 0; this second attempt passes one worked out from this
    // curve's own peak, 250 thousandths of 400 being 100.
    if (cv.start == 0 && time && time->m_Block.alignmentType != 0)
        cv.start = FindStartIndex(cv.points, &cv.count, c, ForceWord(time->m_Block.alignmentLevel / 1000.0 * cv.peak));
    curve->m_nStartIndex = cv.start;
    curve->m_Block.sequence = m_nCurveSeq[c];
    curve->m_Block.learnCount = uint8_t(learnt.size());
    curve->m_Block.peak = float(cv.peak);
    curve->m_Block.channelValue = rec.channelValue;
    if (countLearnCurves) ++rec.learnCurveCounter;
    curve->m_Block.curveNumber = CurveNumber(c);
    // The sequence runs from 0 to 240 and starts over: the curve numbered 240 raises the counter
    // to 241, which is set back to 0.
    if (++m_nCurveSeq[c] > 240) m_nCurveSeq[c] = 0;

    // With a group size of 3 the first two curves end here and the third goes on to
    // GroupReferences. A configured size of 0 counts as 1.
    if (learnt.size() < size_t(std::max(ls.groupSize, 1))) {
        PushCurve(*curve);
        return ANA_RESULT_NONE;
    }
    // The learnt curves are not cleared here when no reference comes out, so the next curve adds
    // to them and tries again.
    if (!GroupReferences(c)) {
        PushCurve(*curve);
        return ANA_RESULT_LEARN_CONTINUE;
    }
    const bool smallGroup = ls.groupSize <= 3 && IsKrmUnitType(cv.unitType) && rs.device &&
                            (rs.device->GetByte(30) & 0x10);
    // Judge counts this down and reports failing curves through its return value while it is not
    // yet 0.
    rec.postLearnCountdown = smallGroup ? 6 : 0;
    return ANA_RESULT_LEARN_DONE;
}

// The verdict is built in a new curve that becomes the channel's run curve once it is complete.
// JudgeRegions fills pct, JudgeCdaL turns it into one figure, and then counters, events and a
// possible recalculation follow from the status.
uint8_t CAnalyzerVZK::Judge(stCurve& cv, const CurvePtr& reference) {
    CChannelBase& b = *m_pBlock;
    const int c = cv.channel;
    ChannelStateRecord& rec = b.m_ChannelRec[c];

    auto curve = std::make_shared<CObjCurveVZK>(c, 0);
    if (cv.unitType == 10 && c != 0)
        GetLocalTime(&curve->m_Block.timeStamp);
    else
        GetLocalTimeStamp(&curve->m_Block.timeStamp, c);
    curve->m_Block.channelValue = rec.channelValue;
    // The channel's run curve once it is judged: the outputs and the log recorder read it meanwhile.

    if (cv.start == 0) {
        // From here cv.start is a peak centre and no start index. byPeakCentre records that, so
        // the shift is taken against the reference's peak centre too.
        cv.start = AlignmentCentre(c, cv.points, &cv.count);
        cv.byPeakCentre = true;
    }
    // One row per region in percent, positive deviation first, negative second. A region that was
    // not evaluated stays at 0 and adds nothing to the weighted sum.
    double pct[kRegions][2] = {};
    JudgeRegions(cv, *reference, *curve, pct);
    if (HasCdaL(cv.unitType)) JudgeCdaL(cv, *curve, pct);

    CurvePtr pendingReference;  // recalculated at an earlier curve, sent with this one
    if (curve->IsPass()) {
        ++rec.goodCount;
        PostEvent(rec.passEvent);
        if (const auto& outputs = cv.rs.outputs)
            for (int k = 0; k < kOutputs; ++k) {
                const uint8_t function = outputs->Get(k, CObjConfigMachineOutputs::kFunction);
                const bool warns = function == kOutputSigmaFail ||
                                   (function == kOutputFail && (outputs->Get(k, CObjConfigMachineOutputs::kOptions) & 1));
                // A passing curve breaks the series, so the outputs that wait for several warnings
                // in a row start from 0 again.
                if (warns && outputs->Serves(k, uint8_t(c))) m_nWarnCount[k] = 0;
            }
        // Must be read before TargetRecalculation, which sets the same flag for a reference made
        // from this very curve. That one goes out with the next passing curve.
        if (m_bSendReference[c]) {
            curve->m_Block.referenceFollows = 1;
            m_bSendReference[c] = 0;
            pendingReference = b.m_spLearnCurve[c];
        }
        if (!TargetRecalculation(cv, *curve)) {
            rec.steadyFail = 1;
            PostEvent(rec.failEvent);
            curve->m_Block.curveNumber = CurveNumber(c);
            platform::DebugTrace("\nATR Failed");
            b.m_spRunCurve[c] = curve;
            if (pendingReference) PushCurve(*pendingReference);
            return ANA_RESULT_ATR_FAILED;
        }
    } else {
        // A curve that does not pass need not have failed: it may carry just a warning, which
        // CountWarnings then books as good or bad.
        const bool fail = curve->HasFail();
        if (fail) ++rec.badCount;
        // Silencing a group holds back its events and its fault mark, but the bad count above
        // still rises. A group number out of range must not be used as an index, so such a curve
        // is treated as not silenced.
        if (!(CChannelBase::IsGroup(cv.group) && b.m_bNoEvents[cv.group] == 1)) {
            if (fail) PostEvent(rec.failEvent);
            if (curve->IsStatusBit5()) PostEvent(rec.criticalFailEvent);
            if ((fail || curve->IsStatusBit5()) && CChannelBase::IsGroup(cv.group)) b.m_bGroupFault[cv.group] = 1;
        }
        if ((cv.unitType == 1 || cv.unitType == 2) && curve->HasWarning() && cv.rs.post &&
            cv.rs.post->GetByte(6) == 1)
            CountWarnings(cv, *curve);
    }

    curve->m_Block.curveNumber = CurveNumber(c);
    if (rec.postLearnCountdown != 0) --rec.postLearnCountdown;
    curve->m_Points.assign(cv.points, cv.points + cv.count);
    // The position is stored in the field that matches how it was found, because a start index and
    // a peak centre must not be compared with each other.
    if (cv.byPeakCentre) {
        curve->m_nStartIndex = 0;
        curve->m_nPeakCentre = cv.start;
    } else {
        curve->m_nStartIndex = cv.start;
    }
    if (b.m_spPartProfile && !b.m_spPartProfile->m_strName.empty()) curve->SetPartName(b.m_spPartProfile->m_strName);
    curve->SetMarker1(rec.goodCount);
    curve->SetMarker2(rec.badCount);
    curve->m_Block.peak = float(cv.peak);
    b.m_spRunCurve[c] = curve;
    PushCurve(*curve);
    // The curve's flag tells the clients that the recalculated reference follows it.
    if (pendingReference) PushCurve(*pendingReference);
    // Outside the countdown a failing curve returns PASS as well; its verdict is carried by its
    // status, counters and events. From 6, the first five curves after learning leave the
    // countdown above 0 and can return FAIL, the sixth brings it to 0.
    return (rec.postLearnCountdown == 0 || curve->IsPass()) ? ANA_RESULT_PASS : ANA_RESULT_FAIL;
}

// Each region is judged by its own method: a plug-in, the peak (1) or the area (3). For KRM unit
// types a plug-in region only delivers percentages for JudgeCdaL, while the others get their
// status, limits and history right here.
void CAnalyzerVZK::JudgeRegions(stCurve& cv, const CObjCurveBase& reference, CObjCurveVZK& curve,
                                double pct[3][2]) {
    CChannelBase& b = *m_pBlock;
    const int c = cv.channel;
    const auto& post = cv.rs.post;
    if (!post) return;
    const auto& blk = post->m_Block;
    const bool tdm = !IsKrmUnitType(cv.unitType);
    const double referencePeak = reference.m_Block.peak;
    // Added to a reference position it gives the place on the curve: a start of 120 against 100 is
    // a shift of 20, so reference point 50 meets curve point 70.
    const int shift = cv.byPeakCentre ? cv.start - reference.m_nPeakCentre : cv.start - reference.m_nStartIndex;
    CRegionFigures figures;

    for (int r = 0; r < kRegions; ++r) {
        const uint8_t method = blk.method[r];
        const uint16_t upper = blk.upperLimit[r], lower = blk.lowerLimit[r];
        // Three histories per channel lie side by side: channel 2, region 1 is index 7.
        auto& history = b.m_dqRegionHistory[3 * c + r];
        auto& history2 = b.m_dqRegionHistory2[3 * c + r];

        if (IsPluginMethod(method)) {
            const stRegionResult res = EvaluatePluginRegion(c, r, post, cv.points, cv.count, shift, reference);
            if (!res.evaluated) continue;
            double p = res.positive, n = res.negative;
            if (method == 5 && tdm) {
                const double net = std::fabs(p - n);
                p = p > n ? net : 0.0;
                // Compares with res.positive because p may already hold the net value. For 80
                // positive and 50 negative the net is 30, and 50 > 30 would keep a negative side
                // that should be 0.
                n = n > res.positive ? net : 0.0;
            }
            double posPct = p / 10.0, negPct = n / 10.0;
            curve.SetPositive(uint8_t(r), posPct);
            curve.SetNegative(uint8_t(r), negPct);
            if (!tdm) {
                pct[r][0] = p / 10.0;
                pct[r][1] = n / 10.0;
                continue;
            }
            // Reaching a limit already counts as exceeding it. Bit 1 is the positive side, bit 2
            // the negative, and both may be set.
            const uint8_t status = uint8_t((p >= upper ? 1 : 0) | (n >= lower ? 2 : 0));
            curve.SetStatus(uint8_t(r), status);
            curve.SetUpperLimit(uint8_t(r), upper);
            curve.SetLowerLimit(uint8_t(r), lower);
            // Plug-in results are tenths of a percent, and so are the limits they are held against.
            if (method < 100) {
                // Only values within both limits enter the histories, so a bad part does not
                // distort the spread the figure is based on.
                if (status == 0) {
                    AddTrimmed(history, HistoryValue(p), kRegionHistoryMax);
                    AddTrimmed(history2, HistoryValue(n), kRegionHistoryMax);
                }
                if (history.size() >= 10)
                    figures.OneSidedPair(r, history, uint16_t(std::min(upper * 10, 65535)), history2,
                                         uint16_t(std::min(lower * 10, 65535)));
                else
                    curve.m_Block.flags |= kFlagFewValues;
            } else {
                // Methods from 100 on keep a history of the positive result alone, hence the
                // one-sided figure.
                if (status == 0) AddTrimmed(history, HistoryValue(p), kRegionHistoryMax);
                if (history.size() >= 10)
                    figures.OneSided(r, history, uint16_t(std::min(upper * 10, 65535)));
                else
                    curve.m_Block.flags |= kFlagFewValues;
            }
            continue;
        }

        if (method == 1) {
            // A reference without force makes every positive peak the largest deviation.
            double d = referencePeak > 0.0 ? cv.peak / referencePeak * 100.0 - 100.0
                                           : (cv.peak > 0.0 ? CObjCurveVZK::kResultMax : 0.0);
            // A peak of 110 against 100 gives d = 10. Times ten that is 100, which reaches an
            // upper limit of 100 and sets status 1.
            double magnitude = std::fabs(d);
            if (d > 0)
                curve.SetPositive(uint8_t(r), magnitude);
            else
                curve.SetNegative(uint8_t(r), magnitude);
            // Unit types below 10 get no status here; their percentage goes into pct and is judged
            // through the weighted sum.
            if (cv.unitType < 10) {
                pct[r][d > 0 ? 0 : 1] = magnitude;
            } else {
                uint8_t status = 0;
                if (d > 0 && 10.0 * magnitude >= upper) status = 1;
                if (d < 0 && 10.0 * magnitude >= lower) status = 2;
                curve.SetStatus(uint8_t(r), status);
                curve.SetUpperLimit(uint8_t(r), upper);
                curve.SetLowerLimit(uint8_t(r), lower);
            }
            if (tdm) {
                // The history holds the peaks themselves, not their deviations, so the figure
                // needs the reference peak as its centre.
                if (curve.m_Block.status[r] == 0) AddTrimmed(history, HistoryValue(cv.peak), kRegionHistoryMax);
                if (history.size() >= 10)
                    figures.TwoSided(r, history, upper, lower, referencePeak);
                else
                    curve.m_Block.flags |= kFlagFewValues;
            }
            continue;
        }

        if (cv.unitType == 22) curve.m_Block.flags |= uint8_t(1 << r);
        if (method == 3) {
            double area = 0;
            for (int i = 0; i < cv.count; ++i) area += cv.points[i];
            // References made here carry no area: the sum of their points stands in.
            double referenceArea = reference.m_dArea;
            if (!(referenceArea > 0.0))
                for (double v : reference.m_Points) referenceArea += v;
            // Skips the region, as there is no area to divide by.
            if (!(referenceArea > 0.0)) continue;
            const double ratio = area / referenceArea;
            // An area of 1200 against 1000 is a ratio of 1.2 and is entered as 20 percent on the
            // positive side.
            double deviation = std::fabs(ratio - 1.0) * 100.0;
            if (ratio > 1.0)
                curve.SetPositive(uint8_t(r), deviation);
            else
                curve.SetNegative(uint8_t(r), deviation);
            curve.SetUpperLimit(uint8_t(r), upper);
            curve.SetLowerLimit(uint8_t(r), lower);
        }
    }
    // Has to follow the loop, as the figures are worked out from the histories with this curve's
    // values already in them.
    figures.Store(curve);
}

// Folds the regions' percentages into one figure and gathers the verdict in q: 1 for the limit
// reached, 16 for the mismatch sum reaching it, 32 for one and a half times the limit, 4 for the
// dynamic limit. The result is stored under region 0.
void CAnalyzerVZK::JudgeCdaL(stCurve& cv, CObjCurveVZK& curve, const double pct[3][2]) {
    CChannelBase& b = *m_pBlock;
    const int c = cv.channel;
    const auto& post = cv.rs.post;
    if (!post) return;
    const auto& blk = post->m_Block;
    const double limit = blk.cdaLimit / 10.0;
    const bool uncapped = (b.m_nAnalysisFlags & 2) != 0;

    // The factors are in tenths. With both at 10, a positive 30 and a negative 10 give 40 if the
    // region's sign bit is set and 20 if not.
    auto weighted = [&](const uint16_t* neg, const uint16_t* pos, uint8_t signBits, int r) {
        const double a = neg[r] / 10.0 * pct[r][1], p = pos[r] / 10.0 * pct[r][0];
        return (signBits >> r & 1) ? a + p : p - a;
    };
    double cda = 0;
    for (int r = 0; r < kRegions; ++r)
        cda += std::fabs(blk.cdaWeight[r] / 100.0 * weighted(blk.cdaNegFactor, blk.cdaPosFactor, blk.cdaSignBits, r));
    cda *= kCdaFactor;

    uint8_t q = 0;
    // A limit of 0 switches the check off. With a limit of 50, a figure of 60 gives 1 and a figure
    // of 80 gives 33, both bits together.
    if (blk.cdaLimit != 0) {
        if (cda >= limit) q = 1;
        if (cda >= 1.5 * limit) q |= 32;
    }
    // Capped after the comparisons: with a limit of 500 the 750 for bit 32 could never be reached
    // by a figure already cut to 600.
    if (!uncapped) cda = std::min(cda, kCdaCap);
    curve.SetCdaL(cda);

    // Mode 0 needs a deviation in the expected direction in all three regions; mode 1 goes ahead
    // without that.
    const bool simpleReady = pct[0][0] > 0 && pct[1][0] > 0 && pct[2][1] > 0;
    if (blk.cdaLimit != 0 && (blk.mismatchFlags & 1) &&
        (blk.mismatchMode == 1 || (blk.mismatchMode == 0 && simpleReady))) {
        double m = 0;
        if (blk.mismatchMode != 0) {
            for (int r = 0; r < kRegions; ++r)
                m += std::fabs(blk.mismatchWeight[r] / 1000.0 *
                               weighted(blk.mismatchNegFactor, blk.mismatchPosFactor, blk.mismatchSignBits, r));
        } else {
            const auto* w = blk.mismatchWeight;
            // With weights of 100 and 30 percent in each of the first three terms this is 9, and
            // 300 after the factor. The last term is subtracted, so the sum can fall below 0 and
            // is then taken as 0.
            m = (w[0] * pct[0][0] + w[1] * pct[1][0] + w[2] * pct[2][1] - w[2] * pct[2][0]) / 1000.0;
        }
        m *= kMismatchFactor;
        if (m < 0) m = 0;
        if (m >= limit) q |= 16;
        if (m >= 1.5 * limit) q |= 32;
        if (!uncapped) m = std::min(m, kCdaCap);
        // The curve shows the larger of the two figures, and the dynamic check below uses it as
        // well.
        if (m > curve.GetCdaL()) curve.SetCdaL(m);
    }

    if (blk.cdaLimit != 0 && (blk.dynFlags & 1)) {
        // Mean and deviation come from earlier curves, as this one joins the history further down.
        // It is therefore not measured against a limit it has helped to set.
        double k = blk.dynSigmaFactor / 10.0 * b.m_dCdaStdDev[c];
        double base = blk.dynBase;
        // The limit starts wide and narrows in two steps. With the counter at 5 and dynWarmup at
        // 2, three curves get double values, two get one and a half times, and then the plain ones
        // apply.
        if (blk.dynWarmup < m_nCdaWarmup) {
            --m_nCdaWarmup;
            base *= 2;
            k *= 2;
        } else if (m_nCdaWarmup != 0) {
            --m_nCdaWarmup;
            base *= 1.5;
            k *= 1.5;
        }
        double dynamic = std::max(base, b.m_dCdaMean[c] + k);
        // Until dynHistory curves have been counted, the limit is not allowed below 70, as the
        // mean still rests on few values.
        if (dynamic < 70 && m_nCdaCount < blk.dynHistory) dynamic = 70;
        ++m_nCdaCount;
        // While the hold is not 0 the curve is neither checked against the dynamic limit nor given
        // one, but the history below keeps filling.
        if (m_nCdaHold[c] == 0) {
            if (dynamic <= curve.GetCdaL()) q |= 4;
            curve.m_Block.dynLimit = uint16_t(std::clamp(std::trunc(dynamic), 0.0, 65535.0));
        }
        // Curves that broke only the dynamic limit still enter this history, so the limit can
        // follow a lasting change. Those that reached a fixed limit stay out and do not shorten
        // the hold.
        if (q == 0 || q == 4) {
            auto& history = b.m_dqCdaHistory[c];
            AddTrimmed(history, curve.GetCdaL(), blk.dynHistory);
            MeanStdDev(history, &b.m_dCdaStdDev[c], &b.m_dCdaMean[c]);
            if (m_nCdaHold[c] != 0) --m_nCdaHold[c];
        }
    }

    curve.SetUpperLimit(0, blk.cdaLimit);
    auto& history = b.m_dqRegionHistory[3 * c];
    // Stricter than the history above: one bit in q, even the dynamic one, keeps the figure out.
    if (q == 0) AddTrimmed(history, HistoryValue(curve.GetCdaL()), kRegionHistoryMax);
    if (history.size() < 10)
        curve.m_Block.flags |= kFlagFewValues;
    else
        curve.m_Block.sigma[0] = OneSidedSigma(history, blk.cdaLimit);
    curve.SetStatus(0, q);
}

// An output fires when its number of warnings in a row is reached. With 3 needed, the first two
// warnings count as good and post the pass event; the third posts the fail event and sets the
// counter back to 0.
void CAnalyzerVZK::CountWarnings(stCurve& cv, CObjCurveVZK& curve) {
    const auto& outputs = cv.rs.outputs;
    ChannelStateRecord& rec = m_pBlock->m_ChannelRec[cv.channel];
    const bool fail = curve.HasFail();
    bool matched = false, fired = false;
    if (outputs)
        for (int k = 0; k < kOutputs; ++k) {
            const uint8_t function = outputs->Get(k, CObjConfigMachineOutputs::kFunction);
            const bool warns = function == kOutputSigmaFail ||
                               (function == kOutputFail && (outputs->Get(k, CObjConfigMachineOutputs::kOptions) & 1));
            if (!warns || !outputs->Serves(k, uint8_t(cv.channel))) continue;
            matched = true;
            const uint8_t needed = outputs->Get(k, CObjConfigMachineOutputs::kConsecutive);
            // An output that needs 1 fires without using its counter. One set to 0 fires each time
            // too, as the raised counter is never below 0.
            bool fire = needed == 1;
            if (!fire && ++m_nWarnCount[k] >= needed) {
                fire = true;
                m_nWarnCount[k] = 0;
            }
            if (fire) {
                fired = true;
                if (function == kOutputSigmaFail)
                    PostEvent(rec.sigmaFailEvent);
                else
                    PostEvent(rec.failEvent);
            } else if (!fail) {
                ++rec.goodCount;
                PostEvent(rec.passEvent);
            }
        }
    if (!fired) curve.SetWarningCounted();
    // A failing curve was already counted by Judge. A mere warning counts as bad if an output
    // fired, or if no output serves this channel for warnings and so nothing could count it.
    if (!fail && (fired || !matched)) ++rec.badCount;
}

// Returns false only when building the reference fails; true also covers the cases where no
// recalculation was due.
bool CAnalyzerVZK::TargetRecalculation(stCurve& cv, CObjCurveVZK& curve) {
    const int c = cv.channel;
    const stLearnSettings ls = LearnSettings(cv.rs);
    if (ls.atrInterval == 0) return true;
    const double cdaLimit = cv.rs.post ? cv.rs.post->m_Block.cdaLimit / 10.0 : 0.0;
    // Unit types up to 3 take part only with a figure well inside the limit: a share of 50 and a
    // limit of 60 admit curves up to 30. This keeps borderline parts from pulling the reference
    // along.
    if (!(cv.unitType > 3 || curve.GetCdaL() <= ls.atrShare / 100.0 * cdaLimit)) return true;

    auto& learnt = m_pBlock->_dqLearnCurves[c];
    // Until the list is full each admitted curve leads to a recalculation. After that an interval
    // of 4 lets three curves go by and uses the fourth; those in between are not added to the
    // list.
    if (learnt.size() < size_t(LEARN_CURVES_MAX))
        m_nAtrCountdown[c] = 0;
    else if (m_nAtrCountdown[c] != 0)
        --m_nAtrCountdown[c];
    if (m_nAtrCountdown[c] != 0) return true;

    stLearnEntry entry;
    entry.points.assign(cv.points, cv.points + cv.count);
    entry.startIndex = cv.byPeakCentre ? 0 : cv.start;
    entry.peakCentre = cv.byPeakCentre ? cv.start : 0;
    entry.peak = cv.peak;
    entry.channelValue = m_pBlock->m_ChannelRec[c].channelValue;
    GetLocalTime(&entry.timeStamp);
    learnt.push_back(std::move(entry));
    while (learnt.size() > size_t(LEARN_CURVES_MAX)) learnt.pop_front();

    // On failure the countdown stays at 0, so the next admitted curve tries again at once.
    if (!BuildReference(c)) return false;
    m_nAtrCountdown[c] = uint8_t(ls.atrInterval);
    m_bSendReference[c] = 1;
    return true;
}

CAnalyzerMethodBase* CAnalyzerVZK::RegionMethod(int channel, int region, const CObjConfigPostAnalysis& post) {
    const uint8_t method = post.m_Block.method[region];
    // Looked up by the channel's own id: channels sharing this analyzer may use different methods.
    const uint8_t id = (method == 2 || method == 5) ? post.m_Block.pluginId[region] : method;
    // A miss loads the methods for this channel and looks again, since the first iterator cannot
    // show what was added. The map keeps ownership, so the pointer is for immediate use; null
    // means there is no such method.
    auto it = m_mapMethods.find(id);
    if (it == m_mapMethods.end()) {
        SelectAnalyzerMethods(channel);
        it = m_mapMethods.find(id);
    }
    return it != m_mapMethods.end() ? it->second.method.get() : nullptr;
}

CAnalyzerVZK::stRegionResult CAnalyzerVZK::EvaluatePluginRegion(int channel, int region,
                                                                const std::shared_ptr<CObjConfigPostAnalysis>& post,
                                                                const double* points, int count, int shift,
                                                                const CObjCurveBase& reference) {
    stRegionResult res;
    if (!post || count <= 0 || reference.m_Points.empty()) return res;
    CAnalyzerMethodBase* method = RegionMethod(channel, region, *post);
    if (!method) return res;

    // The reference window, kept inside the reference's points (an ATR
    // reference may be shorter than the one the regions were placed on).
    const int referenceCount = reference.Count();
    int first = m_nRegionStart[3 * channel + region], last = m_nRegionEnd[3 * channel + region];
    // The bounds may be stored in either order. Clamping first before last matters, because
    // std::clamp needs its lower bound not to exceed the upper one.
    if (first > last) std::swap(first, last);
    first = std::clamp(first, 0, referenceCount);
    last = std::clamp(last, first, referenceCount);
    int width = last - first;

    int from = std::min(first + shift, count - 1);
    // Negative when the window starts before the curve's first point. For a window of 10 to 30 and
    // a shift of -15 it is -5, from becomes 0 and to is 15.
    const int negativeOffset = first + shift < 1 ? first + shift : 0;
    if (from < 0) from = 0;
    const int to = std::min(last + shift, count - 1);
    // Points lost before the start are still counted: 15 + 5 - 0 = 20, the width of the reference
    // window. A window cut off at the curve's end does get shorter, and one wholly outside gives
    // 0.
    int n = from < to ? to - negativeOffset - from : 0;

    uint8_t r = uint8_t(region);
    method->Evaluate(&r, post, points + from, &n, negativeOffset, reference.m_Points.data() + first, &width,
                     reference.m_Block.peak, 1, channel, &res.positive, &res.negative, 0, 0);
    res.evaluated = true;
    return res;
}
