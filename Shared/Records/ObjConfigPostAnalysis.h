#pragma once

// A channel's analysis settings (code 31, index = channel): the method, limits
// and place of each of the three regions, the CDA-L and curve-mismatch weights
// and the dynamic CDA-L limit. Serialised as 31, index + 1, 101, then the
// 101-byte block below; a stored block of an older version is upgraded when
// read. Limits and results in tenths of a percent, levels in per mille of the
// reference peak.

#include <cstdint>

#include "Shared/Records/BlockCodec.h"
#include "Shared/Records/ObjConfig.h"

struct stPostAnalysisBlock {
    uint8_t version = 0;
    uint8_t method[3] = {};          // 1 peak, 2 plug-in, 3 area, 5 plug-in with netting, 100+ plug-in id
    uint16_t upperLimit[3] = {};
    uint16_t cdaWeight[3] = {};      // percent
    uint16_t lowerLimit[3] = {};
    uint16_t cdaNegFactor[3] = {};   // tenths
    uint16_t regionFrom[3] = {};
    uint16_t regionTo[3] = {};
    uint16_t peakHigh[3] = {};
    uint16_t peakLow[3] = {};
    uint8_t pluginId[3] = {};
    uint16_t cdaLimit = 0;           // 0 = no CDA-L judgement
    uint8_t mismatchFlags = 0;       // bit 0: curve mismatch on
    uint8_t optionByte = 0;
    uint16_t mismatchWeight[3] = {}; // per mille
    uint8_t reserved65[2] = {};
    uint8_t dynFlags = 0;            // bit 0: dynamic CDA-L limit on
    uint16_t dynBase = 0;            // percent
    uint8_t dynSigmaFactor = 0;      // tenths
    uint16_t dynHistory = 0;
    uint8_t dynWarmup = 0;
    uint8_t cdaSignBits = 0;
    uint16_t cdaPosFactor[3] = {};
    uint16_t mismatchNegFactor[3] = {};
    uint16_t mismatchPosFactor[3] = {};
    uint8_t mismatchSignBits = 0;
    uint8_t mismatchMode = 0;        // 0 simple, 1 weighted
    uint8_t reserved95[6] = {};

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        io(s.version); io(s.method); io(s.upperLimit); io(s.cdaWeight); io(s.lowerLimit);
        io(s.cdaNegFactor); io(s.regionFrom); io(s.regionTo); io(s.peakHigh); io(s.peakLow);
        io(s.pluginId); io(s.cdaLimit); io(s.mismatchFlags); io(s.optionByte);
        io(s.mismatchWeight); io(s.reserved65); io(s.dynFlags); io(s.dynBase);
        io(s.dynSigmaFactor); io(s.dynHistory); io(s.dynWarmup); io(s.cdaSignBits);
        io(s.cdaPosFactor); io(s.mismatchNegFactor); io(s.mismatchPosFactor);
        io(s.mismatchSignBits); io(s.mismatchMode); io(s.reserved95);
    }
};
static_assert(strivel::BlockSize<stPostAnalysisBlock>() == 101);

class STRIVEL_API CObjConfigPostAnalysis : public CObjConfig {
public:
    static constexpr uint8_t kBlockSize = 101;

    explicit CObjConfigPostAnalysis(int32_t index = 0, uint8_t unitType = 0);

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t GetByte(uint8_t id) const override;
    int16_t GetShort(uint8_t id) const override;
    int32_t GetInt(uint8_t id) const override;
    void SetByte(uint8_t id, uint8_t value) override;
    // The short items GetShort reads: 0-2 upper limits, 10-12 lower limits,
    // 20 the CDA-L base, 30-32 and 33-35 the two per-region percentages.
    void SetShort(uint8_t id, int16_t value) override;
    void SetDouble(uint8_t id, double value) override;
    void CopyFrom(const CObjConfig* source) override;

    // Presets by number (SetByte id 100); a number not listed changes nothing.
    void ApplyPreset(uint8_t preset);

    stPostAnalysisBlock m_Block;
    uint8_t m_nUnitType = 0;  // the unit's machine type code; not serialised

private:
    void Upgrade();
};
