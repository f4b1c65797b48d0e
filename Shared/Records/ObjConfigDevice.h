#pragma once

// The unit-wide settings record (code 40, index 0): one 80-byte block of
// single-byte values, eight 16-bit numbers (little-endian), the unit name and
// option bit sets, read and written by accessor id:
//
//    0 block format version (raised to 3 when read)   1 value 0: machine type
//    2 value 1   3-5 values 10-12   6-8 values 20-22 (hardware 2 or above)
//    9 value 30 (AdvanceConfig)   10 value 2: hardware   11 value 3
//   12 unit name, 20 bytes, and its terminating zero at 32   33 value 15
//   34-48 shorts 10, 11, 12, 13, 20, 21, 22, 30   50, 51 values 4, 5
//   52 value 100   53 value 110   54 value 111   55 value 112   56 value 31
//   57 value 6   58 value 60, flag set 1   59 value 7, flag set 2
//   60, 61 values 70, 71, flag sets 70, 71   62-64 values 20-22 (hardware below 2)
//   65 short 1   67 value 8 (HPXEnabled)   68 value 9   69 value 32
//   70-73 values 120-123   74 value 33   75 flag set 10   76 value 50
//   77 value 25, flag set 25   78 value 45   79 reserved
// Derived, read only: value 40 (channels of the machine type), value 255,
// short 2 (the sample count of two channels where the type has them).

#include <array>
#include <cstdint>

#include "Shared/Records/ObjConfig.h"

class STRIVEL_API CObjConfigDevice : public CObjConfig {
public:
    static constexpr uint8_t kBlockSize = 80;
    static constexpr size_t kNameOffset = 12;
    static constexpr size_t kNameChars = 20;

    CObjConfigDevice();

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t GetByte(uint8_t id) const override;
    void SetByte(uint8_t id, uint8_t value) override;
    int16_t GetShort(uint8_t id) const override;
    void SetShort(uint8_t id, int16_t value) override;
    std::string GetString(uint8_t id) const override;
    void SetString(uint8_t id, std::string value) override;
    bool TestBits(uint8_t id, uint8_t mask) const override;
    void SetBits(uint8_t id, uint8_t mask, bool set) override;
    void CopyFrom(const CObjConfig* source) override;

    uint8_t MachineType() const { return m_Block[1]; }
    uint8_t Hardware() const { return m_Block[10]; }

    // GetShort(1) stores its default into a zero field, so the block may change on a read.
    mutable std::array<uint8_t, kBlockSize> m_Block{};

private:
    void Validate();
};
