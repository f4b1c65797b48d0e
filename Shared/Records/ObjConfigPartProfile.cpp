/*
 * Turns the two part-profile records into serialised bytes and back, and answers the numbered get
 * and set calls on them. Both writers let the base class put the record head, append the fixed
 * fields and five length-prefixed texts, and fill in the size byte last, because the texts decide
 * it. Both readers parse into local copies and commit them at the end, so a refused body leaves
 * the record as it was.
 */
#include "Shared/Records/ObjConfigPartProfile.h"

#include <algorithm>

#include "Shared/Cmd/Vocabulary.h"

using strivel::ByteReader;
using strivel::ByteWriter;

namespace {

// A length byte then the bytes; a text longer than 255 bytes keeps its first
// (length mod 256) bytes, the length byte that was always written for it.
void WriteShortText(ByteWriter& w, const std::string& text) {
    const auto n = uint8_t(text.size());
    w.U8(n).Bytes(std::string_view(text).substr(0, n));
}

// Empty when the length byte itself is missing, which lets the callers tell a cut-off body from a
// text of length 0.
std::optional<std::string> ReadShortText(ByteReader& r) {
    const auto n = r.U8();
    return n ? r.String(*n) : std::nullopt;
}

// The size byte of the variable records: the whole record's length minus 2.
void PatchSizeByte(std::string& out) { out[2] = char(uint8_t(out.size() - 2)); }

}  // namespace

CObjConfigPartProfileData::CObjConfigPartProfileData(int32_t index)
    : CObjConfig(CMD_PART_PROFILE_DATA, index) {}

void CObjConfigPartProfileData::Reset() {
    m_nFirst = 0;
    m_nCounter = 0;
    m_nSecond = 0;
    for (auto& t : m_strText) t.clear();
}

void CObjConfigPartProfileData::Serialize(std::string& out) const {
    CObjConfig::Serialize(out);
    ByteWriter w(std::move(out));
    // RECORD_SIZE_VARIABLE holds the place of the size byte until PatchSizeByte overwrites it.
    // With five empty texts the record is 2 + 1 + 6 + 5 = 14 bytes long and the size byte becomes
    // 12.
    w.U8(RECORD_SIZE_VARIABLE).U8(m_nFirst).U32BE(m_nCounter).U8(m_nSecond);
    for (const auto& t : m_strText) WriteShortText(w, t);
    out = w.Take();
    PatchSizeByte(out);
}

bool CObjConfigPartProfileData::Deserialize(const uint8_t* body, uint32_t length) {
    ByteReader r(body, length);
    const auto first = r.U8();
    const auto counter = r.U32BE();
    const auto second = r.U8();
    std::array<std::string, kTexts> texts = m_strText;
    for (auto& t : texts) {
        const auto read = ReadShortText(r);
        if (!read) return false;
        t += *read;
    }
    // The shortest body that passes has 11 bytes: 6 fixed ones and five zero length bytes.
    // Left-over bytes refuse the body too, and the optionals read above may be dereferenced only
    // after this test.
    if (!r.Ok() || r.Remaining()) return false;
    m_nFirst = *first;
    m_nCounter = *counter;
    m_nSecond = *second;
    m_strText = std::move(texts);
    return true;
}

int32_t CObjConfigPartProfileData::GetInt(uint8_t id) const {
    // A counter above 2147483647 comes out negative; SetInt casts it back to the same counter.
    return id == 1 ? int32_t(m_nCounter) : 0;
}

void CObjConfigPartProfileData::SetInt(uint8_t id, int32_t value) {
    if (id == 1) m_nCounter = uint32_t(value);
}

void CObjConfigPartProfileData::CopyFrom(const CObjConfig* source) {
    const auto* src = strivel::SameClass<CObjConfigPartProfileData>(source);
    if (!src) return;
    m_nFirst = src->m_nFirst;
    m_nCounter = src->m_nCounter;
    m_nSecond = src->m_nSecond;
    m_strText = src->m_strText;
}

CObjConfigPartProfileOptions::CObjConfigPartProfileOptions(int32_t index)
    : CObjConfig(CMD_PART_PROFILE_OPTIONS, index) {}

void CObjConfigPartProfileOptions::Reset() { m_Block = stPartProfileOptionsBlock{}; }

void CObjConfigPartProfileOptions::Serialize(std::string& out) const {
    CObjConfig::Serialize(out);
    ByteWriter w(std::move(out));
    w.U8(RECORD_SIZE_VARIABLE);
    strivel::AppendBlock(w, m_Block);
    for (const auto& t : m_strText) WriteShortText(w, t);
    out = w.Take();
    PatchSizeByte(out);
}

// Reading stops at the end of the body: texts it no longer holds stay as they
// were. A text that runs past the end is refused.
bool CObjConfigPartProfileOptions::Deserialize(const uint8_t* body, uint32_t length) {
    ByteReader r(body, length);
    stPartProfileOptionsBlock block{};
    strivel::OverlayBlock(block, body, length);
    // A body shorter than the block is skipped whole, so the loop below stops at its first test
    // and keeps the five texts.
    r.Skip(std::min<size_t>(length, kBlockSize));
    std::array<std::string, kTexts> texts = m_strText;
    for (auto& t : texts) {
        if (!r.Remaining()) break;
        const auto read = ReadShortText(r);
        if (!read) return false;
        if (!read->empty()) t = *read;
    }
    if (r.Remaining()) return false;
    m_Block = block;
    m_strText = std::move(texts);
    return true;
}

uint8_t CObjConfigPartProfileOptions::GetByte(uint8_t id) const {
    // Tells whether a text field is in use, not which one: enableBits 4 gives 1.
    return id == 0 && m_Block.enableBits ? 1 : 0;
}

int32_t CObjConfigPartProfileOptions::GetInt(uint8_t id) const {
    return id == 1 ? int32_t(m_Block.rescanInterval) : 0;
}

void CObjConfigPartProfileOptions::CopyFrom(const CObjConfig* source) {
    const auto* src = strivel::SameClass<CObjConfigPartProfileOptions>(source);
    if (!src) return;
    m_Block = src->m_Block;
    m_strText = src->m_strText;
}
