#pragma once

// Searches over a curve's points, four or eight at a time (in vectors of
// two doubles). Each gives what the walk point by point gives; a comparison or a
// maximum has no rounding, so taking the points in another grouping cannot
// change a result.

#include <cstdint>
#include <cstring>

namespace analyzer {

using Pair = double __attribute__((vector_size(16)));
using PairMask = int64_t __attribute__((vector_size(16)));

inline Pair LoadPair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline bool AnyLane(PairMask m) { return (m[0] | m[1]) != 0; }

// The largest of 0 and the lanes of two running maxima (which hold no NaN).
inline double LargestLaneAboveZero(Pair m0, Pair m1) {
    double maximum = 0.0;
    for (double x : {m0[0], m0[1], m1[0], m1[1]})
        if (x > maximum) maximum = x;
    return maximum;
}

// The largest of 0 and the points; a point that is no number is passed over,
// as the comparison `point > maximum` passes over it.
inline double MaximumAboveZero(const double* points, int count) {
    Pair m0 = {0.0, 0.0}, m1 = {0.0, 0.0};
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const Pair a = LoadPair(points + i), b = LoadPair(points + i + 2);
        m0 = a > m0 ? a : m0;
        m1 = b > m1 ? b : m1;
    }
    double maximum = LargestLaneAboveZero(m0, m1);
    for (; i < count; ++i)
        if (points[i] > maximum) maximum = points[i];
    return maximum;
}

// The same after every point that is no finite number was set to 0, in the same pass.
inline double ZeroUnreadableAndMaximum(double* points, int count) {
    const Pair zero = {0.0, 0.0};
    Pair m0 = zero, m1 = zero;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Pair a = LoadPair(points + i), b = LoadPair(points + i + 2);
        // x - x is 0 for a finite x only (infinities and NaN give NaN).
        a = (Pair)((PairMask)a & (PairMask)(a - a == zero));
        b = (Pair)((PairMask)b & (PairMask)(b - b == zero));
        std::memcpy(points + i, &a, sizeof a);
        std::memcpy(points + i + 2, &b, sizeof b);
        m0 = a > m0 ? a : m0;
        m1 = b > m1 ? b : m1;
    }
    double maximum = LargestLaneAboveZero(m0, m1);
    for (; i < count; ++i) {
        double v = points[i];
        if (!(v - v == 0.0)) points[i] = v = 0.0;
        if (v > maximum) maximum = v;
    }
    return maximum;
}

// The first index i in [from, to) for which test(points[i]) holds, -1 when
// none does. test takes a double and a Pair (giving a lane mask) alike.
template <class Test>
int FirstWhere(const double* points, int from, int to, Test test) {
    int i = from;
    for (; i + 8 <= to; i += 8)
        if (AnyLane(test(LoadPair(points + i)) | test(LoadPair(points + i + 2)) | test(LoadPair(points + i + 4)) |
                    test(LoadPair(points + i + 6))))
            break;
    for (; i < to; ++i)
        if (test(points[i])) return i;
    return -1;
}

// The last index i in [from, to) for which test(points[i]) holds, -1 when none does.
template <class Test>
int LastWhere(const double* points, int from, int to, Test test) {
    int i = to;
    for (; i - 8 >= from; i -= 8)
        if (AnyLane(test(LoadPair(points + i - 8)) | test(LoadPair(points + i - 6)) | test(LoadPair(points + i - 4)) |
                    test(LoadPair(points + i - 2))))
            break;
    for (; i > from; --i)
        if (test(points[i - 1])) return i - 1;
    return -1;
}

}  // namespace analyzer
