#pragma once

// A list of log-set names inside the operator program (code 50); never framed
// as a command:
//   50, index + 1, 0x2A, kind, count (BE16), each name as a wide text
//   (BE16 unit count, UTF-16LE units)

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Shared/Records/ObjConfig.h"

class STRIVEL_API CObjLogFiles : public CObjEnrichedConfig {
public:
    using NameList = std::vector<std::string>;

    // The list is shared with the maker; a null list starts an empty one.
    explicit CObjLogFiles(uint8_t kind = 0, std::shared_ptr<NameList> names = nullptr);

    void Reset() override;
    void Serialize(std::string& out) const override;
    bool Deserialize(const uint8_t* body, uint32_t length) override;
    void CopyFrom(const CObjConfig* source) override;

    uint8_t m_nKind = 0;
    std::shared_ptr<NameList> m_spNames;
};
