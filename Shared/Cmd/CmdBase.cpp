/*
 * Builds commands for sending and turns them into a code byte plus payload; MakeCommand and
 * DecodeRemote go the other way. The derived kinds write their bytes from their own members in
 * Serialize, so apart from the two-byte CCmdMode their Payload() stays empty. DecodeRemote
 * therefore needs a command rebuilt from serialised bytes, not a CCmdRemote itself.
 */
#include "Shared/Cmd/CmdBase.h"

#include <algorithm>
#include <cstring>

#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"

using strivel::ByteReader;
using strivel::ByteWriter;

CCmdBase::CCmdBase(uint32_t code) : m_nCode(code) {}

// Zero length gives code 0 without reading `bytes`; a lone code byte gives an empty payload that
// still counts as present.
CCmdBase::CCmdBase(const uint8_t* bytes, uint32_t length) : m_nCode(length ? bytes[0] : 0) {
    SetData(length > 1 ? bytes + 1 : nullptr, length > 1 ? length - 1 : 0);
}

CCmdBase::CCmdBase(uint32_t code, const std::string& payload) : m_nCode(code) {
    SetData(reinterpret_cast<const uint8_t*>(payload.data()), uint32_t(payload.size()));
}

CCmdBase::~CCmdBase() = default;

// The old payload is freed before the copy, so `bytes` must not point into it.
void CCmdBase::SetData(const uint8_t* bytes, uint32_t length) {
    m_pData.reset();
    m_nLength = 0;
    if (length) {
        // Every byte is copied in: no zeroing first (a curve's command is 10 kB).
        m_pData = std::make_unique_for_overwrite<uint8_t[]>(length);
        std::memcpy(m_pData.get(), bytes, length);
        m_nLength = length;
    }
    m_bHasData = true;
}

std::string CCmdBase::Serialize() const {
    // Just the low byte of the code goes out, so 256 + 5 is sent as 5.
    std::string out(1, char(uint8_t(m_nCode)));
    if (m_bHasData) out.append(PayloadView());
    return out;
}

CCmdMode::CCmdMode(uint32_t mode, uint8_t channel)
    : CCmdBase(CMD_MODE), m_nMode(mode), m_nChannel(channel) {
    const uint8_t payload[2] = {uint8_t(mode), channel};
    SetData(payload, 2);
}

CCmdMode::CCmdMode(uint32_t mode, uint8_t channel, uint8_t value)
    : CCmdBase(CMD_MODE2), m_nMode(mode), m_nChannel(channel), m_nValue(value), m_nMarker(1) {
    m_bHasData = true;
}

std::string CCmdMode::Serialize() const {
    ByteWriter w;
    w.U8(uint8_t(m_nCode)).U8(uint8_t(m_nMode)).U8(m_nChannel);
    // CMD_MODE takes three bytes in all, CMD_MODE2 five, the marker ahead of the value.
    if (uint8_t(m_nCode) != CMD_MODE) w.U8(m_nMarker).U8(m_nValue);
    return w.Take();
}

CCmdRequest::CCmdRequest(uint32_t request) : CCmdBase(CMD_REQUEST), m_nRequest(request) {
    m_bHasData = true;
}

std::string CCmdRequest::Serialize() const {
    return std::string{char(CMD_REQUEST), char(uint8_t(m_nRequest))};
}

CCmdLogComment::CCmdLogComment() : CCmdBase(CMD_LOG_COMMENT) {}

CCmdLogComment::CCmdLogComment(uint8_t channel, uint32_t curveNumber, uint8_t flag, std::string_view text)
    : CCmdBase(CMD_LOG_COMMENT) {
    m_Record[0] = channel;
    // Low byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) m_Record[1 + i] = uint8_t(curveNumber >> (8 * i));
    m_Record[5] = flag;
    // Text beyond 249 bytes is cut; shorter text leaves the zeros behind it, while a full one has
    // no terminator.
    std::memcpy(m_Record + 6, text.data(), std::min(text.size(), kTextSize));
}

std::string CCmdLogComment::Serialize() const {
    ByteWriter w;
    w.U8(CMD_LOG_COMMENT).U8(0xFF).Bytes(m_Record, kRecordSize);
    return w.Take();
}

CCmdRemote::CCmdRemote() : CCmdBase(CMD_REMOTE) {}

CCmdRemote::CCmdRemote(uint8_t subCode, uint8_t flags) : CCmdBase(CMD_REMOTE), m_nSubCode(subCode), m_nFlags(flags) {}

std::string CCmdRemote::Serialize() const {
    // There is room for one text: the name wins when both flags are set, and DecodeRemote tests
    // them in the same order.
    const std::string* text = nullptr;
    if (m_nFlags & kFlagName)
        text = &m_strName;
    else if (m_nFlags & kFlagData)
        text = &m_strData;
    ByteWriter w;
    w.U8(CMD_REMOTE).U8(m_nLead).U8(m_nSubCode).U8(m_nFlags);
    // The length is written even without a text, as 0, so the value's place can always be found.
    w.U32BE(text ? uint32_t(text->size()) : 0);
    if (text) w.Bytes(*text);
    if (m_nFlags & kFlagValue) w.I32BE(m_nValue);
    return w.Take();
}

std::optional<RemoteFields> DecodeRemote(const CCmdBase& cmd) {
    ByteReader r(cmd.Payload());
    RemoteFields f;
    auto lead = r.U8(), sub = r.U8(), flags = r.U8();
    auto length = r.U32BE();
    // One check covers all four reads: if the length was there, so were the three bytes before it.
    if (!length) return std::nullopt;
    f.lead = *lead;
    f.subCode = *sub;
    f.flags = *flags;
    auto text = r.String(*length);
    if (!text) return std::nullopt;
    if (f.flags & CCmdRemote::kFlagName)
        f.name = std::move(*text);
    else if (f.flags & CCmdRemote::kFlagData)
        f.data = std::move(*text);
    if (f.flags & CCmdRemote::kFlagValue) {
        auto v = r.I32BE();
        if (!v) return std::nullopt;
        f.value = *v;
    }
    return f;
}

CmdPtr MakeCommand(std::string_view serialized) {
    return std::make_shared<CCmdBase>(reinterpret_cast<const uint8_t*>(serialized.data()),
                                      uint32_t(serialized.size()));
}
