// The log view's window of records: a viewer that holds a log set of run
// curves in files of ten records feeds them through the dispatcher, and the
// document keeps at least 24 records after the current one and, once it is
// past 25, at least 25 before it; stepping, jumping and the end of the set.

#include "Strivel/Strivel/Document/tests/DocTestKit.h"

#include "Shared/Contracts/ViewMessages.h"
#include "Strivel/Strivel/Document/LogCommands.h"

using namespace doctest;

namespace {

// 120 records in files of ten make twelve files, numbered 0 to 11. Both numbers are used in the
// margins and in the jump cases.
constexpr int kRecords = 120;
constexpr int kFileRecords = 10;

// A log set of channel 0 only; record r is the run curve with marker r + 1.
class FakeViewer : public CLogViewBase {
public:
    explicit FakeViewer(CCommDocBase& doc) : m_doc(doc) {}

    // Feeds file 0 and puts the cursor and both ends of the loaded range on it.
    void Open() { Load(0), m_current = m_lowest = m_highest = 0; }
    // Moves one file on, not one record. A file is fed when the cursor passes the highest one
    // loaded, so going back and forth inside the range sends nothing twice. False means that the
    // last file was reached already.
    bool NextRecord(uint8_t) override {
        if (m_current == LastFile()) return false;
        ++m_current;
        if (m_current > m_highest) {
            m_highest = m_current;
            Load(m_current);
        }
        return true;
    }
    bool PrevRecord(uint8_t, int* windowStart) override {
        if (m_current == 0) return false;
        --m_current;
        if (m_current < m_lowest) {
            // Going below the lowest loaded file puts ten records in front of the window, so its
            // start drops by ten before they are fed.
            m_lowest = m_current;
            *windowStart -= kFileRecords;
            Load(m_current);
        }
        return true;
    }
    bool GotoRecord(uint8_t, int record, int* windowStart, int* position) override {
        // A record outside 0 to 119 is refused before any output is written.
        if (record < 0 || record >= kRecords) return false;
        // Record 79 lies in file 7, so the window starts at 70 and the position in it is 9.
        const int file = record / kFileRecords;
        *windowStart = file * kFileRecords;
        *position = record - *windowStart;
        // The loaded range shrinks to this one file, so neighbours fed earlier are fed again when
        // they are needed.
        m_current = m_lowest = m_highest = file;
        Load(file);
        return true;
    }
    uint8_t GetChannelCount() override { return 1; }
    uint8_t IsUnsupportedVersion() override { return 0; }
    bool GetRecordAt(uint8_t, int, int*, int*) override { return false; }

    int loads = 0;

private:
    static int LastFile() { return (kRecords - 1) / kFileRecords; }
    // Hands the ten curves to the document inside the call, in rising order. When NextRecord or
    // PrevRecord returns, the document has received them.
    void Load(int file) {
        ++loads;
        for (int r = file * kFileRecords; r < (file + 1) * kFileRecords; ++r)
            m_doc.OnReceive(CurveCommand(0, r + 1), 1, 1);
    }
    CCommDocBase& m_doc;
    // The file under the cursor and the lowest and highest file fed since the last Open or
    // GotoRecord.
    int m_current = 0, m_lowest = 0, m_highest = 0;
};

// Opens the log view with the fake viewer behind it and shows the first record. The tests then
// send log commands and compare the document's window with the markers, which give away the record
// number.
class LogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        CCommDoc::Options o = OperatorOptions();
        o.probes.serviceExists = [] { return false; };  // a viewer: no link to end
        doc = std::make_unique<CCommDoc>(o);
        doc->SetMainWindow(&mainWindow);
        doc->AddView(&view);
        ASSERT_TRUE(doc->OnNewDocument());
        // Puts the document in its log view state first. The viewer it holds after that is
        // replaced by the fake one below.
        doc->OnLogCommand(LOG_CMD_VIEW, 0xFF);
        ASSERT_EQ(doc->m_ChannelData.m_nLogView, 1);
        auto viewer = std::make_unique<FakeViewer>(*doc);
        // The plain pointer is taken before ownership moves to the document, which deletes the
        // viewer.
        fake = viewer.get();
        doc->m_pLogView = std::move(viewer);
        // The record count and the channel mark are set by hand, before the first file is fed.
        doc->m_ChannelData.m_nLogRecordCount[0] = kRecords;
        doc->m_ChannelData.m_bChannelPresent[0] = 1;
        fake->Open();
        doc->OnLogCommand(LOG_CMD_FIRST, 0);  // what the view does once the set is open
        prompts = 0;
        // The answer is read when the prompt is called, so a test can set it after SetUp. An empty
        // answer is a cancelled prompt.
        doc->SetJumpPrompts([this](const std::string&) { return answer; },
                            [this](const std::string& caption, const std::string&) {
                                ++prompts;
                                lastCaption = caption;
                            });
    }

    const CChannelDataBlock& D() const { return doc->m_ChannelData; }
    int Current() const { return D().m_nLogCurrentRecord[0]; }
    int Start() const { return D().m_nLogWindowStart[0]; }
    int WindowSize() const { return int(D().m_spLogWindow[0]->size()); }
    // Gives -1 when no curve is shown, which no record can match since markers start at 1.
    int ShownMarker() const { return D().m_spDisplayedRun[0] ? D().m_spDisplayedRun[0]->GetMarker1() : -1; }

    // The window holds consecutive records from its start, and the margins around the current one.
    void ExpectWindowAroundCurrent() {
        const RunList& w = *D().m_spLogWindow[0];
        // A failed ASSERT leaves this helper, not the test that called it.
        for (int i = 0; i < WindowSize(); ++i)
            ASSERT_EQ(w[size_t(i)].m_spCurve->GetMarker1(), Start() + i + 1) << "entry " << i << " out of place";
        // At record 79 the window must reach 103, so the file that starts at 100 is needed. Near
        // the end the margin shrinks to what is left, and at record 119 it is 0.
        const int after = Start() + WindowSize() - 1 - Current();
        EXPECT_GE(after, std::min(24, kRecords - 1 - Current())) << "records after the current one";
        if (Current() > 25) {
            // A jump to record 79 loads from 70, just 9 before it. The document has to fetch two
            // earlier files, down to 50, to have its 25.
            EXPECT_GE(Current() - Start(), 25) << "records before the current one";
        }
        EXPECT_EQ(ShownMarker(), Current() + 1) << "the current record is the one on screen";
        EXPECT_EQ(D().m_nLogShownRecord[0], Current());
    }

    std::unique_ptr<CCommDoc> doc;
    FakeViewer* fake = nullptr;
    RecordingWindow mainWindow, view;
    std::optional<double> answer;
    int prompts = 0;
    std::string lastCaption;
};

TEST_F(LogWindow, OpeningShowsTheFirstRecordWithAWindowAfterIt) {
    EXPECT_EQ(Current(), 0);
    // The current record and 24 after it. Index 24 lies in the third file, so the first file alone
    // is not enough.
    EXPECT_GE(WindowSize(), 25);
    ExpectWindowAroundCurrent();
}

TEST_F(LogWindow, SteppingKeepsTheWindowAboutTheCurrentRecord) {
    for (int i = 0; i < 60; ++i) doc->OnLogCommand(LOG_CMD_NEXT, 0xFF);
    EXPECT_EQ(Current(), 60);
    ExpectWindowAroundCurrent();
    // Five steps back stay inside the records already held, and the margins must hold in this
    // direction too.
    for (int i = 0; i < 5; ++i) doc->OnLogCommand(LOG_CMD_PREVIOUS, 0xFF);
    EXPECT_EQ(Current(), 55);
    ExpectWindowAroundCurrent();
}

struct JumpCase {
    // Lets a failed case print its name instead of its raw bytes.
    friend std::ostream& operator<<(std::ostream& o, const JumpCase& c) { return o << c.name; }
    // Also the last part of the test's name, so it may hold just letters, digits and underscores
    // and must be unique.
    const char* name;
    // What the user types, counted from 1, while the current record counts from 0: 80 leads to 79.
    std::optional<double> entered;
    int current;     // the log current record afterwards
    bool outOfRange;
};

class Jumping : public LogWindow, public ::testing::WithParamInterface<JumpCase> {};

// Each case starts at record 0. A refused or cancelled jump must leave that position and its
// window as they were, so the margins are checked in those cases as well.
TEST_P(Jumping, GoesToTheRecordOrSaysWhyNot) {
    answer = GetParam().entered;
    doc->OnLogCommand(LOG_CMD_JUMP, 0xFF);
    EXPECT_EQ(Current(), GetParam().current);
    EXPECT_EQ(prompts, GetParam().outOfRange ? 1 : 0);
    if (GetParam().outOfRange) {
        EXPECT_EQ(lastCaption, "Strivel - Jump Aborted");
    }
    ExpectWindowAroundCurrent();
}

INSTANTIATE_TEST_SUITE_P(
    Table, Jumping,
    ::testing::Values(JumpCase{"ToEighty", 80.0, 79, false}, JumpCase{"ToTheLast", double(kRecords), kRecords - 1, false},
                      JumpCase{"ToOne", 1.0, 0, false}, JumpCase{"ToZero", 0.0, 0, true},
                      JumpCase{"PastTheEnd", double(kRecords + 1), 0, true}, JumpCase{"Cancelled", std::nullopt, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogWindow, TheEndOfTheSetStopsTheAutomaticAdvanceOrLoops) {
    answer = double(kRecords);
    doc->OnLogCommand(LOG_CMD_JUMP, 0xFF);
    ASSERT_EQ(Current(), kRecords - 1);
    doc->OnLogCommand(LOG_CMD_NEXT, 0xFF);
    // The two notices are posted, not called, and arrive when the messages are pumped.
    Pump(20ms);
    EXPECT_EQ(Current(), kRecords - 1);
    EXPECT_TRUE(view.Has(UM_LOG_PLAYER_COMMAND, 200, 0));
    EXPECT_TRUE(mainWindow.Has(UM_LOG_PLAYER_STATE, 0, 2));

    // With the loop flag set, the same command at the same record goes back to record 0.
    doc->m_nLogPlayerOptions = 4;  // loop at the end
    doc->OnLogCommand(LOG_CMD_NEXT, 0xFF);
    EXPECT_EQ(Current(), 0);
    ExpectWindowAroundCurrent();
}

TEST_F(LogWindow, TheSameCurveTwiceIsListedOnce) {
    const int size = WindowSize();
    const int c = 0;
    doc->AddLogCurve(std::make_shared<CObjCurveVZK>(0), TrendData{}, &c, false);  // an empty curve: a new sum
    EXPECT_EQ(WindowSize(), size + 1);
    doc->OnReceive(CurveCommand(0, 5000), 1, 1);
    // The repeat is compared with the last entry of the list, so two equal curves add one entry:
    // size + 1 becomes size + 2.
    doc->OnReceive(CurveCommand(0, 5000), 1, 1);
    EXPECT_EQ(WindowSize(), size + 2) << "a curve with the marker sum of the last entry is dropped";
    doc->OnReceive(CurveCommand(0, 5000, true), 1, 1);
    EXPECT_EQ(D().m_LogRecords.m_spReference[0]->GetMarker1(), 5000) << "a reference is kept as the log reference";
}

}  // namespace
