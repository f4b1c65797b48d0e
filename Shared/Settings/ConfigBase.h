#pragma once

// The settings store: keys with number or text values, kept in memory. A read
// of an absent key inserts the caller's default, so the next save writes every
// key the program has asked for and a settings file grows to its full key set.
// Not thread-safe: its users run on the logic's start-up or command loop.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "Platform/Export.h"

class STRIVEL_API CConfigBase {
public:
    // Byte order of the keys (unsigned), a key that is a prefix of another first.
    using NumberMap = std::map<std::string, int32_t, std::less<>>;
    using TextMap = std::map<std::string, std::string, std::less<>>;

    CConfigBase() = default;
    // Shared through pointers, never copied.
    CConfigBase(const CConfigBase&) = delete;
    CConfigBase& operator=(const CConfigBase&) = delete;

    // The stored number into value; an absent key is inserted with value, which stays.
    void GetInt(std::string_view key, int32_t& value);
    // The stored text into value; an absent key is inserted with value, which stays.
    void GetString(std::string_view key, std::string& value);
    // Set or insert; nothing is saved.
    void SetInt(int32_t value, std::string_view key);
    void SetString(std::string_view key, std::string_view value);
    // The key's number or text is gone; an absent one is no fault.
    void EraseInt(std::string_view key);
    void EraseString(std::string_view key);

    // One key may be in both maps; the two entries are independent here (a
    // settings file read decides by each key's last line, CConfigFile).
    const NumberMap& Numbers() const { return m_mapInt; }
    const TextMap& Texts() const { return m_mapString; }

private:
    NumberMap m_mapInt;
    TextMap m_mapString;
};
