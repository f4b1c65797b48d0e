#pragma once

// Command objects: one code byte and an owned payload. Inside a process they
// travel as shared pointers through command queues; between processes as
// their serialised form inside a command frame. A receiver always rebuilds a
// plain CCmdBase; the derived kinds exist on the sending side only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Export.h"

class STRIVEL_API CCmdBase {
public:
    explicit CCmdBase(uint32_t code);
    // Rebuilds a command from its serialised form; callers pass at least the code byte.
    CCmdBase(const uint8_t* bytes, uint32_t length);
    // Code and payload; the payload is marked present even when empty.
    CCmdBase(uint32_t code, const std::string& payload);
    virtual ~CCmdBase();

    CCmdBase(const CCmdBase&) = delete;
    CCmdBase& operator=(const CCmdBase&) = delete;

    virtual std::string Serialize() const;

    void SetData(const uint8_t* bytes, uint32_t length);

    uint8_t Code() const { return uint8_t(m_nCode); }
    std::span<const uint8_t> Payload() const { return {m_pData.get(), m_nLength}; }
    std::string_view PayloadView() const {
        return {reinterpret_cast<const char*>(m_pData.get()), m_nLength};
    }

    uint32_t m_nCode = 0;
    std::unique_ptr<uint8_t[]> m_pData;
    uint32_t m_nLength = 0;
    bool m_bHasData = false;
};

// Codes 20 (CMD_MODE, two bytes [mode][channel]) and 23 (CMD_MODE2, sent on a link only).
class STRIVEL_API CCmdMode : public CCmdBase {
public:
    CCmdMode(uint32_t mode, uint8_t channel);
    CCmdMode(uint32_t mode, uint8_t channel, uint8_t value);
    std::string Serialize() const override;

    uint32_t m_nMode = 0;
    uint8_t m_nChannel = 0;
    uint8_t m_nValue = 0;
    uint8_t m_nMarker = 0;
};

// Code 21; senders store 256 + the request byte, only the low byte goes out.
class STRIVEL_API CCmdRequest : public CCmdBase {
public:
    explicit CCmdRequest(uint32_t request);
    std::string Serialize() const override;

    uint32_t m_nRequest = 0;
};

// Code 22: the packed 255-byte comment record.
class STRIVEL_API CCmdLogComment : public CCmdBase {
public:
    static constexpr size_t kRecordSize = 255;
    static constexpr size_t kTextSize = 249;

    CCmdLogComment();
    CCmdLogComment(uint8_t channel, uint32_t curveNumber, uint8_t flag, std::string_view text);
    std::string Serialize() const override;

    uint8_t m_Record[kRecordSize] = {};
};

// Code 250: remote sub-command with an optional text and value.
class STRIVEL_API CCmdRemote : public CCmdBase {
public:
    static constexpr uint8_t kFlagData = 1;
    static constexpr uint8_t kFlagName = 2;
    static constexpr uint8_t kFlagValue = 4;

    CCmdRemote();
    CCmdRemote(uint8_t subCode, uint8_t flags);
    std::string Serialize() const override;

    uint8_t m_nLead = 1;
    uint8_t m_nSubCode = 0;
    uint8_t m_nFlags = 0;
    std::string m_strName;
    std::string m_strData;
    int32_t m_nValue = 0;
};

// The receiver's reading of a CCmdRemote payload; nullopt when the payload is
// shorter than its own length fields claim.
struct RemoteFields {
    uint8_t lead = 0;
    uint8_t subCode = 0;
    uint8_t flags = 0;
    std::string name;
    std::string data;
    std::optional<int32_t> value;
};
STRIVEL_API std::optional<RemoteFields> DecodeRemote(const CCmdBase& cmd);

using CmdPtr = std::shared_ptr<CCmdBase>;

// Rebuilds a command from serialised bytes (at least the code byte).
STRIVEL_API CmdPtr MakeCommand(std::string_view serialized);
