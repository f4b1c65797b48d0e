/*
 * Carries a kind and a list of names that is shared by pointer, so changes made here are seen by
 * every holder of the list.
 */
#include "Shared/Records/ObjLogFiles.h"

#include <algorithm>

#include "Shared/Bytes.h"
#include "Shared/Records/WideText.h"

CObjLogFiles::CObjLogFiles(uint8_t kind, std::shared_ptr<NameList> names)
    : CObjEnrichedConfig(REC_LOG_FILES, 0),
      m_nKind(kind),
      m_spNames(names ? std::move(names) : std::make_shared<NameList>()) {}

void CObjLogFiles::Reset() { m_spNames->clear(); }

void CObjLogFiles::Serialize(std::string& out) const {
    CObjConfig::Serialize(out);
    strivel::ByteWriter w(std::move(out));
    // Bounds both the written count and the loop, so they agree at 65,535 names.
    const size_t count = std::min<size_t>(m_spNames->size(), 0xFFFF);
    w.U8(RECORD_SIZE_LOG_FILES).U8(m_nKind).U16BE(uint16_t(count));
    for (size_t i = 0; i < count; ++i) strivel::WriteWideText(w, (*m_spNames)[i]);
    out = w.Take();
}

bool CObjLogFiles::Deserialize(const uint8_t* body, uint32_t length) {
    strivel::ByteReader r(body, length);
    const auto kind = r.U8();
    const auto count = r.U16BE();
    if (!count) return false;
    NameList names;
    for (uint16_t i = 0; i < *count; ++i) {
        auto name = strivel::ReadWideText(r);
        if (!name) return false;
        names.push_back(std::move(*name));
    }
    // Bytes left after the last name refuse the body, before any member has changed.
    if (r.Remaining()) return false;
    m_nKind = *kind;
    // Appends instead of replacing, so successive bodies accumulate until Reset; CopyFrom, in
    // contrast, overwrites the shared list's content.
    m_spNames->insert(m_spNames->end(), names.begin(), names.end());
    return true;
}

void CObjLogFiles::CopyFrom(const CObjConfig* source) {
    const auto* src = strivel::SameClass<CObjLogFiles>(source);
    if (!src) return;
    m_nKind = src->m_nKind;
    *m_spNames = *src->m_spNames;
}
