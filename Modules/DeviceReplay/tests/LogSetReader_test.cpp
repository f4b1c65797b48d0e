// Reading log sets back: the index's data files in their order, the records
// of each, and what is refused.

#include <gtest/gtest.h>

#include <fstream>

#include "Modules/DeviceReplay/LogSetReader.h"
#include "Shared/Settings/RecordFile.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the bytes are on file before a test
// reads them. Binary mode keeps line ends and record bytes as given.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Puts framed records end to end with nothing between them, which is how ReadDataFile expects to
// walk them.
std::string Records(std::initializer_list<std::string> records) {
    std::string out;
    for (const std::string& r : records) out += strivel::FrameRecord(r);
    return out;
}

class LogSetReader : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so no test sees files left by another.
    testsupport::TempFolder dir{"strivel-logset"};
};

TEST_F(LogSetReader, IndexNamesItsDataFilesInOrder) {
    // A hex escape takes in every hex digit that follows it, so text placed directly after one
    // must not begin with a digit or a letter from a to f.
    Write(dir.Path() / "Thu Dec 17 01-00-00 2026.sav", Records({"\x1e\x01time", "\x01\x01learn"}));
    Write(dir.Path() / "Thu Dec 17 02-00-00 2026.sav", Records({"\x02\x01run"}));
    // The heading has no ".sav" and is skipped. It ends in a bare newline while the file lines end
    // in a carriage return and newline, so both endings are covered.
    Write(dir.Path() / "Day.set", "5, 1.0.0.0, 1, Unit\nThu Dec 17 01-00-00 2026.sav,L0-1,0-3\r\n"
                                  "Thu Dec 17 02-00-00 2026.sav,0-4\r\n");
    std::vector<std::string> records;
    std::string error;
    ASSERT_TRUE(replay::ReadLogSet(dir.Path() / "Day.set", records, &error)) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], "\x1e\x01time");
    EXPECT_EQ(records[1], "\x01\x01learn");
    EXPECT_EQ(records[2], "\x02\x01run");
}

// A name in the index that would lead out of the set's folder is refused;
// the set's other files are still read.
TEST_F(LogSetReader, IndexNamesOutsideTheFolderAreRefused) {
    fs::create_directories(dir.Path() / "set");
    Write(dir.Path() / "outside.sav", Records({"\x02\x01secret"}));
    Write(dir.Path() / "set" / "inside.sav", Records({"\x02\x01run"}));
    // One name climbs out with "..", the other is an absolute path. Both point to a file that
    // exists and holds a sound record, so only the name check can keep it out of the result.
    Write(dir.Path() / "set" / "Day.set", "5, 1.0.0.0, 1, Unit\n../outside.sav,0-1\r\n" +
                                              (dir.Path() / "outside.sav").string() + ",0-2\r\ninside.sav,0-3\r\n");
    std::vector<std::string> records;
    std::string error;
    // Refused names do not fail the call as long as one file is read; they show up only in the
    // error text.
    ASSERT_TRUE(replay::ReadLogSet(dir.Path() / "set" / "Day.set", records, &error));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], "\x02\x01run");
    EXPECT_NE(error.find("outside its folder"), std::string::npos) << error;
}

// A data file cut short while it was written keeps its whole records.
TEST_F(LogSetReader, TornDataFileKeepsItsWholeRecords) {
    // The tails are built with explicit lengths because they contain zero bytes, at which a plain
    // literal would end. They are two of four length bytes, a length of 9 with only two bytes
    // behind it, and a length of 0.
    struct Case { const char* name; std::string tail; };
    for (const Case& c : {Case{"length cut", std::string("\x00\x00", 2)},
                          Case{"record cut", std::string("\x00\x00\x00\x09\x02\x01", 6)},
                          Case{"zero length", std::string("\x00\x00\x00\x00", 4)}}) {
        const fs::path file = dir.Path() / "torn.sav";
        // Opening for writing truncates, so each round replaces the file of the round before.
        Write(file, Records({"\x02\x01one", "\x02\x01two"}) + c.tail);
        std::vector<std::string> records;
        std::string error;
        EXPECT_TRUE(replay::ReadLogSet(file, records, &error)) << c.name;
        EXPECT_EQ(records.size(), 2u) << c.name;
        EXPECT_NE(error.find("torn.sav"), std::string::npos) << c.name << ": " << error;
    }
}

TEST_F(LogSetReader, WhatIsNoSetIsRefused) {
    Write(dir.Path() / "notes.txt", "hello");
    Write(dir.Path() / "Empty.set", "5, 1.0.0.0, 1, Unit\n");
    // Each name fails at a different point: an unknown extension, an index that names no file, an
    // index that cannot be opened and a data file that cannot be opened.
    for (const char* name : {"notes.txt", "Empty.set", "missing.set", "missing.sav"}) {
        std::vector<std::string> records;
        std::string error;
        EXPECT_FALSE(replay::ReadLogSet(dir.Path() / name, records, &error)) << name;
        EXPECT_TRUE(records.empty()) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

}  // namespace
