#pragma once

// Helpers of the record tests: hex texts of byte strings, decoding a whole
// serialised record into a fresh object, and the fixtures folder.

#include "tests/support/SourcePath.h"
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Shared/Records/ObjConfig.h"

namespace rectest {

inline std::string Hex(const std::string& s) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string Bytes(std::initializer_list<int> bytes) {
    std::string out;
    for (int b : bytes) out += char(uint8_t(b));
    return out;
}

// The body of a serialised record: everything after the three header bytes.
inline bool ReadBody(CObjConfig& record, const std::string& serialized) {
    const auto* p = reinterpret_cast<const uint8_t*>(serialized.data());
    return record.Deserialize(p + 3, uint32_t(serialized.size() - 3));
}

inline bool ReadRaw(CObjConfig& record, const std::string& body) {
    return record.Deserialize(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()));
}

inline std::filesystem::path DataFolder() {
    return testpaths::SourcePath(__FILE__).parent_path() / "data";
}

inline std::string ReadFixture(const std::string& name) {
    std::ifstream in(DataFolder() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace rectest
