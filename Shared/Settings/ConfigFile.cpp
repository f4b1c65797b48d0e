#include "Shared/Settings/ConfigFile.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "Platform/AtomicFile.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A value that starts with a digit, or with "-" and a digit, is a number made
// of its leading digits; anything else is a text. Out-of-range values clamp.
std::optional<int32_t> NumberOf(std::string_view value) {
    size_t i = 0;
    const bool negative = !value.empty() && value[0] == '-';
    if (negative) i = 1;
    if (i >= value.size() || !IsDigit(value[i])) return std::nullopt;
    constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t magnitude = 0;
    for (; i < value.size() && IsDigit(value[i]); ++i) {
        magnitude = magnitude * 10 + (value[i] - '0');
        if (magnitude > kLimit) magnitude = kLimit;
    }
    const int64_t n = negative ? -magnitude : magnitude;
    if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return int32_t(n);
}

// The whole value is the number (nothing follows its digits).
bool IsWholeNumber(std::string_view value) {
    size_t i = !value.empty() && value[0] == '-' ? 1 : 0;
    if (i >= value.size()) return false;
    for (; i < value.size(); ++i)
        if (!IsDigit(value[i])) return false;
    return true;
}

// The value is exactly the number as a save writes it: no leading zero, no
// minus before 0, nothing clamped. Any other form is kept as its text too.
bool IsPlainNumber(std::string_view value, int32_t number) { return value == std::to_string(number); }

// A line break inside a text would start a line of its own on the next load
// (another key, set by whoever chose the text): the text ends at the break.
std::string_view OneLine(std::string_view text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

void CConfigFile::Parse(CConfigBase* store, std::string_view text) {
    if (!store) return;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // A blank line, or any line without a comma, holds no entry and is skipped
        // rather than glued to the front of the next key.
        const size_t comma = line.find(',');
        if (comma == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, comma);
        const std::string_view value = line.substr(comma + 1);
        // A key's last line decides what it holds: a plain number drops the
        // key's text, a text its number. A text that only starts with a number
        // (a host address such as 127.0.0.1), or a number written otherwise
        // than a save writes it (a code "0012", a value beyond 32 bits), is
        // both: the number and the whole text, so a save does not change it.
        if (auto number = NumberOf(value)) {
            store->SetInt(*number, key);
            if (!IsWholeNumber(value) || !IsPlainNumber(value, *number))
                store->SetString(key, value);
            else
                store->EraseString(key);
        } else {
            store->SetString(key, value);
            store->EraseInt(key);
        }
    }
}

std::string CConfigFile::Format(const CConfigBase* store) {
    std::string text;
    if (!store) return text;
    const auto& numbers = store->Numbers();
    const auto& texts = store->Texts();
    // A key whose text starts with a number is written with its text: the line
    // reads back as both. When its number has changed since, the number's
    // line follows the text's, so that it is the one a load keeps.
    // A text whose saved line is its key's number exactly (the rest cut at a
    // line break) reads back as that number alone: it is written as the number.
    auto savedAsNumber = [&](const std::string& key) {
        const auto t = texts.find(key);
        const auto n = numbers.find(key);
        if (t == texts.end() || n == numbers.end()) return false;
        const std::string_view one = OneLine(t->second);
        return IsWholeNumber(one) && IsPlainNumber(one, n->second);
    };
    auto startsWithNumber = [&](const std::string& key) {
        const auto t = texts.find(key);
        return t != texts.end() && NumberOf(OneLine(t->second)).has_value() && !savedAsNumber(key);
    };
    auto line = [&text](std::string_view key, std::string_view value) {
        text += key;
        text += ',';
        text += value;
        text += "\r\n";
    };
    for (const auto& [key, value] : numbers)
        if (!startsWithNumber(key)) line(key, std::to_string(value));
    for (const auto& [key, value] : texts) {
        if (savedAsNumber(key)) continue;
        line(key, OneLine(value));
        const auto n = numbers.find(key);
        if (n != numbers.end() && startsWithNumber(key) && NumberOf(OneLine(value)) != n->second)
            line(key, std::to_string(n->second));
    }
    return text;
}

bool CConfigFile::Load(CConfigBase* store) {
    m_strLastError.clear();
    if (!store) {
        m_strLastError = "no settings store to load " + m_Path.string() + " into";
        return false;
    }
    std::string text;
    std::error_code error;
    if (!platform::ReadWholeFile(m_Path, text, UINT64_MAX, &error)) {
        m_strLastError = "cannot read " + m_Path.string() + ": " + error.message();
        return false;
    }
    Parse(store, text);
    return true;
}

bool CConfigFile::Save(const CConfigBase* store) {
    m_strLastError.clear();
    if (!store) {
        m_strLastError = "no settings store to save as " + m_Path.string();
        return false;
    }
    std::error_code error;
    if (!platform::WriteFileAtomic(m_Path, Format(store), &error)) {
        m_strLastError = "cannot write " + m_Path.string() + ": " + error.message();
        return false;
    }
    return true;
}
