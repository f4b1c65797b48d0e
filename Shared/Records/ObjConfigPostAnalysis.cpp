/*
 * Holds a channel's analysis settings as one fixed block and fills it from numbered presets, from
 * stored bytes or through numbered accessors. Reset clears the block and loads the preset that
 * suits the unit type. Deserialize lays the stored bytes over the block and then runs Upgrade,
 * which brings older layouts up to date, partly by calling the same presets. The unit type steers
 * Reset, preset 1 and Upgrade but is not part of the stored block, so it has to be set before they
 * run.
 */
#include "Shared/Records/ObjConfigPostAnalysis.h"

#include <algorithm>
#include <cmath>

#include "Shared/Cmd/Vocabulary.h"

namespace {

// Sets the values of regions 1 to 3, kept at indexes 0 to 2. Calls on 16-bit arrays name uint16_t
// because plain int literals would otherwise clash with the array's type in deduction.
template <class T, size_t N>
void Set3(T (&a)[N], T r1, T r2, T r3) {
    static_assert(N == 3);
    a[0] = r1;
    a[1] = r2;
    a[2] = r3;
}

// On these two unit types region 3 may end at 990; on others preset 1 and Upgrade hold it to 900.
bool IsTdmWideUnit(uint8_t unitType) { return unitType == 21 || unitType == 22; }

}  // namespace

// The block keeps its zeroed member defaults here, version 0 included; no preset is loaded until
// Reset.
CObjConfigPostAnalysis::CObjConfigPostAnalysis(int32_t index, uint8_t unitType)
    : CObjConfig(CMD_CONFIG_POST_ANALYSIS, index), m_nUnitType(unitType) {}

void CObjConfigPostAnalysis::Reset() {
    m_Block = stPostAnalysisBlock{};
    m_Block.version = RECORD_VERSION_POST_ANALYSIS;
    SetByte(100, (m_nUnitType == 10 || m_nUnitType == 20) ? 10 : 1);
}

// Presets 1 and 10 load a whole method set-up and stamp version 5 or 7, so a block saved right
// after one goes through the later Upgrade steps when it is read back. The other presets change a
// few fields on top of what is there.
void CObjConfigPostAnalysis::ApplyPreset(uint8_t preset) {
    auto& b = m_Block;
    switch (preset) {
    case 1:
        b.version = 5;
        Set3(b.method, uint8_t(5), uint8_t(5), uint8_t(5));
        Set3<uint16_t>(b.upperLimit, 600, 100, 70);
        Set3<uint16_t>(b.cdaWeight, 100, 500, 500);
        Set3<uint16_t>(b.lowerLimit, 100, 70, 70);
        Set3<uint16_t>(b.cdaNegFactor, 10, 14, 12);
        Set3<uint16_t>(b.regionFrom, 50, 300, 900);
        Set3<uint16_t>(b.regionTo, 300, 900, IsTdmWideUnit(m_nUnitType) ? 990 : 900);
        Set3<uint16_t>(b.peakHigh, 1200, 1200, 1200);
        Set3<uint16_t>(b.peakLow, 0, 0, 0);
        Set3(b.pluginId, uint8_t(2), uint8_t(2), uint8_t(2));
        b.cdaLimit = 1250;
        b.mismatchFlags = 0;
        b.optionByte = 30;
        Set3<uint16_t>(b.mismatchWeight, 500, 250, 200);
        b.dynFlags = 0;
        b.dynBase = 30;
        b.dynSigmaFactor = 35;
        b.dynHistory = 16;
        b.dynWarmup = 5;
        Set3<uint16_t>(b.cdaPosFactor, 10, 10, 10);
        Set3<uint16_t>(b.mismatchNegFactor, 0, 0, 0);
        Set3<uint16_t>(b.mismatchPosFactor, 0, 0, 0);
        break;
    // Leaves the mismatch, dynamic-limit and positive-factor fields alone: they are zero after
    // Reset, but keep their old values when the preset is loaded into a block in use.
    case 10:
        b.version = 7;
        Set3(b.method, uint8_t(2), uint8_t(2), uint8_t(2));
        Set3<uint16_t>(b.upperLimit, 100, 100, 70);
        Set3<uint16_t>(b.cdaWeight, 100, 500, 400);
        Set3<uint16_t>(b.lowerLimit, 100, 70, 70);
        Set3<uint16_t>(b.cdaNegFactor, 100, 70, 70);
        Set3<uint16_t>(b.regionFrom, 10, 350, 650);
        Set3<uint16_t>(b.regionTo, 350, 650, 995);
        Set3<uint16_t>(b.peakHigh, 1200, 1200, 1200);
        Set3<uint16_t>(b.peakLow, 0, 0, 0);
        Set3(b.pluginId, uint8_t(2), uint8_t(2), uint8_t(2));
        b.cdaLimit = 0;
        break;
    case 11:
        b.regionTo[2] = 1000;
        break;
    case 50:
        b.mismatchFlags = 0;
        b.optionByte = 30;
        Set3<uint16_t>(b.mismatchWeight, 200, 200, 100);
        break;
    case 51:
        Set3<uint16_t>(b.cdaNegFactor, 10, 10, 10);
        break;
    case 112:
        Set3(b.method, uint8_t(4), uint8_t(0), uint8_t(0));
        b.upperLimit[0] = 1000;
        b.lowerLimit[0] = 500;
        b.regionFrom[0] = 1000;
        break;
    default:
        break;
    }
}

void CObjConfigPostAnalysis::Serialize(std::string& out) const {
    CObjConfig::Serialize(out);
    strivel::ByteWriter w(std::move(out));
    w.U8(kBlockSize);
    strivel::AppendBlock(w, m_Block);
    out = w.Take();
}

bool CObjConfigPostAnalysis::Deserialize(const uint8_t* body, uint32_t length) {
    strivel::OverlayBlock(m_Block, body, length);
    Upgrade();
    return true;
}

// Each step brings a block of an older version one layout further; the steps
// test the version as it was read.
void CObjConfigPostAnalysis::Upgrade() {
    auto& b = m_Block;
    const uint8_t v = b.version;
    if (v == 0) ApplyPreset(50);
    if (v < 2) ApplyPreset(51);
    // Brings whole-number factors to tenths where the method is 5: a stored 3 becomes 30. Region 2
    // is scaled as well, but the next step replaces its factor with 18 whatever its method.
    if (v < 3) {
        for (int r = 0; r < 3; ++r)
            if (b.method[r] == 5) b.cdaNegFactor[r] = uint16_t(b.cdaNegFactor[r] * 10);
    }
    if (v < 4) b.cdaNegFactor[1] = 18;
    // Has to come before the step for unit type 10 below, which turns method 5 into 2 and would
    // make this test fail. A region end of 950 becomes 900 on a narrow unit and stays 950 on a
    // wide one.
    if (v < 5 && b.method[2] == 5) {
        const uint16_t limit = IsTdmWideUnit(m_nUnitType) ? 990 : 900;
        b.regionTo[2] = std::min(b.regionTo[2], limit);
    }
    // Writing 7 into the block does not cut the upgrade short, because the later tests use v. A
    // version 7 block keeps its own dynamic-limit values.
    if (v < 7) {
        b.dynFlags = 0;
        b.dynBase = 30;
        b.dynHistory = 16;
        b.dynSigmaFactor = 35;
        b.dynWarmup = 5;
        b.version = 7;
    }
    if (v < 8 && m_nUnitType == 10) {
        for (uint8_t& m : b.method)
            if (m == 5) m = 2;
    }
    if (v < 9) {
        Set3<uint16_t>(b.cdaPosFactor, 10, 10, 10);
        Set3<uint16_t>(b.mismatchNegFactor, 10, 10, 10);
        Set3<uint16_t>(b.mismatchPosFactor, 10, 10, 10);
        b.mismatchSignBits = 4;
        b.version = RECORD_VERSION_POST_ANALYSIS;
    }
}

uint8_t CObjConfigPostAnalysis::GetByte(uint8_t id) const {
    const auto& b = m_Block;
    // Sets bit r for each region index r whose method passes the test. Methods 2, 5 and 100 give 1
    // + 4 = 5 for id 3, since a 5 does not count there.
    auto regionBits = [&](auto test) {
        uint8_t bits = 0;
        for (int r = 0; r < 3; ++r)
            if (test(b.method[r])) bits |= uint8_t(1 << r);
        return bits;
    };
    switch (id) {
    case 1: return std::count(std::begin(b.pluginId), std::end(b.pluginId), 4) ? 1 : 0;
    case 2: return std::count(std::begin(b.method), std::end(b.method), 2) ? 1 : 0;
    case 3: return regionBits([](uint8_t m) { return m == 2 || m == 100; });
    case 4: return regionBits([](uint8_t m) { return m == 1; });
    case 5: return b.optionByte == 0 ? 1 : 0;
    case 6: return b.dynFlags;
    case 10: return b.dynSigmaFactor;
    default: return 0;
    }
}

int16_t CObjConfigPostAnalysis::GetShort(uint8_t id) const {
    const auto& b = m_Block;
    // The fields are unsigned, so a value above 32767 is returned as a negative short; SetShort
    // casts it back unchanged.
    if (id <= 2) return int16_t(b.upperLimit[id]);
    if (id >= 10 && id <= 12) return int16_t(b.lowerLimit[id - 10]);
    if (id == 20) return int16_t(b.cdaLimit);
    if (id >= 30 && id <= 32) return int16_t(b.cdaWeight[id - 30]);
    if (id >= 33 && id <= 35) return int16_t(b.cdaNegFactor[id - 33]);
    return 0;
}

void CObjConfigPostAnalysis::SetShort(uint8_t id, int16_t value) {
    auto& b = m_Block;
    const auto v = uint16_t(value);
    if (id <= 2) b.upperLimit[id] = v;
    else if (id >= 10 && id <= 12) b.lowerLimit[id - 10] = v;
    else if (id == 20) b.cdaLimit = v;
    else if (id >= 30 && id <= 32) b.cdaWeight[id - 30] = v;
    else if (id >= 33 && id <= 35) b.cdaNegFactor[id - 33] = v;
}

int32_t CObjConfigPostAnalysis::GetInt(uint8_t id) const {
    // Gives the full unsigned range: a limit of 40000 reads as 40000 here but as -25536 through
    // GetShort(20).
    return id == 1 ? m_Block.cdaLimit : 0;
}

void CObjConfigPostAnalysis::SetByte(uint8_t id, uint8_t value) {
    // Not the mirror of GetByte(1): this stores the plug-in id of region 1, while GetByte(1)
    // answers whether any region has id 4.
    if (id == 1) m_Block.pluginId[0] = value;
    else if (id == 100) ApplyPreset(value);
}

// Scales the region-1 limits by the value's integer part, in 16-bit arithmetic.
void CObjConfigPostAnalysis::SetDouble(uint8_t id, double value) {
    // Written as a negated test so that NaN is refused along with values too large for the int32_t
    // cast, which would be undefined.
    if (id > 1 || !(std::fabs(value) < 2147483648.0)) return;
    const int16_t n = int16_t(int32_t(value));
    // Guards the division. It catches 0.5, whose integer part is 0, and also 65536, whose low 16
    // bits are 0.
    if (n == 0) return;
    auto& b = m_Block;
    if (id == 0) {
        b.upperLimit[0] = uint16_t(b.upperLimit[0] / n);
        b.lowerLimit[0] = uint16_t(b.lowerLimit[0] / n);
    } else {
        // The product is formed as int and cut to 16 bits: 600 times 2 gives 1200, but 600 times
        // 200 gives 120000 and is stored as 54464.
        b.upperLimit[0] = uint16_t(b.upperLimit[0] * n);
        b.lowerLimit[0] = uint16_t(b.lowerLimit[0] * n);
    }
}

void CObjConfigPostAnalysis::CopyFrom(const CObjConfig* source) {
    // The unit type is not copied, so this record goes on using its own.
    if (const auto* src = strivel::SameClass<CObjConfigPostAnalysis>(source)) m_Block = src->m_Block;
}
