/*
 * Checks the step player, the stored form of a sequence and the project file around it. The player
 * calls a lambda that counts sends, on the test's own thread except where a stop from outside is
 * the point. Stored forms are read back into objects that already hold something, then damaged or
 * cut short, to show that reading appends steps and that a refusal changes nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "Strivel/LivePlayback/ProjectFile.h"
#include "Strivel/LivePlayback/Sequence.h"
#include "tests/support/TestFolders.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::shared_ptr<stSeqItem>> Steps(std::initializer_list<stSeqItem> items) {
    std::vector<std::shared_ptr<stSeqItem>> v;
    for (const auto& i : items) v.push_back(std::make_shared<stSeqItem>(i));
    return v;
}

}  // namespace

// The repeat does not count the first send, so 2 makes three. Delays of 5 and 9 ms are shorter
// than one period of 10 ms and add no wait.
TEST(Sequence, RepeatsAndDelays) {
    struct Case { const char* name; uint16_t repeat, delay; int sends; } cases[] = {
        {"RepeatZeroSendsOnce", 0, 0, 1},
        {"RepeatTwoSendsThrice", 2, 5, 3},
        {"ShortDelayAddsNoWait", 1, 9, 2},
    };
    for (const auto& c : cases) {
        const auto steps = Steps({{1, c.repeat, c.delay, 7}});
        std::atomic<bool> autoRepeat{false}, running{true};
        int sends = 0;
        PlaySequence([&] { return steps; }, autoRepeat, running, [&](const stSeqItem& s) {
            ++sends;
            EXPECT_EQ(s.m_nCurve, 1);
            EXPECT_EQ(s.m_nInputStatus, 7);
        });
        EXPECT_EQ(sends, c.sends) << c.name;
    }
}

TEST(Sequence, StopDuringALongDelayEndsThePlayer) {
    // The delay is 6000 periods long and auto-repeat is on, so clearing `running` is the one way
    // out.
    const auto steps = Steps({{0, 0, 60000, 15}});
    std::atomic<bool> autoRepeat{true}, running{true};
    std::atomic<int> sends{0};
    std::thread player([&] { PlaySequence([&] { return steps; }, autoRepeat, running, [&](const stSeqItem&) { ++sends; }); });
    while (sends == 0) std::this_thread::sleep_for(1ms);
    // The loop above has seen the first send, so the stop meets the step's delay and a second send
    // cannot follow.
    running = false;
    player.join();  // a minute's delay would hold this far longer than the test's time limit
    EXPECT_EQ(sends, 1);
}

TEST(Sequence, AutoRepeatPassesUntilStopped) {
    const auto steps = Steps({{0, 0, 0, 15}, {2, 0, 0, 15}});
    std::atomic<bool> autoRepeat{true}, running{true};
    int sends = 0;
    PlaySequence([&] { return steps; }, autoRepeat, running, [&](const stSeqItem&) {
        // Each pass makes two sends, so the seventh is the first step of the fourth pass. The
        // second step of that pass must not go out any more.
        if (++sends == 7) running = false;
    });
    EXPECT_EQ(sends, 7);
}

TEST(Sequence, StoredFormRoundTripsAndAppends) {
    CObjSequence seq;
    seq.m_Flags = {1, 0, 1, 0, 1};
    seq.AddStep(0, 2, 1000, 15);
    // The highest range number and the largest 16-bit repeat must both be accepted and kept.
    seq.AddStep(4, 65535, 10, 3);
    strivel::ByteWriter out;
    seq.Serialize(out);
    // The version, the flags and the count take ten bytes and the two steps twelve, 22 in all.
    EXPECT_EQ(out.Size(), 1 + 5 + 4 + 2 * kStepBytes);

    CObjSequence back;
    back.AddStep(3, 0, 0, 1);
    strivel::ByteReader in(out.Str());
    ASSERT_TRUE(back.Deserialize(in));
    EXPECT_EQ(back.m_Flags, seq.m_Flags);
    ASSERT_EQ(back.m_Steps.size(), 3u);
    EXPECT_EQ(back.m_Steps[0]->m_nCurve, 3) << "steps held stay in front";
    EXPECT_EQ(back.m_Steps[2]->m_nRepeat, 65535);
    EXPECT_EQ(back.m_Steps[2]->m_nDelay, 10);
    EXPECT_EQ(back.m_Steps[2]->m_nInputStatus, 3);

    back.RemoveStep(0);
    // Two steps are left after the first removal, so index 9 names none and is ignored.
    back.RemoveStep(9);
    EXPECT_EQ(back.m_Steps.size(), 2u);
}

// The lengths are given because the literals contain zero bytes, at which a plain string would
// end. MoreStepsThanBytes claims 0x0FFFFFFF steps with six bytes left, room for one. Cut ends
// after two of the five flags.
TEST(Sequence, DamagedBlocksAreRefused) {
    struct Case { const char* name; std::string bytes; } cases[] = {
        {"RangeFive", std::string("\x01\x01\0\0\0\0\x01\0\0\0\x05\0\0\0\0\x0f", 16)},
        {"MoreStepsThanBytes", std::string("\x01\0\0\0\0\0\xff\xff\xff\x0f\0\0\0\0\0\0", 16)},
        {"Cut", std::string("\x01\0\0", 3)},
    };
    for (const auto& c : cases) {
        CObjSequence seq;
        // RangeFive stores flag 4 as 0 and fails later, at its step, so this flag would be lost if
        // the flags were taken over before the steps had been read.
        seq.m_Flags[4] = 1;
        strivel::ByteReader in(c.bytes);
        const RTResult r = seq.Deserialize(in);
        EXPECT_FALSE(r) << c.name;
        EXPECT_FALSE(r.error.empty()) << c.name;
        EXPECT_EQ(seq.m_Flags[4], 1) << c.name;
        EXPECT_TRUE(seq.m_Steps.empty()) << c.name;
    }
}

TEST(ProjectFile, RoundTripKeepsCapturesFlagsAndSteps) {
    testsupport::TempFolder folder;
    // The plots keep their options in the profile: the test's own, until the last plot has gone.
    struct Profile {
        explicit Profile(const std::filesystem::path& p) { ::setenv("XDG_CONFIG_HOME", p.c_str(), 1); }
        ~Profile() { ::unsetenv("XDG_CONFIG_HOME"); }
    } profile(folder.Path());
    CRealTimeData data;
    data.ResetStore();
    auto capture = std::make_shared<RTCurveData>();
    capture->m_Values = {1, 2, 3, 4};
    capture->m_nCapacity = 4;
    capture->m_Markers[0] = 0;
    capture->m_Markers[1] = 2;
    capture->ComputeExtremes();
    data.m_spCurves->Append(0, capture);
    data.m_Plots[0].m_nPlotSpan = 4;
    stRTFileHeader header;
    header.m_nUnitMode = 1;
    header.m_nUnitSetting2 = 2;
    CObjSequence seq;
    seq.m_Flags[0] = 1;
    seq.AddStep(0, 1, 100, 15);
    const auto path = folder.Path() / "p.lvpb";
    ASSERT_TRUE(SaveProjectFile(path, data, header, seq));

    CRealTimeData back;
    back.ResetStore();
    CObjSequence steps;
    // Held before the load, so the step from the file has to land behind it, at index 1.
    steps.AddStep(1, 0, 0, 15);
    stRTFileHeader h;
    ASSERT_TRUE(LoadProjectFile(path, back, h, steps));
    EXPECT_EQ(h.m_nUnitSetting2, 2);
    EXPECT_EQ(back.m_Plots[0].m_nPlotSpan, 4);
    ASSERT_EQ(back.m_spCurves->CaptureCount(0), 1u);
    EXPECT_EQ(back.m_spCurves->Capture(0, 0)->m_Values, capture->m_Values);
    EXPECT_EQ(back.m_spCurves->Capture(0, 0)->m_Markers[1], 2);
    EXPECT_EQ(steps.m_Flags[0], 1);
    ASSERT_EQ(steps.m_Steps.size(), 2u);
    EXPECT_EQ(steps.m_Steps[1]->m_nDelay, 100);

    // Every cut of the file is refused and leaves the player as it was.
    std::string bytes;
    {
        strivel::ByteWriter out;
        WriteProject(out, data, header, seq);
        bytes = out.Take();
    }
    CRealTimeData target;
    target.ResetStore();
    // Comparing the pointer shows whether the store was swapped for another, even for an equally
    // empty one.
    const auto held = target.m_spCurves;
    // The cuts run from an empty file to one that lacks its last byte; the whole file is left out,
    // as it would load.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        CObjSequence s;
        stRTFileHeader th;
        strivel::ByteReader in(std::string_view(bytes).substr(0, cut));
        EXPECT_FALSE(ReadProject(in, target, th, s)) << cut;
        EXPECT_EQ(target.m_spCurves, held) << cut;
        EXPECT_TRUE(s.m_Steps.empty()) << cut;
    }
}
