// The automatic, manual and capability-study sets as the copy queue fills
// them: names, headers, counters, roll-overs, the repeat filter, comments and
// wire data, checked in the files.

#include "StrivelLogic/StrivelServer/Storage/LogSets.h"

#include "Platform/NamedMutex.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "StrivelLogic/StrivelServer/Storage/CopyQueueRecorder.h"
#include "StrivelLogic/StrivelServer/Storage/tests/StorageTest.h"

using namespace storagetest;

namespace {

// Drives CLogSets as the recording does: commands go to Record, a fake host supplies curves, days
// and wire data and collects what is posted, and the results are read back from the files. Since
// Record opens the automatic set when it needs one, many cases never open it themselves.
class LogSetsTest : public StorageFolders {
protected:
    // Built on first use, so a case can prepare the host, the clock and the free space beforehand,
    // or put its own objects into m_disk and m_sets.
    CLogSets& Sets() {
        if (!m_sets) {
            m_disk = std::make_unique<CLogHousekeeping>(DiskOptions());
            m_sets = std::make_unique<CLogSets>(m_host, *m_disk);
        }
        return *m_sets;
    }

    // Data files of a folder, in the order their names sort.
    std::vector<std::string> DataFiles(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& name : Listing(folder))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".sav") names.push_back(name);
        return names;
    }

    // The run curves (code 2) among a data file's records.
    size_t CurvesIn(const fs::path& path) {
        size_t n = 0;
        // A record's first byte is its command code. Empty records are tested first, because they
        // have no such byte.
        for (const auto& record : Records(path)) n += !record.empty() && record[0] == 2;
        return n;
    }

    // The order matters at the end of a test: members are destroyed from the last to the first, so
    // the sets go before the housekeeping and the host they were given.
    FakeHost m_host;
    std::unique_ptr<CLogHousekeeping> m_disk;
    std::unique_ptr<CLogSets> m_sets;
};

TEST_F(LogSetsTest, NewAutomaticSetStartsWithHeaderDataFileAndStartCounters) {
    m_host.runCurves[0] = LogSetHost::RunCurve{15, 15};
    m_host.runCurves[1] = LogSetHost::RunCurve{9, 9};
    // The data file is named after the clock at opening, so the time is noted before the call.
    const int64_t opened = m_now;
    ASSERT_TRUE(Sets().OpenAutoLogSet(false, false));
    EXPECT_EQ(Read(AutoLogs() / "2025-01-06.set"), "5, 1.0.0.1, 2, Line 4\r\n" + DataFileName(opened) + ",0-15,1-9");
    EXPECT_EQ(DataFileName(opened), "Mon Jan  6 14-03-05 2025.sav");
    const auto records = Records(AutoLogs() / DataFileName(opened));
    ASSERT_EQ(records.size(), 1u);
    // The snapshot is a device record, code 0x28, with three letters added by the fake host. The
    // dashes in a further data file's snapshot, "\x28S--", stand where the curves are left out.
    EXPECT_EQ(records[0], "\x28SLR") << "a new set's snapshot carries the curves";
}

TEST_F(LogSetsTest, ContinuedSetGetsANewLineOnly) {
    ASSERT_TRUE(Sets().OpenAutoLogSet(false, false));
    Sets().CloseAutoLogSet(false);
    const int64_t reopened = m_now;
    ASSERT_TRUE(Sets().OpenAutoLogSet(false, false));
    const std::string index = Read(AutoLogs() / "2025-01-06.set");
    // Compares the tail of the index: the two bytes of the line break and the file name. Nothing
    // follows the name because the host has no curve to start with.
    EXPECT_EQ(index.substr(index.size() - DataFileName(reopened).size() - 2), "\r\n" + DataFileName(reopened));
    EXPECT_EQ(index.find("5, "), 0u);
    EXPECT_EQ(index.find("5, ", 1), std::string::npos) << "no second header";
}

TEST_F(LogSetsTest, RepeatedCurveIsLoggedOnceAndShortOnesNotAtAll) {
    // No set is open yet. The first recorded curve opens it, and its data file carries the time
    // noted here.
    const int64_t opened = m_now;
    Sets().Record(RunCurve(0, 10, 5));
    Sets().Record(RunCurve(0, 10, 5));   // the same three counters again
    Sets().Record(Command(2, std::string(14, '\x01')));  // 14 data bytes: too short
    // Channels are numbered from 0 in the index and from 1 in the curve, so channel 19 travels as
    // 20, the highest channel byte that is accepted.
    Sets().Record(RunCurve(19, 1));      // channel byte 20: the last channel
    auto wrongChannel = RunCurve(0, 3);
    wrongChannel->m_pData[0] = 0;        // channel byte 0 names no channel
    Sets().Record(wrongChannel);
    // Of five commands two are stored: the repeat, the short one and the one without a channel
    // leave no record. The index agrees: the first curve's number is 15, from the counters 10 and
    // 5, and 19-1 is the last channel.
    EXPECT_EQ(CurvesIn(AutoLogs() / DataFileName(opened)), 2u);
    const std::string index = Read(AutoLogs() / "2025-01-06.set");
    EXPECT_EQ(index.substr(index.find(".sav") + 4), ",0-15,19-1");
}

TEST_F(LogSetsTest, OtherCommandsAreLoggedAndLearnCurvesCountedUntilARunCurve) {
    const int64_t opened = m_now;
    Sets().Record(Command(CMD_LEARN_CURVE, std::string("\x01", 1) + std::string(20, '\0')));
    Sets().Record(Command(CMD_MODE, std::string("\x22\x00", 2)));
    // Once the host knows a run curve for the channel, a learn curve no longer gets an index
    // entry. The second one is therefore stored among the records but not counted.
    m_host.runCurves[0] = LogSetHost::RunCurve{4, 4};
    Sets().Record(Command(CMD_LEARN_CURVE, std::string("\x01", 1) + std::string(20, '\0')));
    EXPECT_EQ(Records(AutoLogs() / DataFileName(opened)).size(), 4u) << "snapshot and three commands";
    const std::string index = Read(AutoLogs() / "2025-01-06.set");
    // One entry for three commands. The mode command appears in the data file alone, since the
    // index lists curves.
    EXPECT_EQ(index.substr(index.find(".sav") + 4), ",L0-0");
}

TEST_F(LogSetsTest, AutomaticDataFileRollsOverAfter250Curves) {
    m_host.runCurves[0] = LogSetHost::RunCurve{1, 1};  // the first data file counts it
    const int64_t first = m_now;
    ASSERT_TRUE(Sets().OpenAutoLogSet(false, false));
    // The host's curve with number 1 was entered in the index at opening and counts towards the
    // limit. These 249, numbered 2 to 250, bring the count to 250 without a roll-over.
    for (uint32_t n = 1; n <= 249; ++n) Sets().Record(RunCurve(0, n + 1));
    EXPECT_EQ(DataFiles(AutoLogs()).size(), 1u);
    // Set just before the roll-over, so the wire-data file will hold a single line. Its number is
    // 0 here and 500 in the file: recording fills in the curve's own number.
    m_host.wire[0] = std::make_unique<WireDataRecord>(WireDataRecord{0, 0, 0, "w\n"});
    const int64_t second = m_now;
    // The full file is closed first and the curve then goes into the new one, which is why the
    // first file holds 249 curves and the second one.
    Sets().Record(RunCurve(0, 500));
    ASSERT_EQ(DataFiles(AutoLogs()).size(), 2u);
    EXPECT_EQ(CurvesIn(AutoLogs() / DataFileName(first)), 249u);
    EXPECT_EQ(CurvesIn(AutoLogs() / DataFileName(second)), 1u);
    EXPECT_EQ(Records(AutoLogs() / DataFileName(second)).front(), "\x28S--") << "a further data file has no curves";
    const std::string index = Read(AutoLogs() / "2025-01-06.set");
    EXPECT_NE(index.find("\r\n" + DataFileName(second) + ",0-500"), std::string::npos);
    EXPECT_EQ(Read(AutoLogs() / "2025-01-06.ct0"), "0-500-w\r\n") << "logged there with its wire-data line";
}

TEST_F(LogSetsTest, DayChangeOpensTheNextFreeNumberedSet) {
    Put(AutoLogs() / "2025-01-06.set", "5, old\r\n");
    // Takes the number 1 although it exists as an archive only. A new set under that name would
    // later be packed over it.
    Put(AutoLogs() / "2025-01-06-1.sez", "archived");
    m_now = LocalTime(2025, 1, 5, 23, 59, 0);
    Sets().Record(RunCurve(0, 1));  // opens 2025-01-05 and takes the analyzer's day
    EXPECT_TRUE(fs::exists(AutoLogs() / "2025-01-05.set"));
    m_now = LocalTime(2025, 1, 6, 0, 0, 30);
    // The change of day is seen in the analyzer's own day for the channel, and the clock then
    // gives the date for the name. With the plain name and number 1 taken, the next free one is 2.
    m_host.days[0] = 6;
    Sets().Record(RunCurve(0, 2));
    EXPECT_TRUE(fs::exists(AutoLogs() / "2025-01-06-2.set"));
    EXPECT_EQ(Sets().AutoIndexPath().filename(), "2025-01-06-2.set");
    // The set of the previous day is finished, so the roll-over asks the housekeeping to pack it.
    EXPECT_TRUE(m_disk->m_bCompressAutoLogs);
    EXPECT_EQ(Read(AutoLogs() / "2025-01-06.set"), "5, old\r\n");
}

TEST_F(LogSetsTest, LowDiskOpensNothingAndSaysSo) {
    m_freeBytes = 74'999'999;
    EXPECT_FALSE(Sets().OpenAutoLogSet(false, false));
    // An explicit attempt to open tells the user. The recording below looks at the disk first and
    // adds no second message, since otherwise each curve would post one.
    EXPECT_EQ(m_host.posted, (std::vector<std::pair<uint8_t, uint8_t>>{{MODE_DISK_LOW, 0}}));
    Sets().Record(RunCurve(0, 1));  // the recording tests the disk before it tries
    EXPECT_EQ(m_host.posted.size(), 1u);
    EXPECT_FALSE(fs::exists(AutoLogs()));
    m_freeBytes = 75'000'000;  // exactly the limit is not low
    // No call is needed to recover: the next curve after space is available opens the set.
    Sets().Record(RunCurve(0, 2));
    EXPECT_TRUE(Sets().AutoSetActive());
}

// Refused both when asked for directly and when a curve arrives, and not even the folder is
// created.
TEST_F(LogSetsTest, LogViewerOpensNoAutomaticSet) {
    m_host.sourceMode = 1;
    EXPECT_FALSE(Sets().OpenAutoLogSet(false, false));
    Sets().Record(RunCurve(0, 1));
    EXPECT_FALSE(fs::exists(AutoLogs()));
}

TEST_F(LogSetsTest, ManualSetHeaderAndReopen) {
    // The two numbers differ so that their use shows: the index starts with the first, 0-15, and
    // the wire-data line carries the second, 0-3.
    m_host.runCurves[0] = LogSetHost::RunCurve{15, 3};
    m_host.wire[0] = std::make_unique<WireDataRecord>(WireDataRecord{0, 0, 0, "line\n"});
    const int64_t first = m_now;
    ASSERT_TRUE(Sets().OpenUserLogSet(false, false, "Shift1"));
    EXPECT_EQ(Sets().UserSetName(), "Shift1");
    EXPECT_EQ(Read(UserLogs() / "Shift1.set"), "5, 1.0.0.1, 2, Line 4\r\n" + DataFileName(first) + ",0-15");
    EXPECT_EQ(Read(UserLogs() / "Shift1.ct0"), "0-3-line\r\n") << "the wire record carries the channel word";
    // The last argument keeps the logging settings, so the host gets no reset; the close further
    // down passes false and causes one.
    Sets().CloseUserLogSet(false, true);
    const int64_t second = m_now;
    // The name may be given with its ending and leads to the same set. The index goes on with a
    // new data-file line and the start counter, without a second header.
    ASSERT_TRUE(Sets().OpenUserLogSet(false, false, "Shift1.set"));
    EXPECT_EQ(Read(UserLogs() / "Shift1.set"), "5, 1.0.0.1, 2, Line 4\r\n" + DataFileName(first) + ",0-15\r\n" +
                                                    DataFileName(second) + ",0-15");
    EXPECT_EQ(m_host.loggingResets, 0) << "a close that keeps the settings";
    Sets().CloseUserLogSet(false, false);
    EXPECT_EQ(m_host.loggingResets, 1);
    EXPECT_TRUE(m_disk->m_bCompressUserLogs);
}

TEST_F(LogSetsTest, EmptyManualNameIsTheDotSet) {
    ASSERT_TRUE(Sets().OpenUserLogSet(false, false, ""));
    EXPECT_TRUE(fs::exists(UserLogs() / ".set"));
}

TEST_F(LogSetsTest, ManualSetRollsOverAt50AndClosesAt2500) {
    ASSERT_TRUE(Sets().OpenUserLogSet(false, false, "Big"));
    for (uint32_t n = 1; n <= 50; ++n) Sets().Record(RunCurve(0, n));
    EXPECT_EQ(DataFiles(UserLogs()).size(), 1u);
    // The file is full at 50, so this curve opens the next one and is logged there.
    Sets().Record(RunCurve(0, 51));  // the 51st curve of a data file
    EXPECT_EQ(DataFiles(UserLogs()).size(), 2u);
    for (uint32_t n = 52; n <= 2498; ++n) Sets().Record(RunCurve(0, n));
    EXPECT_TRUE(Sets().UserSetActive());
    EXPECT_TRUE(m_host.posted.empty());
    // The set closes after this curve is stored, not in place of storing it, and the host is told
    // that the log is full.
    Sets().Record(RunCurve(0, 2499));
    EXPECT_FALSE(Sets().UserSetActive()) << "closed after 2,499 curves";
    EXPECT_EQ(m_host.posted, (std::vector<std::pair<uint8_t, uint8_t>>{{MODE_LOG_FULL, 0}}));
    size_t logged = 0;
    // Adds up the curves over all data files of the set: 2,499 means that neither a roll-over nor
    // the close lost one.
    for (const auto& file : DataFiles(UserLogs())) logged += CurvesIn(UserLogs() / file);
    EXPECT_EQ(logged, 2499u);
}

TEST_F(LogSetsTest, ManualNamesThatAreNoPlainNameAreRefused) {
    // Without the full-path argument the text has to be a bare name. Separators of both kinds, the
    // parent folder and control characters are refused.
    for (const std::string name : {"../escape", "sub/set", "a\\b", "..", "tab\tname"})
        EXPECT_FALSE(Sets().OpenUserLogSet(false, false, name)) << name;
    EXPECT_FALSE(Sets().OpenUserLogSet(false, true, "/etc/strivel.set")) << "a full path outside the log roots";
    // Begins with the manual folder but leaves it again through "..", so comparing the beginning
    // of the path would not be enough.
    EXPECT_FALSE(Sets().OpenUserLogSet(false, true, (UserLogs() / ".." / "x.set").string()));
    EXPECT_FALSE(Sets().OpenUserLogSet(false, true, "relative/x.set"));
    EXPECT_FALSE(fs::exists(Data() / "x.set"));
    EXPECT_FALSE(Sets().UserSetActive());
}

TEST_F(LogSetsTest, FullPathBelowTheManualFolderIsTaken) {
    fs::create_directories(UserLogs() / "Line");
    // The folder below the manual root is kept for the files, while the set's name is the file
    // name without folder and ending.
    ASSERT_TRUE(Sets().OpenUserLogSet(false, true, (UserLogs() / "Line" / "Night.set").string()));
    EXPECT_TRUE(fs::exists(UserLogs() / "Line" / "Night.set"));
    EXPECT_EQ(Sets().UserSetName(), "Night");
}

TEST_F(LogSetsTest, ManualSetKeptOnlyAsArchiveIsUnpackedAndContinued) {
    fs::create_directories(UserLogs());
    Put(UserLogs() / "Old.set", "5, 1.0.0.1, 2, Line 4\r\nMon Jan  6 10-00-00 2025.sav,0-3");
    Put(UserLogs() / "Mon Jan  6 10-00-00 2025.sav", "data");
    {
        // Made by hand because the set has to be packed before CLogSets exists. The same object is
        // then passed on to it below.
        m_disk = std::make_unique<CLogHousekeeping>(DiskOptions());
        ASSERT_TRUE(m_disk->CompressLogSet(true, UserLogs() / "Old.set"));
    }
    ASSERT_EQ(Listing(UserLogs()), (std::set<std::string>{"Old.sez"}));
    m_sets = std::make_unique<CLogSets>(m_host, *m_disk);
    const int64_t opened = m_now;
    ASSERT_TRUE(Sets().OpenUserLogSet(false, false, "Old"));
    // After unpacking, the loose files are the set again. Leaving the archive would keep two
    // versions, and the older one would soon lack the new curves.
    EXPECT_FALSE(fs::exists(UserLogs() / "Old.sez"));
    EXPECT_EQ(Read(UserLogs() / "Old.set"),
              "5, 1.0.0.1, 2, Line 4\r\nMon Jan  6 10-00-00 2025.sav,0-3\r\n" + DataFileName(opened));
    EXPECT_EQ(Read(UserLogs() / "Mon Jan  6 10-00-00 2025.sav"), "data");
}

// Starting an empty set under this name would hide the old one, and packing it later would replace
// the archive. Opening fails instead and the archive stays.
TEST_F(LogSetsTest, ManualSetWhoseArchiveDoesNotUnpackIsNotOpened) {
    Put(UserLogs() / "Old.sez", "PK\x03\x04 broken");
    EXPECT_FALSE(Sets().OpenUserLogSet(false, false, "Old"));
    EXPECT_FALSE(Sets().UserSetActive());
    EXPECT_EQ(Listing(UserLogs()), (std::set<std::string>{"Old.sez"})) << "no index, no data file";
}

TEST_F(LogSetsTest, CommentsGoToEveryOpenSet) {
    ASSERT_TRUE(Sets().OpenAutoLogSet(false, false));
    ASSERT_TRUE(Sets().OpenUserLogSet(false, false, "Shift1"));
    // The comment arrives as the 255 bytes of its record. The arguments are channel, number, flag
    // and text, and they come out in that order, joined by dashes, with a comma after each
    // comment.
    Sets().AppendLogComment(std::span(reinterpret_cast<const uint8_t*>(CCmdLogComment(0, 15, 0, "first").m_Record), 255));
    Sets().AppendLogComment(std::span(reinterpret_cast<const uint8_t*>(CCmdLogComment(0, 16, 1, "second").m_Record), 255));
    EXPECT_EQ(Read(AutoLogs() / "2025-01-06.lgc"), "0-15-0-first,0-16-1-second,");
    EXPECT_EQ(Read(UserLogs() / "Shift1.lgc"), "0-15-0-first,0-16-1-second,");
}

TEST_F(LogSetsTest, DriveUnlockWithItsPassphraseIsNeverRecorded) {
    ASSERT_TRUE(Sets().OpenAutoLogSet(false, false));
    ASSERT_TRUE(Sets().OpenUserLogSet(false, false, "Shift1"));
    CCopyQueueRecorder recorder(Sets());
    CommandQueue queue;
    std::string unlock, list;
    // Serialize puts the command code in the first byte. Command takes code and data apart, hence
    // the split at position 1 when the records are queued.
    CObjCmdGeneric(GEN_DRIVE_UNLOCK, std::string("open sesame")).Serialize(unlock);
    CObjCmdGeneric(GEN_DRIVE_LIST).Serialize(list);
    queue.enqueue(Command(uint8_t(unlock[0]), unlock.substr(1)));
    queue.enqueue(Command(uint8_t(list[0]), list.substr(1)));
    recorder.DrainCopyQueue(queue);
    // Closes both sets before their files are read.
    Sets().Shutdown();
    size_t generics = 0;
    for (const fs::path& folder : {AutoLogs(), UserLogs()}) {
        for (const auto& name : Listing(folder)) {
            // Looks through every file of both folders, the index and side files too, and not just
            // the records.
            EXPECT_EQ(Read(folder / name).find("open sesame"), std::string::npos) << name;
            // Counts the drive list, which went through the same queue. Finding it shows that the
            // queue was drained and that its neighbour was held back on purpose.
            if (name.ends_with(".sav"))
                for (const auto& record : Records(folder / name)) generics += record == list;
        }
    }
    EXPECT_EQ(generics, 2u) << "the other generic record is logged in both sets";
}

TEST_F(LogSetsTest, CapabilityStudyLogsEachCurveOneStepLate) {
    m_host.sourceMode = 1;
    Put(UserLogs() / "CapStudyLogFile.set", "an old study");
    Sets().OpenCapStudyLogSet();
    Sets().Record(RunCurve(0, 1));  // curves to record 0: not studied
    // Five curves are to be studied on channel 0. Before this call the count is 0, so the curve
    // above was passed over.
    Sets().SetCapStudy(5, 0);
    CurveFields f;
    f.a = 2;
    auto longCurve = RunCurve(f);
    Sets().Record(longCurve);
    // The count is written into the caller's own curve object, not into a copy, so it can be read
    // back here.
    EXPECT_EQ(longCurve->m_pData[135], 5) << "the study count travels in the curve";
    Sets().Record(RunCurve(1, 7));  // another channel: ignored
    // Each studied curve is held until the next one comes. This one releases the curve before it,
    // so the index shows 0-2 and not yet 0-3.
    Sets().Record(RunCurve(0, 3));
    const std::string index = Read(UserLogs() / "CapStudyLogFile.set");
    EXPECT_EQ(index.find("an old study"), std::string::npos);
    EXPECT_EQ(index.substr(index.find(".sav") + 4), ",0-2");
    Sets().CloseCapStudyLogSet();  // the held curve is logged, then the set packed
    EXPECT_FALSE(Sets().CapStudyOpen());
    EXPECT_FALSE(fs::exists(UserLogs() / "CapStudyLogFile.set"));
    ASSERT_TRUE(fs::exists(UserLogs() / "CapStudyLogFile.sez"));
    const fs::path out = Data() / "study";
    auto session = CompressionSession::Open();
    // The loose files are gone after packing, so the index has to be unpacked to see that closing
    // added the held curve, 0-3.
    ASSERT_TRUE(session && session->Library().ExtractArchive((UserLogs() / "CapStudyLogFile.sez").string(), out.string()));
    const std::string packed = Read(out / "CapStudyLogFile.set");
    EXPECT_EQ(packed.substr(packed.find(".sav") + 4), ",0-2,0-3");
}

TEST_F(LogSetsTest, ShutdownClosesEverythingAndKeepsTheLoggingSettings) {
    ASSERT_TRUE(Sets().OpenAutoLogSet(false, false));
    ASSERT_TRUE(Sets().OpenUserLogSet(false, false, "Shift1"));
    // Both sets are closed and the manual path is cleared, but the host gets no reset, unlike with
    // a close that gives up the settings.
    Sets().Shutdown();
    EXPECT_FALSE(Sets().AutoSetActive());
    EXPECT_FALSE(Sets().UserSetActive());
    EXPECT_EQ(m_host.loggingResets, 0);
    EXPECT_TRUE(Sets().UserIndexPath().empty());
}

}  // namespace
