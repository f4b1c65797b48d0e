/*
 * Supplies the neutral behaviour that record classes override: getters answer zero or empty,
 * setters ignore their input, and Serialize writes the two-byte header. Serialized goes through
 * the virtual Serialize, so RecordCommand passes the concrete class's full bytes to MakeCommand.
 */
#include "Shared/Records/ObjConfig.h"

CObjConfig::CObjConfig(uint32_t type, int32_t index) : m_nIndex(index), m_nType(type) {}

CObjConfig::~CObjConfig() = default;

void CObjConfig::Reset() {}

void CObjConfig::Serialize(std::string& out) const {
    // Clearing comes first, so an overriding class must call this before it appends its own bytes.
    // Index 0 is written as 1, and 255 wraps to 0.
    out.clear();
    out += char(uint8_t(m_nType));
    out += char(uint8_t(m_nIndex + 1));
}

bool CObjConfig::Deserialize(const uint8_t*, uint32_t) { return true; }
uint8_t CObjConfig::TestCondition(uint8_t, uint8_t) const { return 0; }
uint8_t CObjConfig::GetByte(uint8_t) const { return 0; }
int32_t CObjConfig::GetInt(uint8_t) const { return 0; }
double CObjConfig::GetDouble(uint8_t) const { return 0.0; }
int16_t CObjConfig::GetShort(uint8_t) const { return 0; }
std::string CObjConfig::GetWString(uint8_t) const { return {}; }
std::string CObjConfig::GetString(uint8_t) const { return {}; }
void CObjConfig::SetByte(uint8_t, uint8_t) {}
void CObjConfig::SetShort(uint8_t, int16_t) {}
void CObjConfig::SetString(uint8_t, std::string) {}
void CObjConfig::SetWString(uint8_t, std::string) {}
void CObjConfig::SetDouble(uint8_t, double) {}
void CObjConfig::SetInt(uint8_t, int32_t) {}
void CObjConfig::ReservedHook() {}
bool CObjConfig::TestBits(uint8_t, uint8_t) const { return false; }
void CObjConfig::SetBits(uint8_t, uint8_t, bool) {}
uint32_t CObjConfig::GetUInt(uint8_t) const { return 0; }
void CObjConfig::ReservedHook2(uint8_t, uint32_t) {}

std::string CObjConfig::Serialized() const {
    std::string out;
    Serialize(out);
    return out;
}

RecordGroup::~RecordGroup() {
    // Drops the handles from last to first; a record that another handle shares lives on.
    for (auto it = m_spRecord.rbegin(); it != m_spRecord.rend(); ++it) it->reset();
}

CmdPtr RecordCommand(const CObjConfig& record) {
    return MakeCommand(record.Serialized());
}
