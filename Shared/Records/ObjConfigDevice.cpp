/*
 * Keeps the unit's settings in one raw byte block and translates accessor ids into offsets within
 * it. The three offset tables serve the byte, short and flag accessors, while a few ids are
 * computed or chosen by hardware instead. Serialize emits the block unchanged; Deserialize and
 * CopyFrom replace it and then run Validate, which raises older format versions. Reset restores
 * defaults but keeps the bytes that identify the machine, so these must be set before it runs.
 */
#include "Shared/Records/ObjConfigDevice.h"

#include <algorithm>
#include <cstring>

#include "Shared/Cmd/Vocabulary.h"

namespace {

constexpr int kNone = -1;

// The block offset of a plain byte value; values 20 to 22 depend on the hardware.
int ByteOffset(uint8_t id) {
    // Ids 40 and 255 are absent because GetByte derives them from the machine type; setting them
    // therefore does nothing.
    switch (id) {
    case 0: return 1;
    case 1: return 2;
    case 10: return 3;
    case 11: return 4;
    case 12: return 5;
    case 30: return 9;
    case 2: return 10;
    case 3: return 11;
    case 15: return 33;
    case 4: return 50;
    case 5: return 51;
    case 100: return 52;
    case 110: return 53;
    case 111: return 54;
    case 112: return 55;
    case 31: return 56;
    case 6: return 57;
    case 60: return 58;
    case 7: return 59;
    case 70: return 60;
    case 71: return 61;
    case 8: return 67;
    case 9: return 68;
    case 32: return 69;
    case 120: return 70;
    case 121: return 71;
    case 122: return 72;
    case 123: return 73;
    case 33: return 74;
    case 50: return 76;
    case 25: return 77;
    case 45: return 78;
    default: return kNone;
    }
}

int ShortOffset(uint8_t id) {
    // Gives the low byte's offset; the high byte follows it, so short 10 occupies 34 and 35.
    switch (id) {
    case 10: return 34;
    case 11: return 36;
    case 12: return 38;
    case 13: return 40;
    case 20: return 42;
    case 21: return 44;
    case 22: return 46;
    case 30: return 48;
    case 1: return 65;
    default: return kNone;
    }
}

int FlagOffset(uint8_t id) {
    // Most of these bytes are also plain values: flag set 1 and byte value 60 both live at 58, so
    // writing one changes the other.
    switch (id) {
    case 1: return 58;
    case 2: return 59;
    case 10: return 75;
    case 25: return 77;
    case 70: return 60;
    case 71: return 61;
    default: return kNone;
    }
}

constexpr uint16_t kDefaultShort1 = 20000;

}  // namespace

CObjConfigDevice::CObjConfigDevice() : CObjConfig(CMD_CONFIG_DEVICE, 0) {
    m_bMadeReady = 1;
    // Set before Reset, which preserves both and derives bytes 60 and 61 from the hardware: 2 is
    // above 1, so they become 1.
    m_Block[1] = 1;
    m_Block[10] = 2;
    Reset();
}

void CObjConfigDevice::Reset() {
    auto& b = m_Block;
    const uint8_t machine = b[1], hardware = b[10], short1a = b[65], short1b = b[66], hpx = b[67];
    // Also zeroes the format version, which stays 0 until Validate next runs on the block.
    b.fill(0);
    b[1] = machine;
    b[10] = hardware;
    b[65] = short1a;
    b[66] = short1b;
    b[67] = hpx;
    b[2] = 1;
    b[6] = b[7] = b[8] = 1;
    b[9] = 4;
    b[60] = b[61] = hardware > 1 ? 1 : 0;
    b[62] = b[63] = b[64] = 100;
}

void CObjConfigDevice::Serialize(std::string& out) const {
    CObjConfig::Serialize(out);
    out += char(kBlockSize);
    out.append(reinterpret_cast<const char*>(m_Block.data()), m_Block.size());
}

// A longer body is cut to the block; a shorter one leaves the rest zero.
bool CObjConfigDevice::Deserialize(const uint8_t* body, uint32_t length) {
    m_Block.fill(0);
    std::memcpy(m_Block.data(), body, std::min<size_t>(length, kBlockSize));
    Validate();
    return true;
}

void CObjConfigDevice::Validate() {
    auto& b = m_Block;
    // The steps chain: version 0 becomes 1, falls into the next test and ends at 3. With hardware
    // 3, a 9 at offset 6 becomes 1 and a 5 at offset 62 becomes 100. Versions from 3 up pass
    // unchanged.
    if (b[0] == 0) {
        if (b[10] > 2)
            for (int o = 6; o <= 8; ++o)
                if (b[o] > 7) b[o] = 1;
        b[0] = 1;
    }
    if (b[0] == 1) {
        for (int o = 62; o <= 64; ++o)
            if (b[o] < 10) b[o] = 100;
        b[0] = 3;
    }
    if (b[0] == 2) b[0] = 3;
}

uint8_t CObjConfigDevice::GetByte(uint8_t id) const {
    const auto& b = m_Block;
    // Id 21 reads offset 7 on hardware 2 or above, and offset 63 below that.
    if (id >= 20 && id <= 22) return b[(Hardware() >= 2 ? 6 : 62) + (id - 20)];
    if (id == 40) {
        const uint8_t t = MachineType();
        if (t == 2 || t == 12 || t == 22) return 2;
        return t == 3 ? 3 : 1;
    }
    if (id == 255) {
        const uint8_t t = MachineType();
        return (t == 2 || t == 12 || t == 20 || t == 22) ? 2 : 1;
    }
    const int o = ByteOffset(id);
    return o == kNone ? 0 : b[o];
}

void CObjConfigDevice::SetByte(uint8_t id, uint8_t value) {
    if (id >= 20 && id <= 22) {
        // Only the lower hardware limits the value: 5 is stored as 10 and 200 as 110.
        if (Hardware() >= 2) m_Block[6 + (id - 20)] = value;
        else m_Block[62 + (id - 20)] = std::clamp<uint8_t>(value, 10, 110);
        return;
    }
    // Readable through GetByte, but a set is ignored.
    if (id == 111 || id == 112) return;
    const int o = ByteOffset(id);
    if (o != kNone) m_Block[o] = value;
}

int16_t CObjConfigDevice::GetShort(uint8_t id) const {
    auto& b = m_Block;
    if (id == 2) {
        const auto s1 = uint16_t(GetShort(1));
        // The callers read this count as unsigned: twice 20,000 does not fit 15 bits.
        return int16_t((MachineType() == 2 && Hardware() != 2) ? s1 : uint16_t(s1 * 2));
    }
    const int o = ShortOffset(id);
    if (o == kNone) return 0;
    // A stored zero means "not set": 20000 is 0x4E20, so 0x20 goes to offset 65 and 0x4E to 66.
    // GetShort(2) gets here too, through its call for id 1.
    if (id == 1 && b[o] == 0 && b[o + 1] == 0) {
        b[o] = uint8_t(kDefaultShort1);
        b[o + 1] = uint8_t(kDefaultShort1 >> 8);
    }
    return int16_t(b[o] | b[o + 1] << 8);
}

void CObjConfigDevice::SetShort(uint8_t id, int16_t value) {
    const int o = ShortOffset(id);
    if (o == kNone) return;
    m_Block[o] = uint8_t(value);
    m_Block[o + 1] = uint8_t(uint16_t(value) >> 8);
}

std::string CObjConfigDevice::GetString(uint8_t id) const {
    if (id != 1) return {};
    const auto* name = m_Block.data() + kNameOffset;
    // A name filling all 20 bytes has no zero in this range, so the search stops at its end.
    const auto* end = std::find(name, name + kNameChars, uint8_t(0));
    return std::string(name, end);
}

// At most 20 bytes, cut back to a whole UTF-8 character.
void CObjConfigDevice::SetString(uint8_t id, std::string value) {
    if (id != 1) return;
    size_t n = std::min(value.size(), kNameChars);
    // If the first byte cut off is a continuation byte, the cut falls inside a character. With 19
    // ASCII bytes and then a two-byte character, n drops from 20 to 19 and the character is left
    // out whole.
    if (n < value.size())
        while (n > 0 && (uint8_t(value[n]) & 0xC0) == 0x80) --n;
    // Clears the terminator as well as the name, so nothing of a longer old name remains.
    std::fill(m_Block.begin() + kNameOffset, m_Block.begin() + kNameOffset + kNameChars + 1, 0);
    std::memcpy(m_Block.data() + kNameOffset, value.data(), n);
}

bool CObjConfigDevice::TestBits(uint8_t id, uint8_t mask) const {
    const int o = FlagOffset(id);
    if (o == kNone) return false;
    // The mask is ignored for this id: any non-zero byte counts as set, though SetBits still
    // applies its mask.
    if (id == 25) return m_Block[o] != 0;
    return (m_Block[o] & mask) != 0;
}

void CObjConfigDevice::SetBits(uint8_t id, uint8_t mask, bool set) {
    const int o = FlagOffset(id);
    if (o == kNone) return;
    if (set) m_Block[o] |= mask;
    else m_Block[o] &= uint8_t(~mask);
}

void CObjConfigDevice::CopyFrom(const CObjConfig* source) {
    const auto* src = strivel::SameClass<CObjConfigDevice>(source);
    if (!src) return;
    m_Block = src->m_Block;
    // A source that was only reset still carries version 0, so the copy may end up differing from
    // it.
    Validate();
}
