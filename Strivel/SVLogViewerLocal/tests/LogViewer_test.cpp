// The local log viewer on sets written into test folders: what it reads of an
// index and a comment file, which data files it loads into the document and
// when, where a curve index lies, and what closing, packing, copying and
// deleting do to the files. The packer is the real Packer module.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Platform/Module.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/CommDocBase.h"
#include "Shared/LogSets/LogSetFiles.h"
#include "Strivel/SVLogViewerLocal/LogViewLocal.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolders.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// One record of a data file: big-endian length, then code and data.
std::string Record(uint8_t code, const std::string& data) {
    // The length covers the code byte as well as the data, hence the + 1: Record(40, "config")
    // starts with 00 00 00 07, then byte 40, then the six letters.
    const uint32_t n = uint32_t(data.size() + 1);
    // Each cast keeps the low byte of its shift, so the most significant byte comes first whatever
    // the machine's own byte order.
    std::string r{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    r += char(code);
    return r + data;
}

// A curve record of the channel; `tag` tells the curves apart.
std::string Curve(uint8_t code, int channel, int tag) {
    // The channel travels one-based in the first data byte, and OnReceive takes the one off again:
    // Curve(2, 1, 7) has data byte 2 followed by "curve7". The tests use code 1 for a learn curve
    // and code 2 for a run curve.
    return Record(code, std::string(1, char(channel + 1)) + "curve" + std::to_string(tag));
}

// Noon of a local date, as the viewer's clock.
int64_t LocalNoon(int year, int month, int day) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0. tm_isdst = -1 leaves daylight saving to mktime,
    // and noon keeps the date the same even if the hour shifts by one.
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day, t.tm_hour = 12, t.tm_isdst = -1;
    return int64_t(std::mktime(&t));
}

// The document as the viewer sees it: what it was handed, in order.
class RecordingDocument : public CCommDocBase {
public:
    // Entries hold their own copy of the data, because the tests read them after OnReceive has
    // returned.
    struct Got {
        uint8_t code;
        int channel;  // of a curve record, else -1
        std::string data;
    };
    void OnReceive(CmdPtr cmd, uint8_t keep, uint8_t fromLog) override {
        EXPECT_EQ(keep, 1);
        EXPECT_EQ(fromLog, 1);
        const std::string data(cmd->PayloadView());
        const bool curve = cmd->Code() == 1 || cmd->Code() == 2;
        // The uint8_t cast keeps a channel byte above 127 from turning negative. A channel byte of
        // 0, an empty curve record and a record of another code give -1, which Curves() never
        // matches for a real channel.
        const int channel = curve && !data.empty() ? uint8_t(data[0]) - 1 : -1;
        got.push_back({cmd->Code(), channel, data});
        // The log window holds what the document would keep of the curves.
        if (curve && channel >= 0 && channel < 20) m_ChannelData.m_spLogWindow[size_t(channel)]->emplace_back();
    }
    // A placeholder grows the log window just as a received curve does, but it goes into `added`
    // and not into `got`, so Curves() doesn't count it.
    void AddCurve(uint8_t channel) override {
        added.push_back(channel);
        m_ChannelData.m_spLogWindow[channel]->emplace_back();
    }
    uint8_t GetUnitMode() override { return unitMode; }
    // Learn and run curves count alike here, since OnReceive gives both a channel. Tests clear
    // `got` first when they want the curves of one step alone.
    int Curves(int channel) const {
        int n = 0;
        for (const auto& g : got) n += g.channel == channel;
        return n;
    }
    std::vector<Got> got;
    std::vector<uint8_t> added;
    uint8_t unitMode = 1;
};

// The shared base of the viewer tests. A set placed under Outside() is read in place, one under
// AutoLogs() through a copy, so the folder a test picks decides which path of opening and closing
// it covers. The clock and the free space are plain members the viewer asks through callbacks, so
// a test can change them between two calls.
class LogViewer : public ::testing::Test {
protected:
    LogViewer() { Reopen(); }

    void Reopen() {
        // The old viewer goes before a new one takes over the same folders, because destroying a
        // viewer closes its open set and may still write files. On the first call the pointer is
        // empty and reset does nothing.
        viewer.reset();
        CLogViewLocal::Options o;
        o.dataFolder = folders.Data();
        // The lambdas capture `this`, not a value, so a later change to `now` or `freeBytes` takes
        // effect without a new viewer.
        o.now = [this] { return now; };
        o.freeSpace = [this](const fs::path&) -> std::optional<uint64_t> { return freeBytes; };
        viewer = std::make_unique<CLogViewLocal>(o);
        doc = std::make_unique<RecordingDocument>();
        // The viewer gets its document here, before a test opens a set; opening hands the records
        // to that document.
        viewer->SetLogFolders(doc.get());
    }
    // A folder outside the logic's data folder, read in place.
    fs::path Outside() const { return other.Path() / "drive"; }
    // Folder strings carry a trailing slash, the form the viewer reports its own folders in, so a
    // file name can be appended directly.
    std::string Folder(const fs::path& p) const { return p.string() + "/"; }
    fs::path AutoLogs() const { return folders.Data() / "StrivelAutoLogs"; }
    // Clearing `got` first makes Curves() count this opening alone. `added` is not cleared, and
    // `server` and `format` hold what the last call wrote.
    int8_t Open(const std::string& name, const fs::path& folder) {
        doc->got.clear();
        return viewer->OpenLogSet(name, Folder(folder), &server, &format);
    }

    // Members are destroyed in reverse order, so the folders, the clock and the free space outlive
    // the viewer declared below them. Its closing on destruction can still use them.
    testsupport::IsolatedFolders folders;
    testsupport::TempFolder other{"strivel-other"};
    // This makes 2024-03-05 today's set, which closing leaves unpacked, and 2024-03-04 an older
    // one that closing packs.
    int64_t now = LocalNoon(2024, 3, 5);
    // 2^40 bytes is far above the packing limit. An empty optional stands for a figure that could
    // not be read.
    std::optional<uint64_t> freeBytes = uint64_t(1) << 40;
    std::unique_ptr<CLogViewLocal> viewer;
    std::unique_ptr<RecordingDocument> doc;
    std::string server;
    int32_t format = 0;
};

// ---- reading an index ----

struct IndexCase {
    const char* name;
    std::string index;
    // What OpenLogSet returns: the third field of the header in these cases, and 0 for an index
    // without one while the unit is in mode 1.
    int8_t result;
    int32_t format;
    std::string server;
    // A channel missing from the map is expected to have no curves; the test checks all twenty.
    std::map<int, int> curves;  // channel -> curves in the set
    // Counts the index lines kept as data files, so a line skipped for its name is not in it.
    size_t entries;
    bool unsupported;
    bool allChannels;
};

// Each case is a fixture of its own, with a new viewer and new folders, so no files carry over
// from one case to the next.
class IndexReading : public LogViewer, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexReading, CountsWhatTheIndexNames) {
    const IndexCase& c = GetParam();
    WriteFile(Outside() / "s.set", c.index);
    // Each file holds a single curve of channel 0 whatever the index claims, so the counts checked
    // below come from the index: Header expects two curves for channel 0 although a.sav has one
    // record.
    for (const char* f : {"a.sav", "b.sav", "Mon Jan 01 10-00-00 2024.sav"}) WriteFile(Outside() / f, Curve(2, 0, 1));
    EXPECT_EQ(Open("s.set", Outside()), c.result);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(server, c.server);
    for (int ch = 0; ch < 20; ++ch) {
        const auto it = c.curves.find(ch);
        EXPECT_EQ(viewer->CurveCount(ch), it == c.curves.end() ? 0 : it->second) << "channel " << ch;
        // The document must show the same counts as the viewer, zeros included.
        EXPECT_EQ(doc->m_ChannelData.m_nLogRecordCount[size_t(ch)], viewer->CurveCount(ch));
    }
    EXPECT_EQ(viewer->Entries().size(), c.entries);
    EXPECT_EQ(viewer->IsUnsupportedVersion(), c.unsupported ? 1 : 0);
    EXPECT_EQ(viewer->IsAllChannelsAtOnce(), c.allChannels);
    // The header of such a set is still read, so result, format and version are filled in, but no
    // data-file line is kept.
    if (c.unsupported) {
        EXPECT_TRUE(doc->got.empty()) << "nothing of an unsupported set reaches the document";
    }
}

// RepeatedCounterContinues: b.sav opens with the counter a.sav ended on, so 0-6 is one curve
// running across two files, and 5, 6, 7 make three, not four. TwoChannelsTogether: with type 10
// channel 1 is expected at 2 like channel 0, though the index has one entry for it.
// NamesLeadingOutSkipped: the first two lines go together with their curves, which leaves 0-3 as
// the one curve.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndexReading,
    ::testing::Values(
        IndexCase{"NoHeader", "Mon Jan 01 10-00-00 2024.sav,0-1,0-2\r\n", 0, 1, "", {{0, 2}}, 1, false, false},
        IndexCase{"Header", "5, 1.2.3.4, 1, Line 4\r\na.sav,0-1,0-2,1-1\r\n", 1, 5, "1.2.3.4", {{0, 2}, {1, 1}}, 1, false, false},
        IndexCase{"UnsupportedGrouped", "5, 3.2.0.7, 20, Line 4\r\na.sav,0-1\r\n", 20, 5, "3.2.0.7", {}, 0, true, false},
        IndexCase{"Grouped", "5, 3.3.0.1, 20, Line 4\r\na.sav,0-1,1-1\r\n", 20, 5, "3.3.0.1", {{0, 1}, {1, 1}}, 1, false, true},
        IndexCase{"TwoChannelsTogether", "5, 1.0, 10, U\r\na.sav,0-1,0-2,1-1\r\n", 10, 5, "1.0", {{0, 2}, {1, 2}}, 1, false, true},
        IndexCase{"RepeatedCounterContinues", "5, 1.0, 1, U\r\na.sav,0-5,0-6\r\nb.sav,0-6,0-7\r\n", 1, 5, "1.0", {{0, 3}}, 2, false, false},
        // A learn curve is the reference of the runs after it, not a cycle of its own.
        IndexCase{"LearnIsNoCycle", "5, 1.0, 2, U\r\na.sav,L1-3,1-3\r\n", 2, 5, "1.0", {{1, 1}}, 1, false, false},
        IndexCase{"ZeroCounterCountsNothing", "5, 1.0, 1, U\r\na.sav,0-0,0-4\r\n", 1, 5, "1.0", {{0, 1}}, 1, false, false},
        IndexCase{"ChannelsBeyondTheUnitSkipped", "5, 1.0, 1, U\r\na.sav,25-1,0-1,-3-2,99-4\r\n", 1, 5, "1.0", {{0, 1}}, 1, false, false},
        IndexCase{"NamesLeadingOutSkipped", "5, 1.0, 1, U\r\n../x.sav,0-1\r\n/etc/y.sav,0-2\r\na.sav,0-3\r\n", 1, 5, "1.0", {{0, 1}}, 1, false, false},
        IndexCase{"EmptyIndex", "", 0, 1, "", {}, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogViewer, FirstCurveKindsOfEachChannel) {
    // Channel 0 meets 0-0 first, a run entry, so its kind is 1 although L0-1 follows in b.sav.
    // Channel 1 meets L1-3 first, so its kind is 2 and the reference flag is set. Channel 2 has no
    // entry and stays 0.
    WriteFile(Outside() / "s.set", "5, 1.0, 2, U\r\na.sav,L1-3,1-3,0-0\r\nb.sav,0-4,L0-1\r\n");
    // The data files are empty, so the first kinds and the present channels can't come from their
    // records.
    WriteFile(Outside() / "a.sav", "");
    WriteFile(Outside() / "b.sav", "");
    ASSERT_EQ(Open("s.set", Outside()), 2);
    const CChannelDataBlock& d = doc->m_ChannelData;
    EXPECT_EQ(d.m_nLogFirstCurveKind[0], 1) << "a run entry with counter 0 still marks the first kind";
    EXPECT_EQ(d.m_bLogStartsWithReference[0], 0);
    EXPECT_EQ(d.m_nLogFirstCurveKind[1], 2);
    EXPECT_EQ(d.m_bLogStartsWithReference[1], 1);
    EXPECT_EQ(d.m_nLogFirstCurveKind[2], 0);
    EXPECT_EQ(d.m_bChannelPresent[0], 1);
    EXPECT_EQ(d.m_bChannelPresent[1], 1);
    EXPECT_EQ(d.m_bChannelPresent[2], 0);
    EXPECT_EQ(viewer->GetChannelCount(), 2);
}

TEST_F(LogViewer, MissingIndexOrPackerFailsWithoutLoading) {
    EXPECT_EQ(Open("none.set", Outside()), 0);
    EXPECT_EQ(Open("../s.set", Outside()), 0);
    // The archive has to exist here, so that the failure comes from the packer that can't be
    // loaded and not from a missing file.
    WriteFile(Outside() / "s.sez", "PK");
    CLogViewLocal::Options o;
    o.dataFolder = folders.Data();
    o.packerModule = "NoSuchPacker";
    // This viewer never gets SetLogFolders and so has no document; the opening has to fail before
    // there is a record to hand on.
    CLogViewLocal noPacker(o);
    std::string v;
    int32_t f = 0;
    EXPECT_EQ(noPacker.OpenLogSet("s.sez", Folder(Outside()), &v, &f), 0);
}

// ---- loading data files ----

TEST_F(LogViewer, DataFileRecordsReachTheDocumentUpToATruncatedOne) {
    const std::string config = Record(40, "config");
    // Code 100 is the client notice, which is not handed on. The seven bytes kept of the last
    // curve are its length, the code, the channel and one letter: the length promises 8 bytes and
    // 3 follow. That leaves one configuration record, three curves of channel 0 (one of them
    // learnt) and one of channel 1, five in all.
    std::string bytes = config + Curve(1, 0, 0) + Record(100, "hello") + Curve(2, 0, 1) + Curve(2, 1, 2) + Curve(2, 0, 3);
    bytes += Curve(2, 0, 4).substr(0, 7);  // the logic stopped inside this record
    WriteFile(Outside() / "a.sav", bytes);
    WriteFile(Outside() / "s.set", "5, 1.0, 2, U\r\na.sav,L0-1,0-1,1-2,0-3,0-4\r\n");
    ASSERT_EQ(Open("s.set", Outside()), 2);
    EXPECT_EQ(viewer->TornDataFiles(), std::vector<std::string>{"a.sav"}) << "the tear is known for the operator";
    ASSERT_EQ(doc->got.size(), 5u) << "every whole record but the client notice";
    EXPECT_EQ(doc->got[0].code, 40);
    EXPECT_EQ(doc->got[0].data, "config");
    EXPECT_EQ(doc->Curves(0), 3);
    EXPECT_EQ(doc->Curves(1), 1);

    doc->got.clear();
    // The three are the run curves tagged 1, 2 and 3. The learn curve and the torn one don't
    // count.
    EXPECT_EQ(viewer->LoadDataFile(1, Folder(Outside()) + "a.sav"), 3) << "every run curve counts, handed on or not";
    EXPECT_EQ(doc->Curves(0), 0) << "a channel's loading hands on its curves alone";
    EXPECT_EQ(doc->Curves(1), 1);
    EXPECT_EQ(doc->got.size(), 2u) << "and every configuration record";
    // A file that can't be found gives 0, the same as a file without run curves.
    EXPECT_EQ(viewer->LoadDataFile(0, Folder(Outside()) + "missing.sav"), 0);
}

TEST_F(LogViewer, OpeningLoadsFurtherDataFilesUntilRunCurvesCame) {
    // b.sav is listed without curves but still takes a place among the data files, so c.sav has
    // index 2.
    WriteFile(Outside() / "s.set", "5, 1.0, 1, U\r\na.sav,L0-1\r\nb.sav\r\nc.sav,0-1\r\nd.sav,0-2\r\n");
    WriteFile(Outside() / "a.sav", Curve(1, 0, 0));
    WriteFile(Outside() / "b.sav", Record(40, "x"));
    WriteFile(Outside() / "c.sav", Curve(2, 0, 1));
    WriteFile(Outside() / "d.sav", Curve(2, 0, 2));
    ASSERT_EQ(Open("s.set", Outside()), 1);
    EXPECT_TRUE(viewer->TornDataFiles().empty()) << "whole files are no damage";
    EXPECT_EQ(doc->Curves(0), 2) << "a, b (no run curve yet), then c; d waits";
    EXPECT_EQ(viewer->CurrentFile(0), 2);
}

TEST_F(LogViewer, GroupedSetsGetPlaceholdersForShorterChannels) {
    WriteFile(Outside() / "s.set", "5, 3.3, 20, U\r\na.sav,0-1,0-2,0-3,1-1\r\n");
    WriteFile(Outside() / "a.sav", Curve(2, 0, 1) + Curve(2, 0, 2) + Curve(2, 0, 3) + Curve(2, 1, 1));
    ASSERT_EQ(Open("s.set", Outside()), 20);
    // Comparing the whole vector pins the number of calls as well as the channel: one placeholder
    // for channel 1 and none for channel 0, which has the most curves.
    EXPECT_EQ(doc->added, std::vector<uint8_t>{1});
    EXPECT_EQ(doc->m_ChannelData.m_nLogChannelCount, 2);
}

TEST_F(LogViewer, UnitInTwoChannelModeReadsAnOldSetTogether) {
    // The mode has to be set before Open. This index has no header to give a unit type, so the
    // document's mode 10 becomes the result and makes both channels load together; in mode 1 such
    // an index gives 0.
    doc->unitMode = 10;
    WriteFile(Outside() / "s.set", "a.sav,0-1,1-1\r\n");
    WriteFile(Outside() / "a.sav", Curve(2, 0, 1) + Curve(2, 1, 1));
    EXPECT_EQ(Open("s.set", Outside()), 10);
    EXPECT_TRUE(viewer->IsAllChannelsAtOnce());
    // Channels read as a pair count as one here, whereas the grouped set of type 20 with the same
    // two channels counts two.
    EXPECT_EQ(doc->m_ChannelData.m_nLogChannelCount, 1);
}

// ---- where a curve lies, and moving through the data files ----

struct LocateCase {
    const char* name;
    std::string index;
    int curve;
    bool found;
    // `before` is the number of run curves in front of the data file and `offset` the place within
    // it, so in each found case the two add up to `curve`.
    int before, offset;
    // GetRecordAt is expected to return true just for a curve of the first data file. For one
    // further on it returns false but still fills in both outputs.
    bool inFirst;
};

// Each case opens its index with a fresh viewer, so the position before GetRecordAt is the one
// that opening leaves.
class Locating : public LogViewer, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(Locating, CurveIndexToDataFile) {
    const LocateCase& c = GetParam();
    WriteFile(Outside() / "s.set", c.index);
    // With empty data files a position can come from the index alone.
    for (const char* f : {"a.sav", "b.sav", "c.sav"}) WriteFile(Outside() / f, "");
    ASSERT_GE(Open("s.set", Outside()), 0);
    // No case expects -7, so it shows whether an output was written.
    int before = -7, offset = -7;
    // This is asked before GotoRecord, because a jump changes which data file is loaded and with
    // it the answer.
    EXPECT_EQ(viewer->GetRecordAt(0, c.curve, &before, &offset), c.found && c.inFirst);
    if (c.found) {
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(offset, c.offset);
    } else {
        EXPECT_EQ(before, -7) << "outputs untouched";
    }
    // Set back, so that the values checked next are GotoRecord's own and not left over from
    // GetRecordAt.
    before = offset = -7;
    EXPECT_EQ(viewer->GotoRecord(0, c.curve, &before, &offset), c.found);
    if (c.found) {
        EXPECT_EQ(before, c.before);
        EXPECT_EQ(offset, c.offset);
    }
}

// ContinuedFile: a.sav holds counters 1, 2, 3 and b.sav starts with 3 again, so that curve counts
// with b.sav and two curves lie in front. Curve index 3 is counter 4, the second in b.sav: before
// 2, offset 1. LearnEntriesTakeNoPlace: the two learn entries are passed over, so index 2 is
// counter 3, the first of b.sav.
INSTANTIATE_TEST_SUITE_P(
    Cases, Locating,
    ::testing::Values(
        LocateCase{"InThirdFile", "5,1,1,U\na.sav,0-1,0-2,0-3\nb.sav\nc.sav,0-4,0-5\n", 3, true, 3, 0, false},
        LocateCase{"LastOfFirstFile", "5,1,1,U\na.sav,0-1,0-2,0-3\nb.sav\nc.sav,0-4,0-5\n", 2, true, 0, 2, true},
        LocateCase{"ContinuedFile", "5,1,1,U\na.sav,0-1,0-2,0-3\nb.sav,0-3,0-4,0-5\n", 3, true, 2, 1, false},
        LocateCase{"LearnEntriesTakeNoPlace", "5,1,1,U\na.sav,L0-0,L0-0,0-1,0-2\nb.sav,0-3\n", 2, true, 2, 0, false},
        LocateCase{"PastTheEnd", "5,1,1,U\na.sav,0-1\n", 1, false, 0, 0, false},
        LocateCase{"Negative", "5,1,1,U\na.sav,0-1\n", -1, false, 0, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogViewer, SteppingLoadsEachDataFileOnceBetweenJumps) {
    // Channel 0 has twelve curves: indices 0 to 9 in a.sav, none in b.sav, 10 in c.sav and 11 in
    // d.sav. The gap at b.sav shows that a step moves by data file and not by curve.
    WriteFile(Outside() / "s.set", "5,1,1,U\na.sav,0-1,0-2,0-3,0-4,0-5,0-6,0-7,0-8,0-9,0-10\nb.sav,1-1\nc.sav,0-11\nd.sav,0-12\n");
    std::string a;
    for (int i = 1; i <= 10; ++i) a += Curve(2, 0, i);
    WriteFile(Outside() / "a.sav", a);
    WriteFile(Outside() / "b.sav", Curve(2, 1, 1));
    WriteFile(Outside() / "c.sav", Curve(2, 0, 11));
    WriteFile(Outside() / "d.sav", Curve(2, 0, 12));
    ASSERT_EQ(Open("s.set", Outside()), 1);
    EXPECT_EQ(doc->Curves(0), 10) << "ten run curves in the first file: nothing more at opening";

    doc->got.clear();
    EXPECT_TRUE(viewer->NextRecord(0)) << "b has no curve of channel 0: true, nothing loaded";
    EXPECT_TRUE(doc->got.empty());
    EXPECT_TRUE(viewer->NextRecord(0));
    EXPECT_EQ(doc->Curves(0), 1);
    // From b.sav the steps went to c.sav and now to d.sav, one curve each, so the count since the
    // clear rises to 2.
    EXPECT_TRUE(viewer->NextRecord(0));
    EXPECT_EQ(doc->Curves(0), 2);
    EXPECT_FALSE(viewer->NextRecord(0)) << "at the last data file";

    // A jump to curve 10 (in c) makes c the only loaded file; stepping back loads b and a once.
    int before = 0, offset = 0;
    // The count starts again at the jump, which forgets what was loaded before: a.sav and c.sav
    // will be handed on a second time.
    doc->got.clear();
    ASSERT_TRUE(viewer->GotoRecord(0, 10, &before, &offset));
    EXPECT_EQ(before, 10);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(doc->Curves(0), 1);
    // PrevRecord takes the caller's curve index and lowers it by the channel's curves in the file
    // it steps to: by 0 for b.sav, then by 10 for a.sav, so 10 becomes 0.
    int index = 10;
    EXPECT_TRUE(viewer->PrevRecord(0, &index));
    EXPECT_EQ(index, 10) << "b holds no curve of channel 0";
    EXPECT_TRUE(viewer->PrevRecord(0, &index));
    EXPECT_EQ(index, 0) << "a's ten curves now lie in front";
    EXPECT_EQ(doc->Curves(0), 11);
    // At the first data file there is nothing to step back to. The steps forward after it start
    // from a.sav.
    EXPECT_FALSE(viewer->PrevRecord(0, &index));
    EXPECT_TRUE(viewer->NextRecord(0));
    EXPECT_TRUE(viewer->NextRecord(0));
    EXPECT_EQ(doc->Curves(0), 11) << "b and c are loaded already";
    EXPECT_TRUE(viewer->NextRecord(0));
    EXPECT_EQ(doc->Curves(0), 12) << "d is new";
    EXPECT_FALSE(viewer->NextRecord(200)) << "a channel beyond the unit";
    // Channels run from 0 to 19, so 20 is the first one refused.
    EXPECT_FALSE(viewer->GotoRecord(20, 0, &before, &offset));
}

// ---- comments ----

TEST_F(LogViewer, CommentFileEntriesKeepTheFirstOfACurve) {
    WriteFile(Outside() / "s.set", "5,1,1,U\na.sav,0-12\n");
    WriteFile(Outside() / "a.sav", "");
    // An entry is channel-curve-flag-text and ends with a comma; a line break between two entries
    // is passed over. Curve 0-12 comes twice and keeps flag 1 with its text. Channel 25 is beyond
    // the twenty and is dropped, and &newline& becomes a line break when read.
    WriteFile(Outside() / "s.lgc", "0-12-1-Bad crimp&newline&retry,0-12-2-x,\r\n1-3-4-,25-1-1-far,2-7-3-a-b,");
    ASSERT_EQ(Open("s.set", Outside()), 1);
    int ch = 0, curve = 12;
    EXPECT_EQ(viewer->FindComment(&ch, &curve), 1);
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "Bad crimp\r\nretry");
    // A flag without a text is still a comment: FindComment returns the flag, and the text is
    // empty.
    ch = 1, curve = 3;
    EXPECT_EQ(viewer->FindComment(&ch, &curve), 4);
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "");
    ch = 2, curve = 7;
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "a-b") << "from version 2 on a text may hold '-'";
    ch = 25, curve = 1;
    EXPECT_EQ(viewer->FindComment(&ch, &curve), 0);
    ch = 0, curve = 13;
    EXPECT_EQ(viewer->FindComment(&ch, &curve), 0);
}

TEST_F(LogViewer, OldCommentFilesHoldFlagsOnly) {
    // The leading 1 is the format version. It selects the older comment entries, which end after
    // the flag and have no text.
    WriteFile(Outside() / "s.set", "1,1,1,U\na.sav,0-12\n");
    WriteFile(Outside() / "a.sav", "");
    WriteFile(Outside() / "s.lgc", "0-12-3,");
    ASSERT_EQ(Open("s.set", Outside()), 1);
    int ch = 0, curve = 12;
    EXPECT_EQ(viewer->FindComment(&ch, &curve), 3);
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "");
}

TEST_F(LogViewer, CommentEditsKeepMapsAndFileInStep) {
    WriteFile(Outside() / "s.set", "5,1,1,U\na.sav,0-1\n");
    WriteFile(Outside() / "a.sav", "");
    ASSERT_EQ(Open("s.set", Outside()), 1);
    const fs::path file = Outside() / "s.lgc";
    int ch = 0, curve = 5;

    // SetComment adds an entry at the end of the file but leaves a comment already in the maps
    // alone. So after the second call the file has two entries for curve 5 while the maps still
    // hold the first.
    viewer->SetComment(0, 5, 1, "first\r\nsecond");
    viewer->SetComment(0, 5, 2, "again");
    EXPECT_EQ(ReadFile(file), "0-5-1-first&newline&second,0-5-2-again,") << "the file gets both";
    EXPECT_EQ(viewer->FindComment(&ch, &curve), 1) << "the maps keep the first";
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "first\r\nsecond");
    EXPECT_TRUE(viewer->CommentsChanged());

    // SetRecordComment replaces what the maps hold and writes the file anew from them, which drops
    // the doubled entry of curve 5.
    viewer->SetRecordComment(0, 5, 3, "");
    EXPECT_EQ(viewer->FindComment(&ch, &curve), 3);
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "first\r\nsecond") << "an empty text keeps the stored one";
    // A comma ends an entry in the comment file, so one inside a text is written as a semicolon;
    // otherwise the rest of the text would read as another entry.
    viewer->SetRecordComment(0, 5, 4, "third, with a comma");
    viewer->SetComment(1, 2, 1, "");
    EXPECT_EQ(ReadFile(file), "0-5-4-third; with a comma,1-2-1-,") << "rewritten from the maps, channel by channel";

    viewer->DeleteComment(0, 5);
    EXPECT_EQ(ReadFile(file), "1-2-1-,");
    EXPECT_EQ(viewer->FindComment(&ch, &curve), 0);

    // Reopened, the set reads the comments the file holds.
    viewer->SetRecordComment(0, 5, 2, "kept");
    // Closing and opening again shows that the comment comes from the file and not from maps still
    // in memory.
    viewer->CloseLogSet();
    ASSERT_EQ(Open("s.set", Outside()), 1);
    EXPECT_EQ(viewer->FindComment(&ch, &curve), 2);
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "kept");
}

// ---- archives, the data folder, closing ----

// A set as the logic writes it, with comments.
void WriteSet(const fs::path& folder, const std::string& name, int curves) {
    // The index and the data file must agree. For curves = 3 the line ends in -a.sav,0-1,0-2,0-3
    // and the data file holds three run curves of channel 0.
    std::string index = "5, 1.0, 1, Unit\r\n" + name + "-a.sav";
    std::string data;
    for (int i = 1; i <= curves; ++i) {
        index += ",0-" + std::to_string(i);
        data += Curve(2, 0, i);
    }
    WriteFile(folder / (name + ".set"), index + "\r\n");
    WriteFile(folder / (name + "-a.sav"), data);
    WriteFile(folder / (name + ".lgc"), "0-1-1-old,");
}

TEST_F(LogViewer, ArchiveOpensTheSameAndTakesANewComment) {
    WriteSet(Outside(), "2024-03-01", 3);
    // CopyLogSet takes the name without an extension and writes name.sez into the target folder.
    // The target doesn't exist yet and is made on the way.
    ASSERT_TRUE(viewer->CopyLogSet("2024-03-01", Folder(Outside() / "packed"), Folder(Outside())));
    const fs::path archive = Outside() / "packed" / "2024-03-01.sez";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_TRUE(fs::exists(Outside() / "2024-03-01.set")) << "copying keeps the set's files";

    ASSERT_EQ(Open("2024-03-01.sez", Outside() / "packed"), 1);
    EXPECT_TRUE(viewer->IsFromArchive());
    // An archive is unpacked into the temporary folder of its own folder, outside the data folder
    // too, since it can't be read in place.
    EXPECT_EQ(viewer->CurrentFolder(), Folder(Outside() / "packed" / "StrivelLogTemp"));
    EXPECT_EQ(doc->Curves(0), 3);
    // The comment goes into the unpacked copy. Closing packs that copy again because its comments
    // changed, and without this the comment would not be in the archive.
    viewer->SetComment(0, 2, 1, "new");
    viewer->CloseLogSet();

    ASSERT_EQ(Open("2024-03-01.sez", Outside() / "packed"), 1);
    EXPECT_EQ(doc->Curves(0), 3);
    int ch = 0, curve = 2;
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "new") << "the archive was replaced with the changed comments";
    curve = 1;
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "old");
}

TEST_F(LogViewer, DamagedArchiveEmptiesTheTemporaryFolder) {
    WriteFile(Outside() / "bad.sez", "not an archive at all");
    // A file left from an earlier opening, to show that a failed unpacking leaves nothing in the
    // temporary folder that could pass for part of a set.
    WriteFile(Outside() / "StrivelLogTemp" / "left.sav", "from before");
    // Damage has a code of its own, -6, while a missing file or packer gives 0.
    EXPECT_EQ(Open("bad.sez", Outside()), -6);
    EXPECT_TRUE(fs::is_empty(Outside() / "StrivelLogTemp"));
    // The extension is compared with its case, so .SEZ does not count as an archive.
    WriteFile(Outside() / "caps.SEZ", "not an archive at all");
    EXPECT_EQ(Open("caps.SEZ", Outside()), 0) << "read as an index of nothing, not unpacked";
}

TEST_F(LogViewer, SetsOfTheDataFolderAreReadFromACopy) {
    WriteSet(AutoLogs(), "2024-03-05", 2);
    ASSERT_EQ(Open("2024-03-05.set", AutoLogs()), 1);
    EXPECT_EQ(viewer->CurrentFolder(), Folder(AutoLogs() / "StrivelLogTemp"));
    EXPECT_EQ(doc->Curves(0), 2);
    viewer->SetComment(0, 2, 1, "viewed");
    // The logic appends an entry of its own meanwhile.
    WriteFile(AutoLogs() / "2024-03-05.lgc", ReadFile(AutoLogs() / "2024-03-05.lgc") + "0-3-2-live,");
    // The viewer read its comments before the logic added 0-3, so its maps don't hold that entry.
    // The set's own file must be changed entry by entry; writing it from the maps would lose 0-3.
    // Curve 1 gets flag 4 and keeps "old", because the text handed in is empty.
    viewer->SetRecordComment(0, 1, 4, "");
    EXPECT_EQ(ReadFile(AutoLogs() / "2024-03-05.lgc"), "0-1-4-old,0-2-1-viewed,0-3-2-live,")
        << "the set's own comment file follows every change and keeps the logic's entries";
    viewer->CloseLogSet();
    EXPECT_FALSE(fs::exists(AutoLogs() / "2024-03-05.sez")) << "today's set is the logic's still";
    EXPECT_TRUE(fs::exists(AutoLogs() / "2024-03-05.set"));
    EXPECT_TRUE(fs::exists(AutoLogs() / "2024-03-05-a.sav"));

    ASSERT_EQ(Open("2024-03-05.set", AutoLogs()), 1);
    int ch = 0, curve = 2;
    EXPECT_EQ(viewer->GetComment(&ch, &curve), "viewed") << "a comment on today's set is there when it opens again";
    // The new opening copied the file with the logic's entry in it, so the viewer now knows 0-3
    // and can delete it from the set's own file.
    viewer->DeleteComment(0, 3);
    EXPECT_EQ(ReadFile(AutoLogs() / "2024-03-05.lgc"), "0-1-4-old,0-2-1-viewed,");
}

TEST_F(LogViewer, ClosingAnOlderSetOfTheDataFolderPacksIt) {
    WriteSet(AutoLogs(), "2024-03-04", 2);
    WriteFile(AutoLogs() / "2024-03-04.ct0", "wire");
    ASSERT_EQ(Open("2024-03-04.set", AutoLogs()), 1);
    // The set is dated a day before the viewer's clock, so it is packed although no comment
    // changed.
    viewer->CloseLogSet();
    EXPECT_TRUE(fs::exists(AutoLogs() / "2024-03-04.sez"));
    EXPECT_FALSE(fs::exists(AutoLogs() / "2024-03-04.set"));
    EXPECT_FALSE(fs::exists(AutoLogs() / "2024-03-04-a.sav"));
    EXPECT_FALSE(fs::exists(AutoLogs() / "2024-03-04.lgc"));
    // The finished archive must stand beside the set and not stay behind in the temporary folder.
    EXPECT_FALSE(fs::exists(AutoLogs() / "StrivelLogTemp" / "2024-03-04.sez"));
    ASSERT_EQ(Open("2024-03-04.sez", AutoLogs()), 1);
    EXPECT_EQ(doc->Curves(0), 2);
}

TEST_F(LogViewer, ASetHeldElsewhereIsNotPackedOnClosing) {
    WriteSet(AutoLogs(), "2024-03-04", 2);
    ASSERT_EQ(Open("2024-03-04.set", AutoLogs()), 1);
    // The holder stays in scope past CloseLogSet, so the set is in use when closing decides
    // whether to pack it.
    auto held = strivel::logsets::HoldLogSetInUse(AutoLogs() / "2024-03-04.set");
    ASSERT_TRUE(held);
    viewer->CloseLogSet();
    EXPECT_FALSE(fs::exists(AutoLogs() / "2024-03-04.sez"));
    // No archive was made, so the source files must still be there.
    EXPECT_TRUE(fs::exists(AutoLogs() / "2024-03-04-a.sav"));
}

TEST_F(LogViewer, ASetOfTheDataFolderThatCannotBePackedKeepsItsFiles) {
    WriteSet(AutoLogs(), "2024-03-04", 2);
    // A stale archive of the name, short of the set's data file, stands beside it.
    WriteFile(other.Path() / "stale" / "2024-03-04.set", "5, 1.0, 1, Unit\r\n");
    // This puts a readable 2024-03-04.sez into the log folder whose index names no data file. That
    // an archive of the name exists must not be enough to delete the set's files.
    ASSERT_TRUE(viewer->CopyLogSet("2024-03-04", Folder(AutoLogs()), Folder(other.Path() / "stale")));
    ASSERT_EQ(Open("2024-03-04.set", AutoLogs()), 1);
    // 1000 bytes is below the packing limit, so closing can't replace the stale archive, and the
    // set's files are the one whole copy.
    freeBytes = 1000;
    viewer->CloseLogSet();
    EXPECT_TRUE(fs::exists(AutoLogs() / "2024-03-04.set"));
    EXPECT_TRUE(fs::exists(AutoLogs() / "2024-03-04-a.sav"));
    EXPECT_TRUE(fs::exists(AutoLogs() / "2024-03-04.lgc"));

    // With room again, closing replaces the stale archive with a whole one.
    freeBytes = uint64_t(1) << 40;
    ASSERT_EQ(Open("2024-03-04.set", AutoLogs()), 1);
    viewer->CloseLogSet();
    EXPECT_FALSE(fs::exists(AutoLogs() / "2024-03-04-a.sav"));
    ASSERT_EQ(Open("2024-03-04.sez", AutoLogs()), 1);
    // Two curves show that this is the new archive, as the stale one has none to give.
    EXPECT_EQ(doc->Curves(0), 2);
}

TEST_F(LogViewer, PackingFailsWholeOnAFullDrive) {
    WriteSet(Outside(), "s", 2);
    // The limit itself still fails and one byte more is enough, as 50'000'001 shows below.
    freeBytes = 50'000'000;
    EXPECT_FALSE(viewer->CopyLogSet("s", Folder(Outside() / "usb"), Folder(Outside())));
    // A refused packing must not leave a partial archive that could be taken for a whole one.
    EXPECT_FALSE(fs::exists(Outside() / "usb" / "s.sez"));
    freeBytes.reset();
    EXPECT_FALSE(viewer->CopyLogSet("s", Folder(Outside() / "usb"), Folder(Outside()))) << "an unreadable figure is no room";
    freeBytes = 50'000'001;
    EXPECT_TRUE(viewer->CopyLogSet("s", Folder(Outside() / "usb"), Folder(Outside())));
    // There is room now, so it is the name leading out of the folder that is refused.
    EXPECT_FALSE(viewer->CopyLogSet("../s", Folder(Outside() / "usb"), Folder(Outside())));
}

TEST_F(LogViewer, DeletingASetTouchesOnlyItsFolder) {
    WriteSet(Outside(), "s", 1);
    WriteFile(Outside() / "s.cti", "wire");
    WriteFile(other.Path() / "x.sav", "outside");
    // Outside() is the folder drive in `other`, so ../x.sav and the absolute path both name the
    // x.sav written above. Deleting has to skip both lines and still remove the set's own files.
    WriteFile(Outside() / "s.set", ReadFile(Outside() / "s.set") + "../x.sav,0-2\r\n" + other.Path().string() + "/x.sav,0-3\r\n");
    EXPECT_FALSE(viewer->DeleteLogSet(Folder(Outside()), "missing"));
    EXPECT_FALSE(viewer->DeleteLogSet(Folder(Outside()), "../s"));
    EXPECT_TRUE(viewer->DeleteLogSet(Folder(Outside()), "s"));
    EXPECT_FALSE(fs::exists(Outside() / "s.set"));
    EXPECT_FALSE(fs::exists(Outside() / "s-a.sav"));
    EXPECT_FALSE(fs::exists(Outside() / "s.lgc"));
    EXPECT_TRUE(fs::exists(Outside() / "s.cti")) << "wire-data files stay";
    EXPECT_EQ(ReadFile(other.Path() / "x.sav"), "outside");
}

TEST_F(LogViewer, DamagedSetOpensWhatIsWhole) {
    WriteSet(AutoLogs(), "2024-03-03", 4);
    const fs::path data = AutoLogs() / "2024-03-03-a.sav";
    const std::string bytes = ReadFile(data);
    // Cutting three bytes off the end tears the fourth curve, while the index goes on naming four.
    WriteFile(data, bytes.substr(0, bytes.size() - 3));
    // The log folder lies directly in the data folder, so ../x.sav in the index points at this
    // file.
    WriteFile(folders.Data() / "x.sav", Curve(2, 0, 99));
    WriteFile(AutoLogs() / "2024-03-03.set", ReadFile(AutoLogs() / "2024-03-03.set") + "../x.sav,0-99\r\n");
    ASSERT_EQ(Open("2024-03-03.set", AutoLogs()), 1);
    EXPECT_EQ(doc->Curves(0), 3) << "the truncated last curve is left out";
    for (const auto& g : doc->got) EXPECT_NE(g.data.find("curve99"), 0u);
    // The count comes from the index and includes the torn curve, so it may be larger than the
    // number of curves the document received.
    EXPECT_EQ(viewer->CurveCount(0), 4);
    // The set is older than today, so this closing goes through packing and deleting, where a name
    // leading out would do harm.
    viewer->CloseLogSet();
    EXPECT_EQ(ReadFile(folders.Data() / "x.sav"), Curve(2, 0, 99)) << "nothing outside the set's folder is touched";
    EXPECT_FALSE(fs::exists(AutoLogs() / "StrivelLogTemp" / "x.sav"));
}

TEST_F(LogViewer, ListsTheSetsOfEachFolder) {
    WriteSet(AutoLogs(), "2024-03-04", 1);
    WriteSet(AutoLogs(), "2024-03-05", 1);
    WriteSet(folders.Data() / "StrivelLogs", "Manual", 1);
    WriteFile(AutoLogs() / "2024-03-01.sez", "");
    // The name already in the list shows that ListLogSets replaces the contents and doesn't add to
    // them.
    std::vector<std::string> names{"stale"};
    viewer->ListLogSets(names, 0);
    // 2024-03-01 is missing because it has an archive but no .set file in the folder.
    EXPECT_EQ(names, (std::vector<std::string>{"2024-03-04", "2024-03-05"}));
    viewer->ListLogSets(names, 1);
    EXPECT_EQ(names, std::vector<std::string>{"Manual"});
}

// ---- the module, loaded by name ----

TEST(LogViewerModule, MadeByItsExportWithTheLogFoldersOfTheDataFolder) {
    // The exported function makes the viewer with default options, so its data folder is the
    // platform's. The isolated folders have to be in place before that.
    testsupport::IsolatedFolders folders;
    // The viewer's code lives in the module, so the module is declared first and stays loaded
    // until the viewer is gone.
    auto module = platform::Module::Load(kLogViewerModule);
    ASSERT_TRUE(module);
    auto* get = module->Function<GetLogViewerFn>(kGetLogViewer);
    ASSERT_TRUE(get);
    std::unique_ptr<CLogViewBase> viewer(get());
    ASSERT_TRUE(viewer);
    RecordingDocument doc;
    viewer->SetLogFolders(&doc);
    // No clock is handed in here, so the system date decides; a set from January 2024 counts as an
    // older one and may be packed.
    WriteSet(folders.Data() / "StrivelAutoLogs", "2024-01-02", 2);
    std::vector<std::string> names;
    viewer->ListLogSets(names, 0);
    EXPECT_EQ(names, std::vector<std::string>{"2024-01-02"});
    std::string version;
    int32_t format = 0;
    EXPECT_EQ(viewer->OpenLogSet("2024-01-02.set", (folders.Data() / "StrivelAutoLogs").string() + "/", &version, &format), 1);
    EXPECT_EQ(version, "1.0");
    EXPECT_EQ(format, 5);
    EXPECT_EQ(doc.Curves(0), 2);
    EXPECT_FALSE(viewer->OpenSource("remote"));
    // Destroyed by hand while the document and the module still exist, and so that the archive can
    // be checked before the folders go.
    viewer.reset();
    // Destroyed, the viewer closed the older set and packed it.
    EXPECT_TRUE(fs::exists(folders.Data() / "StrivelAutoLogs" / "2024-01-02.sez"));
}

TEST_F(LogViewer, LogPlayerInstanceReadsTheDocumentsFolder) {
    const fs::path documents = other.Path() / "Documents";
    CLogViewLocal::Options o;
    o.dataFolder = folders.Data();
    o.documentsFolder = [&] { return documents; };
    CLogViewLocal player(o);
    RecordingDocument playerDoc;
    // The flag must be set before SetLogFolders, which picks the log folders by it.
    playerDoc.m_bLogPlayerRunning = 1;
    player.SetLogFolders(&playerDoc);
    EXPECT_EQ(player.ManualFolder(), documents.string() + "/StrivelLogs/");
    EXPECT_EQ(player.AutoFolder(), documents.string() + "/StrivelAutoLogs/");
    EXPECT_EQ(player.CurrentFolder(), player.ManualFolder());
    // The test never creates this folder, so it is there because SetLogFolders made it.
    EXPECT_TRUE(fs::is_directory(documents));
    // The fixture's document doesn't have the flag set, so its viewer stays with the data folder.
    EXPECT_EQ(viewer->ManualFolder(), folders.Data().string() + "/StrivelLogs/");
}

}  // namespace
