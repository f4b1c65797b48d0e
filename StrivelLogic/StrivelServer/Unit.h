#pragma once

// The logic object: the unit's queues, folders and the state that the logic's
// threads share. One instance, a member of the server object.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Shared/Cmd/CommandQueue.h"

class CLogicServer;

// One batch of scaled sample values of one channel group.
struct stReadData {
    std::unique_ptr<double[]> pValues;
    int nCount = 0;
};
using PointQueue = moodycamel::ConcurrentQueue<std::shared_ptr<stReadData>>;

class CUnitBase {
public:
    virtual ~CUnitBase() = default;
};

class CUnit : public CUnitBase {
public:
    static constexpr int kGroups = 3;
    static constexpr int kChannels = 20;

    CUnit();
    ~CUnit() override;

    // The unit's own start-up; false abandons the start.
    bool Start(uint8_t sourceMode, uint8_t unitMode, uint8_t optionChar, uint8_t flags);
    void Shutdown();

    // Thread procedures started by the server.
    int CommandLoop(CLogicServer* server);
    void ProcessRemoteQueue();
    void DeviceThread();
    void ChannelCycleThread(int group);
    // Waits for the acquisition box's first answer; false when the server is stopping.
    bool WaitForDevice();
    // One pass of the housekeeping thread: packing and trimming the logs.
    void Housekeeping();

    // Client notifications: A always, B while a remote station listens.
    void PostToClients(CmdPtr cmd);
    void PostToOne(CmdPtr cmd, bool remote);
    void PostMode(uint32_t mode, uint8_t channel);

    // Channel groups that the unit mode runs.
    static int GroupCount(uint8_t unitMode);

    CommandQueue m_qOutA;
    CommandQueue m_qIn;
    CommandQueue m_qCopy;
    PointQueue m_qPoints[kGroups];
    CommandQueue m_qOutB;
    CommandQueue m_qInB;

    std::atomic<uint8_t> m_bStop{0};
    std::atomic<uint8_t> m_bRemoteConnected{0};
    uint8_t m_nUnitMode = 1;
    uint8_t m_nHardware = 0;
    uint8_t m_nChannelCount = 1;
    uint8_t m_bReferenceLoaded = 0;
    uint8_t m_nSourceMode = 0;

    std::filesystem::path m_DataFolder;
    std::filesystem::path m_ProgramFolder;
    std::filesystem::path m_CurSettingsFolder;
    std::filesystem::path m_DefaultSettingsFolder;
    std::filesystem::path m_AutoLogFolder;

    // Tells the remote bridge whether endpoint B still has its station.
    std::function<bool()> m_fnRemotePresent;

private:
    void HandleCommand(const CmdPtr& cmd);
    void HandleRequest(const CCmdBase& cmd);
    void DrainCopyQueue();
    void DrainQueues();
};
