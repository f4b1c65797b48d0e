/*
 * Builds and reads the default-settings request: the CObjConfig header, a size byte, a kind and 60
 * zero-padded data bytes. Deserialize starts at the kind, after the size byte.
 */
#include "Shared/Records/ObjDefault.h"

#include <algorithm>
#include <cstring>

#include "Shared/Cmd/Vocabulary.h"

CObjDefault::CObjDefault() : CObjConfig(CMD_DEFAULTS_SAVE, RECORD_INDEX_ALL) { m_bMadeReady = 1; }

CObjDefault::CObjDefault(int, uint8_t kind, const uint8_t* data, uint8_t length) : CObjDefault() {
    m_nKind = kind;
    if (data && length && length <= kDataSize) std::memcpy(m_Data.data(), data, length);
}

void CObjDefault::Serialize(std::string& out) const {
    CObjConfig::Serialize(out);
    out += char(kBlockSize);
    out += char(m_nKind);
    out.append(reinterpret_cast<const char*>(m_Data.data()), m_Data.size());
}

bool CObjDefault::Deserialize(const uint8_t* body, uint32_t length) {
    if (length == 0) return false;
    m_nKind = body[0];
    m_Data.fill(0);
    // One byte less than length, since the kind came first. Short data stays zero-padded by the
    // fill, and bytes beyond 60 are dropped.
    std::memcpy(m_Data.data(), body + 1, std::min<size_t>(length - 1, kDataSize));
    return true;
}

void CObjDefault::CopyFrom(const CObjConfig* source) {
    const auto* src = strivel::SameClass<CObjDefault>(source);
    if (!src) return;
    m_nKind = src->m_nKind;
    m_Data = src->m_Data;
}

std::string CObjDefault::Name() const {
    // Without a zero byte all 60 bytes form the name.
    const auto end = std::find(m_Data.begin(), m_Data.end(), uint8_t(0));
    return std::string(m_Data.begin(), end);
}
