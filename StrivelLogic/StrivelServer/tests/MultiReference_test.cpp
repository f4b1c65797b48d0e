// Multiple-reference operation, end to end on the emulated box: the press
// makes two kinds of crimp in turn (a tall and a low one), the logic steps
// through two reference slots, learns one reference per kind, and from then
// on judges each stroke against its own reference. Strokes of either kind
// pass for as long as the line runs, a stroke that matches neither fails, and
// each reference's automatic recalculation follows its own kind's peak.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "StrivelLogic/StrivelServer/tests/LogicOnBox.h"
#include "tests/support/CommandClient.h"

using namespace std::chrono_literals;

namespace {

constexpr double kTall = 2500.0, kLow = 1500.0;  // the two kinds' peaks, as the curves carry them
constexpr uint64_t kOddStroke = 41;              // a tall stroke made taller: matches neither
constexpr size_t kRunCurvesWanted = 30;
constexpr uint8_t kReferenceSequence = 250;      // the sequence byte of a reference curve

struct Seen {
    std::vector<CObjCurveVZK> runs;                // in arrival order
    std::map<int, std::vector<double>> references;  // reference curves by slot, peaks in arrival order
    std::vector<uint8_t> deviations;               // MODE_PROCESS_DEVIATION, by slot
};

class MultiReference : public LogicOnBox {
protected:
    BoxEmulatorOptions BoxOptions() const override {
        BoxEmulatorOptions o;
        o.speed = 8;
        o.peak = kTall / 1000.0;
        o.badEvery = 2;  // every second stroke is the low kind
        o.badFactor = kLow / kTall;
        o.faultAt = {{kOddStroke, StrokeFault::HighPeak}};
        return o;
    }
    void SetUp() override {
        LogicOnBox::SetUp();
        if (HasFatalFailure()) return;
        StartOnHost(1);
        ASSERT_TRUE(StartSettled());
    }

    // The unit settings record in force, with two references stepped through
    // by the logic, going on after a failing stroke.
    std::shared_ptr<CObjConfigDevice> TwoReferences() {
        std::shared_ptr<CObjConfigDevice> held;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (!held && std::chrono::steady_clock::now() < until) {
            if (server->Running() && server->Unit().m_pChannel) held = server->Unit().m_pChannel->m_spConfigDevice.load();
            if (!held) std::this_thread::sleep_for(20ms);
        }
        if (!held) return nullptr;
        auto record = std::make_shared<CObjConfigDevice>();
        record->CopyFrom(held.get());
        record->SetByte(100, 1);
        record->SetByte(110, 2);
        record->m_Block[55] = 1;  // item 112, bit 0: the sequence goes on after a failing curve
        return record;
    }

    // The next run curves and references; with `fromLearning`, only those that
    // come after learning has begun again.
    Seen Collect(testsupport::CommandClient& client, bool fromLearning = false) {
        Seen seen;
        bool learning = !fromLearning;
        const auto end = std::chrono::steady_clock::now() + 60s;
        // A process deviation holds the group: nothing more is judged.
        while (std::chrono::steady_clock::now() < end && seen.runs.size() < kRunCurvesWanted &&
               seen.deviations.empty()) {
            CmdPtr cmd = client.Receive(1s);
            if (!cmd) continue;
            const auto payload = cmd->Payload();
            if (cmd->Code() == CMD_MODE && payload.size() >= 2 && payload[0] == MODE_PROCESS_DEVIATION) {
                seen.deviations.push_back(payload[1]);
                continue;
            }
            if (cmd->Code() != CMD_RUN_CURVE && cmd->Code() != CMD_LEARN_CURVE) continue;
            const std::string bytes = cmd->Serialize();
            CObjCurveVZK curve;
            if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) continue;
            const bool reference = cmd->Code() == CMD_LEARN_CURVE && curve.m_Block.sequence == kReferenceSequence;
            if (cmd->Code() == CMD_LEARN_CURVE && !reference) learning = true;
            if (!learning) continue;
            if (cmd->Code() == CMD_RUN_CURVE) seen.runs.push_back(curve);
            else if (reference) seen.references[curve.m_nChannel].push_back(curve.GetPeak());
        }
        return seen;
    }

};

bool Near(double peak, double kind) { return std::fabs(peak - kind) < 0.08 * kind; }

// One stretch of the line: every stroke of a kind passes on the slot that
// judges that kind, each slot judges one kind, the two slots judge different
// kinds, and each slot's recalculated references stay on its kind's peak.
// Returns the strokes of neither kind, which must fail.
int CheckStretch(const Seen& seen, const char* stretch) {
    SCOPED_TRACE(stretch);
    EXPECT_TRUE(seen.deviations.empty()) << "process deviation for slot " << int(seen.deviations.front());
    EXPECT_EQ(seen.runs.size(), kRunCurvesWanted) << "the line stopped being judged";
    std::map<int, double> kindOf;  // the kind each slot judges, from its first run curve
    int odd = 0;
    for (const CObjCurveVZK& c : seen.runs) {
        const double peak = c.GetPeak();
        const double kind = Near(peak, kTall) ? kTall : Near(peak, kLow) ? kLow : 0.0;
        if (kind == 0.0) {
            ++odd;
            EXPECT_FALSE(c.IsPass()) << "a stroke of neither kind passed on slot " << c.m_nChannel << ", peak " << peak;
            continue;
        }
        kindOf.emplace(c.m_nChannel, kind);
        EXPECT_EQ(kindOf[c.m_nChannel], kind) << "slot " << c.m_nChannel << " judged the other kind";
        EXPECT_TRUE(c.IsPass()) << "slot " << c.m_nChannel << " failed a stroke of its kind, peak " << peak;
    }
    EXPECT_EQ(kindOf.size(), 2u) << "both slots judge";
    if (kindOf.size() != 2) return odd;
    EXPECT_NE(kindOf[0], kindOf[1]);
    for (const auto& [slot, kind] : kindOf) {
        const auto found = seen.references.find(slot);
        EXPECT_TRUE(found != seen.references.end() && found->second.size() >= 2)
            << "slot " << slot << " sent no recalculated reference";
        if (found == seen.references.end()) continue;
        for (double peak : found->second)
            EXPECT_TRUE(Near(peak, kind)) << "slot " << slot << " reference peak " << peak;
    }
    return odd;
}

TEST_F(MultiReference, EachKindPassesOnItsOwnReferenceForAsLongAsTheLineRuns) {
    testsupport::CommandClient client = testsupport::CommandClient::Local(folders.Runtime() / "IPC_Server");
    ASSERT_TRUE(client.Connected());
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);  // a failing stroke holds nothing
    ASSERT_TRUE(client.Send(*RecordCommand(outputs)));
    auto twoReferences = TwoReferences();
    ASSERT_TRUE(twoReferences);
    ASSERT_TRUE(client.Send(*RecordCommand(*twoReferences)));

    int odd = CheckStretch(Collect(client), "after the first learning");
    // The operator relearns: both slots learn again, from whichever kind comes first.
    ASSERT_TRUE(client.Send(CCmdRequest(256 + REQ_RELEARN)));
    odd += CheckStretch(Collect(client, true), "after a relearn");
    EXPECT_EQ(odd, 1) << "the odd stroke was judged once";
}

}  // namespace

namespace {

// The mode switched on at a running unit, in the operator's order: the unit
// has learnt one reference and judges on it; every channel is relearnt and
// re-armed, the unit settings switch two references on, the faults are
// reset; the press goes on at its own pace (10,000 samples a second, a
// stroke every 0.6 s), the two kinds in turn.
class MultiReferenceSwitchedOn : public MultiReference {
protected:
    BoxEmulatorOptions BoxOptions() const override {
        BoxEmulatorOptions o = MultiReference::BoxOptions();
        o.speed = 1;
        o.rate = 10000;
        o.periodMs = 600;
        // The odd stroke lies between the two kinds: a tall one made taller
        // would only saturate the range chosen for the tall kind.
        o.highFactor = 0.8;
        return o;
    }
};

TEST_F(MultiReferenceSwitchedOn, AtARunningUnitBothKindsAreLearntAndEachIsJudgedOnItsOwnReference) {
    testsupport::CommandClient client = testsupport::CommandClient::Local(folders.Runtime() / "IPC_Server");
    ASSERT_TRUE(client.Connected());
    CObjConfigMachineOutputs outputs;
    outputs.Set(0, CObjConfigMachineOutputs::kFailReset, MI_RESET_TIME);  // a failing stroke holds nothing
    ASSERT_TRUE(client.Send(*RecordCommand(outputs)));
    ASSERT_TRUE(client.ReceiveMatching(std::string(1, char(CMD_RUN_CURVE)), 60s)) << "the unit never judged on one reference";

    auto held = TwoReferences();
    ASSERT_TRUE(held);
    auto record = std::make_shared<CObjConfigDevice>();
    record->CopyFrom(server->Unit().m_pChannel->m_spConfigDevice.load().get());
    record->SetByte(100, 1);  // multiple references
    record->SetByte(110, 2);  // two of them
    record->m_Block[54] = 0;  // item 111: no retry on the same reference after a failing curve
    record->m_Block[55] = 1;  // item 112, bit 0: a stroke of neither kind does not restart the sequence
    ASSERT_TRUE(client.Send(CCmdRequest(256 + REQ_RELEARN)));
    ASSERT_TRUE(client.Send(CCmdBase(CMD_RESET_CHANNEL_FAULT)));
    ASSERT_TRUE(client.Send(*RecordCommand(*record)));
    ASSERT_TRUE(client.Send(CCmdBase(CMD_RESET_FAULTS)));

    EXPECT_EQ(CheckStretch(Collect(client, true), "after the mode was switched on"), 1) << "the odd stroke was judged once";
}

}  // namespace
