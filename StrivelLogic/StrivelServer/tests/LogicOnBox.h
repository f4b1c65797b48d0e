#pragma once

// StrivelServer.so loaded by name, as its host loads it, running a unit on
// the emulated acquisition box. StartServer runs on a host thread of its own:
// with the maker's box the call waits for the box's first answer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "Platform/Module.h"
#include "StrivelLogic/StrivelServer/LogicServer.h"
#include "StrivelLogic/StrivelServer/tests/StartupTestUtil.h"
#include "tests/support/TestFolders.h"
#include "tools/BoxEmulator/BoxEmulator.h"

class LogicOnBox : public ::testing::Test {
protected:
    // The emulated box's strokes; a test may ask for others.
    virtual BoxEmulatorOptions BoxOptions() const {
        BoxEmulatorOptions options;
        options.rate = 1000;
        return options;
    }

    void SetUp() override {
        m_box = std::make_unique<BoxEmulator>(BoxOptions());
        std::string error;
        ASSERT_TRUE(m_box->Start(&error)) << error;
        ::setenv("STRIVEL_DAQ_PORT", m_box->Path().c_str(), 1);
        startup::WriteAll(folders.Data() / "StrivelServer.svs", startup::SettingsText({{"NewHardware", "2"}}));

        m_module = platform::Module::Load("StrivelServer");
        ASSERT_TRUE(m_module);
        start = m_module->Function<void(int, int, int, int, int)>("StartServer");
        stop = m_module->Function<int()>("StopServer");
        auto* get = m_module->Function<CLogicServer*()>("GetLogicServer");
        ASSERT_TRUE(start && stop && get);
        server = get();
    }
    void TearDown() override {
        if (stop) stop();
        JoinHost();
        m_module.reset();
        ::unsetenv("STRIVEL_DAQ_PORT");
    }

    void StartOnHost(int unitMode) {
        JoinHost();
        m_returned = false;
        m_host = std::thread([this, unitMode] {
            start(0, 0, unitMode, 0, 0);
            m_returned = true;
        });
    }
    // The start has come as far as it goes on its own: returned, or waiting for the box.
    bool StartSettled() {
        return startup::WaitUntil([this] { return m_returned.load() || server->AwaitingDevice(); });
    }
    void JoinHost() {
        if (m_host.joinable()) m_host.join();
    }

    testsupport::IsolatedFolders folders;
    std::unique_ptr<BoxEmulator> m_box;
    void (*start)(int, int, int, int, int) = nullptr;
    int (*stop)() = nullptr;
    CLogicServer* server = nullptr;
    std::thread m_host;
    std::atomic<bool> m_returned{false};

private:
    std::unique_ptr<platform::Module> m_module;
};
