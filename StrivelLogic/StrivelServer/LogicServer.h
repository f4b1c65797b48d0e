#pragma once

// The logic's one server object: the two client endpoints, the unit and every
// thread of the logic. The host starts and stops it through the library's
// exports.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "Platform/Export.h"
#include "Platform/Module.h"
#include "Platform/NamedMutex.h"
#include "Platform/Thread.h"
#include "StrivelLogic/StrivelServer/FASocket.h"
#include "StrivelLogic/StrivelServer/Unit.h"

class STRIVEL_API CLogicServer {
public:
    static constexpr uint16_t kRemotePort = 65259;
    static constexpr const char* kInstanceMutex = "StrivelLogic";

    CLogicServer();
    ~CLogicServer();

    void Start(int hostFlag, int sourceMode, int unitMode, int optionChar, int flags);
    int Stop();
    void SetData(int id, int value);

    bool Running() const { return m_bRunning.load(); }
    CUnit& Unit() { return m_unit; }
    CCommServerBase* EndpointA() const { return m_spEndpointA.get(); }
    CFASocket* EndpointB() const { return m_spEndpointB.get(); }
    // Groups whose cycle thread runs (0 until the box has answered).
    int RunningCycleThreads() const;
    // The unit has started and the start waits for the acquisition box's first answer.
    bool AwaitingDevice() const { return m_bAwaitingDevice.load(); }

    // Deletes the files that match a pattern in a folder; errors are traced.
    static void DeleteSettingsFolders(const std::filesystem::path& folder, std::string_view pattern);

private:
    void StartEndpoints();
    void StopEndpoints();
    void JoinThread(platform::Thread& thread, const char* what);
    void CommandLoopThread();
    void HousekeepingThread();
    void ResetThread();
    // After a start that found stored references: their regions placed again.
    void RecalcStoredReferences();

    std::shared_ptr<CCommServerBase> m_spEndpointA;
    std::shared_ptr<CFASocket> m_spEndpointB;
    platform::Thread m_EndpointThreads[4];
    CUnit m_unit;
    platform::Thread m_DeviceThread;
    platform::Thread m_CycleThreads[CUnit::kGroups];
    platform::Thread m_CommandLoopThread;
    platform::Thread m_RemoteBridgeThread;
    std::unique_ptr<platform::NamedMutex> m_pInstanceMutex;
    std::unique_ptr<platform::Module> m_pLinkModule;
    platform::Thread m_HousekeepingThread;
    platform::StopFlag m_HousekeepingStop;
    platform::Thread m_DiscoveryThread;
    uint8_t m_nHostFlag = 0;
    platform::Thread m_ResetThread;

    std::mutex m_lifecycle;  // one start or stop at a time
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bAwaitingDevice{false};
    // Set by the command loop once it has recalculated the stored references.
    std::atomic<bool> m_bStoredReferencesDone{false};
};
