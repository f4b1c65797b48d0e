/*
 * Packs a sub-command with optional integers, texts and doubles into one byte string and unpacks
 * it again. Serialize asks ValuesPresent and DoublesPresent which blocks hold anything and writes
 * just those, in the order integers, text 1, text 2, doubles. The flags byte records that choice,
 * and Deserialize follows the same order by those flags, so the two methods must change together.
 * Deserialize works on copies and stores them at the end, so a failed read leaves the record as it
 * was.
 */
#include "Shared/Records/ObjCmdGeneric.h"

#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"

using strivel::ByteReader;
using strivel::ByteWriter;

namespace {

// One lead byte plus four 4-byte integers, 1 + 4 * 4 = 17; the double block is 1 + 4 * 8 = 33.
// Both must match what the Write functions emit, since the readers test for them before taking a
// field.
constexpr size_t kValuesSize = 17;
constexpr size_t kDoublesSize = 33;

void WriteValues(ByteWriter& w, const CObjCmdGeneric::stValues& v) {
    w.U8(v.lead);
    for (int32_t x : v.value) w.I32LE(x);
}

void WriteDoubles(ByteWriter& w, const CObjCmdGeneric::stDoubles& d) {
    w.U8(d.lead);
    for (double x : d.value) w.F64LE(x);
}

bool ReadValues(ByteReader& r, CObjCmdGeneric::stValues& v) {
    // Checking for the whole block first means the optionals dereferenced below hold values, and a
    // short block leaves v untouched.
    if (!r.Has(kValuesSize)) return false;
    v.lead = *r.U8();
    for (int32_t& x : v.value) x = *r.I32LE();
    return true;
}

bool ReadDoubles(ByteReader& r, CObjCmdGeneric::stDoubles& d) {
    if (!r.Has(kDoublesSize)) return false;
    d.lead = *r.U8();
    for (double& x : d.value) x = *r.F64LE();
    return true;
}

bool ValuesPresent(const CObjCmdGeneric::stValues& v) {
    if (v.lead) return true;
    for (int32_t x : v.value)
        if (x) return true;
    return false;
}

// A NaN compares unequal to zero, so it makes the block present.
bool DoublesPresent(const CObjCmdGeneric::stDoubles& d) {
    if (d.lead) return true;
    // Negative zero equals zero here, so a block holding only zeros of either sign is left out.
    for (double x : d.value)
        if (!(x == 0.0)) return true;
    return false;
}

// Texts longer than the 16-bit count allows are cut; senders keep them shorter.
std::string_view Counted(const std::string& text) {
    // The view points into the caller's string, which must outlive it.
    return std::string_view(text).substr(0, 0xFFFF);
}

}  // namespace

CObjCmdGeneric::CObjCmdGeneric() : CObjConfig(CMD_GENERIC, 0) {}

CObjCmdGeneric::CObjCmdGeneric(uint8_t sub) : CObjConfig(CMD_GENERIC, 0), m_nSubCommand(sub) {}

CObjCmdGeneric::CObjCmdGeneric(uint8_t sub, std::string text1)
    : CObjConfig(CMD_GENERIC, 0), m_nSubCommand(sub), m_strText1(std::move(text1)) {}

CObjCmdGeneric::CObjCmdGeneric(uint8_t sub, std::string text1, std::string text2)
    : CObjConfig(CMD_GENERIC, 0),
      m_nSubCommand(sub),
      m_strText1(std::move(text1)),
      m_strText2(std::move(text2)) {}

CObjCmdGeneric::CObjCmdGeneric(uint8_t sub, int32_t v1, int32_t v2, int32_t v3, int32_t v4)
    : CObjConfig(CMD_GENERIC, 0), m_nSubCommand(sub) {
    m_Values.value[0] = v1;
    m_Values.value[1] = v2;
    m_Values.value[2] = v3;
    m_Values.value[3] = v4;
}

CObjCmdGeneric::CObjCmdGeneric(uint8_t sub, int32_t v1, int32_t v2)
    : CObjCmdGeneric(sub, v1, v2, 0, 0) {}

// Text 1 stays empty, so of the two texts just text 2 is written and flagged.
CObjCmdGeneric::CObjCmdGeneric(const std::string& text2)
    : CObjConfig(CMD_GENERIC, 0), m_nSubCommand(GEN_CHANNEL_NUMBER), m_strText2(text2) {}

CObjCmdGeneric::CObjCmdGeneric(uint8_t sub, double d1, double d2, double d3, double d4)
    : CObjConfig(CMD_GENERIC, 0), m_nSubCommand(sub) {
    m_Doubles.value[0] = d1;
    m_Doubles.value[1] = d2;
    m_Doubles.value[2] = d3;
    m_Doubles.value[3] = d4;
}

void CObjCmdGeneric::Serialize(std::string& out) const {
    // Must run first: it clears out and puts down the type and index bytes that the rest is
    // appended to.
    CObjConfig::Serialize(out);
    ByteWriter w(std::move(out));
    w.U8(RECORD_SIZE_VARIABLE).U8(RECORD_VERSION_CMD_GENERIC).U8(m_nSubCommand);
    const size_t flagsAt = w.Size();
    // Placeholders: flags and length are known only once the blocks are written, and are patched
    // in through flagsAt at the end.
    w.U8(0).U16BE(0);

    uint8_t flags = 0;
    size_t length = 4;
    if (ValuesPresent(m_Values)) {
        WriteValues(w, m_Values);
        flags |= kFlagValues;
        length += kValuesSize;
    }
    const std::string* texts[2] = {&m_strText1, &m_strText2};
    const uint8_t textFlags[2] = {kFlagText1, kFlagText2};
    for (int t = 0; t < 2; ++t) {
        if (texts[t]->empty()) continue;
        const std::string_view text = Counted(*texts[t]);
        w.U16BE(uint16_t(text.size())).Bytes(text);
        flags |= textFlags[t];
        length += text.size();
    }
    if (DoublesPresent(m_Doubles)) {
        WriteDoubles(w, m_Doubles);
        flags |= kFlagDoubles;
        length += kDoublesSize;
    }
    out = w.Take();
    // With a non-zero integer and text 1 "AB", flags are 1 | 2 = 3 and the length is 4 + 17 + 2 =
    // 23, stored high byte first as 0x00 0x17.
    out[flagsAt] = char(flags);
    out[flagsAt + 1] = char(uint8_t(length >> 8));
    out[flagsAt + 2] = char(uint8_t(length));
}

bool CObjCmdGeneric::Deserialize(const uint8_t* body, uint32_t length) {
    ByteReader r(body, length);
    const auto version = r.U8();
    const auto sub = r.U8();
    const auto flags = r.U8();
    // The third read fails when either earlier one ran out of bytes, so this test covers version
    // and sub too.
    if (!flags) return false;

    // The copies start from the current contents: a block whose flag is clear keeps its old
    // values, and a received text is appended to the one already held.
    stValues values = m_Values;
    stDoubles doubles = m_Doubles;
    std::string text1 = m_strText1;
    std::string text2 = m_strText2;

    if (*version >= RECORD_VERSION_CMD_GENERIC) {
        if (!r.Skip(2)) return false;  // the length field, which no reader uses
        if ((*flags & kFlagValues) && !ReadValues(r, values)) return false;
        std::string* texts[2] = {&text1, &text2};
        const uint8_t textFlags[2] = {kFlagText1, kFlagText2};
        for (int t = 0; t < 2; ++t) {
            if (!(*flags & textFlags[t])) continue;
            const auto count = r.U16BE();
            const auto bytes = count ? r.String(*count) : std::nullopt;
            if (!bytes) return false;
            *texts[t] += *bytes;
        }
        if ((*flags & kFlagDoubles) && !ReadDoubles(r, doubles)) return false;
        // Version 3 ends with its last block; later versions may add fields.
        if (*version == RECORD_VERSION_CMD_GENERIC && r.Remaining()) return false;
    } else {
        if ((*flags & kFlagValues) && !ReadValues(r, values)) return false;
        // The older layout has no text counts: each text is everything that follows.
        const size_t restAt = r.Position();
        // Taking the rest this way does not advance the reader, so with both text flags set each
        // text receives the same bytes.
        const std::string rest(reinterpret_cast<const char*>(body) + restAt, length - restAt);
        if (*flags & kFlagText1) text1 += rest;
        if (*flags & kFlagText2) text2 += rest;
        if ((*flags & kFlagDoubles) && !ReadDoubles(r, doubles)) return false;
    }

    m_nSubCommand = *sub;
    m_Values = values;
    m_Doubles = doubles;
    m_strText1 = std::move(text1);
    m_strText2 = std::move(text2);
    return true;
}

void CObjCmdGeneric::CopyFrom(const CObjConfig*) {}
