#pragma once

// The default-settings request (code 90), from the operator program to the
// logic; it belongs to no channel:
//   90, 255, 61, kind, 60 data bytes (a name, zero-padded)
// Kind 250 saves the whole configuration as a default set of that name.

#include <array>
#include <cstdint>

#include "Shared/Records/ObjConfig.h"

class STRIVEL_API CObjDefault : public CObjConfig {
public:
    static constexpr size_t kDataSize = 60;
    static constexpr uint8_t kBlockSize = 61;
    static constexpr uint8_t kKindSave = 250;

    CObjDefault();
    // The first argument is not used. Data longer than 60 bytes leaves the data zero.
    CObjDefault(int unused, uint8_t kind, const uint8_t* data, uint8_t length);

    void Serialize(std::string& out) const override;
    // The logic reads the request back through the command mapper: kind, then the data.
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    void CopyFrom(const CObjConfig* source) override;

    // The name in the data, up to its first zero byte.
    std::string Name() const;

    uint8_t m_nKind = 0;
    std::array<uint8_t, kDataSize> m_Data{};
};
