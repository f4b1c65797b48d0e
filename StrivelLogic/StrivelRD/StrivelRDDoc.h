#pragma once

// The loaded logic of the test host: StrivelServer loaded by name for each
// start, started on a start thread of its own and stopped and unloaded again.
// Starts and stops are serialised, and the library is never unloaded while a
// start is inside StartServer: a stop calls StopServer (which ends a start
// still waiting for the acquisition box), waits for the start thread, and
// only then unloads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Module.h"
#include "Platform/Thread.h"

// StartServer's start choices.
struct StartChoice {
    int sourceMode = 0;
    int unitMode = 1;
    uint8_t port = 0;     // serial port 1-255, 100 the local link, 110 USB
    uint8_t options = 0;  // bit 0 load saved config, bit 1 debug info, bit 2 2,000,000 baud
};

class CStrivelRDDoc {
public:
    explicit CStrivelRDDoc(std::string moduleName = "StrivelServer");
    ~CStrivelRDDoc();
    CStrivelRDDoc(const CStrivelRDDoc&) = delete;
    CStrivelRDDoc& operator=(const CStrivelRDDoc&) = delete;

    // Loads the library when none is loaded and calls StartServer(0, ...) on
    // the thread "StartThread". False when the library or its export is
    // missing (nothing runs then) or a logic is loaded already.
    bool StartLogic(const StartChoice& choice);
    // StopServer, the start thread joined, the library unloaded. Without a
    // StopServer export nothing happens and the library stays loaded.
    void StopLogic();

    bool Loaded() const;
    // The last start has returned from StartServer.
    bool StartReturned() const { return m_startReturned.load(); }
    int Starts() const { return m_starts.load(); }

private:
    using StartServerFn = void(int, int, int, int, int);
    using StopServerFn = int();

    const std::string m_moduleName;
    mutable std::mutex m_mutex;  // the library handle and the start thread
    std::unique_ptr<platform::Module> m_library;
    platform::Thread m_startThread;
    std::atomic<bool> m_startReturned{false};
    std::atomic<int> m_starts{0};
};
