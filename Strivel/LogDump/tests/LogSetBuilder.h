#pragma once

// Writes plain log sets as the logic lays them out: the index with its header
// line and counters, data files of length-prefixed records, the comment file
// and wire-data files, for the tests and the bench of the export.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Shared/Records/ObjConfig.h"
#include "Shared/Records/ObjCurveVZK.h"

namespace logdumptest {

inline std::string Prefixed(const std::string& record) {
    const uint32_t n = uint32_t(record.size());
    std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out + record;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A run (or learn) curve of a channel: markers, verdict, peak, time and points.
struct CurveShape {
    int channel = 0;
    uint32_t good = 1;       // marker 1
    uint32_t bad = 0;        // marker 2
    bool pass = true;
    float peak = 100.0f;
    int64_t time = 1709626026;  // 2024-03-05 08:07:06 UTC
    std::vector<double> points = {1, 2, 3};
    uint16_t cdaL = 0;
    bool learn = false;
    uint8_t learnMark = 0;
    bool pairs = false;
    std::string partName = {};
    uint32_t number = 0;     // the channel's running count (block 116)
    uint16_t dynamicLimit = 0;  // the curve's own dynamic CDA-L limit (block 124)
};

inline CObjCurveVZK MakeCurve(const CurveShape& s) {
    CObjCurveVZK c(s.channel, s.learn ? 1 : 0);
    c.m_Block.marker1.value = s.good;
    c.m_Block.marker2.value = s.bad;
    if (!s.pass) c.m_Block.status[0] = 1;
    c.m_Block.peak = s.peak;
    c.m_Block.timeStamp = s.time;
    c.m_Block.cdaL = s.cdaL;
    c.m_Block.sequence = s.learnMark;
    c.m_Block.flag128 = s.pairs ? 1 : 0;
    c.m_Block.channelValue = s.number;
    c.m_Block.dynLimit = s.dynamicLimit;
    for (int r = 0; r < 3; ++r) {
        c.m_Block.upperLimit[r] = uint16_t(100 + r);
        c.m_Block.lowerLimit[r] = uint16_t(200 + r);
        c.m_Block.positive[r] = uint16_t(10 + r);
        c.m_Block.negative[r] = uint16_t(20 + r);
    }
    if (!s.partName.empty()) c.SetPartName(s.partName);
    c.m_Points = s.points;
    return c;
}

class LogSetBuilder {
public:
    LogSetBuilder(std::filesystem::path folder, std::string name) : m_folder(std::move(folder)), m_name(std::move(name)) {}

    std::string SetPath() const { return (m_folder / m_name).string(); }

    // "<format>, <server>, <unit type>, <unit name>"; none for an old set.
    void Header(int format, int unitType, const std::string& unitName = "Line 4", const std::string& server = "3.2.0.7") {
        m_index = std::to_string(format) + ", " + server + ", " + std::to_string(unitType) + ", " + unitName + "\r\n";
        m_format = format;
    }
    void NoHeader() { m_index.clear(); }

    // Starts a new data file; records go to it until the next one.
    void DataFile(const std::string& name) {
        Flush();
        m_dataName = name;
        m_line = name;
    }
    void Record(const CObjConfig& record) { m_data += Prefixed(record.Serialized()); }
    void Raw(const std::string& bytes) { m_data += bytes; }
    void Curve(const CurveShape& shape) {
        const CObjCurveVZK c = MakeCurve(shape);
        m_data += Prefixed(c.Serialized());
        m_line += (shape.learn ? ",L" : ",") + std::to_string(shape.channel) + "-" + std::to_string(shape.good + shape.bad);
    }
    void Comments(const std::string& text) { WriteBytes(m_folder / (m_name + ".lgc"), text); }
    void WireData(int channel, const std::string& text) {
        WriteBytes(m_folder / (m_name + ".ct" + std::to_string(channel)), text);
    }

    // Writes the index and the last data file; the set path.
    std::string Write() {
        Flush();
        WriteBytes(m_folder / (m_name + ".set"), m_index);
        return SetPath();
    }

private:
    void Flush() {
        if (m_dataName.empty()) return;
        WriteBytes(m_folder / m_dataName, m_data);
        if (!m_index.empty() && m_index.back() != '\n') m_index += "\r\n";
        m_index += m_line;
        m_data.clear();
        m_dataName.clear();
    }

    std::filesystem::path m_folder;
    std::string m_name;
    std::string m_index;
    std::string m_data;
    std::string m_dataName;
    std::string m_line;
    int m_format = 5;
};

}  // namespace logdumptest
