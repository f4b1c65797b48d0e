// The channels' reference curves across threads: the analyzer stores and
// rebuilds a channel's reference on its cycle thread under its lock while the
// unit's other threads save it, send it, publish it and reset it. A second
// thread here plays the cycle thread, the test's own thread the others.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Platform/Module.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/OPCBridgeBase.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/AnalyzerVZK/AnalyzerVZK.h"
#include "StrivelLogic/AnalyzerVZK/tests/AnalyzerRig.h"
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/tests/UnitFolders.h"
#include "StrivelLogic/StrivelServer/UnitBindings.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"

namespace fs = std::filesystem;

namespace {

using Records = std::vector<std::string>;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A curve record with its time stamp cleared: the rebuilt reference is the
// same curve every time but for the second it was made in.
std::string Stampless(std::string_view record) {
    CObjCurveVZK curve;
    if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(record.data()), record.size()})) return "unreadable";
    curve.m_Block.timeStamp = 0;
    return curve.Serialized();
}

// Where what came out parts from what should have: empty when it is the
// same. A curve record is named by its part that differs.
std::string Difference(const Records& got, const Records& want) {
    if (got.size() != want.size())
        return std::to_string(got.size()) + " references, not " + std::to_string(want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        const std::string& g = got[k];
        const std::string& w = want[k];
        if (g == w) continue;
        const bool curve = !w.empty() && uint8_t(w[0]) == CMD_LEARN_CURVE;
        if (!curve) return "'" + g + "', not '" + w + "'";
        size_t i = 0;
        while (i < g.size() && i < w.size() && g[i] == w[i]) ++i;
        const size_t pointsAt = CObjCurveBase::kHeaderSize + CObjCurveBase::kBlockSize;
        const std::string where = i < pointsAt ? "result block byte " + std::to_string(i - CObjCurveBase::kHeaderSize)
                                               : "the points from byte " + std::to_string(i);
        return "reference " + std::to_string(k) + " differs at " + where;
    }
    return {};
}

void KeepReferences(Records& out, const std::vector<std::string>& records) {
    for (const auto& r : records)
        if (!r.empty() && uint8_t(r[0]) == CMD_LEARN_CURVE) out.push_back(Stampless(r));
}

// The last result each channel was published with.
class RecordingBridge : public COPCBridgeBase {
public:
    bool Start(std::string, uint8_t, CUnitBase*) override { return true; }
    void Stop() override {}
    void PublishResult(uint8_t channel, int64_t, int32_t, int32_t, int32_t, int32_t, uint8_t, double peak,
                       const std::string&, uint32_t word) override {
        published = std::to_string(channel) + " " + std::to_string(peak) + " " + std::to_string(word);
    }
    void SetGroupRunning(uint8_t, uint8_t) override {}
    void SetGroupState(uint8_t, uint8_t, uint8_t) override {}
    std::string published;
};

// A unit of unit mode 1 on the test's data folder, with its storage, the
// curve converter, and the real analyzer of group 0 on the channel block.
// Channel 0 has three learnt strokes for the analyzer to rebuild its
// reference from.
class ReferenceUnit {
public:
    ReferenceUnit() {
        m_channelModule = platform::Module::Load("ChannelVZK");
        if (m_channelModule)
            if (auto* get = m_channelModule->Function<GetConvertCmdFn>(kGetConvertCmd)) unit.m_spConvertCmd = get();
        const fs::path data = folders.Data();
        unit.m_nUnitMode = 1;
        unit.m_nChannelCount = 1;
        PlaceUnitIn(unit, data);

        unit.m_pChannel = std::make_unique<CChannelBase>();
        CChannelBase& b = *unit.m_pChannel;
        b.m_nBlockUnitMode = 1;
        b.m_nHardwareKind = 2;
        b.m_nGroups = 1;
        b.ResetState();
        b.m_nRefCount[0] = 1;
        b.m_nMeasureMode[0] = 1;
        b.m_ChannelRec[0].channelEnabled = 1;
        b.m_ChannelRec[0].startIndexMode = 0;
        b.m_pqOutA = &unit.m_qOutA;
        b.m_pqOutB = &unit.m_qOutB;
        b.m_pbRemoteConnected = &unit.m_bRemoteConnected;
        auto device = std::make_shared<CObjConfigDevice>();
        device->SetByte(0, 1);
        b.m_spConfigDevice = device;
        b.m_spMachineInputs = std::make_shared<CObjConfigMachineInputs>();
        b.m_spMachineOutputs = std::make_shared<CObjConfigMachineOutputs>();
        b.m_spConfigTime[0] = std::make_shared<CObjConfigSCTime>(0);
        auto post = std::make_shared<CObjConfigPostAnalysis>(0, 1);
        post->Reset();
        b.m_spConfigPostAnalysis[0] = post;
        b.m_spConfigLearn[0] = std::make_shared<CObjConfigLearnRef>(0);
        b.m_dAtrTolerance[0] = 100.0;
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            rig::Stroke s;
            s.peak = 2000.0;
            s.noise = 3.0;
            s.seed = seed;
            stLearnEntry e;
            e.points = rig::MakeStroke(s);
            b._dqLearnCurves[0].push_back(std::move(e));
        }

        analyzer = new CAnalyzerVZK;
        analyzer->SetChannelBlock(&b);
        // What the analyzer sends goes nowhere: the thread rebuilds without end.
        unit.m_pAnalyzer[0] = AdoptModuleObject<CAnalyzerBase>(analyzer);
        BindUnitOperations(unit);
        unit.m_pLogStorage = std::make_unique<CUnitLogStorage>(unit);
    }
    ~ReferenceUnit() { unit.m_pLogStorage->Shutdown(); }

    CChannelBase& Block() { return *unit.m_pChannel; }
    bool Loaded() const { return unit.m_spConvertCmd != nullptr; }

    testsupport::IsolatedFolders folders;

private:
    std::unique_ptr<platform::Module> m_channelModule;

public:
    CUnit unit;
    CAnalyzerVZK* analyzer = nullptr;
};

// Runs `body` on a thread of its own until the scope ends.
class Busy {
public:
    explicit Busy(std::function<void()> body)
        : m_thread([this, body = std::move(body)] {
              while (!m_stop) {
                  body();
                  // Lets the other side take the lock between two rounds.
                  std::this_thread::yield();
              }
          }) {}
    ~Busy() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// ---- saving and sending the reference while the analyzer rebuilds it -------

struct ReaderCase {
    const char* name;
    // Saves, sends or publishes channel 0's reference the way the unit does
    // and gives back what came out, as the reference records found there.
    std::function<Records(ReferenceUnit&)> read;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReferenceReaders : public ::testing::TestWithParam<ReaderCase> {};

// The analyzer stores a new reference at every automatic target
// recalculation, then places the regions on it; every reference the unit
// writes or sends meanwhile is the whole one, the same as when the analyzer
// rests.
TEST_P(ReferenceReaders, TakeOnlyWholeReferencesWhileTheAnalyzerRebuildsThem) {
    ReferenceUnit u;
    ASSERT_TRUE(u.Loaded());
    ASSERT_TRUE(u.analyzer->BuildReference(0)) << "the learnt strokes give a reference";
    const Records settled = GetParam().read(u);
    ASSERT_FALSE(settled.empty() || settled.front().empty()) << "the reference came out";
    ASSERT_NE(settled.front(), "unreadable");

    // At least kReads reads, and for the quick ones at least kSpan of them.
    constexpr int kReads = 40;
    constexpr auto kSpan = std::chrono::milliseconds(300);
    int reads = 0;
    {
        Busy cycle([&] { u.analyzer->BuildReference(0); });
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + testsupport::kEventLimit;
        for (auto now = start; (reads < kReads || now < start + kSpan) && now < end;
             now = std::chrono::steady_clock::now()) {
            const std::string difference = Difference(GetParam().read(u), settled);
            ASSERT_EQ(difference, "") << "read " << reads << " took a reference half built";
            ++reads;
        }
    }
    EXPECT_GE(reads, kReads);
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceCurves, ReferenceReaders,
    ::testing::Values(
        ReaderCase{"CurveFiles",
                   [](ReferenceUnit& u) {
                       // Both of the alternating files, each written now.
                       u.unit.SaveCurveFile(CURVE_FILE_LEARN, 0);
                       u.unit.SaveCurveFile(CURVE_FILE_LEARN, 0);
                       Records out;
                       for (const char letter : {'a', 'b'}) {
                           const std::string file = Read(u.unit.m_CurSettingsFolder /
                                                         (std::string(strivel::kCurveLearnPrefix) + letter + "0"));
                           out.push_back(Stampless(strivel::RecordOf(file)));
                       }
                       return out;
                   }},
        ReaderCase{"PartFile",
                   [](ReferenceUnit& u) {
                       u.unit.m_Ops.SavePart(1, 0, strivel::storage::kPartCurvesStored, "Race");
                       const auto part = strivel::storage::CPartStore(u.unit.m_DataFolder)
                                             .ReadPartFile("Race", strivel::storage::PartKind::Part);
                       Records out;
                       KeepReferences(out, part.file.records);
                       return out;
                   }},
        ReaderCase{"LogDataFileSnapshot",
                   [](ReferenceUnit& u) {
                       const fs::path file = u.unit.m_DataFolder / "snapshot.sav";
                       fs::remove(file);
                       {
                           platform::AppendFile out;
                           if (!out.Open(file)) return Records{"not opened"};
                           u.unit.WriteConfigSnapshot(out, true, false);
                       }
                       const std::string bytes = Read(file);
                       std::vector<std::string> records;
                       strivel::ByteReader in(bytes);
                       while (in.Remaining() > 0) {
                           const auto length = in.U32BE();
                           const auto body = length ? in.Bytes(*length) : std::nullopt;
                           if (!body) return Records{"a record cut short"};
                           records.emplace_back(reinterpret_cast<const char*>(body->data()), body->size());
                       }
                       Records out;
                       KeepReferences(out, records);
                       return out;
                   }},
        ReaderCase{"RecordReportToTheClients",
                   [](ReferenceUnit& u) {
                       u.unit.SendRecordReport();
                       std::vector<std::string> sent;
                       CmdPtr cmd;
                       while (u.unit.m_qOutA.try_dequeue(cmd)) sent.push_back(cmd->Serialize());
                       Records out;
                       KeepReferences(out, sent);
                       return out;
                   }},
        ReaderCase{"ResultToThePlant",
                   [](ReferenceUnit& u) {
                       // Without a run curve the channel's result is its reference's.
                       auto bridge = std::make_shared<RecordingBridge>();
                       u.unit.m_spOPCBridge = bridge;
                       u.unit.PublishChannelResult(0);
                       u.unit.m_spOPCBridge.reset();
                       return Records{bridge->published};
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- dropping or replacing the reference while the analyzer judges with it --

struct ResetCase {
    const char* name;
    std::function<void(ReferenceUnit&)> reset;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class ReferenceResets : public ::testing::TestWithParam<ResetCase> {};

// While the analyzer judges a curve it reads the channel's reference more
// than once under its lock (the check that there is one, then its peak): an
// operation of another thread that drops or replaces the reference waits for
// that lock, and the reference stays the one the analyzer holds until it lets
// go.
TEST_P(ReferenceResets, WaitUntilTheAnalyzerLetsGoOfTheReference) {
    ReferenceUnit u;
    ASSERT_TRUE(u.Loaded());
    CChannelBase& b = u.Block();
    std::atomic<int> changed{0};
    std::atomic<int> rounds{0};
    constexpr int kResets = 60;
    {
        Busy cycle([&] {
            const auto lock = u.analyzer->Lock();
            auto held = std::make_shared<CObjCurveVZK>(0, 1);
            held->m_Points.assign(400, 7.0);
            b.m_spLearnCurve[0] = held;
            // As long as the analyzer judges a curve, looking at the reference again and again.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (std::chrono::steady_clock::now() < until)
                if (b.m_spLearnCurve[0] != held) {
                    ++changed;
                    break;
                }
            ++rounds;
        });
        ASSERT_TRUE(testsupport::WaitUntil([&] { return rounds > 0; }));
        for (int i = 0; i < kResets; ++i) GetParam().reset(u);
    }
    EXPECT_EQ(changed, 0) << "the reference changed under the analyzer's lock";
    // The operation does drop or replace the reference.
    const auto before = std::make_shared<CObjCurveVZK>(0, 1);
    before->m_Points.assign(400, 7.0);
    b.m_spLearnCurve[0] = before;
    GetParam().reset(u);
    EXPECT_NE(b.m_spLearnCurve[0], before);
}

CmdPtr ReceivedReference() {
    CObjCurveVZK curve(0, 1);
    curve.m_Points.assign(300, 5.0);
    return MakeCommand(curve.Serialized());
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceCurves, ReferenceResets,
    ::testing::Values(ResetCase{"ChannelReset", [](ReferenceUnit& u) { u.unit.ResetChannelState(0); }},
                      ResetCase{"LearnTimeout", [](ReferenceUnit& u) { u.unit.OnLearnTimeout(0); }},
                      ResetCase{"RelearnOfTheChannel", [](ReferenceUnit& u) { u.unit.RelearnChannel(0); }},
                      ResetCase{"CurveFilesDeleted", [](ReferenceUnit& u) { u.unit.DeleteCurveFiles(0); }},
                      ResetCase{"ReferenceReceived",
                                [](ReferenceUnit& u) { u.unit.ApplyRecord(ReceivedReference()); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
