// A channel's reference curve: the point-wise mean of similar learnt curves,
// aligned on their start (or peak-centre) indexes.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "Platform/Trace.h"
#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"
#include "StrivelLogic/AnalyzerVZK/PointSearch.h"

namespace {

// Two doubles added lane by lane, each lane as one scalar addition.
using analyzer::LoadPair;
using analyzer::Pair;

// The sums of kCovered points from x0 on, every entry covering them: each
// point's sum adds the entries in their order, two points a vector.
constexpr long kCovered = 16;

void CoveredSums(const double* const* at, size_t entries, long x0, double* sums) {
    // One variable per pair of points, so that the sums stay in registers.
    Pair s0 = {}, s1 = {}, s2 = {}, s3 = {}, s4 = {}, s5 = {}, s6 = {}, s7 = {};
    for (size_t k = 0; k < entries; ++k) {
        const double* p = at[k] + x0;
        s0 += LoadPair(p);
        s1 += LoadPair(p + 2);
        s2 += LoadPair(p + 4);
        s3 += LoadPair(p + 6);
        s4 += LoadPair(p + 8);
        s5 += LoadPair(p + 10);
        s6 += LoadPair(p + 12);
        s7 += LoadPair(p + 14);
    }
    const Pair s[] = {s0, s1, s2, s3, s4, s5, s6, s7};
    std::memcpy(sums, s, sizeof s);
}

// Per point x of a base `width` points long, the sum of the entries k <
// `entries` that cover it (first[k] <= x < last[k], the point being
// at[k][x]), added in the entries' order, and how many they are. The points
// go in blocks of kBlock, whose sums stay in registers while the entries are
// added to them.
void SumCovering(const double* const* at, const long* first, const long* last, size_t entries, long width,
                 double* sums, uint16_t* counts) {
    // Where every entry covers the points, blocks of kCovered points take the
    // entries in a plain loop.
    long coveredFirst = 0, coveredLast = width;
    for (size_t k = 0; k < entries; ++k) {
        coveredFirst = std::max(coveredFirst, first[k]);
        coveredLast = std::min(coveredLast, last[k]);
    }
    constexpr long kBlock = 8;
    for (long x0 = 0; x0 < width; x0 += kBlock) {
        if (x0 >= coveredFirst && x0 + kCovered <= coveredLast) {
            CoveredSums(at, entries, x0, sums + x0);
            std::fill(counts + x0, counts + x0 + kCovered, uint16_t(entries));
            x0 += kCovered - kBlock;
            continue;
        }
        const long x1 = std::min(width, x0 + kBlock);
        const bool whole = x1 - x0 == kBlock;
        // One variable per pair of points, so that the sums stay in registers.
        Pair s0 = {}, s1 = {}, s2 = {}, s3 = {};
        int full = 0;                 // entries covering the whole block
        double part[kBlock] = {};     // entries covering it in part, added after
        int partCount[kBlock] = {};
        bool partial = false;
        // The whole-block sums, point by point, as the start of every point's sum.
        const auto spill = [&] {
            const Pair s[] = {s0, s1, s2, s3};
            for (long x = x0; x < x1; ++x) {
                part[x - x0] = s[(x - x0) / 2][(x - x0) % 2];
                partCount[x - x0] = full;
            }
        };
        for (size_t k = 0; k < entries; ++k) {
            if (last[k] <= x0 || first[k] >= x1) continue;
            const double* p = at[k] + x0;
            if (whole && first[k] <= x0 && last[k] >= x1 && !partial) {
                s0 += LoadPair(p);
                s1 += LoadPair(p + 2);
                s2 += LoadPair(p + 4);
                s3 += LoadPair(p + 6);
                ++full;
                continue;
            }
            // From the first entry that covers the block in part on, point by
            // point, so that every point's sum keeps the entries' order.
            if (!partial) {
                spill();
                partial = true;
            }
            for (long x = std::max(x0, first[k]); x < std::min(x1, last[k]); ++x) {
                part[x - x0] += at[k][x];
                ++partCount[x - x0];
            }
        }
        if (!partial) spill();
        for (long x = x0; x < x1; ++x) {
            sums[x] = part[x - x0];
            counts[x] = uint16_t(partCount[x - x0]);
        }
    }
}

// Each point x in [from, to) becomes the mean of its sum and count, the
// newest entry (if given) added to both first; a point nothing covers is 0.
// Two points a vector, each lane the scalar addition and division.
void MeansOver(double* sums, const uint16_t* counts, long from, long to, const double* newest) {
    const Pair one = {1.0, 1.0}, none = {};
    long x = from;
    for (; x + 2 <= to; x += 2) {
        Pair sum = LoadPair(sums + x);
        Pair n = {double(counts[x]), double(counts[x + 1])};
        if (newest) {
            sum += LoadPair(newest + x);
            n += one;
        }
        const analyzer::PairMask covered = n != none;
        const Pair mean = (Pair)((analyzer::PairMask)(sum / (covered ? n : one)) & covered);
        std::memcpy(sums + x, &mean, sizeof mean);
    }
    for (; x < to; ++x) {
        double sum = sums[x];
        int n = counts[x];
        if (newest) {
            sum += newest[x];
            ++n;
        }
        sums[x] = n ? sum / n : 0.0;
    }
}

// The first of the longest entries from `from` on; -1 when every one is empty.
int LongestEntry(const std::deque<stLearnEntry>& learnt, size_t from) {
    int base = -1;
    for (size_t k = from; k < learnt.size(); ++k) {
        if (learnt[k].points.empty()) continue;
        if (base < 0 || learnt[k].Count() > learnt[size_t(base)].Count()) base = int(k);
    }
    return base;
}

// The first point equal to the curve's maximum is where a walk keeping each
// strictly larger point stops; without a point above 0 the index stays 0.
int FirstPeakIndex(const double* points, int count, double maximum) {
    if (!(maximum > 0.0)) return 0;
    return analyzer::FirstWhere(points, 0, count, [maximum](auto v) { return v == maximum; });
}

}  // namespace

CAnalyzerVZK::stPeak CAnalyzerVZK::CurvePeak(const double* points, int count) {
    stPeak p;
    if (!points || count <= 0) return p;
    p.index = FirstPeakIndex(points, count, analyzer::MaximumAboveZero(points, count));
    p.mean = PeakWindowMean(points, count, p.index);
    return p;
}

CAnalyzerVZK::stPeak CAnalyzerVZK::ZeroUnreadableAndFindPeak(double* points, int count) {
    stPeak p;
    if (!points || count <= 0) return p;
    p.index = FirstPeakIndex(points, count, analyzer::ZeroUnreadableAndMaximum(points, count));
    p.mean = PeakWindowMean(points, count, p.index);
    return p;
}

double CAnalyzerVZK::PeakWindowMean(const double* points, int count, int index) {
    // Five points either side; near the end the window shrinks on the right,
    // before the start the missing points count as 0.
    const int t = index + 5 < count ? 5 : count - index - 2;
    double sum = 0;
    for (int i = std::max(index - 5, 0); i <= index + t && i < count; ++i) sum += points[i];
    return sum / double(t + 6);
}

int CAnalyzerVZK::LearntCentre(int channel, const stLearnEntry& e) {
    if (!AlignsOnPeakCentre(channel)) return 0;
    if (!e.centreFound) {
        int count = e.Count();
        e.centre = FindPeakCentre(e.points.data(), &count);
        e.centreFound = true;
    }
    return e.centre;
}

bool CAnalyzerVZK::GroupReferences(int channel) {
    auto lock = Lock();
    if (!m_pBlock || !CChannelBase::IsChannel(channel)) return false;
    CChannelBase& b = *m_pBlock;
    auto& learnt = b._dqLearnCurves[channel];
    const stRecords rs = Records(channel);
    const stLearnSettings ls = LearnSettings(rs);
    const double lo = 1.0 - ls.tolerance / 1000.0;
    const double hi = 1.0 + ls.tolerance / 1000.0;

    const int n = std::min<int>(int(learnt.size()), LEARN_CURVES_MAX);
    std::vector<double> peaks(size_t(n), 0.0);
    for (int k = 0; k < n; ++k) {
        stLearnEntry& e = learnt[size_t(k)];
        for (size_t i = 0; i < e.points.size(); i += 2) peaks[size_t(k)] = std::max(peaks[size_t(k)], e.points[i]);
        int count = e.Count();
        e.startIndex = FindStartIndex(e.points.data(), &count, channel, 0);
    }

    std::vector<int> best;  // the members, then their candidate
    for (int i = 0; i < n; ++i) {
        // A curve without force is no candidate: its ratios are undefined.
        if (!(peaks[size_t(i)] > 0.0)) continue;
        std::vector<int> members;
        for (int j = 0; j < n; ++j) {
            if (j == i) continue;
            const double ratio = peaks[size_t(j)] / peaks[size_t(i)];
            if (ratio > lo && ratio < hi) members.push_back(j);
        }
        if (!members.empty() && members.size() > best.size()) {
            best = std::move(members);
            best.push_back(i);
        }
    }
    const size_t groupSize = size_t(std::max(ls.groupSize, 1));
    if (groupSize == 1 && n > 0) best = {0};
    if (n == 0 || best.size() < groupSize) return false;

    const stLearnEntry& o = learnt[size_t(best.back())];
    auto reference = NewCurve(channel, 1, nullptr, 0);
    reference->m_Points.resize(o.points.size());
    for (size_t x = 0; x < o.points.size(); ++x) {
        double sum = 0;
        int taken = 0;
        for (int m : best) {
            const stLearnEntry& e = learnt[size_t(m)];
            const long idx = long(e.startIndex) + long(x) - long(o.startIndex);
            if (idx < 0 || idx >= long(e.points.size())) continue;
            sum += e.points[size_t(idx)];
            ++taken;
        }
        reference->m_Points[x] = taken ? sum / taken : 0.0;
    }
    GetLocalTime(&reference->m_Block.timeStamp);
    reference->m_Block.curveNumber = CurveNumber(channel);
    reference->m_Block.channelValue = b.m_ChannelRec[channel].channelValue;
    b.m_spLearnCurve[channel] = reference;
    b.m_spBaseReference[channel] = reference;

    if (best.size() < learnt.size()) {
        std::deque<stLearnEntry> kept;
        for (int m : best) kept.push_back(std::move(learnt[size_t(m)]));
        learnt = std::move(kept);
    }
    m_nAtrCountdown[channel] = uint8_t(ls.atrInterval);
    RecalcRegions(channel, true, true);
    return true;
}

struct CAnalyzerVZK::stCoverage {
    long width = 0;                 // the base's points
    std::vector<long> first, last;  // point x of the base is covered for first <= x < last
    std::vector<const double*> at;  // and there it is at[k][x]
};

CAnalyzerVZK::stCoverage CAnalyzerVZK::Cover(int channel, const std::deque<stLearnEntry>& learnt, size_t from,
                                             size_t to, size_t base) {
    const stLearnEntry& be = learnt[base];
    const int baseCentre = LearntCentre(channel, be);
    stCoverage c;
    c.width = long(be.points.size());
    for (size_t k = from; k < to; ++k) {
        const stLearnEntry& e = learnt[k];
        long offset;
        // Start indexes align only where both curves carry one: a base that a
        // run curve aligned on its peak centre has none, and the entries'
        // start indexes against its 0 would shift every entry by its start.
        if (e.startIndex != 0 && be.startIndex != 0) {
            offset = long(e.startIndex) - be.startIndex;
        } else {
            // Entries learnt without a start index carry no peak centre either: take it from the points.
            const int centre = e.peakCentre != 0 ? e.peakCentre : LearntCentre(channel, e);
            offset = long(centre) - baseCentre;
        }
        const long first = std::max(0L, -offset);
        c.first.push_back(first);
        c.last.push_back(std::max(first, std::min(c.width, long(e.points.size()) - offset)));
        c.at.push_back(e.points.data() + offset);
    }
    return c;
}

bool CAnalyzerVZK::SumsAheadOf(int channel, const std::deque<stLearnEntry>& learnt, size_t from, size_t count) const {
    const stSumsAhead& ahead = m_SumsAhead[channel];
    if (!ahead.made || ahead.entries.size() != count || ahead.alignsOnPeakCentre != AlignsOnPeakCentre(channel))
        return false;
    for (size_t k = 0; k < count; ++k)
        if (!(ahead.entries[k] == EntryKey(learnt[from + k]))) return false;
    return true;
}

bool CAnalyzerVZK::TakeSumsMadeAhead(int channel, const std::deque<stLearnEntry>& learnt, size_t base,
                                     std::vector<double>* sums, std::vector<uint16_t>* counts) {
    stSumsAhead& ahead = m_SumsAhead[channel];
    const bool fit = ahead.base == base && SumsAheadOf(channel, learnt, 0, learnt.size() - 1);
    ahead.made = false;  // made for this rebuild only: the list changes with it
    if (!fit) return false;
    *sums = std::move(ahead.sums);
    *counts = std::move(ahead.counts);
    return true;
}

void CAnalyzerVZK::CatchUp() {
    auto lock = Lock();
    for (int c = 0; c < kChannels; ++c)
        if (std::exchange(m_bSumsDue[c], false)) PrepareRebuild(c);
}

void CAnalyzerVZK::PrepareRebuild(int channel) {
    auto lock = Lock();
    if (!m_pBlock || !CChannelBase::IsChannel(channel)) return;
    const auto& learnt = m_pBlock->_dqLearnCurves[channel];
    stSumsAhead& ahead = m_SumsAhead[channel];
    const size_t kept = std::min(learnt.size(), size_t(LEARN_CURVES_MAX - 1));
    const size_t from = learnt.size() - kept;
    if (SumsAheadOf(channel, learnt, from, kept)) return;
    ahead.made = false;
    const int base = LongestEntry(learnt, from);
    if (base < 0) return;
    const stCoverage c = Cover(channel, learnt, from, learnt.size(), size_t(base));
    ahead.sums.assign(size_t(c.width), 0.0);
    ahead.counts.assign(size_t(c.width), 0);
    SumCovering(c.at.data(), c.first.data(), c.last.data(), kept, c.width, ahead.sums.data(), ahead.counts.data());
    ahead.entries.clear();
    for (size_t k = from; k < learnt.size(); ++k) ahead.entries.push_back(EntryKey(learnt[k]));
    ahead.base = size_t(base) - from;
    ahead.alignsOnPeakCentre = AlignsOnPeakCentre(channel);
    ahead.made = true;
}

bool CAnalyzerVZK::BuildReference(int channel) {
    auto lock = Lock();
    if (!m_pBlock || !CChannelBase::IsChannel(channel)) return false;
    CChannelBase& b = *m_pBlock;
    const auto& learnt = b._dqLearnCurves[channel];

    for (const stLearnEntry& e : learnt)
        if (e.points.empty()) platform::DebugTrace("\nNull curve in _dqLearnCurves");
    const int base = LongestEntry(learnt, 0);
    if (base < 0) return false;

    auto reference = NewCurve(channel, 1, nullptr, 0);
    GetLocalTime(&reference->m_Block.timeStamp);
    reference->m_Block.curveNumber = CurveNumber(channel);

    // The point-wise mean: every point's sum adds the entries that cover it
    // in their order. All but the newest entry are added first, or were
    // added ahead of this rebuild; the newest comes last.
    const size_t entries = learnt.size();
    const stCoverage c = Cover(channel, learnt, 0, entries, size_t(base));
    std::vector<double>& mean = reference->m_Points;
    std::vector<uint16_t> counts;
    if (!TakeSumsMadeAhead(channel, learnt, size_t(base), &mean, &counts)) {
        mean.assign(size_t(c.width), 0.0);
        counts.assign(size_t(c.width), 0);
        SumCovering(c.at.data(), c.first.data(), c.last.data(), entries - 1, c.width, mean.data(), counts.data());
    }
    const size_t newest = entries - 1;
    const long width = long(mean.size()), first = std::min(c.first[newest], width);
    const long last = std::clamp(c.last[newest], first, width);
    MeansOver(mean.data(), counts.data(), 0, first, nullptr);
    MeansOver(mean.data(), counts.data(), first, last, c.at[newest]);
    MeansOver(mean.data(), counts.data(), last, width, nullptr);

    // The new reference is in force either way; it carries its own peak and start.
    int count = reference->Count();
    const stPeak pk = CurvePeak(reference->m_Points.data(), count);
    const double peak = pk.mean;
    reference->m_Block.peak = float(peak);

    // Stored only once its points and peak are in: a reader of the channel's
    // reference never meets one half built.
    const CurvePtr learnedReference = b.m_spBaseReference[channel];
    if (learnedReference && std::fabs(peak - learnedReference->m_Block.peak) > b.m_dAtrTolerance[channel]) {
        reference->m_nStartIndex = FindStartIndex(reference->m_Points.data(), &count, channel, 0);
        reference->m_nPeakCentre = AlignmentCentre(channel, reference->m_Points.data(), &count);
        b.m_spLearnCurve[channel] = reference;
        return false;
    }
    b.m_spLearnCurve[channel] = reference;
    // Placing the regions gives the reference its start and peak centre (by
    // the start threshold of the new peak).
    PlaceRegions(channel, false, false, pk);
    return true;
}
