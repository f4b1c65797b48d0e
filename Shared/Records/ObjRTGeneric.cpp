/*
 * Serialises a kind and 40 data bytes behind the CObjConfig header, and reads them back from the
 * kind on.
 */
#include "Shared/Records/ObjRTGeneric.h"

#include <algorithm>
#include <cstring>

#include "Shared/Cmd/Vocabulary.h"

CObjRTGeneric::CObjRTGeneric(uint8_t kind) : CObjConfig(CMD_RT_GENERIC, 0), m_nKind(kind) {}

void CObjRTGeneric::Serialize(std::string& out) const {
    CObjConfig::Serialize(out);
    out += char(kBlockSize);
    out += char(m_nKind);
    out.append(reinterpret_cast<const char*>(m_Data.data()), m_Data.size());
}

// The block is cleared first; a shorter body leaves the rest zero.
bool CObjRTGeneric::Deserialize(const uint8_t* body, uint32_t length) {
    // An empty body is accepted and gives kind 0 with zero data. Unlike CObjDefault, this record
    // never refuses a body.
    m_nKind = length ? body[0] : 0;
    m_Data.fill(0);
    if (length > 1) std::memcpy(m_Data.data(), body + 1, std::min<size_t>(length - 1, kDataSize));
    return true;
}

void CObjRTGeneric::CopyFrom(const CObjConfig* source) {
    const auto* src = strivel::SameClass<CObjRTGeneric>(source);
    if (!src) return;
    m_nKind = src->m_nKind;
    m_Data = src->m_Data;
}
