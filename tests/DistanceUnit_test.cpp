// Distance measuring end to end: a one-channel unit on the emulated box (unit
// modes 1 and 21) is switched to distance by a distance capture record from
// a client, as the operator switches it; StrokeParser and LVDTEvaluator are bound by name, the
// box's ram signal gives the distance. The channel learns force over
// distance; then every stroke is judged on the distance axis: good strokes
// pass, and a stroke whose force tops out late (while the ram is already on
// its way back) has less force at every distance of the down stroke, rises
// late on the distance axis and fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigSC.h"
#include "tests/support/LogicOnBox.h"

using namespace std::chrono_literals;

namespace {

const std::map<uint64_t, StrokeFault> kFaults = {
    {14, StrokeFault::ShiftedPeak},
    {18, StrokeFault::ShiftedPeak},
    {21, StrokeFault::ShiftedPeak},
};
constexpr size_t kRunCurves = 14;

// The first point at which a curve reaches a force; the end of the axis when it never does.
int Reaches(const std::vector<double>& points, double level) {
    for (size_t i = 0; i < points.size(); ++i)
        if (points[i] >= level) return int(i);
    return int(points.size());
}

struct DistanceRun {
    std::optional<CObjCurveVZK> reference;  // the reference learnt by distance
    std::vector<CObjCurveVZK> judged;       // run curves after it, in arrival order
};

class DistanceUnit : public testsupport::LogicOnBox, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        BoxEmulatorOptions o;
        o.speed = 5;
        o.faultAt = kFaults;
        StartLogic(GetParam(), o);
    }

    // Curves from the switch to distance on, until enough run curves or the time limit.
    static DistanceRun Collect(testsupport::CommandClient& client) {
        DistanceRun r;
        bool switched = false;
        const auto end = std::chrono::steady_clock::now() + 45s;
        while (std::chrono::steady_clock::now() < end && r.judged.size() < kRunCurves) {
            CmdPtr cmd = client.Receive(1s);
            if (!cmd) continue;
            const std::string bytes = cmd->Serialize();
            if (bytes == std::string("\x14\x0B\x00", 3)) switched = true;  // MODE_MEASURE_MODE_SET, group 0
            if (!switched || (cmd->Code() != CMD_RUN_CURVE && cmd->Code() != CMD_LEARN_CURVE)) continue;
            CObjCurveVZK curve;
            if (!curve.ReadFrom({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()})) continue;
            if (cmd->Code() == CMD_LEARN_CURVE) {
                // The first reference, not a learning stroke nor a recalculated one.
                if (curve.m_Block.sequence == 250 && !r.reference) r.reference = curve;
                continue;
            }
            if (r.reference) r.judged.push_back(curve);
        }
        return r;
    }
};

TEST_P(DistanceUnit, LearnsForceOverDistanceAndFailsALateRise) {
    testsupport::CommandClient client = LocalClient();
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(FailResetsByTime(client));
    // Measure by distance, over the ram's travel of 0 to 4.7 V.
    CObjConfigSCDistance distance(0);
    distance.MeasureMode() = 2;
    distance.m_Block.captureStart = 0.2;
    distance.m_Block.captureStop = 5.0;
    distance.m_Block.resolution = 0.05;
    ASSERT_TRUE(client.Send(*RecordCommand(distance)));

    const DistanceRun r = Collect(client);
    ASSERT_TRUE(r.reference) << "no reference was learnt by distance";
    ASSERT_GE(r.judged.size(), kRunCurves) << "run curves after learning";
    const int axis = 97;  // 0.2 to 5.0 V in steps of 0.05 V
    EXPECT_LE(r.reference->Count(), axis) << "the reference lies on the distance axis";
    // Where the reference reaches half its peak, and where each run curve reaches that force.
    const double half = *std::max_element(r.reference->m_Points.begin(), r.reference->m_Points.end()) / 2;
    const int referenceRise = Reaches(r.reference->m_Points, half);
    ASSERT_GT(referenceRise, 0);

    int late = 0, good = 0;
    for (const CObjCurveVZK& c : r.judged) {
        EXPECT_LE(c.Count(), axis);
        const int rise = Reaches(c.m_Points, half);
        const bool isLate = rise > referenceRise + 2;
        (isLate ? late : good) += 1;
        EXPECT_EQ(c.IsPass(), !isLate) << "half force at point " << rise << ", the reference's at " << referenceRise
                                        << ":" << testsupport::FailingRegions(c) << " CDA-L " << c.GetCdaL();
        if (isLate) {
            EXPECT_TRUE(c.m_Block.status[0] & 1) << "a late rise fails on CDA-L";
        }
    }
    EXPECT_GE(late, 2) << "the emulator's late strokes were judged";
    EXPECT_GE(good, 8);
}

INSTANTIATE_TEST_SUITE_P(UnitModes, DistanceUnit, ::testing::Values(1, 21),
                         [](const auto& info) { return "UnitMode" + std::to_string(info.param); });

}  // namespace
