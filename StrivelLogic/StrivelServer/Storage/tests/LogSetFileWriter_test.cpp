// The index and wire-data files of one log set, byte for byte.

#include "StrivelLogic/StrivelServer/Storage/LogSetFileWriter.h"

#include "StrivelLogic/StrivelServer/Storage/tests/StorageTest.h"

using namespace storagetest;

namespace {

// Lets a writer produce files beside an index path in the data folder and compares them byte for
// byte, since line ends and separators are part of the format.
class LogSetFileWriterTest : public StorageFolders {
protected:
    fs::path Index() const { return Data() / "2025-01-06.set"; }
};

// WriteText turns each line feed into CR LF and adds none at the end, so counters written next
// join the data file's line. A counter brings its own leading comma; the last argument marks a
// learn entry with an L.
TEST_F(LogSetFileWriterTest, IndexLinesAndCounters) {
    CLogSetFileWriter writer(Index());
    ASSERT_TRUE(writer.IsOpen());
    writer.WriteText("5, 1.0.0.1, 2, Line 4\nMon Jan  6 14-03-05 2025.sav");
    writer.WriteCounter(0, 15, false);
    writer.WriteCounter(0, 15, false);  // the same number again in a row: once
    // The number is the same as before but the channel is not, so it is no repeat and is written.
    writer.WriteCounter(1, 15, false);
    writer.WriteCounter(0, 0, true);
    writer.WriteCounter(0, 0, true);    // learn entries are always written
    writer.WriteCounter(0, 16, false);
    writer.WriteText("\nMon Jan  6 15-00-00 2025.sav");
    writer.WriteCounter(0, 16, false);  // a new data-file line repeats it
    EXPECT_EQ(Read(Index()),
              "5, 1.0.0.1, 2, Line 4\r\nMon Jan  6 14-03-05 2025.sav,0-15,1-15,L0-0,L0-0,0-16\r\n"
              "Mon Jan  6 15-00-00 2025.sav,0-16");
}

TEST_F(LogSetFileWriterTest, OneWireDataFileNamedByItsFirstChannel) {
    CLogSetFileWriter writer(Index());
    // The fields are channel, number, flag and text. The flag of 13 does not appear in the file,
    // where a line is made of channel, number and text.
    WireDataRecord first{0, 7, 13, "12,A,\"B\",1.000000,2,3,C,\"D\",4.000000,5,6,7\n"};
    WireDataRecord second{1, 8, 13, "second\n"};
    writer.WriteWireData(first);
    // A record of channel 1, yet it goes to the .ct0 file: the first record fixed the name for the
    // life of the writer.
    writer.WriteWireData(second);
    EXPECT_EQ(Read(Data() / "2025-01-06.ct0"), "0-7-12,A,\"B\",1.000000,2,3,C,\"D\",4.000000,5,6,7\r\n1-8-second\r\n");
    EXPECT_FALSE(fs::exists(Data() / "2025-01-06.ct1"));
}

// The constructor reports nothing by itself. IsOpen tells, and each later write answers false, so
// a caller may go on without a file.
TEST_F(LogSetFileWriterTest, IndexThatCannotBeOpenedWritesNothing) {
    CLogSetFileWriter writer(Data() / "no-such-folder" / "x.set");
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_FALSE(writer.WriteText("text"));
    EXPECT_FALSE(writer.WriteCounter(0, 1, false));
}

}  // namespace
