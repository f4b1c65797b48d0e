#pragma once

// The two part-profile records of a channel group.
//
// Part-profile data (code 66): the running data of the group's part profile.
//   66, index + 1, (record length - 2) mod 256, first byte, part counter (BE32),
//   second byte, then texts 1 to 5, each a length byte and that many bytes.
//
// Part-profile options (code 65): the batch confirmation options.
//   65, index + 1, record length - 2, the 21-byte block, then texts 1 to 5,
//   each a length byte and that many bytes.

#include <array>
#include <cstdint>
#include <string>

#include "Shared/Records/BlockCodec.h"
#include "Shared/Records/ObjConfig.h"

class STRIVEL_API CObjConfigPartProfileData : public CObjConfig {
public:
    static constexpr size_t kTexts = 5;
    static constexpr size_t kTextMax = 255;

    explicit CObjConfigPartProfileData(int32_t index = 0);

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    int32_t GetInt(uint8_t id) const override;
    void SetInt(uint8_t id, int32_t value) override;
    void CopyFrom(const CObjConfig* source) override;

    uint8_t m_nFirst = 0;
    uint32_t m_nCounter = 0;  // parts of the current batch
    uint8_t m_nSecond = 0;
    std::array<std::string, kTexts> m_strText;
};

struct stPartProfileOptionsBlock {
    uint8_t reserved = 0;
    uint8_t enableBits = 0;        // bit n - 1: text field n is in use
    uint8_t charClass[5] = {};     // 1 digits, 2 digits and letters, 3 letters, 4 any
    uint8_t charCount[5] = {};
    uint8_t componentKind[5] = {}; // 1 Terminal, 2 Seal, 3 Wire, 4 Die, 100 own name, 200 Other
    uint32_t rescanInterval = 0;   // pieces after which the barcode is scanned again

    template <class Io, class Self>
    static constexpr void Fields(Io& io, Self& s) {
        io(s.reserved); io(s.enableBits); io(s.charClass); io(s.charCount);
        io(s.componentKind); io(s.rescanInterval);
    }
};
static_assert(strivel::BlockSize<stPartProfileOptionsBlock>() == 21);

class STRIVEL_API CObjConfigPartProfileOptions : public CObjConfig {
public:
    static constexpr size_t kTexts = 5;
    static constexpr size_t kBlockSize = 21;

    explicit CObjConfigPartProfileOptions(int32_t index = 0);

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t GetByte(uint8_t id) const override;
    int32_t GetInt(uint8_t id) const override;
    void CopyFrom(const CObjConfig* source) override;

    stPartProfileOptionsBlock m_Block;
    std::array<std::string, kTexts> m_strText;  // the names of fields of kind 100
};
