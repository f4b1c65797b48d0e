#pragma once

// The base of every configuration, settings and request record. A record turns
// itself into one byte string whose first byte is its type code, the same byte
// as the command code it travels under:
//
//   offset 0  type code
//   offset 1  index + 1, modulo 256 (channel 0 is 1, RECORD_INDEX_ALL is 255)
//   offset 2  size byte; its meaning is the class's
//   offset 3  body
//
// Deserialize sees only the body. Records are read and changed through
// accessors numbered by a one-byte id whose meaning is the class's; an id a
// class does not know reads 0 (false, 0.0, empty) and is ignored when set.
// Wide texts are UTF-8 inside the program and UTF-16LE in the byte forms.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Export.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Records/RecordVocabulary.h"

class STRIVEL_API CObjConfig {
public:
    CObjConfig(uint32_t type = 0, int32_t index = 0);
    virtual ~CObjConfig();

    virtual void Reset();
    // Replaces the content of out with the whole serialised record.
    virtual void Serialize(std::string& out) const;
    // false when the body does not hold what it announces; the record then
    // keeps what it held.
    virtual bool Deserialize(const uint8_t* body, uint32_t length);
    virtual uint8_t TestCondition(uint8_t id, uint8_t argument) const;
    virtual uint8_t GetByte(uint8_t id) const;
    virtual int32_t GetInt(uint8_t id) const;
    virtual double GetDouble(uint8_t id) const;
    virtual int16_t GetShort(uint8_t id) const;
    virtual std::string GetWString(uint8_t id) const;
    virtual std::string GetString(uint8_t id) const;
    virtual void SetByte(uint8_t id, uint8_t value);
    virtual void SetShort(uint8_t id, int16_t value);
    virtual void SetString(uint8_t id, std::string value);
    virtual void SetWString(uint8_t id, std::string value);
    virtual void SetDouble(uint8_t id, double value);
    virtual void SetInt(uint8_t id, int32_t value);
    // Copies the settings of a record of the same class; null or another class changes nothing.
    virtual void CopyFrom(const CObjConfig* source) = 0;
    virtual void ReservedHook();
    virtual bool TestBits(uint8_t id, uint8_t mask) const;
    virtual void SetBits(uint8_t id, uint8_t mask, bool set);
    virtual uint32_t GetUInt(uint8_t id) const;
    virtual void ReservedHook2(uint8_t id, uint32_t value);

    std::string Serialized() const;
    uint8_t TypeCode() const { return uint8_t(m_nType); }

    int32_t m_nIndex = 0;   // channel 0 to 19, or RECORD_INDEX_ALL; only the low byte is used
    uint32_t m_nType = 0;   // type code; only the low byte is used
    uint8_t m_bMadeReady = 0;  // filled with defaults by a maker; never serialised
};

// An intermediate base with nothing of its own.
class STRIVEL_API CObjEnrichedConfig : public CObjConfig {
public:
    using CObjConfig::CObjConfig;
};

using ObjConfigPtr = std::shared_ptr<CObjConfig>;

// Six record handles of one channel, released sixth first.
struct STRIVEL_API RecordGroup {
    RecordGroup() = default;
    ~RecordGroup();
    RecordGroup(const RecordGroup&) = default;
    RecordGroup& operator=(const RecordGroup&) = default;

    std::array<ObjConfigPtr, 6> m_spRecord;
};

// The record as a command: code = type code, payload = the rest of the bytes.
STRIVEL_API CmdPtr RecordCommand(const CObjConfig& record);

namespace strivel {
// src as a T, or null when it is none: the CopyFrom rule of every concrete class.
template <class T>
const T* SameClass(const CObjConfig* src) {
    return dynamic_cast<const T*>(src);
}
}  // namespace strivel
