#pragma once

// Curve records: a captured or learnt force curve with its 138-byte result
// block. The one curve byte form of the whole system (commands 1 and 2, curve
// files, log sets):
//
//   offset 0        1 (CMD_LEARN_CURVE) when the learn flag is set, else 2 (CMD_RUN_CURVE)
//   offset 1        channel + 1
//   offset 2        (138 + part-name length) mod 256
//   offset 3        the result block (stCurveResultBlock)
//   offset 141      the part name, block byte 115 bytes long (at most 31)
//   offset 141 + n  the points, each the integer part of the value as a
//                   16-bit big-endian two's-complement number (its low 16 bits)
//
// The count is not written: it is (length - 141 - n) / 2. A reader takes the
// 16-bit points as signed, so values from -32768 to 32767 survive the trip.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Export.h"
#include "Shared/Records/BlockCodec.h"

// Integers are little-endian except the BE24 fields.
struct stCurveResultBlock {
    uint8_t resultKind = 0;       // 0: always 2
    strivel::BE24 startIndex;     // 1: copied from the object when serialised
    strivel::BE24 marker1;        // 4: good-curve counter of the channel
    strivel::BE24 marker2;        // 7: bad-curve counter
    strivel::BE24 marker3;        // 10: 0
    uint16_t positive[3] = {};    // 13: tenths of a percent, at most 65,000
    uint16_t negative[3] = {};    // 19
    uint16_t upperLimit[3] = {};  // 25
    uint16_t lowerLimit[3] = {};  // 31
    int32_t regionFirst[3] = {};  // 37: first index on the reference
    int32_t regionLast[3] = {};   // 49
    int32_t lowLevel[3] = {};     // 61: force
    int32_t highLevel[3] = {};    // 73
    uint8_t status[3] = {};       // 85
    uint8_t sequence = 0;         // 88
    int64_t timeStamp = 0;        // 89: local time, seconds since 1970
    float sigma[3] = {};          // 97
    uint8_t flags = 0;            // 109: 8 too few values for sigma
    strivel::BE24 peakCentre;     // 110: copied from the object when serialised
    uint16_t cdaL = 0;            // 113: tenths of a percent
    uint8_t partNameLength = 0;   // 115: 0 to 31
    uint32_t channelValue = 0;    // 116: running curve count of the channel
    int32_t curveNumber = 0;      // 120
    uint16_t dynLimit = 0;        // 124: whole percent
    uint8_t learnCount = 0;       // 126
    uint8_t referenceFollows = 0; // 127
    uint8_t flag128 = 0;          // 128: IsFlagSet
    float peak = 0;               // 129: scaled force
    uint8_t reserved[5] = {};     // 133

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        io(s.resultKind); io(s.startIndex); io(s.marker1); io(s.marker2); io(s.marker3);
        io(s.positive); io(s.negative); io(s.upperLimit); io(s.lowerLimit);
        io(s.regionFirst); io(s.regionLast); io(s.lowLevel); io(s.highLevel); io(s.status);
        io(s.sequence); io(s.timeStamp); io(s.sigma); io(s.flags); io(s.peakCentre);
        io(s.cdaL); io(s.partNameLength); io(s.channelValue); io(s.curveNumber);
        io(s.dynLimit); io(s.learnCount); io(s.referenceFollows); io(s.flag128); io(s.peak);
        io(s.reserved);
    }
};
static_assert(strivel::BlockSize<stCurveResultBlock>() == 138);

class STRIVEL_API CObjCurveBase {
public:
    static constexpr size_t kBlockSize = 138;
    static constexpr size_t kHeaderSize = 3;
    static constexpr size_t kPartNameMax = 31;

    explicit CObjCurveBase(uint8_t learn = 0);
    virtual ~CObjCurveBase();

    virtual int32_t GetMarker1() const;
    virtual int32_t GetMarker2() const;
    virtual int32_t GetMarker3() const;
    virtual int32_t GetMarkerSum() const;
    virtual uint32_t GetChannelWord() const;
    virtual bool IsPass() const;
    virtual bool HasStatus(uint8_t value) const;
    virtual bool HasFail() const;
    virtual bool HasWarning() const;
    virtual bool IsStatusBit5() const;
    virtual double GetPositiveDeviation(uint8_t region) const;
    virtual double GetNegativeDeviation(uint8_t region) const;
    virtual double GetCdaL() const;
    virtual bool IsFlagSet() const;
    // Replaces the content of out with the byte form above.
    virtual void Serialize(std::string& out) const;
    virtual void SetMarker1(int value);
    virtual void SetMarker2(int value);

    std::string Serialized() const;
    int32_t Count() const { return int32_t(m_Points.size()); }
    std::string PartName() const;
    // Cut to 31 bytes at a character boundary.
    void SetPartName(std::string_view name);

    stCurveResultBlock m_Block;
    std::vector<double> m_Points;  // scaled force values
    int32_t m_nStartIndex = 0;     // 0 when aligned on the peak centre or without a start
    int32_t m_nPeakCentre = 0;
    double m_dArea = 0;            // the reference's area for the area method
    uint8_t m_bLearn = 0;          // 1: goes out as CMD_LEARN_CURVE
    int32_t m_nChannel = 0;        // 0 to 19
    char m_PartName[kPartNameMax] = {};  // not terminated; its length is block byte 115
};

class STRIVEL_API CObjCurveVZK : public CObjCurveBase {
public:
    static constexpr double kResultMax = 6500.0;  // percent; stored x 10

    CObjCurveVZK(int32_t channel = 0, uint8_t learn = 0);

    int32_t GetMarker1() const override;
    int32_t GetMarker2() const override;
    int32_t GetMarker3() const override;
    int32_t GetMarkerSum() const override;
    uint32_t GetChannelWord() const override;
    bool IsPass() const override;
    bool HasFail() const override;
    bool HasWarning() const override;
    bool IsStatusBit5() const override;
    double GetPositiveDeviation(uint8_t region) const override;
    double GetNegativeDeviation(uint8_t region) const override;
    double GetCdaL() const override;
    bool IsFlagSet() const override;
    void Serialize(std::string& out) const override;
    void SetMarker1(int value) override;
    void SetMarker2(int value) override;

    // Results in percent: above 6,500 they are lowered to 6,500, in the caller's
    // variable too; below 0 (or NaN) they are stored as 0.
    void SetPositive(uint8_t region, double& percent);
    void SetNegative(uint8_t region, double& percent);
    void SetUpperLimit(uint8_t region, uint16_t limit);
    void SetLowerLimit(uint8_t region, uint16_t limit);
    void SetStatus(uint8_t region, uint8_t status);
    void SetCdaL(double percent);
    void SetWarningCounted();
    float GetPeak() const;

    // The inverse of Serialize, header included. False when the bytes are not
    // a curve of channel 0 to 19 or do not hold what their block announces;
    // the record is then unchanged.
    bool ReadFrom(std::span<const uint8_t> serialized);

    uint8_t m_bWarningCounted = 0;
};
