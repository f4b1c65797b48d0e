#pragma once

// What the player's tests share: a Qt application, the runtime folder of the
// test's own, and a stand-in for the driver's endpoint "IPC_LVPB_Server"
// built on the real LinkIPC module, collecting the box frames it receives.

#include <QApplication>

#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Module.h"
#include "Platform/RuntimeFolder.h"
#include "Platform/Socket.h"
#include "Platform/Thread.h"
#include "Platform/Ui/tests/UiTest.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/CommServerBase.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Waits.h"

namespace playertest {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "live-playback-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = testsupport::kEventLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    uitest::NestedModalGuard guard(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        guard.ProcessEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class DriverEndpoint {
public:
    DriverEndpoint() {
        m_module = platform::Module::Load("LinkIPC");
        if (!m_module) return;
        auto* get = m_module->Function<GetCommServerFn>(kGetCommServer);
        if (!get) return;
        m_server = get();
        m_server->Start(0, 3);
        m_server->SetQueues(nullptr, &m_queue, nullptr);
        m_run.Start("lvpb-test-run", [s = m_server] { s->Run(); });
        m_pump.Start("lvpb-test-pump", [s = m_server] { s->PumpRequests(); });
        // Served once a client gets through.
        const auto path = platform::RuntimeFolder() / "IPC_LVPB_Server";
        m_bServing = testsupport::WaitUntil([&] { return platform::UnixConnect(path).Valid(); });
    }
    ~DriverEndpoint() {
        if (!m_server) return;
        m_server->Stop();
        m_run.Join();
        m_pump.Join();
        m_server->SetQueues(nullptr, nullptr, nullptr);
        m_server.reset();
    }
    bool Ok() const { return m_bServing; }

    // The box frames received so far (the data of each mode command).
    std::vector<std::string> Frames() {
        CmdPtr cmd;
        while (m_queue.try_dequeue(cmd))
            if (cmd && cmd->m_nCode == CMD_MODE && cmd->m_bHasData)
                m_frames.emplace_back(reinterpret_cast<const char*>(cmd->m_pData.get()), cmd->m_nLength);
        return m_frames;
    }

private:
    std::unique_ptr<platform::Module> m_module;
    std::shared_ptr<CCommServerBase> m_server;
    CommandQueue m_queue;
    platform::Thread m_run, m_pump;
    std::vector<std::string> m_frames;
    bool m_bServing = false;
};

}  // namespace playertest
