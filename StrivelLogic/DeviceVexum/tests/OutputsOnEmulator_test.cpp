// The machine outputs end to end: the device on the emulator's pseudo-
// terminal with the real timer service, its process loop and output loop on
// threads of their own as the logic runs them, and the emulator standing in
// for the press: it records every output word and answers the fail lamp with
// a pulse on its reset input. Times come from the emulator's record.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/DeviceVexum/Device.h"
#include "StrivelLogic/DeviceVexum/tests/DeviceFixtures.h"
#include "tests/support/Waits.h"
#include "tools/BoxEmulator/BoxEmulator.h"

namespace {

using namespace std::chrono_literals;

// A limit against a hang only; nothing is measured by it.
template <class Fn>
bool WaitFor(Fn done, std::chrono::milliseconds limit = testsupport::kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// One received output word: when (monotonic microseconds) and what.
struct RecordedWord {
    int64_t us = 0;
    uint16_t word = 0;
};

// The times at which output bit i went on and off, from the emulator's record.
struct Transitions {
    std::vector<int64_t> on, off;
};

class OutputsOnEmulator : public ::testing::Test {
protected:
    static constexpr int kResetInput = 2;

    void SetUp() override {
        BoxEmulatorOptions o;
        o.rate = 1000;
        o.noise = 0.0;
        o.linkPath = m_dir.Path() / "daq";
        o.record = m_dir.Path() / "outputs.txt";
        // The operator presses reset (input 2) 50 ms after the fail lamp (output 1) comes on.
        o.resetInput = kResetInput;
        o.resetOutput = 1;
        o.resetDelayMs = 50;
        o.pulseMs = 30;
        m_box = std::make_unique<BoxEmulator>(o);
        std::string error;
        ASSERT_TRUE(m_box->Start(&error)) << error;
        const std::string path = m_box->Path();
        m_device = std::make_unique<CDeviceVexum>([path](uint32_t baud) { return MakeSerialLink(path, baud); });
        m_device->m_pChannel = &m_io.block;
        m_io.NoOutputs();
        // The reset input pulls its line low: it is active while low.
        m_io.Input(kResetInput - 1, MI_IN_DISABLED, 0, 1);
    }

    void Run() {
        ASSERT_TRUE(m_device->Start(true));
        m_device->m_bStopped = 0;
        m_device->SetParameter(DEV_PARAM_OUTPUT_NOTIFY, 1);
        m_threads.emplace_back([this] {
            while (!m_stop) m_device->Process();
        });
        // Before the box answers, each pass waits half a second for it.
        ASSERT_TRUE(WaitFor([&] { return !m_device->IsAwaitingReply(); }));
        m_threads.emplace_back([this] {
            while (!m_stop) m_device->UpdateOutputs();
        });
    }

    // The logic's threads end; the block's fields are the test's to read.
    void StopThreads() {
        m_stop = true;
        OutputEvents().Notify();  // as the logic's stop wakes the output loop
        for (auto& t : m_threads) t.join();
        m_threads.clear();
    }

    void TearDown() override {
        StopThreads();
        m_device.reset();
        m_box.reset();
    }

    std::vector<RecordedWord> Record() {
        std::ifstream in(m_dir.Path() / "outputs.txt");
        std::vector<RecordedWord> words;
        long long us;
        std::string hex;
        while (in >> us >> hex) words.push_back({us, uint16_t(std::stoul(hex, nullptr, 16))});
        return words;
    }

    Transitions Bit(int i) {
        Transitions t;
        bool last = false;
        for (const RecordedWord& w : Record()) {
            const bool set = (w.word >> i) & 1;
            if (set != last) (set ? t.on : t.off).push_back(w.us);
            last = set;
        }
        return t;
    }

    bool BoxSees(int i, bool set) {
        const auto words = m_box->Outputs();
        return !words.empty() && (((words.back().word >> i) & 1) != 0) == set;
    }

    // Mode notices the device posted so far, kept in arrival order.
    std::vector<std::string>& Notices() {
        for (auto& n : m_io.NoticesA()) m_notices.push_back(n);
        return m_notices;
    }
    size_t Count(const std::string& notice) {
        const auto& all = Notices();
        return size_t(std::count(all.begin(), all.end(), notice));
    }

    TempDataDir m_dir;
    MachineIO m_io{1, 1};
    std::unique_ptr<BoxEmulator> m_box;
    std::unique_ptr<CDeviceVexum> m_device;
    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::vector<std::string> m_notices;
};

class FailOutputOnEmulator : public OutputsOnEmulator, public ::testing::WithParamInterface<uint8_t> {};

// The fail output the outputs record assigns comes on for a failed stroke
// and stays on until its reset: the operator's command, or the reset input.
TEST_P(FailOutputOnEmulator, FailedStrokeSetsItUntilItsReset) {
    const uint8_t failReset = GetParam();
    m_io.Output(0, MI_OUT_FAIL, 0, failReset);
    Run();
    // The cycle thread's verdict on a failed stroke of channel 0.
    PostEvent(m_io.block.m_ChannelRec[0].failEvent);  // as the analyzer posts it, from another thread
    ASSERT_TRUE(WaitFor([&] { return BoxSees(0, true); }));
    ASSERT_TRUE(WaitFor([&] { return m_box->ResetPulses() == 1; }));

    if (failReset == MI_RESET_KEYPAD) {
        // The reset input goes low and high again; it does not release an operator latch.
        ASSERT_TRUE(WaitFor([&] {
            const auto& all = Notices();
            const auto low = std::find(all.begin(), all.end(), Notice(MODE_IO_INPUTS, 0x02));
            return low != all.end() && std::find(low, all.end(), Notice(MODE_IO_INPUTS, 0x00)) != all.end();
        }));
        EXPECT_TRUE(BoxSees(0, true));
        m_device->ClearLatchedOutputs(0, 0);  // the operator's reset from a client
    }
    ASSERT_TRUE(WaitFor([&] { return BoxSees(0, false); }));
    StopThreads();
    EXPECT_EQ(m_io.block.m_nLatchState[0], -1);
    EXPECT_EQ(Count(Notice(MODE_LATCH_RELEASED_2, 0)), failReset == MI_RESET_KEYPAD ? 0u : 1u);

    const Transitions fail = Bit(0);
    ASSERT_EQ(fail.on.size(), 1u);
    ASSERT_EQ(fail.off.size(), 1u);
    EXPECT_LT(fail.on[0], fail.off[0]);
}

INSTANTIATE_TEST_SUITE_P(Resets, FailOutputOnEmulator, ::testing::Values(MI_RESET_KEYPAD, MI_RESET_INPUT + 1),
                         [](const auto& info) { return info.param == MI_RESET_KEYPAD ? "OperatorCommand" : "ResetInput"; });

TEST_F(OutputsOnEmulator, PassPulseLastsItsDuration) {
    // Both of the pulse's words are due at fixed times after the event: on
    // after its delay, off after its delay and its duration. A timer never
    // fires before its time and the box stamps a word only after it was sent,
    // so neither word can come early, however busy the machine; each is
    // measured from the event, since a late on word says nothing of when the
    // off word is due. A busy machine can hand either word over late; the
    // delay is longer than that margin, so a delay counted twice still shows.
    constexpr int64_t kDelayMs = 300, kDurationMs = 250;
    constexpr int64_t kTickMs = 5, kLateMs = 200;
    m_io.Output(1, MI_OUT_PASS, 0, MI_RESET_TIME, 0, kDurationMs, kDelayMs);
    Run();
    const int64_t event = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now().time_since_epoch()).count();
    PostEvent(m_io.block.m_ChannelRec[0].passEvent);
    ASSERT_TRUE(WaitFor([&] { return Bit(1).off.size() == 1; }));
    StopThreads();

    const Transitions pass = Bit(1);
    ASSERT_EQ(pass.on.size(), 1u);
    ASSERT_EQ(pass.off.size(), 1u);
    const int64_t on = pass.on[0] - event, off = pass.off[0] - event;
    EXPECT_GE(on, (kDelayMs - kTickMs) * 1000) << "on only after its delay";
    EXPECT_LE(on, (kDelayMs + kLateMs) * 1000) << "on once its delay is over";
    EXPECT_GE(off, (kDelayMs + kDurationMs - kTickMs) * 1000) << "never cut short";
    EXPECT_LE(off, (kDelayMs + kDurationMs + kLateMs) * 1000) << "off once its duration is over";
    EXPECT_EQ(m_device->m_bStarted[1], 0);
}

// The output loop sleeps up to a second between passes unless something it
// follows changes: a group's running flag and a pulse's end must wake it.
// Each change is timed to the box's word; half the limit is far beyond a wake.
TEST_F(OutputsOnEmulator, ReadyOutputFollowsItsGroupAtOnce) {
    constexpr int kReady = 2, kPass = 1;
    constexpr int64_t kWokenUs = 500'000;
    auto nowUs = [] {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    m_io.Output(kReady, MI_OUT_READY, 0);
    m_io.Output(kPass, MI_OUT_PASS, 0, MI_RESET_TIME, 0, 300);
    Run();
    ASSERT_TRUE(WaitFor([&] { return BoxSees(kReady, true); })) << "the group runs from the start";

    const int64_t held = nowUs();
    m_io.block.SetGroupHeld(1, 0, true);
    ASSERT_TRUE(WaitFor([&] { return BoxSees(kReady, false); }));
    EXPECT_LT(Bit(kReady).off.back() - held, kWokenUs) << "the hold woke the output loop";

    // A pass pulse keeps Ready back while it runs; its end brings Ready on.
    m_io.block.SetGroupRunning(0, false);
    PostEvent(m_io.block.m_ChannelRec[0].passEvent);
    ASSERT_TRUE(WaitFor([&] { return BoxSees(kPass, true); }));
    m_io.block.SetGroupHeld(0, 0, true);
    ASSERT_TRUE(WaitFor([&] { return BoxSees(kPass, false) && BoxSees(kReady, true); }));
    StopThreads();
    const Transitions ready = Bit(kReady), pass = Bit(kPass);
    ASSERT_EQ(pass.off.size(), 1u);
    ASSERT_EQ(ready.on.size(), 2u);
    EXPECT_GE(ready.on[1], pass.off[0]) << "not before the pulse ended";
    EXPECT_LT(ready.on[1] - pass.off[0], kWokenUs) << "the pulse's end woke the output loop";
}

}  // namespace
