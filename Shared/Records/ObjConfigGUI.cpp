/*
 * Keeps a channel's display and scaling settings in two forms: working members that callers edit,
 * and m_Block, the image that gets stored. RefreshBlock carries the shared settings from members
 * to block, and Deserialize carries them back. The other block settings have no working member and
 * are reached by numbered getters and setters. Serialize refreshes before it writes, so a value
 * put straight into a shared block field, not its member, is overwritten.
 */
#include "Shared/Records/ObjConfigGUI.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/WideText.h"

using strivel::FixedUnits;
using strivel::FromFixedUnits;

namespace {

// The copy length comes from FixedUnits, not from the field, so that function must return no more
// than five units or the copy would run past the array.
void PutUnits(char16_t (&field)[5], const std::string& text) {
    const std::u16string units = FixedUnits(text, 5);
    std::copy(units.begin(), units.end(), field);
}

// The first n bytes of a text, cut back to a whole UTF-8 character when the
// cut would split one.
size_t CutAtCharacter(const std::string& text, size_t n) {
    // Past this test text[n] is a valid index, which the loop below relies on.
    if (text.size() <= n) return text.size();
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    // With n = 8 and seven ASCII letters followed by a two-byte character, text[8] is a
    // continuation byte, so n drops to 7 and the whole character is left out.
    return n;
}

}  // namespace

// Reset is not called here, so a new record starts from the zero initialisers in the header, not
// from the defaults below.
CObjConfigGUI::CObjConfigGUI(int32_t index) : CObjConfig(CMD_CONFIG_GUI, index) {}

void CObjConfigGUI::Reset() {
    m_nOptionA = 0;
    m_nRangeA = 0;
    m_nRangeB = 100;
    m_dForceFactor = 1.0;
    m_strForceUnit = "N";
    m_strTimeUnit = "ms";
    m_dTimeFactor = 1.0;
    m_strRawUnitA = "mV";
    m_strRawUnitB = "mV";
    m_nOptionC = 1;
    m_nOptionD = 0;
    m_dDisplayFactor = 1.0;
    m_nOptionE = 0;
    m_nOptionF = 1;
    m_nOptionG = 0;
    m_dDisplayFactor2 = 1.0;
    m_dDisplayFactor3 = 1.0;
    m_nOptionH = 0;
    m_nOptionI = 0;

    // Starting from an empty block also clears the fields not named here, such as shortText.
    stGUIBlock b{};
    b.byteId10 = 0;
    b.byteId11 = 2;
    b.byteId12 = 20;
    b.byteId13 = 20;
    b.double86 = 1.0;
    b.forceConversion = kLbfToNewton;
    b.byte103 = 1;
    b.byteId1 = 0;
    b.double105 = 1000.0;
    b.curveScale = 1000.0;
    b.forceConversion2 = kLbfToNewton;
    b.byteId20 = 2;
    b.useSecondConversion = 2;
    b.byteId21 = 0;
    b.doubleId10 = 1.0;
    b.doubleId11 = 0.0;
    m_Block = b;
    // Has to follow the assignment above, which would otherwise wipe the shared settings back to
    // zero.
    RefreshBlock();
}

// Can run from const methods because m_Block is mutable. It leaves block-only settings such as
// curveScale, the calibration values and shortText as they are.
void CObjConfigGUI::RefreshBlock() const {
    auto& b = m_Block;
    b.optionA = m_nOptionA;
    b.displayFactor = m_dDisplayFactor;
    b.rangeA = m_nRangeA;
    b.rangeB = m_nRangeB;
    b.optionE = m_nOptionE;
    b.forceFactor = m_dForceFactor;
    PutUnits(b.forceUnit, m_strForceUnit);
    b.timeFactor = m_dTimeFactor;
    PutUnits(b.timeUnit, m_strTimeUnit);
    b.optionF = m_nOptionF;
    b.optionG = m_nOptionG;
    b.displayFactor2 = m_dDisplayFactor2;
    b.displayFactor3 = m_dDisplayFactor3;
    b.optionH = m_nOptionH;
    b.optionI = m_nOptionI;
}

void CObjConfigGUI::Serialize(std::string& out) const {
    RefreshBlock();
    CObjConfig::Serialize(out);
    strivel::ByteWriter w(std::move(out));
    w.U8(kBlockSize);
    strivel::AppendBlock(w, m_Block);
    out = w.Take();
}

bool CObjConfigGUI::Deserialize(const uint8_t* body, uint32_t length) {
    // The members are read back from the block below, so it is brought up to date first: a field
    // the overlay leaves alone then returns its current value, not a stale one.
    RefreshBlock();
    strivel::OverlayBlock(m_Block, body, length);
    const auto& b = m_Block;
    m_nOptionA = b.optionA;
    m_dDisplayFactor = b.displayFactor;
    m_nRangeA = b.rangeA;
    m_nRangeB = b.rangeB;
    m_nOptionE = b.optionE;
    m_dForceFactor = b.forceFactor;
    m_strForceUnit = FromFixedUnits(b.forceUnit, kUnitChars);
    m_dTimeFactor = b.timeFactor;
    m_strTimeUnit = FromFixedUnits(b.timeUnit, kUnitChars);
    m_nOptionF = b.optionF;
    m_nOptionG = b.optionG;
    m_dDisplayFactor2 = b.displayFactor2;
    m_dDisplayFactor3 = b.displayFactor3;
    m_nOptionH = b.optionH;
    m_nOptionI = b.optionI;
    return true;
}

uint8_t CObjConfigGUI::GetByte(uint8_t id) const {
    switch (id) {
    case 0: return m_nOptionG;
    case 1: return m_Block.byteId1;
    case 10: return m_Block.byteId10;
    case 11: return m_Block.byteId11;
    case 12: return m_Block.byteId12;
    case 13: return m_Block.byteId13;
    case 20: return m_Block.byteId20;
    case 21: return m_Block.byteId21;
    default: return 0;
    }
}

void CObjConfigGUI::SetByte(uint8_t id, uint8_t value) {
    switch (id) {
    case 0: m_nOptionG = value; break;
    case 1: m_Block.byteId1 = value; break;
    case 10: m_Block.byteId10 = value; break;
    case 11: m_Block.byteId11 = value; break;
    case 12: m_Block.byteId12 = value; break;
    case 13: m_Block.byteId13 = value; break;
    case 20: m_Block.byteId20 = value; break;
    case 21: m_Block.byteId21 = value; break;
    // An action, not a stored field: it puts the scaling back to neutral, after which GetDouble(0)
    // gives 1.0 and GetDouble(2) gives 1000.0.
    case 100:
        m_dForceFactor = 1.0;
        m_dTimeFactor = 1.0;
        m_Block.curveScale = 1000.0;
        break;
    default: break;
    }
}

int32_t CObjConfigGUI::GetInt(uint8_t id) const { return id == 1 ? m_Block.byteId11 : 0; }

double CObjConfigGUI::GetDouble(uint8_t id) const {
    auto& b = m_Block;
    switch (id) {
    case 0: return m_dTimeFactor / m_dForceFactor;
    case 1:
    case 4: return b.forceConversion;
    // A stored scale of 0 means none is set, so it is derived from the factors: time factor 1 and
    // force factor 4 give 1000 / 0.25 = 4000.
    case 2: return b.curveScale != 0.0 ? b.curveScale : 1000.0 / (m_dTimeFactor / m_dForceFactor);
    case 3: return b.useSecondConversion ? b.forceConversion2 : b.forceConversion;
    case 10:
        // NaN needs its own test because it compares unequal to 0. The repaired gain is written to
        // the block, so a later Serialize stores 1.0.
        if (b.doubleId10 == 0.0 || std::isnan(b.doubleId10)) b.doubleId10 = 1.0;
        return b.doubleId10;
    case 11: return b.doubleId11;
    case 20: return 1.0;
    default: return 0.0;
    }
}

void CObjConfigGUI::SetDouble(uint8_t id, double value) {
    if (id == 10) m_Block.doubleId10 = value;
    else if (id == 11) m_Block.doubleId11 = value;
}

std::string CObjConfigGUI::GetWString(uint8_t id) const { return id == 0 ? m_strForceUnit : std::string(); }

void CObjConfigGUI::SetString(uint8_t id, std::string value) {
    if (id != 1) return;
    // Clearing first removes the tail of a longer earlier text. A text of eight bytes or more can
    // fill the field with no terminating zero.
    std::memset(m_Block.shortText, 0, sizeof m_Block.shortText);
    std::memcpy(m_Block.shortText, value.data(), CutAtCharacter(value, sizeof m_Block.shortText));
}

void CObjConfigGUI::CopyFrom(const CObjConfig* source) {
    const auto* src = strivel::SameClass<CObjConfigGUI>(source);
    // With no matching source the record stays unchanged. Otherwise the block is copied too, since
    // some settings exist only there; the index is not assigned.
    if (!src) return;
    m_nOptionA = src->m_nOptionA;
    m_nRangeA = src->m_nRangeA;
    m_nRangeB = src->m_nRangeB;
    m_dForceFactor = src->m_dForceFactor;
    m_strForceUnit = src->m_strForceUnit;
    m_strTimeUnit = src->m_strTimeUnit;
    m_dTimeFactor = src->m_dTimeFactor;
    m_strRawUnitA = src->m_strRawUnitA;
    m_nOptionC = src->m_nOptionC;
    m_dDisplayFactor = src->m_dDisplayFactor;
    m_nOptionE = src->m_nOptionE;
    m_nOptionF = src->m_nOptionF;
    m_nOptionG = src->m_nOptionG;
    m_dDisplayFactor2 = src->m_dDisplayFactor2;
    m_dDisplayFactor3 = src->m_dDisplayFactor3;
    m_nOptionH = src->m_nOptionH;
    m_nOptionI = src->m_nOptionI;
    m_Block = src->m_Block;
}
