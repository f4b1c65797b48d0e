/*
 * Holds a force curve with its result block and converts it to and from the shared byte form. The
 * base class answers neutrally, and CObjCurveVZK overrides most of those answers with values from
 * m_Block. Setters scale and bound results on their way into the block, and getters scale them
 * back. Serialize and ReadFrom are inverses for points whose whole part fits 16 signed bits;
 * fractions are lost. Points are converted eight at a time, with a scalar path for the remainder
 * and for large values.
 */
#include "Shared/Records/ObjCurveVZK.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/RecordVocabulary.h"

using strivel::ByteReader;
using strivel::ByteWriter;

namespace {

// The BE24 block fields hold 24 bits, so counters and indices are cut to that width.
constexpr uint32_t kMarkerMask = 0xFFFFFF;
// Bits 0, 1 and 4 mean fail, bits 2 and 3 warning. The masks do not overlap, and a status of 0x20
// is in neither, yet it still prevents a pass.
constexpr uint8_t kFailBits = 0x13;
constexpr uint8_t kWarningBits = 0x0C;

// The low 16 bits of the value's integer part, for any finite value.
uint16_t PointWord(double v) {
    // Within one turn of the word the remainder is the whole part itself, and
    // the conversion cuts the fraction off as trunc does.
    if (v > -65536.0 && v < 65536.0) return uint16_t(int32_t(v));
    // NaN fails both comparisons above and ends up here with the infinities; converting either to
    // an integer would be undefined.
    if (!std::isfinite(v)) return 0;
    // The remainder lies within 65,535 of zero, so the int32_t conversion cannot overflow. 70000.5
    // becomes 70000, then 4464.
    return uint16_t(int32_t(std::fmod(std::trunc(v), 65536.0)));
}

// Eight points at a time: two doubles a vector, and the eight words in one.
using Pair = double __attribute__((vector_size(16)));
using PairMask = int64_t __attribute__((vector_size(16)));
using Int2 = int32_t __attribute__((vector_size(8)));
using Words = uint16_t __attribute__((vector_size(16)));

// The words of eight points, big-endian, into at; false (nothing written)
// unless all eight lie within one turn of the word, where the word is the
// plain conversion.
bool WriteEightNearWords(const double* p, char* at) {
    // Copied with memcpy because p need not have the 16-byte alignment of a vector.
    Pair a, b, c, d;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + 2, sizeof b);
    std::memcpy(&c, p + 4, sizeof c);
    std::memcpy(&d, p + 6, sizeof d);
    // |v| < 65,536: the value without its sign bit below the turn (NaN never is).
    auto within = [](Pair v) {
        return (Pair)((PairMask)v & PairMask{INT64_MAX, INT64_MAX}) < Pair{65536.0, 65536.0};
    };
    // Each comparison lane is all ones or zero. Lane 0 gathers points 0, 2, 4 and 6, lane 1 the
    // odd ones, so both must survive.
    const PairMask near = within(a) & within(b) & within(c) & within(d);
    if (!(near[0] & near[1])) return false;
    // The conversion truncates toward zero as PointWord does; the range check above keeps every
    // value inside int32_t.
    const Int2 x = __builtin_convertvector(a, Int2), y = __builtin_convertvector(b, Int2),
               z = __builtin_convertvector(c, Int2), u = __builtin_convertvector(d, Int2);
    Words w = {uint16_t(x[0]), uint16_t(x[1]), uint16_t(y[0]), uint16_t(y[1]),
               uint16_t(z[0]), uint16_t(z[1]), uint16_t(u[0]), uint16_t(u[1])};
    // Swaps the two bytes of each word, so that a little-endian host stores 0x1234 as 12 34.
    w = (w << 8) | (w >> 8);
    std::memcpy(at, &w, sizeof w);
    return true;
}

// Eight big-endian words into eight points: swapped, then widened with their sign.
using SignedWords = int16_t __attribute__((vector_size(16)));
using Eight = double __attribute__((vector_size(64)));

void ReadEightWords(const uint8_t* at, double* out) {
    Words w;
    std::memcpy(&w, at, sizeof w);
    w = (w << 8) | (w >> 8);
    // The cast to signed words must come before the widening: 0xFFFF becomes -1.0 rather than
    // 65535.0.
    const Eight points = __builtin_convertvector((SignedWords)w, Eight);
    std::memcpy(out, &points, sizeof points);
}

// The points' words, big-endian, from at on.
void WritePointWords(const double* points, size_t count, char* at) {
    // Holds at by reference, so each call moves the write position on by two bytes.
    auto put = [&at](uint16_t word) {
        *at++ = char(word >> 8);
        *at++ = char(word);
    };
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        // On refusal nothing was written and at has not moved, so the loop below converts the same
        // eight points. One large value slows only its own group.
        if (WriteEightNearWords(points + i, at)) {
            at += 16;
            continue;
        }
        for (int j = 0; j < 8; ++j) put(PointWord(points[i + j]));
    }
    for (; i < count; ++i) put(PointWord(points[i]));
}

// Percent to tenths, cut rather than rounded: 12.34 gives 123. The upper bound is written back to
// the caller and keeps the product at 65,000, inside 16 bits.
uint16_t ResultWord(double& percent) {
    if (percent > CObjCurveVZK::kResultMax) percent = CObjCurveVZK::kResultMax;
    // Written as a negation so that NaN also gives 0. The caller's variable keeps its value here.
    if (!(percent > 0.0)) return 0;
    return uint16_t(percent * 10.0);
}

bool IsRegion(uint8_t r) { return r < kRegions; }

}  // namespace

// ---- base ----

CObjCurveBase::CObjCurveBase(uint8_t learn) : m_bLearn(learn) {}

CObjCurveBase::~CObjCurveBase() = default;

int32_t CObjCurveBase::GetMarker1() const { return 0; }
int32_t CObjCurveBase::GetMarker2() const { return 0; }
int32_t CObjCurveBase::GetMarker3() const { return 0; }
int32_t CObjCurveBase::GetMarkerSum() const { return 0; }
uint32_t CObjCurveBase::GetChannelWord() const { return 0; }
bool CObjCurveBase::IsPass() const { return false; }
// Compares region 0 only, and CObjCurveVZK inherits it unchanged.
bool CObjCurveBase::HasStatus(uint8_t value) const { return m_Block.status[0] == value; }
bool CObjCurveBase::HasFail() const { return false; }
bool CObjCurveBase::HasWarning() const { return false; }
bool CObjCurveBase::IsStatusBit5() const { return false; }
double CObjCurveBase::GetPositiveDeviation(uint8_t) const { return 0.0; }
double CObjCurveBase::GetNegativeDeviation(uint8_t) const { return 0.0; }
double CObjCurveBase::GetCdaL() const { return 0.0; }
bool CObjCurveBase::IsFlagSet() const { return false; }
void CObjCurveBase::Serialize(std::string&) const {}
void CObjCurveBase::SetMarker1(int) {}
void CObjCurveBase::SetMarker2(int) {}

// Serialize is virtual, so a derived record yields its own bytes; a plain base object yields an
// empty string.
std::string CObjCurveBase::Serialized() const {
    std::string out;
    Serialize(out);
    return out;
}

std::string CObjCurveBase::PartName() const {
    // m_Block is public, so the length byte may exceed the array; the bound keeps the read inside
    // it.
    return std::string(m_PartName, std::min<size_t>(m_Block.partNameLength, kPartNameMax));
}

void CObjCurveBase::SetPartName(std::string_view name) {
    size_t n = std::min(name.size(), kPartNameMax);
    // Steps back while the first dropped byte is a UTF-8 continuation byte. With 30 ASCII bytes
    // and a two-byte character, n goes from 31 to 30 and the whole character is dropped.
    if (n < name.size())
        while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80) --n;
    std::memset(m_PartName, 0, sizeof m_PartName);
    std::memcpy(m_PartName, name.data(), n);
    m_Block.partNameLength = uint8_t(n);
}

// ---- VZK ----

CObjCurveVZK::CObjCurveVZK(int32_t channel, uint8_t learn) : CObjCurveBase(learn) {
    m_nChannel = channel;
    m_Block.resultKind = 2;
}

int32_t CObjCurveVZK::GetMarker1() const { return int32_t(m_Block.marker1.value); }
int32_t CObjCurveVZK::GetMarker2() const { return int32_t(m_Block.marker2.value); }
int32_t CObjCurveVZK::GetMarker3() const { return int32_t(m_Block.marker3.value); }
int32_t CObjCurveVZK::GetMarkerSum() const { return GetMarker1() + GetMarker2() + GetMarker3(); }
uint32_t CObjCurveVZK::GetChannelWord() const { return m_Block.channelValue; }

// All three regions must be exactly 0, so a curve with only a warning is neither a pass nor a
// fail.
bool CObjCurveVZK::IsPass() const {
    return std::all_of(std::begin(m_Block.status), std::end(m_Block.status), [](uint8_t s) { return s == 0; });
}

bool CObjCurveVZK::HasFail() const {
    return std::any_of(std::begin(m_Block.status), std::end(m_Block.status),
                       [](uint8_t s) { return (s & kFailBits) != 0; });
}

bool CObjCurveVZK::HasWarning() const {
    // SetWarningCounted silences this answer only; the warning bits stay in the block and still
    // keep IsPass false.
    if (m_bWarningCounted) return false;
    return std::any_of(std::begin(m_Block.status), std::end(m_Block.status),
                       [](uint8_t s) { return (s & kWarningBits) != 0; });
}

bool CObjCurveVZK::IsStatusBit5() const { return (m_Block.status[0] & 0x20) != 0; }

double CObjCurveVZK::GetPositiveDeviation(uint8_t r) const {
    return IsRegion(r) ? m_Block.positive[r] / 10.0 : 0.0;
}

double CObjCurveVZK::GetNegativeDeviation(uint8_t r) const {
    return IsRegion(r) ? m_Block.negative[r] / 10.0 : 0.0;
}

double CObjCurveVZK::GetCdaL() const { return m_Block.cdaL / 10.0; }
bool CObjCurveVZK::IsFlagSet() const { return m_Block.flag128 == 1; }

// Keeps the low 24 bits: -1 is stored as 0xFFFFFF and reads back as 16,777,215.
void CObjCurveVZK::SetMarker1(int value) { m_Block.marker1.value = uint32_t(value) & kMarkerMask; }
void CObjCurveVZK::SetMarker2(int value) { m_Block.marker2.value = uint32_t(value) & kMarkerMask; }

void CObjCurveVZK::SetPositive(uint8_t r, double& percent) {
    // Runs before the region check, so the caller's percent is limited even when the region is out
    // of range.
    const uint16_t word = ResultWord(percent);
    if (IsRegion(r)) m_Block.positive[r] = word;
}

void CObjCurveVZK::SetNegative(uint8_t r, double& percent) {
    const uint16_t word = ResultWord(percent);
    if (IsRegion(r)) m_Block.negative[r] = word;
}

void CObjCurveVZK::SetUpperLimit(uint8_t r, uint16_t limit) {
    if (IsRegion(r)) m_Block.upperLimit[r] = limit;
}

void CObjCurveVZK::SetLowerLimit(uint8_t r, uint16_t limit) {
    if (IsRegion(r)) m_Block.lowerLimit[r] = limit;
}

void CObjCurveVZK::SetStatus(uint8_t r, uint8_t status) {
    if (IsRegion(r)) m_Block.status[r] = status;
}

// Takes its argument by value, so the limit does not reach the caller as it does in SetPositive.
void CObjCurveVZK::SetCdaL(double percent) { m_Block.cdaL = ResultWord(percent); }
void CObjCurveVZK::SetWarningCounted() { m_bWarningCounted = 1; }
float CObjCurveVZK::GetPeak() const { return m_Block.peak; }

void CObjCurveVZK::Serialize(std::string& out) const {
    // The start index and peak centre are kept in the object. They are filled into a copy, which
    // leaves the const record's own block untouched.
    stCurveResultBlock block = m_Block;
    block.startIndex.value = uint32_t(m_nStartIndex) & kMarkerMask;
    block.peakCentre.value = uint32_t(m_nPeakCentre) & kMarkerMask;
    const size_t nameLength = std::min<size_t>(block.partNameLength, kPartNameMax);
    // Written back so that the block's length byte matches the name bytes that follow.
    block.partNameLength = uint8_t(nameLength);

    // Written into the caller's string, so that a caller keeping one string
    // for its curves allocates only when a curve is longer than any before.
    out.clear();
    ByteWriter w(std::move(out));
    w.Reserve(3 + kBlockSize + nameLength + 2 * m_Points.size());
    // The size byte covers block and name, 138 to 169, but not the points, whose count a reader
    // takes from the total length.
    w.U8(m_bLearn ? CMD_LEARN_CURVE : CMD_RUN_CURVE)
        .U8(uint8_t(m_nChannel + 1))
        .U8(uint8_t(kBlockSize + nameLength));
    strivel::AppendBlock(w, block);
    w.Bytes(m_PartName, nameLength);
    out = w.Take();
    const size_t head = out.size();
    out.resize(head + 2 * m_Points.size());
    WritePointWords(m_Points.data(), m_Points.size(), out.data() + head);
}

bool CObjCurveVZK::ReadFrom(std::span<const uint8_t> bytes) {
    ByteReader r(bytes);
    const auto code = r.U8();
    const auto index = r.U8();
    const auto size = r.U8();
    // The bytes are read in order, so a present size proves that code and index are present too.
    if (!size || (*code != CMD_LEARN_CURVE && *code != CMD_RUN_CURVE)) return false;
    if (*index == 0 || *index > kRecordChannels) return false;

    stCurveResultBlock block;
    if (!strivel::ReadBlock(r, block)) return false;
    const size_t nameLength = block.partNameLength;
    if (nameLength > kPartNameMax || *size != uint8_t(kBlockSize + nameLength)) return false;
    const auto name = r.Bytes(nameLength);
    // An odd number of remaining bytes would leave half a point.
    if (!name || r.Remaining() % 2 != 0) return false;

    // The points in one pass over their bytes: a log set's export decodes millions.
    const auto raw = r.Bytes(r.Remaining());
    std::vector<double> points(raw->size() / 2);
    const uint8_t* words = raw->data();
    size_t i = 0;
    for (; i + 8 <= points.size(); i += 8) ReadEightWords(words + 2 * i, points.data() + i);
    // The cast through int16_t restores the sign: bytes FF FE give -2.
    for (; i < points.size(); ++i) points[i] = double(int16_t(uint16_t(words[2 * i] << 8 | words[2 * i + 1])));

    // Members change only from here on, after every check has passed; this order keeps a refused
    // record unchanged.
    m_Block = block;
    m_bLearn = *code == CMD_LEARN_CURVE;
    m_nChannel = *index - 1;
    m_nStartIndex = int32_t(block.startIndex.value);
    m_nPeakCentre = int32_t(block.peakCentre.value);
    std::memset(m_PartName, 0, sizeof m_PartName);
    std::memcpy(m_PartName, name->data(), nameLength);
    m_Points = std::move(points);
    return true;
}
