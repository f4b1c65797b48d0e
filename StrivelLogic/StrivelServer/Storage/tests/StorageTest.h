#pragma once

// Helpers of the storage tests: files read and written behind the code's
// back, run-curve commands as the analyzer sends them, a stand-in for the
// logic object, and a clock that the tests set.

#include "tests/support/SourcePath.h"
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/LocalTime.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/CmdBase.h"
#include "StrivelLogic/StrivelServer/Storage/Compression.h"
#include "StrivelLogic/StrivelServer/Storage/LogSets.h"
#include "tests/support/TestFolders.h"

namespace storagetest {

namespace fs = std::filesystem;
using namespace strivel::storage;

inline void Put(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::set<std::string> Listing(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

inline fs::path Fixture(std::string_view name) { return testpaths::SourcePath(__FILE__).parent_path() / "data" / name; }

// Local noon of a day, so that a clock stepping a few seconds stays in that day.
inline int64_t LocalTime(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return int64_t(std::mktime(&tm));
}

// The file name a data file made at this time gets.
inline std::string DataFileName(int64_t time) {
    std::string name = platform::CtimeText(time);
    for (char& c : name)
        if (c == ':') c = '-';
    return name + ".sav";
}

// The records of a data file, each code byte first.
inline std::vector<std::string> Records(const fs::path& path) {
    std::vector<std::string> records;
    const std::string bytes = Read(path);
    strivel::ByteReader in(bytes);
    while (in.Remaining() >= 4) {
        const uint32_t length = *in.U32BE();
        auto record = in.String(length);
        if (!record) break;
        records.push_back(*record);
    }
    return records;
}

struct CurveFields {
    uint8_t channel = 0;
    uint32_t a = 1, b = 0, c = 0;  // the three counters
    uint32_t channelWord = 0;      // also the curve identifier
    std::string name;              // the part name
    uint8_t status[3] = {0, 0, 0};
    int64_t stamp = 0;
    uint16_t cdal = 0, result = 0;
    uint16_t upper[3] = {0, 0, 0}, lower[3] = {0, 0, 0};
    float peak = 0;
};

// A run curve's data: byte 0 channel + 1, the 138-byte result block from byte 2, then the name.
inline std::string RunCurveData(const CurveFields& f) {
    std::string block(138, '\0');
    auto put = [&](size_t at, const std::string& bytes) { block.replace(at, bytes.size(), bytes); };
    put(4, strivel::ByteWriter().U24BE(f.a).U24BE(f.b).U24BE(f.c).Str());
    for (int i = 0; i < 3; ++i) {
        put(13 + 2 * size_t(i), strivel::ByteWriter().U16LE(f.upper[i]).Str());
        put(19 + 2 * size_t(i), strivel::ByteWriter().U16LE(f.lower[i]).Str());
        block[85 + size_t(i)] = char(f.status[i]);
    }
    put(25, strivel::ByteWriter().U16LE(f.cdal).Str());
    put(89, strivel::ByteWriter().U64LE(uint64_t(f.stamp)).Str());
    put(113, strivel::ByteWriter().U16LE(f.result).Str());
    block[115] = char(f.name.size());
    put(116, strivel::ByteWriter().U32LE(f.channelWord).Str());
    put(129, strivel::ByteWriter().F32LE(f.peak).Str());
    return std::string(1, char(f.channel + 1)) + std::string(1, '\0') + block + f.name;
}

inline CmdPtr RunCurve(const CurveFields& f) { return std::make_shared<CCmdBase>(2, RunCurveData(f)); }

inline CmdPtr RunCurve(uint8_t channel, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    CurveFields f;
    f.channel = channel;
    f.a = a;
    f.b = b;
    f.c = c;
    f.channelWord = a + b + c;
    return RunCurve(f);
}

inline CmdPtr Command(uint8_t code, std::string data) { return std::make_shared<CCmdBase>(code, data); }

// The logic object as the log sets see it.
class FakeHost : public LogSetHost {
public:
    uint8_t SourceMode() const override { return sourceMode; }
    uint8_t UnitMode() const override { return unitMode; }
    std::string ServerVersionText() const override { return "1.0.0.1"; }
    std::string UnitName() const override { return unitName; }
    std::optional<RunCurve> LastRunCurve(uint8_t channel) const override {
        return channel < runCurves.size() ? runCurves[channel] : std::nullopt;
    }
    int32_t RefCount(int group) const override { return refCount[size_t(group)]; }
    int ChannelCount() const override { return channelCount; }
    bool MultiReference() const override { return multiReference; }
    uint16_t CurveDay(int slot) const override { return days[size_t(slot)]; }
    // A marker record: "S" then L or - (learn curves) and R or - (run curves).
    void WriteConfigSnapshot(platform::AppendFile& file, bool learn, bool run) override {
        CLogSets::LogCommandRecord(file, CCmdBase(40, std::string("S") + (learn ? "L" : "-") + (run ? "R" : "-")));
    }
    void PostMode(uint8_t mode, uint8_t channel) override { posted.emplace_back(mode, channel); }
    void ResetLoggingSettings() override { ++loggingResets; }
    WireDataRecord* WireData(uint8_t channel) override { return channel < wire.size() ? wire[channel].get() : nullptr; }

    uint8_t sourceMode = 0;
    uint8_t unitMode = 2;
    std::string unitName = "Line 4";
    std::array<std::optional<RunCurve>, 20> runCurves{};
    std::array<int32_t, 2> refCount{1, 1};
    int channelCount = 2;
    bool multiReference = false;
    std::array<uint16_t, 20> days{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    std::vector<std::pair<uint8_t, uint8_t>> posted;
    int loggingResets = 0;
    WireDataTable wire;
};

// A data folder and runtime folder of the test's own, a settable clock that
// steps one second per reading, and a free-space figure.
class StorageFolders : public ::testing::Test {
protected:
    CLogHousekeeping::Options DiskOptions() {
        CLogHousekeeping::Options options;
        options.dataFolder = m_folders.Data();
        options.freeSpace = [this](const fs::path&) -> std::optional<uint64_t> { return m_freeBytes; };
        options.now = [this] { return m_now++; };
        options.stop = &m_stop;
        return options;
    }

    fs::path Data() const { return m_folders.Data(); }
    fs::path AutoLogs() const { return m_folders.Data() / "StrivelAutoLogs"; }
    fs::path UserLogs() const { return m_folders.Data() / "StrivelLogs"; }

    // Unpacks an archive with Packer into a fresh folder and lists it.
    std::set<std::string> ArchiveEntries(const fs::path& archive) {
        const fs::path out = m_folders.Data() / ("unpacked-" + std::to_string(m_unpacks++));
        auto session = CompressionSession::Open();
        EXPECT_TRUE(session);
        if (!session || !session->Library().ExtractArchive(archive.string(), out.string())) return {};
        return Listing(out);
    }

    testsupport::IsolatedFolders m_folders;
    std::optional<uint64_t> m_freeBytes = 10'000'000'000ull;
    int64_t m_now = LocalTime(2025, 1, 6, 14, 3, 5);
    std::atomic<uint8_t> m_stop{0};
    int m_unpacks = 0;
};

}  // namespace storagetest
