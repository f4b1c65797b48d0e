#pragma once

// S-record text made line by line for the tests, with right checksums unless
// a test spoils them.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace srectest {

inline int AddressBytesOf(int type) {
    switch (type) {
        case 2: case 6: case 8: return 3;
        case 3: case 7: return 4;
        default: return 2;
    }
}

// One record line with its line end.
inline std::string Line(int type, uint32_t address, const std::vector<uint8_t>& data) {
    const int addressBytes = AddressBytesOf(type);
    std::vector<uint8_t> bytes;
    bytes.push_back(uint8_t(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(uint8_t(address >> (8 * i)));
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    bytes.push_back(uint8_t(~sum));
    std::string line = "S" + std::to_string(type);
    char hex[3];
    for (uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
    }
    return line + "\n";
}

inline std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

// A firmware file: its header naming `version`, `records` data records of
// 16 bytes from 0x1000, a count record and the termination record.
inline std::string Firmware(unsigned version, unsigned records = 8) {
    std::string s = Line(0, 0, Text("VEXUM DAQ " + std::to_string(version)));
    for (unsigned r = 0; r < records; ++r) {
        std::vector<uint8_t> data;
        for (unsigned i = 0; i < 16; ++i) data.push_back(uint8_t(r * 31 + i * 7 + version));
        s += Line(1, 0x1000 + 16 * r, data);
    }
    s += Line(5, records, {});
    s += Line(9, 0x1000, {});
    return s;
}

}  // namespace srectest
