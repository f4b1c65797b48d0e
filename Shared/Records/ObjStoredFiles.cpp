/*
 * Encodes and decodes three records: a flag, a file with its content, and a list of named entries.
 * Each Serialize starts with the three bytes from Header, while Deserialize gets the body after
 * them. The two larger records decode into locals and assign members last, so a refused body
 * leaves them as they were.
 */
#include "Shared/Records/ObjStoredFiles.h"

#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/WideText.h"

using strivel::ByteReader;
using strivel::ByteWriter;

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count
    // as control characters.
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

namespace {
// Index 254 stands for no channel and goes out as 255; other indices go out plus one, so channel 0
// is written as 1.
std::string Header(const CObjConfig& r, uint8_t size) {
    std::string h;
    h.push_back(char(r.TypeCode()));
    h.push_back(char(uint8_t(r.m_nIndex == RECORD_INDEX_ALL ? 255 : r.m_nIndex + 1)));
    h.push_back(char(size));
    return h;
}
}  // namespace

CObjDocumentFlag::CObjDocumentFlag() : CObjConfig(CMD_DOCUMENT_FLAG, 0) {}

void CObjDocumentFlag::Serialize(std::string& out) const { out = Header(*this, 1) + char(m_nValue); }

bool CObjDocumentFlag::Deserialize(const uint8_t* body, uint32_t length) {
    if (!body || length < 1) return false;
    m_nValue = body[0];
    return true;
}

void CObjDocumentFlag::CopyFrom(const CObjConfig* source) {
    if (auto* s = strivel::SameClass<CObjDocumentFlag>(source)) m_nValue = s->m_nValue;
}

CObjStoreLogFile::CObjStoreLogFile() : CObjConfig(CMD_STORE_LOG_FILE, 0) {}

void CObjStoreLogFile::Serialize(std::string& out) const {
    ByteWriter w(Header(*this, RECORD_SIZE_VARIABLE));
    strivel::WriteWideText(w, m_strName);
    w.U32BE(uint32_t(m_strContent.size())).Bytes(m_strContent).U8(m_bNoOpen);
    out = w.Take();
}

bool CObjStoreLogFile::Deserialize(const uint8_t* body, uint32_t length) {
    if (!body) return false;
    ByteReader r(body, length);
    std::optional<std::string> name = strivel::ReadWideText(r);
    std::optional<uint32_t> size = r.U32BE();
    // The extra byte is the no-open flag behind the content. Widening to size_t before adding
    // keeps the largest 32-bit size from wrapping to 0 where size_t has 64 bits.
    if (!name || !size || !r.Has(size_t(*size) + 1)) return false;
    // r stands at the first content byte, and the check above guarantees the whole range.
    std::string content(reinterpret_cast<const char*>(body + r.Position()), *size);
    // r itself was not moved past the content, so a one-byte reader is placed on the flag.
    ByteReader tail(body + r.Position() + *size, 1);
    m_strName = std::move(*name);
    m_strContent = std::move(content);
    m_bNoOpen = *tail.U8();
    return true;
}

void CObjStoreLogFile::CopyFrom(const CObjConfig* source) {
    if (auto* s = strivel::SameClass<CObjStoreLogFile>(source)) {
        m_strName = s->m_strName;
        m_strContent = s->m_strContent;
        m_bNoOpen = s->m_bNoOpen;
    }
}

CObjLogFileList::CObjLogFileList() : CObjConfig(CMD_LIST_LOG_FILES, 0) {}

void CObjLogFileList::Serialize(std::string& out) const {
    ByteWriter w(Header(*this, RECORD_SIZE_VARIABLE));
    w.U16BE(uint16_t(m_Entries.size()));
    for (const Entry& e : m_Entries) {
        strivel::WriteWideText(w, e.name);
        w.U16BE(uint16_t(e.items.size()));
        for (const auto& item : e.items) w.Bytes(item.data(), item.size());
    }
    out = w.Take();
}

bool CObjLogFileList::Deserialize(const uint8_t* body, uint32_t length) {
    if (!body) return false;
    ByteReader r(body, length);
    std::optional<uint16_t> count = r.U16BE();
    if (!count) return false;
    std::vector<Entry> entries;
    for (uint16_t i = 0; i < *count; ++i) {
        std::optional<std::string> name = strivel::ReadWideText(r);
        std::optional<uint16_t> items = r.U16BE();
        // Eight bytes per item are checked up front, which is why the inner loop can dereference
        // each U8 without a test.
        if (!name || !items || !r.Has(size_t(*items) * 8)) return false;
        Entry e{std::move(*name), {}};
        for (uint16_t k = 0; k < *items; ++k) {
            std::array<uint8_t, 8> item{};
            for (auto& b : item) b = *r.U8();
            e.items.push_back(item);
        }
        entries.push_back(std::move(e));
    }
    m_Entries = std::move(entries);
    return true;
}

void CObjLogFileList::CopyFrom(const CObjConfig* source) {
    if (auto* s = strivel::SameClass<CObjLogFileList>(source)) m_Entries = s->m_Entries;
}
