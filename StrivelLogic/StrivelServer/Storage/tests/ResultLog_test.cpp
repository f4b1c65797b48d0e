// The weekly CSV result log, its comment file and the plant's result record
// file, checked byte for byte; and the record pass that feeds them.

#include "StrivelLogic/StrivelServer/Storage/ResultLog.h"

#include "Platform/FileLock.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/WideText.h"
#include "StrivelLogic/StrivelServer/Storage/CopyQueueRecorder.h"
#include "StrivelLogic/StrivelServer/Storage/tests/StorageTest.h"

using namespace storagetest;

namespace {

// The remainder after whole days is 29107 seconds, which is 8 h, 5 min and 7 s. The expected rows
// use exactly that time, with no time zone shift.
constexpr int64_t kStamp = 1646294707;  // 2022-03-03 08:05:07, as the analyzer stamps it

// The numbers are picked so each printed column can be traced back: the counter is a + b + c = 15,
// and cdal, result and the limits are tenths, so 123 prints as 12.3 and 45 as 4.5. The status
// fields stay at their defaults, which gives Pass.
CurveFields SampleCurve() {
    CurveFields f;
    f.a = 10;
    f.b = 2;
    f.c = 3;
    f.channelWord = 4711;
    f.name = "P-100";
    f.stamp = kStamp;
    f.cdal = 123;
    f.result = 45;
    f.upper[0] = 10, f.upper[1] = 20, f.upper[2] = 30;
    f.lower[0] = 11, f.lower[1] = 21, f.lower[2] = 31;
    f.peak = 100.0f;
    return f;
}

// A post-analysis body with a distinct value in every field the row prints.
std::string SampleBody() {
    std::string body(101, '\0');
    // Stores the low byte first, as the body's 16-bit fields are little-endian.
    auto u16 = [&](size_t at, uint16_t v) { body[at] = char(v & 0xFF), body[at + 1] = char(v >> 8); };
    // The calls follow the order of the columns in the row, not the order of the offsets, so they
    // can be read side by side with the expected text: 100 at offset 10 prints as 10.0, 11 at
    // offset 75 as 1.1.
    u16(10, 100), u16(12, 200), u16(14, 300), u16(75, 11), u16(22, 22), u16(77, 33), u16(24, 44), u16(79, 55);
    u16(26, 66), u16(28, 7), u16(34, 8), u16(36, 9), u16(38, 10);
    u16(59, 1), u16(61, 2), u16(63, 3), u16(87, 4), u16(81, 5), u16(89, 6), u16(83, 7), u16(91, 8), u16(85, 9);
    // Single-byte fields. The 5 at offset 74 is binary 101 and prints as +, -, +; the 2 at offset
    // 93 is 010 and prints as -, +, -. The 25 at offset 70 becomes 2.5.
    body[74] = 5, body[94] = 1, body[93] = 2, body[67] = 1, body[70] = 25;
    return body;
}

// Serializes the comment and parses it again, so the log receives a command built from bytes
// rather than the object made here.
CmdPtr Comment(uint8_t channel, uint32_t curve, uint8_t kind, const std::string& text) {
    CCmdLogComment comment(channel, curve, kind, text);
    return MakeCommand(comment.Serialize());
}

// Returns the file as UTF-8 so that expected text can be written as plain literals. The byte-order
// mark is converted like any other character and shows up as the three bytes EF BB BF at the
// front.
std::string Utf16File(const fs::path& path) {
    const std::string bytes = Read(path);
    std::u16string wide;
    // The casts to uint8_t matter where char is signed: a byte such as 0xFF would otherwise widen
    // to a negative number and overwrite the high half. The loop condition leaves out an odd last
    // byte.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) wide += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    return strivel::Utf16ToUtf8(wide);
}

// Supplies the log with its folders, unit name, channel settings and clock. Tests change the
// members to steer what a row contains, then compare the file on disk.
class ResultLogTest : public StorageFolders {
protected:
    // The callbacks capture the fixture and read its members when the log calls them, so a log
    // made from this context must not outlive the test.
    ResultLogContext Context() {
        ResultLogContext context;
        context.dataFolder = Data();
        context.programFolder = m_program;
        context.unitName = [this] { return m_unitName; };
        context.channelSettings = [this](uint8_t) { return m_settings; };
        context.now = [this] { return m_now; };
        return context;
    }

    // The file name depends on the fixture's clock, whereas the time inside a row comes from the
    // curve's stamp; the two need not lie in the same week.
    fs::path WeeklyFile() const { return Data() / "Logging" / WeeklyCsvName(m_now); }

    fs::path m_program = Data();
    std::string m_unitName = "Line 4";
    ResultChannelSettings m_settings;
};

// 1 January 2022 is a Saturday, so the days before the first Sunday form week 00. Week 01 starts
// on 2 January and week 24 on Sunday 12 June, which covers 14 June.
TEST(ResultLogNames, WeekOfTheYearStartsOnSunday) {
    EXPECT_EQ(WeeklyCsvName(LocalTime(2022, 1, 1)), "2022_week_00.csv");
    EXPECT_EQ(WeeklyCsvName(LocalTime(2022, 6, 14)), "2022_week_24.csv");
    EXPECT_EQ(WeeklyCommentName(LocalTime(2022, 6, 14)), "2022_week_24_Comments.csv");
}

// A comma, a quote or a line break makes a field quoted, and quotes inside it are doubled; a space
// alone does not. Without this, a unit name containing a comma would shift every later column.
TEST(ResultLogNames, FieldsAreQuotedOnlyWhenTheyNeedIt) {
    EXPECT_EQ(CsvField("Line 4"), "Line 4");
    EXPECT_EQ(CsvField("Line 4, east"), "\"Line 4, east\"");
    EXPECT_EQ(CsvField("the \"B\" part"), "\"the \"\"B\"\" part\"");
    EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
}

TEST_F(ResultLogTest, NewWeeklyFileHasMarkHeaderAndUtf16Rows) {
    auto log = CResultLog::Open("", Context());
    ASSERT_TRUE(log);
    EXPECT_EQ(log->LogMode(), CResultLog::kWeeklyCsv);
    log->WriteResult(RunCurve(SampleCurve()));
    const std::string bytes = Read(WeeklyFile());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE" "M\0", 4)) << "byte-order mark, then UTF-16LE";
    // The header is followed by one row ending in CR LF. Seconds are not padded in this format
    // (08:05:7), unlike in the record file, and limits alternate upper and lower: 1.0, 1.1, 2.0,
    // 2.1.
    EXPECT_EQ(Utf16File(WeeklyFile()),
              "\xEF\xBB\xBF" + std::string(kResultCsvHeader) + "\r\n" +
                  "Line 4, 08:05:7 03/03/2022, P-100,1, 15, Pass, 12.3, 4.5, 1.0, 1.1, 2.0, 2.1, 3.0, 3.1, 100.0, 4711\r\n");
}

// A channel with a post-analysis body gets its extra columns between the result and the limits.
// The peak of 100 prints as 100.5, which is (100 * 2.0 + 1.0) * 0.5.
TEST_F(ResultLogTest, RowWithPostAnalysisColumnsAndScaledPeak) {
    m_settings.postAnalysisBody = SampleBody();
    m_settings.gain = 2.0;
    m_settings.offset = 1.0;
    m_settings.factor = 0.5;
    m_unitName = "Line 4, east";
    CurveFields f = SampleCurve();
    // This one nonzero status is enough to turn the verdict from Pass to Fail.
    f.status[1] = 3;
    f.name = "";
    auto log = CResultLog::Open("", Context());
    ASSERT_TRUE(log);
    log->WriteResult(RunCurve(f));
    const std::string text = Utf16File(WeeklyFile());
    // Skips the header line, so the comparison covers only what follows it.
    const std::string row = text.substr(text.find("\r\n") + 2);
    EXPECT_EQ(row,
              "\"Line 4, east\", 08:05:7 03/03/2022, ,1, 15, Fail, 12.3, 4.5, 10.0, 20.0, 30.0,1.1, 2.2, 3.3, 4.4, "
              "5.5, 6.6, +, -, +, 0.7, 0.8, 0.9, 1.0, Enabled, 0.1, 0.2, 0.3,0.4, 0.5, 0.6, 0.7, 0.8, 0.9, -, +, -, "
              "Enabled, 2.5, 1.0, 1.1, 2.0, 2.1, 3.0, 3.1, 100.5, 4711\r\n");
}

TEST_F(ResultLogTest, ReopenInTheSameWeekAppendsWithoutSecondHeader) {
    // The returned log is a temporary that is gone at the end of the statement, so the second call
    // opens a file that already has content.
    CResultLog::Open("", Context())->WriteResult(RunCurve(SampleCurve()));
    CResultLog::Open("", Context())->WriteResult(RunCurve(SampleCurve()));
    const std::string text = Utf16File(WeeklyFile());
    // Offset 3 is just behind the converted byte-order mark, and the next search begins past that
    // match. The raw bytes are searched from 2 for the same reason: the one permitted mark
    // occupies bytes 0 and 1.
    EXPECT_EQ(text.find("Machine ID"), 3u);
    EXPECT_EQ(text.find("Machine ID", 4), std::string::npos);
    EXPECT_EQ(Read(WeeklyFile()).find("\xFF\xFE", 2), std::string::npos) << "one byte-order mark";
}

// Settings of older units hold the weekly file's own path: it must open this
// week's CSV log, never a record file that appends 8-bit lines to UTF-16 text.
TEST_F(ResultLogTest, PathsNamingAWeeklyFileOpenTheWeeklyLog) {
    // Only the path is built here; the file must still be absent at the end, which shows that a
    // stored path from an older week is redirected and not created.
    const fs::path older = Data() / "Logging" / WeeklyCsvName(LocalTime(2021, 11, 2));
    CResultLog::Open("", Context())->WriteResult(RunCurve(SampleCurve()));
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"this week's file", WeeklyFile().string()},
        {"an older week's file", older.string()},
        {"a comment file", (Data() / "Logging" / WeeklyCommentName(m_now)).string()},
        {"another folder, other case", (Data().parent_path() / "elsewhere" / "2022_WEEK_09.CSV").string()},
    };
    // Whatever weekly name is configured, in whatever folder or letter case, the log opens in
    // weekly mode on the current week's file.
    for (const auto& c : cases) {
        auto log = CResultLog::Open(c.path, Context());
        ASSERT_TRUE(log) << c.name;
        EXPECT_EQ(log->LogMode(), CResultLog::kWeeklyCsv) << c.name;
        EXPECT_EQ(log->Path(), WeeklyFile()) << c.name;
        log->WriteResult(RunCurve(SampleCurve()));
    }
    const std::string bytes = Read(WeeklyFile());
    EXPECT_EQ(bytes.find("MachineID="), std::string::npos) << "no record line in the weekly file";
    const std::string text = Utf16File(WeeklyFile());
    size_t rows = 0;
    for (size_t at = text.find("Line 4, 08:05:7"); at != std::string::npos; at = text.find("Line 4, 08:05:7", at + 1)) ++rows;
    // One row from the first write plus one for each of the four paths.
    EXPECT_EQ(rows, 5u) << "one UTF-16 row per curve";
    EXPECT_FALSE(fs::exists(older));
    // A weekly name needs a two-digit week, the .csv extension and nothing ahead of the year. The
    // year 1922 is refused as well, so such names are not taken for the weekly log.
    for (const char* name : {"2022_week_9.csv", "2022_week_09.txt", "plant_2022_week_09.csv", "1922_week_09.csv"})
        EXPECT_FALSE(NamesWeeklyCsvFile(Data() / name)) << name;
}

// Opening the log already writes the mark and the header, so the file exists even though no row
// follows. The third command carries complete curve data but is a learn curve, and this log
// records only run curves.
TEST_F(ResultLogTest, CurvesTooShortForTheirBlockOrNameWriteNothing) {
    auto log = CResultLog::Open("", Context());
    std::string data = RunCurveData(SampleCurve());
    log->WriteResult(Command(CMD_RUN_CURVE, data.substr(0, data.size() - 1)));  // name cut short
    log->WriteResult(Command(CMD_RUN_CURVE, std::string(20, '\x01')));
    log->WriteResult(Command(CMD_LEARN_CURVE, data));
    EXPECT_EQ(Utf16File(WeeklyFile()), "\xEF\xBB\xBF" + std::string(kResultCsvHeader) + "\r\n");
}

struct CommentCase {
    const char* name;
    uint8_t kind;
    const char* text;
    const char* written;
};

class ResultLogComments : public ResultLogTest, public ::testing::WithParamInterface<CommentCase> {};

// Kinds with a fault name ignore the text sent along; the others write their own text, quoted by
// the CSV rule. The channel counts from 0 in the command and from 1 in the file, so 2 becomes 3.
// The literal is split after BF because the C of Channel is a hex digit and would be read as part
// of the escape.
TEST_P(ResultLogComments, FaultKindsWriteTheirNames) {
    auto log = CResultLog::Open("", Context());
    log->WriteResult(Comment(2, 77, GetParam().kind, GetParam().text));
    EXPECT_EQ(Utf16File(Data() / "Logging" / WeeklyCommentName(m_now)),
              "\xEF\xBB\xBF" "Channel, Curve ID, Command\r\n3, 77, " + std::string(GetParam().written) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ResultLogComments,
                         ::testing::Values(CommentCase{"OneStrand", 6, "x", "-1 Strand"},
                                           CommentCase{"Headroom", 11, "x", "Headroom"},
                                           CommentCase{"ThreeStrands", 14, "x", "-3 Strands"},
                                           CommentCase{"OwnTextForKind13", 13, "bent wire", "bent wire"},
                                           CommentCase{"OwnTextQuoted", 0, "bent, twice", "\"bent, twice\""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The three texts are those that differ between the fixture folders; entry 654 is the same in all
// of them and is checked in the test body.
struct LanguageCase {
    const char* name;
    const char* program;  // a fixture folder, or empty for none
    const char* text613;
    const char* text617;
    const char* text618;
};

class ResultLogLanguage : public ResultLogTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(ResultLogLanguage, FaultNamesFromTheLanguageFileOrEnglish) {
    // An empty program string selects Data() instead of a fixture folder.
    const auto table = LoadLanguageTexts(*GetParam().program ? Fixture(GetParam().program) : Data());
    // The table has its eight entries however little the language file supplies, because each
    // missing or empty text falls back to English by itself. In the big-endian case only 618 is
    // translated and the other two stay English.
    EXPECT_EQ(table.size(), 8u);
    EXPECT_EQ(table.at(613), GetParam().text613);
    EXPECT_EQ(table.at(617), GetParam().text617);
    EXPECT_EQ(table.at(618), GetParam().text618);
    EXPECT_EQ(table.at(654), "-3 Strands");
}

INSTANTIATE_TEST_SUITE_P(
    Files, ResultLogLanguage,
    ::testing::Values(LanguageCase{"NoLanguageFiles", "", "-1 Strand", "No Strip", "Headroom"},
                      // the first line of a number wins; an empty translation is the English text
                      LanguageCase{"German", "program-with-german", "-1 Litze", "Kein Abisolieren", "Headroom"},
                      LanguageCase{"BigEndianWithoutMark", "program-with-big-endian-german", "-1 Strand", "No Strip",
                                   "Kopffreiheit"},
                      LanguageCase{"LanguageNameWithAPath", "program-with-bad-language", "-1 Strand", "No Strip",
                                   "Headroom"}),
    [](const auto& info) { return std::string(info.param.name); });

// Comments carry no time of their own: they take the stamp of the last curve written, or
// 01/01/1970 before there is one. The order of the four calls is therefore part of the test. This
// format is 8-bit text, pads the seconds and prints the peak as 100 where the CSV has 100.0.
TEST_F(ResultLogTest, RecordFileLines) {
    const fs::path path = Data() / "Logging" / "plant.txt";
    auto log = CResultLog::Open(path.string(), Context());
    ASSERT_TRUE(log);
    EXPECT_EQ(log->LogMode(), CResultLog::kRecordFile);
    log->WriteResult(Comment(0, 1, 11, "x"));  // no curve yet: the zero time
    log->WriteResult(RunCurve(SampleCurve()));
    log->WriteResult(Comment(0, 15, 11, "x"));
    log->WriteResult(Comment(0, 15, 13, "own"));
    EXPECT_EQ(Read(path),
              "Comment=Headroom|DAT=01/01/1970|ZEI=00:00:00|\r\n"
              "MachineID=Line 4|PartNumber=P-100|Channel=1|Counter=15|PassFall=Pass|CDA-L=12.3|Result=4.5|"
              "PeakForce=100|DAT=03/03/2022|ZEI=08:05:07|\r\n"
              "Comment=Headroom|DAT=03/03/2022|ZEI=08:05:07|\r\n"
              "Comment=own|DAT=03/03/2022|ZEI=08:05:07|\r\n");
}

// A line that cannot be written because the file is locked elsewhere is queued, not lost.
TEST_F(ResultLogTest, LockedRecordFileKeepsLinesPendingInOrder) {
    const fs::path path = Data() / "Logging" / "plant.txt";
    auto log = CResultLog::Open(path.string(), Context());
    ASSERT_TRUE(log);
    // Taken after the log is open, so opening succeeds and only the writes meet the lock.
    auto holder = platform::FileLock::TryExclusive(path);
    ASSERT_TRUE(holder);
    for (uint32_t n : {1u, 2u, 3u}) {
        CurveFields f = SampleCurve();
        // The counter is the sum of a, b and c; with b and c at zero it equals n and identifies
        // the line.
        f.a = n, f.b = 0, f.c = 0;
        log->WriteResult(RunCurve(f));
    }
    EXPECT_EQ(log->PendingCount(), 3u);
    log->RetryPending();
    EXPECT_EQ(log->PendingCount(), 3u) << "still held: each is tried once and queued again";
    EXPECT_EQ(Read(path), "");
    // Gives up the lock, so the next retry can write all three lines.
    holder.reset();
    log->RetryPending();
    EXPECT_EQ(log->PendingCount(), 0u);
    const std::string text = Read(path);
    const size_t one = text.find("Counter=1|"), two = text.find("Counter=2|"), three = text.find("Counter=3|");
    // Checking only the third is enough: npos is the largest size_t, so a missing first or second
    // line makes the comparison below false.
    ASSERT_NE(three, std::string::npos);
    EXPECT_TRUE(one < two && two < three);
}

// A path is accepted below the Logging or SaveData folder, or below one of the full-path roots.
// Climbing out with .. is refused even if the text begins with an accepted folder, as are relative
// paths and files elsewhere in the data folder.
TEST_F(ResultLogTest, RecordFilesLieOnlyInTheSaveOrLogFolderOrOnARemovableDrive) {
    // Stands for a mounted drive: the default roots are the system's own mount points.
    const fs::path drive = Data().parent_path() / (Data().filename().string() + "-drive");
    const fs::path elsewhere = Data().parent_path() / (Data().filename().string() + "-plant");
    const struct {
        std::string path;
        bool onDrive;  // with the drive among the roots
        bool accepted;
    } cases[] = {
        {(Data() / "Logging" / "plant.txt").string(), false, true},
        {(Data() / "SaveData" / "Data.txt").string(), false, true},  // the options page's own default file
        {(drive / "results" / "plant.txt").string(), true, true},
        {(Data() / "Logging" / "plant.txt").string(), true, false},  // the roots given replace the defaults
        {(drive / "plant.txt").string(), false, false},
        {(elsewhere / "plant.txt").string(), false, false},
        {"/etc/strivel-plant.txt", false, false},
        {"/media/../etc/plant.txt", false, false},
        {"relative.txt", false, false},
        {(Data() / "CurSettings" / "ConfigDevice.sv").string(), false, false},
        {(Data() / "StrivelServer.svs").string(), false, false},
        {(Data() / "Logging" / ".." / "StrivelLogic.svs").string(), false, false},
        {(drive / ".." / "x" / "plant.txt").string(), true, false},
    };
    for (const auto& c : cases) {
        ResultLogContext context = Context();
        // Setting the roots replaces the defaults completely: the same Logging path that is
        // accepted without them is refused here.
        if (c.onDrive) context.fullPathRoots = {drive};
        EXPECT_EQ(CResultLog::Open(c.path, context) != nullptr, c.accepted) << c.path;
    }
    EXPECT_FALSE(fs::exists(elsewhere)) << "a refused path makes no folder";
    // An accepted case lies below the drive folder, so only the refused file is checked there, not
    // the folder.
    EXPECT_FALSE(fs::exists(drive / "plant.txt"));
    // The drive folder lies beside Data(), not inside it, so the test removes it itself.
    fs::remove_all(drive);
}

// The recorder passes no curves to the result log until it meets the rearm command in the queue. A
// curve ahead of that command is dropped from the log for good, not written later, so of the two
// only 4712 appears.
TEST_F(ResultLogTest, RecordPassHoldsUntilRearmAndRetriesPendingFirst) {
    FakeHost host;
    host.sourceMode = 1;  // no log set in the way
    CLogHousekeeping disk(DiskOptions());
    // The log sets refer to the host and the disk housekeeping, and the recorder to the log sets,
    // so they are declared in this order and destroyed in reverse.
    CLogSets sets(host, disk);
    CCopyQueueRecorder recorder(sets);
    ASSERT_TRUE(recorder.OpenResultLog("", Context()));
    CommandQueue queue;
    queue.enqueue(RunCurve(SampleCurve()));                          // queued by the start-up load: held
    queue.enqueue(Command(CMD_MODE, std::string("\xFE\x00", 2)));    // MODE_REARM ends the hold
    CurveFields later = SampleCurve();
    // Gives the second curve its own last column, the only way to tell the two rows apart.
    later.channelWord = 4712;
    queue.enqueue(RunCurve(later));
    recorder.DrainCopyQueue(queue);
    const std::string text = Utf16File(WeeklyFile());
    EXPECT_EQ(text.find(", 4711\r\n"), std::string::npos);
    EXPECT_NE(text.find(", 4712\r\n"), std::string::npos);
    // Closing drops the log object, so ResultLog() is empty afterwards.
    recorder.CloseResultLog();
    EXPECT_FALSE(recorder.ResultLog());
}

}  // namespace
