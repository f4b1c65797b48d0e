// The helper module loaded by name, talking to the plant peer over TCP.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Platform/Module.h"
#include "Shared/Comm/PlantLink.h"
#include "Shared/Contracts/HPXHelperBase.h"
#include "Shared/Settings/SettingsKeys.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"
#include "tools/PlantPeer/PlantPeer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::kEventLimit;

// Polls every 2 ms and returns nullopt once the limit has passed, so a test can also use it to
// show that nothing arrives.
std::optional<std::string> WaitPop(HPXQueue& q, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string r;
    while (std::chrono::steady_clock::now() < deadline) {
        if (q.try_dequeue(r)) return r;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

class HPXHelper : public ::testing::Test {
protected:
    // Has to run before start(), because the module reads host and port there and creates no
    // client without them.
    void Configure(uint16_t port) {
        std::ofstream(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary)
            << "HPXEnabled,1\r\nHPXHost,127.0.0.1\r\nHPXPort," << port << "\r\n";
    }

    void Load() {
        module = platform::Module::Load(kHPXHelperModule);
        ASSERT_TRUE(module);
        start = module->Function<HPXStartFn>(kHPXStart);
        setQueue = module->Function<HPXSetQueueFn>(kHPXSetQueue);
        stop = module->Function<HPXStopFn>(kHPXStop);
        ASSERT_TRUE(start && setQueue && stop);
    }

    // The pointer is still null if a test failed before Load resolved it. Stopping here ends the
    // worker while the queues it points to still exist.
    void TearDown() override {
        if (stop) stop();
    }

    testsupport::IsolatedFolders folders;
    PlantPeer peer;
    // The queues go before the module: the helper's producers live in them.
    std::unique_ptr<platform::Module> module;
    HPXQueue out, in;
    HPXStartFn* start = nullptr;
    HPXSetQueueFn* setQueue = nullptr;
    HPXStopFn* stop = nullptr;
};

TEST_F(HPXHelper, CarriesRecordsBothWays) {
    ASSERT_TRUE(peer.Start());
    Configure(peer.Port());
    Load();
    start();
    // The order matters: SetQueue has no effect until Start has created the client.
    setQueue(&out, &in);
    ASSERT_TRUE(peer.WaitConnected(kEventLimit));

    // A 20-byte record: the code 130 in the first byte, then 19 zero bytes that must arrive
    // unchanged.
    const std::string ready = std::string(1, char(130)) + std::string(19, '\0');
    out.enqueue(ready);
    EXPECT_EQ(peer.WaitForCode(130, kEventLimit), ready);

    ASSERT_TRUE(peer.Send(std::string("\x24\x01", 2)));
    EXPECT_EQ(WaitPop(in, kEventLimit), std::string("\x24\x01", 2));
}

TEST_F(HPXHelper, BadFramesDoNotStopTheLink) {
    ASSERT_TRUE(peer.Start());
    Configure(peer.Port());
    Load();
    start();
    setQueue(&out, &in);
    ASSERT_TRUE(peer.WaitConnected(kEventLimit));

    // A frame that lies about its length, one with a wrong check byte, then a good one.
    std::string bad = plant::Encode("\x0a\x01");
    // Changing bits in the last byte spoils the check but leaves the frame's length as it was.
    bad.back() = char(bad.back() ^ 0x55);
    // The explicit size of 6 keeps the zero bytes, at which a plain C string would end.
    ASSERT_TRUE(peer.SendRaw(std::string("\x02\x00\x00\x00\x03\x21", 6) + bad + plant::Encode("\x21")));
    EXPECT_EQ(WaitPop(in, kEventLimit), std::string(1, char(254)));  // the bad check, as a record of its own
    EXPECT_EQ(WaitPop(in, kEventLimit), std::string("\x21"));
    // Only two records come out of the three frames; the one with the false length yields nothing.
    EXPECT_FALSE(WaitPop(in, 100ms));
}

TEST_F(HPXHelper, ReconnectsWhenThePlantDrops) {
    ASSERT_TRUE(peer.Start());
    Configure(peer.Port());
    Load();
    start();
    setQueue(&out, &in);
    ASSERT_TRUE(peer.WaitConnected(kEventLimit));
    peer.DropClient();
    ASSERT_TRUE(peer.WaitConnected(kEventLimit));

    // The queues are not set again: the client keeps its pointers across connections. The first
    // byte, 0xfa, is the code 250 awaited below.
    out.enqueue(std::string("\xfa\x23", 2));
    EXPECT_TRUE(peer.WaitForCode(250, kEventLimit));
}

TEST_F(HPXHelper, WithoutAConfiguredPlantNothingConnects) {
    ASSERT_TRUE(peer.Start());
    // Host and port are left out, so start() creates no client and setQueue() does nothing.
    std::ofstream(folders.Data() / strivel::settings::kServerSettingsFile, std::ios::binary) << "HPXEnabled,1\r\n";
    Load();
    start();
    setQueue(&out, &in);
    EXPECT_FALSE(peer.WaitConnected(500ms));
}

}  // namespace
