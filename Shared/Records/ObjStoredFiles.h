#pragma once

// Records that only the operator program receives, decoded by the command
// mapper:
//
// Code 5, the document flag: 5, index + 1, 1, value byte.
// Code 51, a file to store:  51, index + 1, 0xFF, name (wide text: BE16 unit
//   count, UTF-16LE units), content length (BE32), content bytes, no-open byte.
// Code 52, a log-file list:  52, index + 1, 0xFF, entry count (BE16), each entry
//   a name (wide text), an item count (BE16) and that many 8-byte items.
// A body that announces more than it holds is refused.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/Records/ObjConfig.h"

// A single path component: not empty, no separator, not "." or "..", no control character.
STRIVEL_API bool IsPlainFileName(std::string_view name);

class STRIVEL_API CObjDocumentFlag : public CObjConfig {
public:
    CObjDocumentFlag();
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    uint8_t GetByte(uint8_t id) const override { return id == 0 ? m_nValue : 0; }
    void SetByte(uint8_t id, uint8_t value) override { if (id == 0) m_nValue = value; }
    void CopyFrom(const CObjConfig* source) override;

    uint8_t m_nValue = 0;
};

class STRIVEL_API CObjStoreLogFile : public CObjConfig {
public:
    CObjStoreLogFile();
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    void CopyFrom(const CObjConfig* source) override;

    std::string m_strName;     // UTF-8
    std::string m_strContent;  // raw bytes
    uint8_t m_bNoOpen = 0;
};

class STRIVEL_API CObjLogFileList : public CObjConfig {
public:
    struct Entry {
        std::string name;
        std::vector<std::array<uint8_t, 8>> items;
    };
    CObjLogFileList();
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    void CopyFrom(const CObjConfig* source) override;

    std::vector<Entry> m_Entries;
};
