/*
 * Numbers and texts live in two separate maps, and every method searches its own map first, then
 * inserts, copies or erases from that one result. The search takes the string_view as it is,
 * because std::less<> compares it with the stored strings directly; a std::string key is built
 * only for an insertion.
 */
#include "Shared/Settings/ConfigBase.h"

void CConfigBase::GetInt(std::string_view key, int32_t& value) {
    auto it = m_mapInt.find(key);
    if (it == m_mapInt.end())
        m_mapInt.emplace(std::string(key), value);
    else
        value = it->second;
}

void CConfigBase::GetString(std::string_view key, std::string& value) {
    auto it = m_mapString.find(key);
    if (it == m_mapString.end())
        m_mapString.emplace(std::string(key), value);
    else
        value = it->second;
}

void CConfigBase::SetInt(int32_t value, std::string_view key) {
    auto it = m_mapInt.find(key);
    if (it == m_mapInt.end())
        m_mapInt.emplace(std::string(key), value);
    else
        it->second = value;
}

void CConfigBase::SetString(std::string_view key, std::string_view value) {
    auto it = m_mapString.find(key);
    if (it == m_mapString.end())
        m_mapString.emplace(std::string(key), std::string(value));
    else
        it->second = value;
}

// Erased through the iterator found, so no std::string is built for the key.
void CConfigBase::EraseInt(std::string_view key) {
    if (auto it = m_mapInt.find(key); it != m_mapInt.end()) m_mapInt.erase(it);
}

void CConfigBase::EraseString(std::string_view key) {
    if (auto it = m_mapString.find(key); it != m_mapString.end()) m_mapString.erase(it);
}
