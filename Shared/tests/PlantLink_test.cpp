/*
 * Checks how records are framed for the plant link and how its host and port are read from a
 * settings file. Encode puts a start byte and a four-byte length in front of a record and a check
 * byte behind it; one test fixes these bytes by hand, because the others build their streams with
 * Encode. The cutter test feeds each stream to a FrameCutter and calls Next after every Append
 * until it answers NeedMore. The settings test rewrites one file in a temporary folder for each
 * row.
 */
#include "Shared/Comm/PlantLink.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "Shared/tests/StorageTestFolder.h"

namespace {

using Result = plant::FrameCutter::Result;

// Built byte by byte, so zeros are kept; a text literal would end at the first one.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(char(v));
    return s;
}

TEST(PlantLink, FrameLayout) {
    // The length is sent high byte first and counts the whole frame: 1 + 4 + 3 + 1 = 9.
    EXPECT_EQ(plant::Encode(Bytes({0x24, 0x00, 0x01})), Bytes({0x02, 0, 0, 0, 9, 0x24, 0x00, 0x01, 0x25}));
    // An empty record and one above the limit both give an empty string instead of a frame. The
    // longest allowed record fills the longest frame exactly.
    EXPECT_EQ(plant::Encode(""), "");
    EXPECT_EQ(plant::Encode(std::string(plant::kMaxRecordLength + 1, 'x')), "");
    EXPECT_EQ(plant::Encode(std::string(plant::kMaxRecordLength, 'x')).size(), plant::kMaxFrameLength);
}

struct CutCase {
    const char* name;
    std::string stream;
    std::vector<std::string> records;  // "!" stands for a frame with a bad check byte
    // Counts start bytes given up because of an impossible length. Noise before a frame and a bad
    // check byte do not count.
    uint64_t skippedStarts;
};

std::string Frame(const std::string& record) { return plant::Encode(record); }

std::string WithBadCheck(const std::string& record) {
    std::string f = plant::Encode(record);
    // Changes the check byte alone, so the length still leads to the end of the frame.
    f.back() = char(f.back() + 1);
    return f;
}

// A start byte followed by a length no frame can have, then an ordinary byte.
std::string Lying(uint32_t length) {
    return Bytes({0x02, int(length >> 24), int((length >> 16) & 0xFF), int((length >> 8) & 0xFF), int(length & 0xFF), 0x30});
}

class PlantCutter : public ::testing::TestWithParam<CutCase> {};

TEST_P(PlantCutter, CutsWhateverWayTheBytesArrive) {
    const CutCase& c = GetParam();
    // Whole, and one byte at a time: the result must not depend on the chunks.
    for (size_t chunk : {c.stream.size(), size_t(1)}) {
        // A new cutter for each chunk size, as it keeps unfinished bytes and its count between
        // calls.
        plant::FrameCutter cutter;
        std::vector<std::string> got;
        for (size_t at = 0; at < c.stream.size(); at += chunk) {
            cutter.Append(std::string_view(c.stream).substr(at, chunk));
            std::string record;
            // One chunk can complete several frames, so Next is called until nothing more can be
            // cut.
            for (Result r = cutter.Next(record); r != Result::NeedMore; r = cutter.Next(record))
                got.push_back(r == Result::BadCheck ? "!" : record);
        }
        EXPECT_EQ(got, c.records) << "chunk " << chunk;
        EXPECT_EQ(cutter.SkippedStartBytes(), c.skippedStarts) << "chunk " << chunk;
    }
}

// A length of 6 is refused because the smallest frame, with a one-byte record, has 7. The first
// field of a row also names its test and so has letters only.
INSTANTIATE_TEST_SUITE_P(
    Streams, PlantCutter,
    ::testing::Values(
        CutCase{"TwoRecords", Frame(Bytes({1})) + Frame(Bytes({36, 2})), {Bytes({1}), Bytes({36, 2})}, 0},
        CutCase{"GarbageBeforeAStart", "noise" + Frame(Bytes({3})), {Bytes({3})}, 0},
        CutCase{"LengthTooSmallIsSkipped", Lying(6) + Frame(Bytes({33})), {Bytes({33})}, 1},
        CutCase{"LengthTooLargeIsSkipped", Lying(uint32_t(plant::kMaxFrameLength + 1)) + Frame(Bytes({33})),
                {Bytes({33})}, 1},
        CutCase{"BadCheckIsReportedAndTheNextFrameFound", WithBadCheck(Bytes({10, 1, 2})) + Frame(Bytes({12, 0, 1})),
                {"!", Bytes({12, 0, 1})}, 0},
        CutCase{"StartByteInsideARecordIsData", Frame(Bytes({0x02, 0x02, 0x02})), {Bytes({0x02, 0x02, 0x02})}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlantLink, ConnectionFromTheServerSettings) {
    storagetest::TempFolder folder;
    const auto file = folder.Path() / "StrivelServer.svs";
    struct Case {
        const char* text;
        bool found;
        const char* host;
        uint16_t port;
    };
    // Both keys are needed, the host must not be empty and the port must be a whole number from 1
    // to 65535. Line ends may be CR LF or LF.
    const Case cases[] = {
        {"HPXEnabled,1\r\nHPXHost,127.0.0.1\r\nHPXPort,2110\r\n", true, "127.0.0.1", 2110},
        {"HPXHost,plant.example\nHPXPort,65535\n", true, "plant.example", 65535},
        {"HPXHost,127.0.0.1\r\n", false, "", 0},
        {"HPXPort,2110\r\n", false, "", 0},
        {"HPXHost,\r\nHPXPort,2110\r\n", false, "", 0},
        {"HPXHost,127.0.0.1\r\nHPXPort,0\r\n", false, "", 0},
        {"HPXHost,127.0.0.1\r\nHPXPort,70000\r\n", false, "", 0},
        {"HPXHost,127.0.0.1\r\nHPXPort,21x\r\n", false, "", 0},
    };
    for (const Case& c : cases) {
        // Binary mode keeps the line ends as written. The unnamed stream closes at the end of this
        // statement, so the file is complete before it is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const auto got = plant::ReadPlantConnection(file);
        ASSERT_EQ(got.has_value(), c.found) << c.text;
        // Refused rows have no host or port to compare.
        if (!got) continue;
        EXPECT_EQ(got->host, c.host);
        EXPECT_EQ(got->port, c.port);
    }
    EXPECT_FALSE(plant::ReadPlantConnection(folder.Path() / "missing.svs"));
}

}  // namespace
