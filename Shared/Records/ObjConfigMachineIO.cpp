/*
 * Keeps the machine input and output settings as raw byte images and reads or writes single fields
 * at computed offsets, so bytes without an accessor survive a load and save of a full-size block.
 * Explicit little-endian helpers make the layout independent of the host. On top of the images,
 * GetByte and TestCondition answer numbered questions by scanning the entries. Field accessors do
 * not check their index; callers must keep it within the four inputs or six outputs.
 */
#include "Shared/Records/ObjConfigMachineIO.h"

#include <algorithm>
#include <cstring>

#include "Shared/Cmd/Vocabulary.h"

namespace {

uint32_t Le32(const uint8_t* p) {
    // Each byte is widened before shifting, since a plain uint8_t becomes a signed int and a top
    // byte of 0x80 or more would not fit after a shift by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
    // Lowest byte first: 500 is 0x1F4 and is stored as F4 01 00 00.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

template <size_t N>
void AppendImage(std::string& out, const CObjConfig& record, const std::array<uint8_t, N>& block) {
    // The qualified name bypasses virtual dispatch. A plain call would re-enter the derived
    // Serialize, which calls this function, and never end.
    record.CObjConfig::Serialize(out);
    // The size is a single byte, so a block may not exceed 255 bytes.
    out += char(uint8_t(N));
    out.append(reinterpret_cast<const char*>(block.data()), N);
}

template <size_t N>
void CopyImage(std::array<uint8_t, N>& block, const uint8_t* body, uint32_t length) {
    // Clears old contents first, so a short body leaves zeros at the end, not remains of the
    // previous settings. A longer body is cut at N.
    block.fill(0);
    std::memcpy(block.data(), body, std::min<size_t>(length, N));
}

constexpr size_t kSpareSetting = 60;
// Four entries of 15 bytes fill 0 to 59 and the spare setting is byte 60, so the two-byte delays
// start here; input index 2 has its delay at 65.
constexpr size_t kDelays = 61;

}  // namespace

// ---- inputs ----

CObjConfigMachineInputs::CObjConfigMachineInputs() : CObjConfig(CMD_CONFIG_MACHINE_INPUTS, 0) {
    m_bMadeReady = 1;
    Reset();
}

void CObjConfigMachineInputs::Reset() {
    m_Block.fill(0);
    // Offset 8 in an entry is the timeout, so 500 ms lands at 8, 23, 38 and 53. The zero fill
    // already leaves the inputs disabled and on channel 0.
    for (int k = 0; k < kInputs; ++k) PutLe32(&m_Block[kEntrySize * k + 8], 500);
    m_Block[kSpareSetting] = 2;
}

void CObjConfigMachineInputs::Serialize(std::string& out) const { AppendImage(out, *this, m_Block); }

bool CObjConfigMachineInputs::Deserialize(const uint8_t* body, uint32_t length) {
    CopyImage(m_Block, body, length);
    return true;
}

uint32_t CObjConfigMachineInputs::Function(int k) const { return Le32(&m_Block[kEntrySize * k]); }
int32_t CObjConfigMachineInputs::Logic(int k) const { return int32_t(Le32(&m_Block[kEntrySize * k + 4])); }
uint32_t CObjConfigMachineInputs::Timeout(int k) const { return Le32(&m_Block[kEntrySize * k + 8]); }
uint8_t CObjConfigMachineInputs::Channel(int k) const { return m_Block[kEntrySize * k + 12]; }
uint16_t CObjConfigMachineInputs::Delay(int k) const { return Le16(&m_Block[kDelays + 2 * k]); }

// Writes 13 of the entry's 15 bytes; the two spare bytes and the separately stored delay keep
// their values.
void CObjConfigMachineInputs::SetInput(int k, uint32_t function, int32_t logic, uint32_t timeout,
                                       uint8_t channel) {
    uint8_t* e = &m_Block[kEntrySize * k];
    PutLe32(e, function);
    PutLe32(e + 4, uint32_t(logic));
    PutLe32(e + 8, timeout);
    e[12] = channel;
}

void CObjConfigMachineInputs::SetDelay(int k, uint16_t ms) { PutLe16(&m_Block[kDelays + 2 * k], ms); }

bool CObjConfigMachineInputs::AnyFunction(uint32_t function) const {
    for (int k = 0; k < kInputs; ++k)
        if (Function(k) == function) return true;
    return false;
}

bool CObjConfigMachineInputs::ChannelHas(uint8_t channel, uint32_t function) const {
    for (int k = 0; k < kInputs; ++k)
        if (Channel(k) == channel && Function(k) == function) return true;
    return false;
}

uint8_t CObjConfigMachineInputs::GetByte(uint8_t id) const {
    switch (id) {
    case 1: return AnyFunction(MI_IN_TOOL_PULSE);
    case 2: return AnyFunction(MI_IN_HOME_PULSE);
    case 3: return AnyFunction(MI_IN_FIRING_PULSE);
    case 6: return AnyFunction(MI_IN_TOOL_CAPTURE);
    // Home pulse inputs do not count here.
    case 10: return GetByte(1) || GetByte(3) || GetByte(6);
    case 20:
    case 21: {
        const auto c = uint8_t(id - 20);
        return ChannelHas(c, MI_IN_TOOL_PULSE) || ChannelHas(c, MI_IN_FIRING_PULSE) ||
               ChannelHas(c, MI_IN_TOOL_CAPTURE);
    }
    case 30:
    // Only the low byte of the 32-bit logic value is returned.
    case 31: return uint8_t(Logic(id - 30));
    case 115:
        // Tested from the highest down, so the answer follows the top BCD input in use: with BCD1
        // and BCD2 set it is 4, the number of codes two bits can form.
        if (AnyFunction(MI_IN_BCD3)) return 8;
        if (AnyFunction(MI_IN_BCD2)) return 4;
        if (AnyFunction(MI_IN_BCD1)) return 2;
        return 0;
    default: return 0;
    }
}

// The argument is a channel for most ids, is ignored by id 1 and is an input index for id 12. Id 0
// accepts a tool pulse input on any channel, but firing pulse and capture only on channel v.
uint8_t CObjConfigMachineInputs::TestCondition(uint8_t id, uint8_t v) const {
    auto firstOf = [&](auto test) -> uint8_t {
        for (int k = 0; k < kInputs; ++k)
            if (Channel(k) == v && test(Function(k))) return uint8_t(k);
        // 0 is a valid input index, so 0xFF stands for no match.
        return 0xFF;
    };
    switch (id) {
    case 0:
        return GetByte(1) || ChannelHas(v, MI_IN_FIRING_PULSE) || ChannelHas(v, MI_IN_TOOL_CAPTURE);
    case 1: return AnyFunction(MI_IN_TOOL_PULSE);
    case 2: return ChannelHas(v, MI_IN_HOME_PULSE);
    case 3: return ChannelHas(v, MI_IN_FIRING_PULSE);
    case 6: return ChannelHas(v, MI_IN_TOOL_CAPTURE);
    case 10:
        return firstOf([](uint32_t f) { return f == MI_IN_FIRING_PULSE || f == MI_IN_TOOL_PULSE; });
    case 11:
        return firstOf([](uint32_t f) { return f == MI_IN_TOOL_CAPTURE || (f >= MI_IN_BCD1 && f <= MI_IN_BCD3); });
    case 12: return v < kInputs ? uint8_t(Logic(v)) : 0xFF;
    default: return 0;
    }
}

int16_t CObjConfigMachineInputs::GetShort(uint8_t id) const {
    // The stored delay is unsigned, so one above 32767 comes back negative: 40000 reads as -25536.
    return id < kInputs ? int16_t(Delay(id)) : 0;
}

void CObjConfigMachineInputs::CopyFrom(const CObjConfig* source) {
    if (const auto* src = strivel::SameClass<CObjConfigMachineInputs>(source)) m_Block = src->m_Block;
}

// ---- outputs ----

CObjConfigMachineOutputs::CObjConfigMachineOutputs() : CObjConfig(CMD_CONFIG_MACHINE_OUTPUTS, 0) {
    m_bMadeReady = 1;
    Reset();
}

// Leaves duration, delay, sigma-fail cycles, chop station and options alone, so Reset can set the
// durations before calling it.
void CObjConfigMachineOutputs::Define(int k, uint8_t channel, uint8_t function, uint8_t contact,
                                      uint8_t failReset, uint8_t resetChoice) {
    Set(k, kChannel, channel);
    Set(k, kFunction, function);
    Set(k, kContact, contact);
    Set(k, kFailReset, failReset);
    Set(k, kResetChoice, resetChoice);
}

void CObjConfigMachineOutputs::Reset() {
    m_Block.fill(0);
    for (int k = 0; k < kOutputs; ++k) SetDuration(k, 250);
    Define(0, 0, MI_OUT_FAIL, 1, MI_RESET_KEYPAD, 1);
    Define(1, 0, MI_OUT_PASS, 0, MI_RESET_TIME, 0);
}

void CObjConfigMachineOutputs::Serialize(std::string& out) const { AppendImage(out, *this, m_Block); }

bool CObjConfigMachineOutputs::Deserialize(const uint8_t* body, uint32_t length) {
    // Only a length of exactly 54 selects the old layout; any other length, shorter ones included,
    // is taken as the current one.
    if (length != kOldBlockSize) {
        CopyImage(m_Block, body, length);
        return true;
    }
    m_Block.fill(0);
    // Old entries have no leading spare byte, so entry 1 moves from offset 9 to 24. Their nine
    // bytes match the start of a new entry, up to the duration; delay, chop station and options
    // stay 0.
    for (int k = 0; k < kOutputs; ++k)
        std::memcpy(&m_Block[Entry(k)], body + kOldEntrySize * k, kOldEntrySize);
    return true;
}

uint16_t CObjConfigMachineOutputs::Duration(int k) const { return Le16(&m_Block[Entry(k) + kDuration]); }
uint16_t CObjConfigMachineOutputs::Delay(int k) const { return Le16(&m_Block[Entry(k) + kDelay]); }
void CObjConfigMachineOutputs::SetDuration(int k, uint16_t ms) { PutLe16(&m_Block[Entry(k) + kDuration], ms); }
void CObjConfigMachineOutputs::SetDelay(int k, uint16_t ms) { PutLe16(&m_Block[Entry(k) + kDelay], ms); }

bool CObjConfigMachineOutputs::Serves(int k, uint8_t c) const {
    const uint8_t channel = Get(k, kChannel);
    return channel == c || channel == kOutputAllChannels;
}

// The test sees an output's function and fail reset only after Serves accepts it, so an output set
// to 254 counts for whichever channel is asked.
bool CObjConfigMachineOutputs::AnyServing(uint8_t c, bool (*test)(uint8_t, uint8_t)) const {
    for (int k = 0; k < kOutputs; ++k)
        if (Serves(k, c) && test(Get(k, kFunction), Get(k, kFailReset))) return true;
    return false;
}

uint8_t CObjConfigMachineOutputs::GetByte(uint8_t id) const {
    // The id carries both question and channel: the offset within its range is the channel, so 11
    // asks about channel 1. This first group accepts any reset other than by time, including by
    // machine input, while the later ones need keypad or password. After Reset, id 10 gives 1
    // through output 0, but id 20 gives 0 because that output resets by keypad.
    if (id <= 2)
        return AnyServing(id, [](uint8_t f, uint8_t r) { return f != MI_OUT_DISABLED && r != 0; });
    if (id >= 10 && id <= 19)
        return AnyServing(uint8_t(id - 10), [](uint8_t f, uint8_t r) {
            return (f == MI_OUT_FAIL || f == MI_OUT_DATA_VALID) && (r == MI_RESET_KEYPAD || r == MI_RESET_PASSWORD);
        });
    if (id >= 20 && id <= 22)
        return AnyServing(uint8_t(id - 20), [](uint8_t f, uint8_t r) {
            return (f == MI_OUT_FAIL || f == MI_OUT_DATA_VALID) && r == MI_RESET_PASSWORD;
        });
    if (id >= 30 && id <= 39)
        return AnyServing(uint8_t(id - 30), [](uint8_t f, uint8_t r) {
            return f == MI_OUT_SIGMA_FAIL && (r == MI_RESET_KEYPAD || r == MI_RESET_PASSWORD);
        });
    if (id >= 40 && id <= 49)
        return AnyServing(uint8_t(id - 40), [](uint8_t f, uint8_t r) {
            return f == MI_OUT_CRITICAL_FAIL && (r == MI_RESET_KEYPAD || r == MI_RESET_PASSWORD);
        });
    return 0;
}

uint8_t CObjConfigMachineOutputs::TestCondition(uint8_t id, uint8_t k) const {
    // Here the argument is an output index, and the range check must come first because Get does
    // not check it.
    if (k >= kOutputs || Get(k, kFunction) != MI_OUT_WIRECHOP) return 0;
    if (id >= 20 && id <= 22) return Serves(k, uint8_t(id - 20)) ? Get(k, kOptions) : 0;
    if (id >= 25 && id <= 27) return Serves(k, uint8_t(id - 25)) ? Get(k, kChopStation) : 0;
    return 0;
}

// The two-channel preset of a default outputs record for unit mode 2.
void CObjConfigMachineOutputs::SetByte(uint8_t id, uint8_t value) {
    // Outputs 2 and 3 repeat the fail and pass pair of outputs 0 and 1 for channel 1. Their
    // durations are not set here, so they keep the 250 ms from Reset or whatever was stored since.
    if (id != 100 || value != 2) return;
    Define(2, 1, MI_OUT_FAIL, 1, MI_RESET_KEYPAD, 1);
    Define(3, 1, MI_OUT_PASS, 0, MI_RESET_TIME, 0);
}

void CObjConfigMachineOutputs::CopyFrom(const CObjConfig* source) {
    if (const auto* src = strivel::SameClass<CObjConfigMachineOutputs>(source)) m_Block = src->m_Block;
}
