#pragma once

// The logic object: the unit's queues, folders and the state that the logic's
// threads share. One instance, a member of the server object.

#include <array>
#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <mutex>
#include <vector>

#include "Shared/Cmd/CommandQueue.h"
#include "Platform/Module.h"
#include "Platform/Thread.h"
#include "Platform/TimerService.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Contracts/CommandMapperBase.h"
#include "Shared/Contracts/ConvertCmdBase.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/Discovery.h"
#include "StrivelLogic/StrivelServer/ModuleObject.h"
#include "StrivelLogic/StrivelServer/RemoteBridge.h"
#include "StrivelLogic/StrivelServer/UnitOperations.h"

class CLogicServer;
class CDeviceBase;
class CParserBase;
class CAnalyzerBase;
class COPCBridgeBase;
class CConfigBase;
struct stSampleRing;
class CUnitLogStorage;
namespace strivel::storage {
enum class PartKind : uint8_t;
}
namespace platform {
class AppendFile;
class ISystemControl;
class IRemovableDrives;
}  // namespace platform

// One batch of scaled sample values of one channel group.
struct stReadData {
    std::unique_ptr<double[]> pValues;
    int nCount = 0;
    // Values of the group were held back before this batch: the stream has a
    // gap here, so no stroke may be joined across it.
    bool afterGap = false;
};
// The device thread pushes, the group's cycle thread waits on it.
using PointQueue = CWakingQueue<std::shared_ptr<stReadData>>;

// For the life of the scope, what this thread posts to the clients is meant for
// the remote station alone (the state report a station asked for): the
// operator program's local link does not hear it.
class CStationAudience {
public:
    CStationAudience();
    ~CStationAudience();
    CStationAudience(const CStationAudience&) = delete;
    CStationAudience& operator=(const CStationAudience&) = delete;
    static bool Active();

private:
    bool m_bPrevious;
};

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
    // Module binding (ModuleBinding.cpp): the device, parsers, analyzers, curve
    // converter and record decoders loaded and wired; false fails the start.
    bool LoadModules(uint8_t& referenceLoaded, uint8_t flags);
    // The output updates and the OPC bridge's group states, every 1 ms until the stop.
    void OpcPublisherThread();
    // The start-up load (StartupLoad.cpp): every stored record, or a default, queued as a command.
    bool LoadSettingsFiles(uint8_t* referenceLoaded);
    bool LoadAlternatingFile(std::string_view base, std::string_view suffix);
    void QueueRecord(std::shared_ptr<const CObjConfig> record);
    // Every folder of the path up to its last separator.
    static void CreateFolderTree(const std::filesystem::path& path);
    // The configuration in force on disk (Shutdown.cpp); the writes report their failures.
    void WriteConfigSnapshot(platform::AppendFile& dataFile, bool withLearnCurves, bool withRunCurves);
    void SaveAllConfigs(uint8_t what, bool toDefaults);
    bool WriteRecordFile(const std::filesystem::path& path, std::string_view record);
    bool SaveServerSettings();
    bool SaveLogicSettings();

    // Thread procedures started by the server.
    int CommandLoop(CLogicServer* server);
    void ProcessRemoteQueue();
    void DeviceThread();
    void ChannelCycleThread(int group);
    // One pass of each: the device's decode and the batch split (DeviceThread.cpp),
    // every batch queued for the group (CycleThread.cpp).
    void DevicePass();
    void CyclePass(int group);
    // Waits for the acquisition box's first answer; false when the server is stopping.
    bool WaitForDevice();
    // One pass of the housekeeping thread: packing and trimming the logs.
    void Housekeeping();

    // UDP discovery (Discovery.cpp): the discovery thread's body; the stop closes its socket.
    void DiscoveryResponder();
    void CloseDiscoverySocket();
    // Remote log transfer (RemoteBridge.cpp): the body of the log sender thread.
    void RemoteLogSendThread(const RemoteFields& cmd);
    // The module's version from the build, and the system restart (Version.cpp).
    static void GetServerVersion(uint8_t version[4]);
    static std::string GetServerVersionText();
    void RestartSystem();
    // GEN_DRIVE_LIST and GEN_DRIVE_UNLOCK of the local link (DriveUnlock.cpp); the passphrase is wiped.
    void HandleDriveList();
    void HandleDriveUnlock(std::string& passphrase);

    // Client notifications: A always, B while a remote station listens; inside
    // a CStationAudience scope of this thread, B alone.
    void PostToClients(CmdPtr cmd);
    void PostToOne(CmdPtr cmd, bool remote);
    void PostMode(uint32_t mode, uint8_t channel);
    // The record's bytes as they are now, as one command (Notify.cpp).
    void PostRecord(const std::shared_ptr<CObjConfig>& record);
    // A generic record with values 1 and 2 (and two zeros) (Notify.cpp).
    void PostGeneric(uint8_t sub, int32_t value1, int32_t value2);
    // Creates CurSettings/, DefaultSettings/ and StrivelAutoLogs/ in the data folder, one level.
    void MakeDataFolders();

    // The command loop's dispatch of one command (CommandLoop.cpp); 1 after
    // GEN_FACTORY_RESET, which ends the loop, else 0.
    int DispatchCommand(const CmdPtr& cmd);
    // Every command the logic posts to its own input queue goes in here: it
    // carries the origin of the command being handled (CommandOrigin.h).
    void PostToInput(CmdPtr cmd);
    // A configuration or curve record: decoded, stored, applied, saved (RecordApply.cpp).
    void ApplyRecord(const CmdPtr& cmd);
    // How far a recalculated reference's peak may lie from the learnt one: the
    // channel's learn tolerance over its capture count (RecordApply.cpp).
    void UpdateAtrTolerance(uint8_t channel);
    // The state report to the clients (StateReport.cpp).
    void SendState(bool learnTrigger);
    // Every configuration record in force and each used channel's reference
    // curve, for a client that connects or asks for the state (RecordReport.cpp).
    void SendRecordReport();
    // Good and bad counters of a channel, 254 = all; the learn counters too (Counters.cpp).
    void ResetCounters(uint8_t channel, bool alsoLearn);
    // GEN_OUTPUT_STATES with the mask of the outputs that are on (OutputStates.cpp).
    void ReportOutputStates();
    void SetChannelReady(uint8_t channel, uint8_t state);
    void DropCapStudyCurve();
    void PostRealTimeStatus();
    void NotifyChannel199();

    // Channel groups that the unit mode runs.
    static int GroupCount(uint8_t unitMode);

    // The set-up capture, holds, alarms and relearn (ChannelOutputs.cpp,
    // PartProfile.cpp, GroupAlarm.cpp, Relearn.cpp, Rearm.cpp); the stored
    // files go through the hooks of m_Ops that their owners bind
    // (PendingServices.cpp: the least when unbound). A bound
    // m_Ops.StopSetupCapture takes the place of the stop.
    bool EvaluateSetupCapture(uint8_t group);
    void StartSetupCapture(uint8_t group, uint8_t reference);
    void StopSetupCapture(uint8_t group, bool clearFiring);
    void PostSetupState(uint8_t code, uint8_t channel);
    void SetGroupHold(uint8_t group, bool hold);
    void SetGroupAlarm(uint8_t group, bool on, uint8_t noEvents);
    void SetGroupAlarmLatched(bool on, uint8_t group);
    void PublishGroupState(uint8_t group, uint8_t state, uint8_t value);
    void PublishChannelResult(uint8_t channel);
    void UpdateChannelEvents(uint8_t group, uint8_t events);
    void RelearnChannel(uint8_t channel);
    void LoadDefaultConfigs(uint8_t channel);
    void SaveConfigFile(uint8_t kind, uint8_t index, bool toDefaults = false);
    void SaveLogicState();
    void SaveChannelHistory(uint8_t channel);
    void SaveCurrentPart(uint8_t flags);
    // The channel's reference (kind 0) or last run curve (1) under its alternating name (CurveFiles.cpp).
    void SaveCurveFile(uint8_t kind, uint8_t channel);
    // The channel's reference (kind 0) or last run curve (1) as its record
    // bytes, read whole under the analyzers' locks; empty without the curve.
    std::string CurveRecord(uint8_t kind, uint8_t channel) const;

    // Channel outputs, learning start and reset (ChannelOutputs.cpp).
    void StartLearnSetup(uint8_t channel);
    void SetChannelFaultOutputs(uint8_t channel, bool on);
    void ResetChannelState(uint8_t channel);
    // The group of a channel for the re-arm, the reset and the learn timeout:
    // the channel itself in unit modes 2, 12 and 20, else 0.
    uint8_t GroupOfChannelIndex(uint8_t channel) const;
    // Re-arm, learn timeout, fault reset, learn trigger and record replay (Rearm.cpp).
    void RearmChannel(uint8_t channel, uint8_t capture);
    void OnLearnTimeout(uint8_t channel);
    void ResetFaults(uint8_t capture);
    void OnLearnTrigger();
    void PostPartList(uint8_t kind);
    void PostRecordsFromBuffer(std::string_view records);
    // The learn timeout of a re-arm in ms; nullopt when the learn settings switch it off.
    static std::optional<int32_t> LearnTimeoutDelay(const CChannelBase& block);
    // Relearn and curve files (Relearn.cpp); 0xFF = every channel in use.
    void RelearnAll();
    void OnRelearnAllCommand();
    // A received capture record against the unit (MeasuringMode.cpp): 0 nothing to do,
    // 1 the measuring mode was switched, 2 the input type changed.
    uint8_t ApplyCaptureSettings(const std::shared_ptr<CObjConfigSC>& record);
    void SwitchMeasuringMode(int32_t mode, uint8_t channel, const std::shared_ptr<CObjConfigSC>& record);
    // Stops the cycle threads of the groups of the mask (bit g = group g) for a measuring-mode
    // switch and waits until each running one has idled a pass for it.
    void PauseGroupsAndWait(uint8_t groups);
    void DeleteCurveFiles(uint8_t channel);
    void DeleteCurveFilePair(std::string_view prefix, const std::string& channel);
    // Part profiles and machine I/O data sent by a client (PartProfile.cpp).
    void LoadPartProfile(const std::string& name, uint8_t option, const std::string& data);
    void LoadPartIoData(const std::string& name, const std::string& data);
    // Part data (a part file's bytes sent in a command) that holds anything but
    // configuration: traced, the clients told, true.
    bool RefusedPartData(std::string_view data, strivel::storage::PartKind kind, const std::string& what);
    // The result histories of every channel (GroupAlarm.cpp).
    void ClearHistories();
    // The locks of every loaded analyzer, taken in group order: for what the
    // analyzers write while they judge (the reference curves, the learnt
    // curves, the region and CDA histories) and other threads read or reset.
    // Taken by a thread that holds no analyzer lock (a cycle thread only
    // outside its analyzer's operations), and never held while it waits for
    // the command loop, a timer's callback or a cycle thread.
    std::vector<std::unique_lock<std::recursive_mutex>> LockAnalyzers() const;

    // Wakes the command loop, the remote bridge and the cycle threads, which
    // wait on their queues (for a stop).
    void WakeLoops();

    CommandQueue m_qOutA;
    CommandQueue m_qIn;
    CommandQueue m_qCopy;
    PointQueue m_qPoints[kGroups];
    // The device thread's producer tokens of m_qPoints while it runs (null otherwise).
    std::optional<moodycamel::ProducerToken>* m_pPointTokens = nullptr;
    CommandQueue m_qOutB;
    CommandQueue m_qInB;

    std::atomic<uint8_t> m_bStop{0};
    std::atomic<uint8_t> m_bRemoteConnected{0};
    uint8_t m_nUnitMode = 1;
    uint8_t m_nHardware = 0;
    int32_t m_nBoxBaud = 0;                     // the maker's box's baud rate as the device was given it; 0 other hardware
    uint8_t m_nChannelCount = 1;
    uint8_t m_bReferenceLoaded = 0;
    uint8_t m_nSourceMode = 0;

    std::filesystem::path m_DataFolder;
    std::filesystem::path m_ProgramFolder;
    std::filesystem::path m_CurSettingsFolder;
    std::filesystem::path m_DefaultSettingsFolder;
    std::filesystem::path m_AutoLogFolder;

    // Endpoint B's connection being served (0: none), and its station's address.
    // Unbound (a bridge without endpoint): every command counts as the station's.
    std::function<uint32_t()> m_fnRemoteConnection;
    std::function<std::string()> m_fnRemoteStation;
    // Endpoint B's connection loop, once a client has gone: its listening and
    // transfers end, and what waits for it is withdrawn, before the next is served.
    void EndRemoteStation(uint32_t connection);
    // The station the bridge serves: its connection, whether its state report is
    // still due, and when the last one was asked for. Guarded by the lock, which
    // the bridge holds while it handles a station's command.
    struct RemoteStation {
        uint32_t connection = 0;
        bool reportDue = false;
        std::chrono::steady_clock::time_point lastReport{};
    };
    std::mutex m_RemoteLock;
    RemoteStation m_RemoteStation;

    // Network services: the log sender and its cancel request, the discovery socket.
    std::atomic<uint8_t> m_bLogSendCancel{0};
    CLogSenderThread m_hLogSendThread;
    CDiscoverySocket m_DiscoverySocket;
    // The machine's restart and its removable drives; the real ones while null.
    std::shared_ptr<platform::ISystemControl> m_pSystemControl;
    std::shared_ptr<platform::IRemovableDrives> m_pRemovableDrives;
    // The log storage's packing of a set into its archive (true only when the
    // archive now holds the set: the remote transfer then deletes the index) and
    // closing of the automatic set, bound where the storage is made. Unbound:
    // packing fails, closing does nothing.
    std::function<bool(bool deletePacked, const std::filesystem::path& setPath, const std::string& name,
                       const std::filesystem::path& folder)>
        m_fnCompressLogSet;
    std::function<void(bool keepWriter)> m_fnCloseAutoLogSet;
    // Log sets, result log and their housekeeping (UnitLogStorage.cpp); made by Start.
    std::unique_ptr<CUnitLogStorage> m_pLogStorage;

    // ---- modules and what they made ----
    // Declared in this order so that the objects go (device first) before the
    // modules that made them; the shutdown normally releases them earlier.
    std::unique_ptr<platform::Module> m_hDeviceModule;
    std::unique_ptr<platform::Module> m_hStrokeParser;
    std::unique_ptr<platform::Module> m_hTimingParser;
    std::unique_ptr<platform::Module> m_hAnalyzerModule;   // AnalyzerVZK or AltEvaluator
    std::unique_ptr<platform::Module> m_hLvdtEvaluator;
    std::unique_ptr<platform::Module> m_hChannelVZK;
    std::unique_ptr<platform::Module> m_hCommandMapper;
    std::unique_ptr<platform::Module> m_hOPCBridge;
    std::unique_ptr<platform::Module> m_hNorvaneAnalyzer;
    std::unique_ptr<platform::Module> m_hChannelNorvane;
    std::shared_ptr<COPCBridgeBase> m_spOPCBridge;
    std::shared_ptr<CCommandMapperBase> m_spCustomerMapper;
    std::shared_ptr<CConvertCmdBase> m_spConvertCmd;
    std::shared_ptr<CCommandMapperBase> m_spCommandMapper;
    std::unique_ptr<CChannelBase> m_pChannel;  // made by ChannelVZK, destroyed by the unit
    ModuleObject<CAnalyzerBase> m_pAnalyzer[kGroups];
    ModuleObject<CParserBase> m_pParser[kGroups];
    ModuleObject<CAnalyzerBase> m_pNorvaneAnalyzer;
    ModuleObject<CDeviceBase> m_pDevice;

    // ---- state shared by the logic's threads ----
    std::atomic<uint8_t> m_bGroupSuspended[kGroups] = {};  // the group's cycle thread takes no samples
    // A measuring-mode switch replaces the group's parser or analyzer: its cycle thread takes no
    // samples. Apart from m_bGroupSuspended, so that the switch lifts only its own stop.
    std::atomic<uint8_t> m_bModeSwitching[kGroups] = {};
    std::atomic<uint32_t> m_nSuspendSeen[kGroups] = {};   // passes the cycle thread idled while suspended or switching
    std::atomic<uint8_t> m_bCycleRunning[kGroups] = {};   // the group's cycle thread is running
    // How long after a stroke's result its files wait (CycleThread.cpp): the
    // result's senders and the local clients they wake have had their turn by then.
    std::chrono::microseconds m_StrokeFilesDelay{2000};
    // How long the copies of sent and received commands wait to be recorded
    // when they woke the command loop alone (CommandLoop.cpp): a stroke's
    // result reaches its clients before its logging takes a processor.
    std::chrono::microseconds m_CopyRecordDelay{2000};
    uint8_t m_bChannelOn[kChannels] = {};       // per channel a stop byte; handed to the device
    uint8_t m_bChannelOnSaved[kChannels] = {};
    uint8_t m_bStartupLoad = 1;                 // until the first MODE_REARM is handled
    uint8_t m_bReportOwed = 0;                  // a client connected during the start-up load: its report follows it
    uint8_t m_bPartLoading = 0;
    uint8_t m_bDefaultsRestored = 0;
    uint8_t m_bNoRelearnPrompt = 1;
    std::atomic<uint8_t> m_nInputType[2] = {};  // per channel 0 and 1: 0 sensor, 1 voltage input; read by the device
    uint8_t m_bClampAfterCurve = 1;
    std::atomic<int32_t> m_nClampCountdown[kGroups] = {-1, -1, -1};  // set by the cycle thread, counted down by the device thread
    bool m_bValuesHeldBack[kGroups] = {};  // the device thread held a group's values back since its last batch
    std::shared_ptr<CConfigBase> m_spLogicSettings;  // StrivelLogic.svs
    std::unique_ptr<platform::TimerService> m_hTimerQueue;
    platform::Thread m_hOpcPublisherThread;
    struct stLearnTimer {
        uint8_t channel = 0;
        CUnit* owner = nullptr;
        platform::TimerId timer = 0;
        uint8_t saved = 0;
    };
    stLearnTimer m_LearnTimer[kGroups] = {{0}, {1}, {2}};
    moodycamel::ConcurrentQueue<bool> m_qWireChop[kGroups];
    uint8_t m_nHPXMode = 0;
    uint8_t m_bClientHold[kGroups] = {};
    uint8_t m_bSetupActive = 0;
    std::unique_ptr<std::array<int32_t, 2 * kChannels>> m_pSetupSave;  // values 1 and 5 of the time records
    uint8_t m_bHardwareDebug = 0;
    uint8_t m_nDaqDebug = 0;
    strivel::CurveFileLetters m_CurveFileLetters;  // the alternating names of the curve files
    CUnitOperations m_Ops;  // what the command loop calls of the logic's other parts

private:
    // The device thread's steps (DeviceThread.cpp).
    void ReportConnections(const CDeviceBase& device, CChannelBase& block);
    void WatchDistanceCapture(CDeviceBase& device, CChannelBase& block);
    void DeliverBatch(CDeviceBase& device, CChannelBase& block);
    void ReportCaptureProgress(const stSampleRing& ring, uint8_t group);
    // The cycle thread's steps (CycleThread.cpp).
    void HandleBatch(int g, int c, std::shared_ptr<stReadData> batch);
    bool ApplyFiringDelay(int g, std::shared_ptr<stReadData>& batch);
    void FollowSetupCapture(int g);
    void CompleteCurve(int g, int c, CParserBase& parser);
    void CountHeldCycle(int g);
    void ReportSetupPeak(int g, const CParserBase& parser);
    bool CheckReference(int g, int c);
    void PostReferenceIndex(int g);
    uint8_t AnalyseCurve(int g, int c, CParserBase& parser);
    void ClampAfterCurve(int g, int c);
    bool LogicStepsReferences() const;
    void AdvanceSequence(bool throughBlock);
    void RestartSequence(int g);
    void ActOnResult(int g, int c, uint8_t r);
    void LearningDone(int g, int c);
    void JudgedCurve(int g, int c, uint8_t r);
    void FollowReferenceSequence(int g, bool runPasses, bool runFails);
    void CountPartOfBatch(int g);
    void CloseCycle(int g, int c, uint8_t r);
    bool TakeLearnStart(int g);

    // The files a judged stroke leaves behind (its run curve, the logic state,
    // its channel's history) are written by its cycle thread a moment after
    // the stroke's result went out, not between the result and the senders and
    // clients it wakes. Each is made from what is in force when it is written.
    struct StrokeFiles {
        bool logicState = false;
        std::bitset<kChannels> runCurves, histories;
        std::chrono::steady_clock::time_point due{};
        bool Pending() const { return logicState || runCurves.any() || histories.any(); }
    };
    // Marks a file of group g's stroke; written at once when no cycle thread runs for the group.
    void SaveAfterStroke(int g, int runCurve, bool logicState, int history);
    // Writes what group g's strokes left pending, when it is due (or, with `now`, at once).
    void SaveStrokeFiles(int g, bool now);
    bool Switching(int g) const { return m_bGroupSuspended[g] || m_bModeSwitching[g]; }
    StrokeFiles m_StrokeFiles[kGroups];  // each group's cycle thread's own
    bool m_bAnalyzerCatchUp[kGroups] = {};  // a curve completed: the next pass lets the analyzer catch up

    void DrainCopyQueue();
    void DrainQueues();

    // Binds the operations above into m_Ops for the command loop (PendingServices.cpp).
    void BindChannelHandlers();
    void CorrectGroupState(uint8_t group, uint8_t& state, uint8_t& value, bool keepNotReady) const;
    void SetLearnGroupState(uint8_t group, uint8_t otherValue);
    void PostUnitSettings();
    void RestartReferences(uint8_t channel);
    void DeleteChannelCurveFiles(uint8_t channel);
    void ClearCountersOnLearning();
    void ResetCustomerRegions(int channel);
};
