#pragma once

// The all-purpose request and reply record (code 55): a GEN_ sub-command with
// up to two texts, four integers and four doubles. Written as version 3:
//
//   55, index + 1, 0xFF, 3, sub-command, flags, length (BE16),
//   [integer block 17][text 1: BE16 count + bytes][text 2 likewise][double block 33]
//
// flags: 1 integer block, 2 text 1, 4 text 2, 8 double block; absent blocks
// take no bytes. The length is 4 + 17 + the two texts' bytes + 33 for the
// blocks present (the texts' counts are not included); no reader uses it.
// Version 2 and older bodies carry no length and no text counts: a text is
// the rest of the body.

#include <cstdint>
#include <string>

#include "Shared/Records/ObjConfig.h"

class STRIVEL_API CObjCmdGeneric : public CObjConfig {
public:
    static constexpr uint8_t kFlagValues = 1;
    static constexpr uint8_t kFlagText1 = 2;
    static constexpr uint8_t kFlagText2 = 4;
    static constexpr uint8_t kFlagDoubles = 8;

    struct stValues {
        uint8_t lead = 0;  // reserved, 0
        int32_t value[4] = {};
    };
    struct stDoubles {
        uint8_t lead = 0;  // reserved, 0
        double value[4] = {};
    };

    CObjCmdGeneric();
    explicit CObjCmdGeneric(uint8_t sub);
    CObjCmdGeneric(uint8_t sub, std::string text1);
    CObjCmdGeneric(uint8_t sub, std::string text1, std::string text2);
    CObjCmdGeneric(uint8_t sub, int32_t v1, int32_t v2, int32_t v3, int32_t v4);
    CObjCmdGeneric(uint8_t sub, int32_t v1, int32_t v2);
    // GEN_CHANNEL_NUMBER with the text as text 2.
    explicit CObjCmdGeneric(const std::string& text2);
    CObjCmdGeneric(uint8_t sub, double d1, double d2, double d3, double d4);

    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    void CopyFrom(const CObjConfig* source) override;

    uint8_t m_nSubCommand = 0;
    std::string m_strText1;
    std::string m_strText2;
    stValues m_Values;
    stDoubles m_Doubles;
};
