// Records that a client sends: decoded, stored in the channel block, applied
// (regions recalculated, methods chosen again) and saved as their file, with
// no acknowledgement; and the records the handlers must refuse.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/UnitBindings.h"
#include "StrivelLogic/StrivelServer/tests/CommandLoopFixture.h"

namespace {

using namespace looptest;
using Strings = std::vector<std::string>;

// Used where the order of the calls does not matter. It works on a copy and keeps duplicates, so a
// call made twice still makes the comparison fail.
Strings Sorted(Strings s) {
    std::sort(s.begin(), s.end());
    return s;
}

// Region 1 judged by the plug-in method 7, in the block version the decoder leaves it.
std::shared_ptr<CObjConfigPostAnalysis> PostAnalysis(int channel, uint8_t unitMode) {
    // The record is serialised and decoded once so that it has the form the unit will hold after
    // its own decoding. Without this round trip the byte comparison in the tests could fail on the
    // block version alone.
    CObjConfigPostAnalysis preset(channel, unitMode);
    preset.Reset();
    // Index 0 is region 1. Method 2 selects a plug-in and pluginId says which one; the 7 has to
    // match the key under which a test registers its fake method.
    preset.m_Block.method[0] = 2;
    preset.m_Block.pluginId[0] = 7;
    preset.m_Block.upperLimit[0] = 123;
    const std::string bytes = preset.Serialized();
    auto rec = std::make_shared<CObjConfigPostAnalysis>(channel, unitMode);
    // Skips the three header bytes, which are command code, index byte and size byte, and passes
    // on the body alone with its length reduced by the same 3.
    rec->Deserialize(reinterpret_cast<const uint8_t*>(bytes.data()) + 3, uint32_t(bytes.size() - 3));
    return rec;
}

// Builds the text that the fixture records for a save, so it must keep to that format exactly,
// with the closing 0.
std::string SaveCall(uint8_t kind, int index) {
    return "SaveConfigFile " + std::to_string(kind) + " " + std::to_string(index) + " 0";
}

// The analyzer is given apart from the channel because the two differ in unit mode 1, where the
// record of channel 2 is handled by analyzer 0.
struct PostAnalysisCase {
    const char* name;
    uint8_t unitMode;
    int channel;
    int analyzer;    // whose regions follow
    Strings saves;   // the configuration files written
};

// Named by the case, so that a failure reads as its name.
void PrintTo(const PostAnalysisCase& c, std::ostream* os) { *os << c.name; }

class PostAnalysisRecord : public ::testing::TestWithParam<PostAnalysisCase> {};

TEST_P(PostAnalysisRecord, IsStoredRecalculatedAndSaved) {
    const PostAnalysisCase& c = GetParam();
    LoopUnit loop(c.unitMode);
    ASSERT_TRUE(loop.ModulesLoaded());
    // The record of a channel that is not enabled is dropped, so this has to come before the send.
    loop.Block().m_ChannelRec[c.channel].channelEnabled = 1;
    FakeAnalyzer& analyzer = *loop.analyzers[c.analyzer];
    auto method = std::make_shared<FakeMethod>();
    // Registered before the send, because the handler looks up plug-in 7 while it applies the
    // record.
    analyzer.m_mapMethods[7] = {nullptr, method};

    auto sent = PostAnalysis(c.channel, c.unitMode);
    loop.Send(RecordCommand(*sent));

    const auto stored = loop.Block().m_spConfigPostAnalysis[c.channel].load();
    ASSERT_TRUE(stored);
    // Compared by bytes and not by pointer: the unit stores an object that it decoded itself, not
    // the one sent.
    EXPECT_EQ(stored->Serialized(), sent->Serialized());
    EXPECT_EQ(analyzer.m_spRegionMethod[0], method) << "the region's method is chosen again";
    Strings expected = c.saves;
    expected.push_back("RecalcRegions " + std::to_string(c.channel) + " 1 1");
    // The whole list is compared, so an additional save or a second recalculation fails the case
    // too.
    EXPECT_EQ(Sorted(loop.TakeCalls()), Sorted(expected));
    EXPECT_TRUE(loop.OutA().empty()) << "no acknowledgement";
}

// Which files are written depends on the unit mode. In modes 1 and 20 a record for another channel
// saves channel 0's file as well as its own; in mode 2 channel 1 saves just its own.
INSTANTIATE_TEST_SUITE_P(
    RecordApply, PostAnalysisRecord,
    ::testing::Values(PostAnalysisCase{"Channel0", 1, 0, 0, {SaveCall(CFGFILE_POST_ANALYSIS, 0)}},
                      PostAnalysisCase{"OtherChannelAlsoSavesChannel0", 1, 2, 0,
                                       {SaveCall(CFGFILE_POST_ANALYSIS, 0), SaveCall(CFGFILE_POST_ANALYSIS, 2)}},
                      PostAnalysisCase{"OwnAnalyzerInUnitMode2", 2, 1, 1, {SaveCall(CFGFILE_POST_ANALYSIS, 1)}},
                      PostAnalysisCase{"OwnAnalyzerInUnitMode20", 20, 1, 1,
                                       {SaveCall(CFGFILE_POST_ANALYSIS, 0), SaveCall(CFGFILE_POST_ANALYSIS, 1)}}),
    [](const ::testing::TestParamInfo<PostAnalysisCase>& info) { return std::string(info.param.name); });

// Channel 3 is left disabled. The record itself is well formed, so it is the channel's state that
// makes the unit refuse it, with no recalculation and no save.
TEST(RecordApply, PostAnalysisOfAnUnusedChannelIsDropped) {
    LoopUnit loop;
    loop.Send(RecordCommand(*PostAnalysis(3, 1)));
    EXPECT_FALSE(loop.Block().m_spConfigPostAnalysis[3]);
    EXPECT_EQ(loop.TakeCalls(), Strings{});
}

// The start-up load reads the settings from their files, so the records must take effect without
// being written back.
TEST(RecordApply, NothingIsSavedDuringTheStartupLoad) {
    LoopUnit loop;
    loop.unit.m_bStartupLoad = 1;
    loop.Send(RecordCommand(*PostAnalysis(0, 1)));
    loop.Send(RecordCommand(CObjConfigLearnRef(0)));
    loop.Send(RecordCommand(CObjConfigGUI(0)));
    EXPECT_TRUE(loop.Block().m_spConfigPostAnalysis[0]);
    EXPECT_TRUE(loop.Block().m_spConfigLearn[0]);
    EXPECT_TRUE(loop.Block().m_spConfigGUI[0]);
    // Looks for the save text at position 0 of each call. Other calls, such as the recalculation
    // of regions, are allowed here.
    for (const auto& call : loop.TakeCalls()) EXPECT_EQ(call.rfind("SaveConfigFile", 0), std::string::npos) << call;
}

// Each row uses its own slot number where the record has one, so a record stored or saved under
// the wrong index is noticed.
TEST(RecordApply, OtherRecordsAreStoredAndSaved) {
    const struct {
        const char* name;
        std::function<CmdPtr()> command;
        std::function<bool(CChannelBase&)> stored;
        uint8_t kind;
        int index;
    } cases[] = {
        {"learn settings", [] { return RecordCommand(CObjConfigLearnRef(2)); },
         [](CChannelBase& b) { return b.m_spConfigLearn[2].load() != nullptr; }, CFGFILE_LEARN, 2},
        {"display settings", [] { return RecordCommand(CObjConfigGUI(3)); },
         [](CChannelBase& b) { return b.m_spConfigGUI[3].load() != nullptr; }, CFGFILE_GUI, 3},
        {"machine outputs", [] { return RecordCommand(CObjConfigMachineOutputs()); },
         [](CChannelBase& b) { return b.m_spMachineOutputs.load() != nullptr; }, CFGFILE_MACHINE_OUTPUTS, 0},
        {"part-profile options", [] { return RecordCommand(CObjConfigPartProfileOptions(1)); },
         [](CChannelBase& b) { return b.m_spPartProfileOptions[1].load() != nullptr; }, CFGFILE_PART_PROFILE_OPTIONS, 1},
        {"part-profile data", [] { return RecordCommand(CObjConfigPartProfileData(2)); },
         [](CChannelBase& b) { return b.m_spPartProfileData[2].load() != nullptr; }, CFGFILE_PART_PROFILE_DATA, 2},
    };
    for (const auto& c : cases) {
        // A fresh unit for each row, so that neither a stored record nor a recorded call can carry
        // over from the row before.
        LoopUnit loop(3);
        loop.Send(c.command());
        EXPECT_TRUE(c.stored(loop.Block())) << c.name;
        const Strings calls = loop.TakeCalls();
        // Searches for the save instead of comparing the whole list, since applying a record may
        // cause further calls.
        EXPECT_NE(std::find(calls.begin(), calls.end(), SaveCall(c.kind, c.index)), calls.end()) << c.name;
    }
}

TEST(RecordApply, RecordsThatDoNotFitAreRefused) {
    const std::string good = Hex(PostAnalysis(0, 1)->Serialized());  // 1F 01 65 <101 bytes>
    // Changes one byte of the good record, counted from the command code at 0, so that each
    // refusal has a single cause. The index byte at 1 is the channel plus one: 01 is channel 0 and
    // 16 hex (22) is channel 21. The size byte at 2 is 65 hex (101), so 64 is one short.
    auto withByte = [&](size_t index, const char* hex) {
        std::string bytes = Unhex(good);
        bytes[index] = Unhex(hex)[0];
        return Hex(bytes);
    };
    // In the hex text a byte takes three characters with its blank, so cutting 3 * 10 characters
    // removes ten bytes: 91 of the 101 body bytes remain while the size byte still says 101.
    const struct {
        const char* name;
        std::string hex;
        bool noMapper = false;
    } cases[] = {
        {"index byte 0", withByte(1, "00")},
        {"channel 21", withByte(1, "16")},
        {"size byte that disagrees", withByte(2, "64")},
        {"body cut short", good.substr(0, good.size() - 3 * 10)},
        {"header only", "1F 01"},
        {"no record decoder", good, true},
    };
    for (const auto& c : cases) {
        LoopUnit loop;
        // A record is already in force, and the check below compares pointers. Even a replacement
        // with the same bytes would fail it.
        auto kept = PostAnalysis(0, 1);
        loop.Block().m_spConfigPostAnalysis[0] = kept;
        // The bytes are good in this case; the record is refused because nothing is there to
        // decode it.
        if (c.noMapper) loop.unit.m_spCommandMapper.reset();
        loop.Send(c.hex);
        EXPECT_EQ(loop.Block().m_spConfigPostAnalysis[0].load(), kept) << c.name << ": the record in force stays";
        EXPECT_EQ(loop.TakeCalls(), Strings{}) << c.name;
    }
}

// Five samples with their maximum of 900 in the middle. The peak is also entered in the block by
// hand, so both places must be changed together.
std::string CurveBytes(int channel) {
    CObjCurveVZK curve(channel, 1);
    curve.m_Points = {10, 200, 900, 200, 10};
    curve.m_Block.peak = 900;
    return curve.Serialized();
}

TEST(RecordApply, LearnCurveReplacesTheLearnListOutsideAPartLoad) {
    LoopUnit loop;
    ASSERT_TRUE(loop.ModulesLoaded());
    loop.Send(MakeCommand(CurveBytes(1)));
    // Holds on to the first curve, so that the second one can be told from it and the base
    // reference compared with it.
    const auto first = loop.Block().m_spLearnCurve[1];
    loop.Send(MakeCommand(CurveBytes(1)));
    const CChannelBase& b = loop.Block();
    ASSERT_TRUE(first && b.m_spLearnCurve[1]);
    EXPECT_NE(b.m_spLearnCurve[1], first);
    EXPECT_EQ(b.m_spBaseReference[1], first) << "the first reference stays the base";
    // One curve already fills the list to LEARN_CURVES_MAX entries. After two curves the size is
    // still the same, which shows that the second one overwrote the list.
    EXPECT_EQ(b._dqLearnCurves[1].size(), size_t(LEARN_CURVES_MAX)) << "replaced, not appended";
    EXPECT_EQ(b._dqLearnCurves[1].front().points.size(), 5u);
    EXPECT_TRUE(loop.OutA().empty());
    // Outside a part load the curve neither recalculates regions nor writes a file, unlike in the
    // next test.
    EXPECT_EQ(loop.TakeCalls(), Strings{});
}

TEST(RecordApply, LearnCurveOfALoadingPartIsFullyApplied) {
    LoopUnit loop;
    // The curve file is written into this folder, which has to exist before the send.
    std::filesystem::create_directories(loop.unit.m_CurSettingsFolder);
    loop.unit.m_bPartLoading = 1;
    auto time = std::make_shared<CObjConfigSCTime>(1);
    // The setting counts in tenths of a percent, so 100 gives 10 %. With the curve's peak of 900
    // the start threshold becomes 900 * 100 / 1000 = 90, the value expected below.
    time->SetInt(3, 100);  // a start threshold of 10 % of the peak
    loop.Block().m_spConfigTime[1] = time;
    loop.Send(MakeCommand(CurveBytes(1)));
    const CChannelBase& b = loop.Block();
    EXPECT_EQ(b.m_ChannelRec[1].startThreshold, 90);
    EXPECT_EQ(b.m_ChannelRec[1].learningState, 0);
    EXPECT_EQ(b.m_bFirstCurve[1], 0);
    EXPECT_EQ(loop.OutA(), Strings{ModeHex(MODE_REFERENCE_SET, 1)});
    // The regions recalculated are those of channel 1, while the post-analysis file saved is
    // channel 0's.
    EXPECT_EQ(Sorted(loop.TakeCalls()), Sorted({"RecalcRegions 1 1 1", SaveCall(CFGFILE_POST_ANALYSIS, 0)}));
    EXPECT_TRUE(std::filesystem::exists(loop.unit.m_CurSettingsFolder / "curveLearn.a1"));
}

TEST(RecordApply, TimeRecordTakesTheUnitsSampleRateAndGoesBack) {
    LoopUnit loop;
    auto device = std::make_shared<CObjConfigDevice>();
    // Short 1 is the sample rate in both records. The device settings say 10000 and the sent time
    // record 5000, so the result shows which of them wins.
    device->SetShort(1, 10000);
    loop.Block().m_spConfigDevice = device;
    CObjConfigSCTime sent(0);
    sent.SetShort(1, 5000);
    loop.Send(RecordCommand(sent));
    const auto stored = loop.Block().m_spConfigTime[0].load();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetShort(1), 10000);
    // The sender's own copy still says 5000, so the corrected record has to go back to it. This is
    // the exception to records being taken without an answer.
    EXPECT_EQ(loop.OutA(), Strings{Hex(stored->Serialized())}) << "posted back with the unit's value";
    const Strings calls = loop.TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), SaveCall(CFGFILE_TIME, 0)), calls.end());
}

// The allowed distance of a recalculated reference's peak from the learnt one:
// learn value 0 per mille of the channel's capture count (5,000 without capture
// settings). A reference slot must never be left without it.
TEST(RecordApply, LearnSettingsGiveTheChannelItsRecalculationTolerance) {
    auto learn = [](int channel, int32_t deviation) {
        CObjConfigLearnRef rec(channel);
        rec.m_nProcessDeviation = deviation;
        return RecordCommand(rec);
    };
    // The expected values follow from the formula: 20 per mille of 5,000 is 100, of a capture
    // count of 2,000 it is 40, and 30 and 10 per mille of 5,000 are 150 and 50. The 7 written by
    // hand is a marker no formula gives here: if it survives, nothing was recalculated.
    const struct {
        const char* name;
        std::function<void(LoopUnit&)> before;
        std::function<void(LoopUnit&)> apply;
        double tolerance;  // of channel 1
    } cases[] = {
        {"first learn settings of a channel", [](LoopUnit&) {}, [&](LoopUnit& l) { l.Send(learn(1, 20)); }, 100.0},
        {"first learn settings over a capture count",
         [](LoopUnit& l) {
             l.Block().m_spConfigTime[1] = std::make_shared<CObjConfigSCTime>(1);
             // Short 0 is the capture count. It is set before the learn settings arrive, because
             // the tolerance is worked out at that moment.
             l.Block().m_spConfigTime[1]->SetShort(0, 2000);
         },
         [&](LoopUnit& l) { l.Send(learn(1, 20)); }, 40.0},
        {"the same value again keeps it", [&](LoopUnit& l) { l.Send(learn(1, 20)); l.Block().m_dAtrTolerance[1] = 7; },
         [&](LoopUnit& l) { l.Send(learn(1, 20)); }, 7.0},
        {"another value", [&](LoopUnit& l) { l.Send(learn(1, 20)); }, [&](LoopUnit& l) { l.Send(learn(1, 30)); },
         150.0},
        {"from 0 to a value", [&](LoopUnit& l) { l.Send(learn(1, 0)); }, [&](LoopUnit& l) { l.Send(learn(1, 10)); },
         50.0},
        {"during the start-up load", [&](LoopUnit& l) { l.Send(learn(1, 20)); l.Block().m_dAtrTolerance[1] = 7; },
         [&](LoopUnit& l) {
             // During the start-up load even an unchanged value is worked out anew, so the marker
             // 7 gives way to 100.
             l.unit.m_bStartupLoad = 1;
             l.Send(learn(1, 20));
         },
         100.0},
        // A reference slot switched on gets its settings from channel 0's, stored directly.
        {"default settings of a new reference slot",
         [&](LoopUnit& l) { l.Send(learn(0, 30)); },
         [](LoopUnit& l) {
             // The slot is made unused first, so that the call below takes the path of a slot
             // being switched on. Channel 0's 30 per mille then gives channel 1 its 150.
             l.Block().m_ChannelRec[1].channelEnabled = 0;
             LoadChannelDefaults(l.unit, 1);
         },
         150.0},
    };
    for (const auto& c : cases) {
        LoopUnit loop;
        c.before(loop);
        c.apply(loop);
        EXPECT_DOUBLE_EQ(loop.Block().m_dAtrTolerance[1], c.tolerance) << c.name;
    }
}

TEST(RecordApply, IntegrationModeChangeRestartsOnlyFromTheLocalLink) {
    for (bool remote : {false, true}) {
        LoopUnit loop;
        auto held = std::make_shared<CObjConfigDevice>();
        // The settings in force hold 4 in byte 8 and the record sent below holds 2, so the byte
        // shows which of them the unit kept.
        held->SetByte(8, 4);
        loop.Block().m_spConfigDevice = held;
        auto store = std::make_shared<CConfigBase>();
        loop.Block().m_spSettingsStore = store;
        // The status file has to exist beforehand: the local change removes it as part of the
        // restart, while the remote one must leave it in place.
        const auto status = loop.folders.Data() / "Data" / "Status.tmp";
        std::filesystem::create_directories(status.parent_path());
        std::ofstream(status) << "x";

        CObjConfigDevice sent;
        sent.SetByte(8, 2);
        if (remote) loop.SendFromRemote(RecordCommand(sent));
        else loop.Send(RecordCommand(sent));

        // Starts at a value the settings never hold here. It stays -1 if the key was not written,
        // which is what the remote case expects.
        int32_t hpx = -1;
        store->GetInt("HPXEnabled", hpx);
        // From the remote link nothing of the change remains: no reboot, the old value 4 and no
        // stored setting. From the local link the new value 2 is held and stored, and there is one
        // reboot.
        EXPECT_EQ(loop.restarts->Reboots(), remote ? 0 : 1) << "remote " << remote;
        EXPECT_EQ(loop.Block().m_spConfigDevice->GetByte(8), remote ? 4 : 2) << "remote " << remote;
        EXPECT_EQ(hpx, remote ? -1 : 2) << "remote " << remote;
        EXPECT_EQ(std::filesystem::exists(status), remote) << "remote " << remote;
    }
}

}  // namespace
