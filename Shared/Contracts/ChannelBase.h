#pragma once

// The channel block: the whole per-channel and per-group machine state of a
// unit, shared in place by the logic, the device driver and the analyzers.
// ChannelVZK makes it (GetChannel), the logic owns and destroys it.
//
// Arrays are sized for what runs: 3 channel groups, 20 channels, 6 outputs.
// Fields that the writers index by channel hold 20 entries; the per-group
// ones hold 3, and GroupOfChannel gives the group of a channel. No lock guards
// the block: each field has its writers (see the comments). The records sit in
// slots: a reader takes the record it uses out of its slot; a record in a slot
// is never changed, a writer stores a changed copy (Amend) or a new record.
// A number that one thread writes while another reads it is atomic or a shared
// value (Shared/SharedValue.h): the channel and group records are made of them.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Shared/Channel/ChannelState.h"
#include "Shared/Cmd/CommandQueue.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjConfigGUI.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Records/ObjConfigPartProfile.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Records/ObjCurveVZK.h"

class CConfigBase;            // the server settings store
struct stSampleRing;          // a group's set-up capture buffer, made by the logic
struct stPointStreamRequest;  // the real-time screen's request, served by the device

inline constexpr int LEARN_CURVES_MAX = 16;

// A shared object the threads hand on (a record of the block, a group's set-up
// capture ring, a channel's last run curve): a reader copies the pointer out,
// the writer swaps it; both under a small lock of the slot's own. What a swap
// drops is released outside the lock. A slot reads like the pointer it holds:
// `slot->Get...()` works on the object held at that moment.
template <class T>
class CSharedSlot {
public:
    CSharedSlot() = default;
    CSharedSlot(const CSharedSlot&) = delete;
    CSharedSlot& operator=(const CSharedSlot&) = delete;

    std::shared_ptr<T> load() const {
        // Most slots stay empty for long (rings, streams, distance records):
        // those are read on every packet without the lock.
        if (!m_bHeld.load(std::memory_order_acquire)) return nullptr;
        std::lock_guard lock(m_lock);
        return m_sp;
    }
    void store(std::shared_ptr<T> object) {
        {
            std::lock_guard lock(m_lock);
            m_sp.swap(object);
            m_bHeld.store(m_sp != nullptr, std::memory_order_release);
        }
    }
    CSharedSlot& operator=(std::shared_ptr<T> object) {
        store(std::move(object));
        return *this;
    }
    void reset() { store(nullptr); }

    operator std::shared_ptr<T>() const { return load(); }
    std::shared_ptr<T> operator->() const { return load(); }
    explicit operator bool() const { return m_bHeld.load(std::memory_order_acquire); }

    // Copy, change, publish: `change` works on a copy of the object held, which
    // then takes its place; readers keep the object they took. Gives the new
    // object, null (and nothing changed) while the slot is empty. For the
    // object's one writer thread.
    template <class Change>
    std::shared_ptr<T> Amend(Change&& change) {
        std::shared_ptr<T> held = load();
        if (!held) return nullptr;
        auto next = std::make_shared<T>(*held);
        change(*next);
        store(next);
        return next;
    }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<T> m_sp;
    std::atomic<bool> m_bHeld{false};  // m_sp is set; written under the lock
};

using CSampleRingSlot = CSharedSlot<stSampleRing>;

class CChannelBase;

// Work on the block that another thread hands to the command loop through the
// input queue (what the box answers, an error count of the device): the loop
// runs it in turn, among the records it applies, so the records keep one
// writer. Only the process's own code makes one; nothing received on a link
// becomes one.
class STRIVEL_API CBlockTask final : public CCmdBase {
public:
    using Work = std::function<void(CChannelBase&)>;
    static constexpr uint32_t kCode = 0;  // no command of a link has it

    explicit CBlockTask(Work work);
    ~CBlockTask() override;
    void Run(CChannelBase& block) const;

private:
    Work m_work;
};

// Hands `work` to the command loop through `queue`; runs it at once on a
// block that has no command loop (no queue).
void STRIVEL_API HandToCommandLoop(CommandQueue* queue, CChannelBase& block, CBlockTask::Work work);

class STRIVEL_API CChannelBase {
public:
    static constexpr int kGroups = 3;
    static constexpr int kChannels = 20;
    static constexpr int kRegions = 3;
    static constexpr int kOutputs = 6;
    static constexpr int kInputs = 4;
    static constexpr int kOutputFunctions = 10;
    static constexpr uint8_t kNoInput = 0xFF;
    static constexpr uint8_t kNoGroup = 0xFF;

    using CurvePtr = std::shared_ptr<CObjCurveBase>;

    CChannelBase();
    virtual ~CChannelBase();
    CChannelBase(const CChannelBase&) = delete;
    CChannelBase& operator=(const CChannelBase&) = delete;

    // The channel module may override these; the block's own do nothing.
    virtual void OnCommand(int code);
    virtual void SetObject(ObjConfigPtr object);
    virtual void OnRearm(int value);
    virtual void OnEvent(int channel, int value);
    virtual void OnValue(int value);
    virtual void OnRelearnAll();

    static bool IsChannel(int c) { return c >= 0 && c < kChannels; }
    static bool IsGroup(int g) { return g >= 0 && g < kGroups; }
    // Unit modes 1 and 10 and multi-reference operation keep every channel in
    // group 0; otherwise channel c is group c while c is below m_nGroups, else
    // group 0. kNoGroup for a channel outside the tables.
    uint8_t GroupOfChannel(int c) const;

    void ResetState();
    void SetMachineInputs(std::shared_ptr<CObjConfigMachineInputs> record);
    void ClearFiringInput(uint8_t input, uint8_t groupKept);
    void SetMachineOutputs(std::shared_ptr<CObjConfigMachineOutputs> record);
    void ResetChannelConfigs(uint8_t channel);
    bool HasInputAssignment(uint8_t group) const;
    bool ClearInputWait(uint8_t group);
    void ResendMachineInputs();
    // Queue A always; queue B too while the remote flag is set. The same pointer in both.
    void PostToClients(CmdPtr cmd);
    void SetGroupHeld(uint8_t held, uint8_t group, bool updateRunning);
    void SetGroupRunning(uint8_t group, bool on);
    uint8_t IsGroupHeld(uint8_t group) const;
    void SetToolCaptureWindow(uint8_t group);
    void SetFiringCaptureWindow(uint8_t group);
    void ResetPartProfile();
    void SetCurReference(uint8_t group, int8_t index);
    // Advances group 0's current reference by one; gives the new value.
    int32_t NextReference();

    // ---- fields ----
    // -1 none selected, -2 home pulse missing; the command loop and the cycle thread, read by the device.
    std::atomic<int32_t> m_nCurReference[kGroups] = {};
    int32_t m_nHomeReference[kGroups] = {};
    uint8_t m_nSeqSkip[kGroups] = {};
    uint8_t m_bSeqLearning[kGroups] = {};
    std::atomic<int32_t> m_nRefCount[kGroups] = {};  // at most 20; the command loop, read by the device
    int32_t m_nPostedReference[kGroups] = {};  // -1 none
    std::atomic<int32_t> m_nDeviceState[kGroups] = {};  // 0 connected; the device thread, read by the state report
    std::atomic<int32_t> m_nMeasureMode[kGroups] = {};  // 1 time, 2 distance; the command loop, read by the device
    int32_t m_nBlockUnitMode = 0;
    uint8_t m_nHardwareKind = 0;               // 2: the maker's acquisition box
    uint8_t m_bCustomerAnalyzer = 0;
    uint8_t m_bCustomerRegions = 0;
    std::vector<std::vector<uint8_t>> m_vecOwnedBuffers;
    std::deque<stLearnEntry> _dqLearnCurves[kChannels];
    ChannelStateRecord m_ChannelRec[kChannels];
    stGroupRecord m_GroupRec[kGroups];
    std::deque<uint16_t> m_dqRegionHistory[kChannels * kRegions];   // index 3 x channel + region
    std::deque<uint16_t> m_dqRegionHistory2[kChannels * kRegions];
    // Judged on a cycle thread, read by the outputs and the log recorder.
    CSharedSlot<CObjCurveBase> m_spRunCurve[kChannels];
    CurvePtr m_spLearnCurve[kChannels];
    CurvePtr m_spBaseReference[kChannels];
    // The records: stored by the command loop, read by every thread.
    CSharedSlot<CObjConfigSCTime> m_spConfigTime[kChannels];
    CSharedSlot<CObjConfigSCDistance> m_spConfigDistance[kChannels];
    CSharedSlot<CObjConfigPostAnalysis> m_spConfigPostAnalysis[kChannels];
    CSharedSlot<CObjConfigLearnRef> m_spConfigLearn[kChannels];
    CSharedSlot<CObjConfigMachineInputs> m_spMachineInputs;
    CSharedSlot<CObjConfigMachineOutputs> m_spMachineOutputs;
    CSharedSlot<CObjConfigDevice> m_spConfigDevice;
    CSharedSlot<CObjConfigGUI> m_spConfigGUI[kChannels];
    CSharedSlot<CObjConfigPartProfileOptions> m_spPartProfileOptions[kGroups];
    CSharedSlot<CObjConfigPartProfileData> m_spPartProfileData[kGroups];
    strivel::SharedValue<uint8_t> m_bFirstCurve[kChannels] = {};
    uint8_t m_bSetupPending[kChannels] = {};
    double m_dAtrTolerance[kChannels] = {};
    std::atomic<int32_t> m_bDistanceActive[kGroups] = {};  // the command loop, read by the device
    CommandQueue* m_pqOutA = nullptr;
    CommandQueue* m_pqOutB = nullptr;
    std::atomic<uint8_t>* m_pbRemoteConnected = nullptr;
    int32_t m_nOutputMap[kOutputFunctions * kChannels] = {};  // function x 20 + channel -> output, -1 none
    stFiringPulseInput m_FiringPulseInput[kGroups];
    int32_t m_nLearnAllInput = -1;
    uint64_t m_hLearnAllTimer = 0;             // a platform::TimerId of the device, 0 none
    int32_t m_nLearnAllDelay = 0;              // ms
    uint8_t m_nHomeInput[kGroups] = {};        // 0xFF none
    uint8_t m_nToolInput[kGroups] = {};
    uint8_t m_nCaptureInput[kGroups] = {};
    std::atomic<uint8_t> m_nBcdInput{kNoInput};  // the command loop, read by the device
    uint8_t m_bToolPulseSeen[kGroups] = {};
    std::atomic<uint8_t> m_bLearnAllRequest{0};  // set by the device, taken by the device thread's pass
    uint8_t m_bInputWait[kGroups][kOutputs] = {};
    std::shared_ptr<CConfigBase> m_spSettingsStore;
    CSharedSlot<stPointStreamRequest> m_spAuxObject;  // the command loop, read by the device
    uint8_t m_bRemoteRealtime = 0;
    uint8_t m_bToolPulseAccepted[kGroups] = {};
    int32_t m_nCaptureLead[kGroups] = {};
    int32_t m_nCaptureTail[kGroups] = {};
    uint8_t m_bCaptureActive[kGroups] = {};
    uint8_t m_bCaptureReleased[kGroups] = {};
    uint8_t m_bFiringPulse[kGroups] = {};
    uint8_t m_bFiringPulse2[kGroups] = {};
    int32_t m_nCaptureSpan[kGroups] = {};
    std::atomic<uint32_t> m_nSampleRate{0};    // the box's, applied by the command loop
    std::atomic<uint16_t> m_nYearDay[kChannels] = {};  // written per channel by the analyzer, read by the log recorder
    std::map<uint8_t, stMethodModule> m_mapMethodModules;
    std::string m_strText;                     // the machine I/O part last loaded from a client
    uint8_t m_bLearnStart[kChannels] = {};     // per channel
    CSharedSlot<stPartProfile> m_spPartProfile;  // replaced by the command loop, never changed in place
    std::atomic<uint8_t> m_bGroupHeld[kGroups] = {};     // the command loop and the device thread
    int32_t m_nLatchState[kOutputs] = {};      // -1 free, 0-3 until input 1-4, 100 + n until the operator's reset
    uint8_t m_nLatchChannel[kOutputs] = {};    // 0xFF none
    uint8_t m_nOutputCount = 0;
    // Why the device serves no strokes; the clients are told mode 129 + the value.
    static constexpr uint8_t kDeviceNotStarted = 1;      // the device did not start twice
    static constexpr uint8_t kDeviceUnitModeRefused = 2; // the device cannot sample the unit mode
    uint8_t m_nDeviceStartFault = 0;
    uint8_t m_bNoEvents[kGroups] = {};
    uint8_t m_bAlarm = 0;
    std::atomic<uint8_t> m_bMultiReference{0};  // the command loop, read by every thread
    std::deque<double> m_dqCdaHistory[kChannels];
    double m_dCdaStdDev[kChannels] = {};
    double m_dCdaMean[kChannels] = {};
    uint8_t m_bLogViewerMode = 0;
    std::atomic<uint8_t> m_bHomeSeen{0};  // the device (home pulse), the cycle thread and the command loop
    std::atomic<uint8_t> m_bFixedScale = 0;     // the device thread (box reply) and the analyzer
    std::atomic<uint8_t> m_nAnalysisFlags{0};
    // Swapped by the command loop, read by the device and cycle threads and the state report.
    CSampleRingSlot m_spSampleRing[kGroups];
    uint8_t m_nGroups = 0;
    COutputsFlag m_bGroupRunning[kGroups];  // the command loop, the device and cycle threads
    uint8_t m_nGroupCapture[kChannels] = {};   // written by channel at a learn start, 2 after a reset
    strivel::SharedValue<uint8_t> m_bGroupFault[kGroups] = {};
    CurvePtr m_spGainCurve[kChannels];
};

// ChannelVZK's exports.
using GetChannelFn = CChannelBase*(uint8_t* unitMode, uint8_t* hardwareKind);
inline constexpr const char* kGetChannel = "GetChannel";
using GetConfigGUIFn = std::shared_ptr<CObjConfigGUI>(int channel);
inline constexpr const char* kGetConfigGUI = "GetConfigGUI";
