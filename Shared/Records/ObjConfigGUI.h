#pragma once

// A channel's display and scaling settings (code 60, index = channel): unit
// texts and factors, the curve scale factor that the analyzer applies to every
// curve, the force conversion factors and display options. The record keeps
// working fields that the program edits and a 161-byte block refreshed from
// them when it is serialised: 60, index + 1, 161, block.

#include <cstdint>
#include <string>

#include "Shared/Records/BlockCodec.h"
#include "Shared/Records/ObjConfig.h"

struct stGUIBlock {
    uint8_t optionA = 0;             // 0: force-unit selection (0 lbf, 1 kgf, 2 N)
    uint8_t byte1 = 0;
    double displayFactor = 0;        // 2
    uint32_t rangeA = 0;             // 10
    uint32_t rangeB = 0;             // 14
    uint32_t optionE = 0;            // 18
    double forceFactor = 0;          // 22
    char16_t forceUnit[5] = {};      // 30
    double timeFactor = 0;           // 40
    char16_t timeUnit[5] = {};       // 48
    uint8_t optionF = 0;             // 58
    uint8_t bytes59[4] = {};
    uint8_t optionG = 0;             // 63
    double displayFactor2 = 0;       // 64
    double displayFactor3 = 0;       // 72
    uint8_t optionH = 0;             // 80
    uint8_t optionI = 0;             // 81
    uint8_t byteId10 = 0;            // 82
    uint8_t byteId11 = 0;            // 83: also GetInt 1, the force unit code
    uint8_t byteId12 = 0;            // 84
    uint8_t byteId13 = 0;            // 85
    double double86 = 0;             // 86
    double forceConversion = 0;      // 94
    uint8_t reserved102 = 0;
    uint8_t byte103 = 0;
    uint8_t byteId1 = 0;             // 104
    double double105 = 0;            // 105
    double curveScale = 0;           // 113
    double forceConversion2 = 0;     // 121
    uint8_t reserved129 = 0;
    uint8_t byteId20 = 0;            // 130
    uint8_t reserved131[2] = {};
    uint8_t useSecondConversion = 0; // 133
    uint8_t byteId21 = 0;            // 134
    double doubleId10 = 0;           // 135: calibration gain
    double doubleId11 = 0;           // 143: calibration offset
    char shortText[8] = {};          // 151: SetString 1 (the calibration time)
    uint8_t reserved159[2] = {};

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        io(s.optionA); io(s.byte1); io(s.displayFactor); io(s.rangeA); io(s.rangeB);
        io(s.optionE); io(s.forceFactor); io(s.forceUnit); io(s.timeFactor); io(s.timeUnit);
        io(s.optionF); io(s.bytes59); io(s.optionG); io(s.displayFactor2); io(s.displayFactor3);
        io(s.optionH); io(s.optionI); io(s.byteId10); io(s.byteId11); io(s.byteId12);
        io(s.byteId13); io(s.double86); io(s.forceConversion); io(s.reserved102); io(s.byte103);
        io(s.byteId1); io(s.double105); io(s.curveScale); io(s.forceConversion2);
        io(s.reserved129); io(s.byteId20); io(s.reserved131); io(s.useSecondConversion);
        io(s.byteId21); io(s.doubleId10); io(s.doubleId11); io(s.shortText); io(s.reserved159);
    }
};
static_assert(strivel::BlockSize<stGUIBlock>() == 161);

class STRIVEL_API CObjConfigGUI : public CObjConfig {
public:
    static constexpr uint8_t kBlockSize = 161;
    static constexpr size_t kUnitChars = 5;
    static constexpr double kLbfToNewton = 4.448221617233439;

    explicit CObjConfigGUI(int32_t index = 0);

    void Reset() override;
    void Serialize(std::string& out) const override;
    // Takes a stored block (an older, shorter one too) and the working fields from it.
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t GetByte(uint8_t id) const override;
    int32_t GetInt(uint8_t id) const override;
    double GetDouble(uint8_t id) const override;
    std::string GetWString(uint8_t id) const override;
    void SetByte(uint8_t id, uint8_t value) override;
    void SetDouble(uint8_t id, double value) override;
    void SetString(uint8_t id, std::string value) override;
    void CopyFrom(const CObjConfig* source) override;

    uint8_t m_nOptionA = 0;
    uint32_t m_nRangeA = 0;
    uint32_t m_nRangeB = 0;
    double m_dForceFactor = 0;
    std::string m_strForceUnit;
    std::string m_strTimeUnit;
    double m_dTimeFactor = 0;
    std::string m_strRawUnitA;   // not serialised
    std::string m_strRawUnitB;   // not serialised
    uint32_t m_nOptionC = 0;     // not serialised
    uint32_t m_nOptionD = 0;     // not serialised
    double m_dDisplayFactor = 0;
    uint32_t m_nOptionE = 0;
    uint8_t m_nOptionF = 0;
    uint8_t m_nOptionG = 0;      // GetByte 0
    double m_dDisplayFactor2 = 0;
    double m_dDisplayFactor3 = 0;
    uint8_t m_nOptionH = 0;
    uint8_t m_nOptionI = 0;
    // Refreshed from the working fields by Serialize; a calibration gain that
    // reads as 0 or NaN is set to 1.0 by GetDouble(10).
    mutable stGUIBlock m_Block;

private:
    void RefreshBlock() const;
};
