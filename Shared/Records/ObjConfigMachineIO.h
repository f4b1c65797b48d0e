#pragma once

// The unit's machine inputs (code 36, 73-byte block) and machine outputs
// (code 37, 139-byte block): packed little-endian byte images held unchanged,
// serialised as code, index + 1, block size, block.
//
// Inputs, k = 0 to 3 for inputs 1 to 4:
//   15k function (u32), 15k+4 logic (i32; 1 = inverted), 15k+8 timeout ms (u32),
//   15k+12 channel (u8), 15k+13 two spare bytes; 60 spare setting (2 when new);
//   61+2k delay of input k+1 (u16); 69 old multi-reference option; 70 three spare.
// Outputs: a spare byte, then six entries of 23 bytes at e = 1 + 23k:
//   e channel (254 = every channel), e+1 function, e+2 contact (1 normally
//   closed), e+3 spare, e+4 consecutive sigma-fail cycles, e+5 fail reset,
//   e+6 reset choice, e+7 duration ms (u16), e+9 delay ms (u16), e+11 chop
//   station, e+12 options, e+13 ten spare bytes.
// An outputs body of exactly 54 bytes is the older layout of six 9-byte entries.

#include <array>
#include <cstdint>

#include "Shared/Records/ObjConfig.h"

enum : uint8_t {
    MI_IN_DISABLED = 0,
    MI_IN_HOME_PULSE = 1,
    MI_IN_TOOL_PULSE = 2,
    MI_IN_LEARN_ALL = 3,
    MI_IN_FIRING_PULSE = 4,
    MI_IN_SEQUENCE = 5,
    MI_IN_TOOL_CAPTURE = 6,
    MI_IN_BCD1 = 10,
    MI_IN_BCD2 = 11,
    MI_IN_BCD3 = 12,
};

enum : uint8_t {
    MI_OUT_DISABLED = 0,
    MI_OUT_PASS = 1,
    MI_OUT_FAIL = 2,
    MI_OUT_DATA_VALID = 3,
    MI_OUT_LEARN = 4,
    MI_OUT_WIRECHOP = 5,
    MI_OUT_UNIT_MODE = 6,
    MI_OUT_SIGMA_FAIL = 7,
    MI_OUT_CRITICAL_FAIL = 8,
    MI_OUT_READY = 9,
};

enum : uint8_t {
    MI_RESET_TIME = 0,
    MI_RESET_KEYPAD = 1,
    MI_RESET_PASSWORD = 2,
    MI_RESET_INPUT = 101,  // 101 to 104: machine input 1 to 4
};

inline constexpr uint8_t kOutputAllChannels = 254;

class STRIVEL_API CObjConfigMachineInputs : public CObjConfig {
public:
    static constexpr uint8_t kBlockSize = 73;
    static constexpr int kInputs = 4;
    static constexpr size_t kEntrySize = 15;

    CObjConfigMachineInputs();

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t TestCondition(uint8_t id, uint8_t argument) const override;
    uint8_t GetByte(uint8_t id) const override;
    int16_t GetShort(uint8_t id) const override;
    void CopyFrom(const CObjConfig* source) override;

    uint32_t Function(int k) const;
    int32_t Logic(int k) const;
    uint32_t Timeout(int k) const;
    uint8_t Channel(int k) const;
    uint16_t Delay(int k) const;
    void SetInput(int k, uint32_t function, int32_t logic, uint32_t timeout, uint8_t channel);
    void SetDelay(int k, uint16_t ms);

    std::array<uint8_t, kBlockSize> m_Block{};

private:
    bool AnyFunction(uint32_t function) const;
    bool ChannelHas(uint8_t channel, uint32_t function) const;
};

class STRIVEL_API CObjConfigMachineOutputs : public CObjConfig {
public:
    static constexpr uint8_t kBlockSize = 139;
    static constexpr int kOutputs = 6;
    static constexpr size_t kEntrySize = 23;
    static constexpr size_t kOldBlockSize = 54;
    static constexpr size_t kOldEntrySize = 9;

    // One output definition, by offset within its entry.
    enum Field : uint8_t {
        kChannel = 0,
        kFunction = 1,
        kContact = 2,
        kConsecutive = 4,
        kFailReset = 5,
        kResetChoice = 6,
        kDuration = 7,  // u16
        kDelay = 9,     // u16
        kChopStation = 11,
        kOptions = 12,
    };

    CObjConfigMachineOutputs();

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t TestCondition(uint8_t id, uint8_t argument) const override;
    uint8_t GetByte(uint8_t id) const override;
    void SetByte(uint8_t id, uint8_t value) override;
    void CopyFrom(const CObjConfig* source) override;

    uint8_t Get(int k, Field f) const { return m_Block[Entry(k) + f]; }
    void Set(int k, Field f, uint8_t v) { m_Block[Entry(k) + f] = v; }
    uint16_t Duration(int k) const;
    uint16_t Delay(int k) const;
    void SetDuration(int k, uint16_t ms);
    void SetDelay(int k, uint16_t ms);
    // The output serves channel c itself or every channel.
    bool Serves(int k, uint8_t c) const;

    static constexpr size_t Entry(int k) { return 1 + kEntrySize * size_t(k); }

    std::array<uint8_t, kBlockSize> m_Block{};

private:
    void Define(int k, uint8_t channel, uint8_t function, uint8_t contact, uint8_t failReset,
                uint8_t resetChoice);
    bool AnyServing(uint8_t c, bool (*test)(uint8_t function, uint8_t failReset)) const;
};
