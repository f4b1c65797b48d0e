#pragma once

// A small tagged record of the real-time screens (code 39): a kind byte and
// 40 data bytes whose meaning senders and receivers agree on per kind.
//   39, index + 1, 41, kind, data
// Kind 1 from the logic carries the device's 16-bit status word in data 0-1
// (little-endian); kind 2 carries zeros.

#include <array>
#include <cstdint>

#include "Shared/Records/ObjConfig.h"

class STRIVEL_API CObjRTGeneric : public CObjConfig {
public:
    static constexpr uint8_t kBlockSize = 41;
    static constexpr size_t kDataSize = 40;

    explicit CObjRTGeneric(uint8_t kind = 0);

    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    void CopyFrom(const CObjConfig* source) override;

    uint8_t m_nKind = 0;
    std::array<uint8_t, kDataSize> m_Data{};
};
