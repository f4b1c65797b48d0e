#pragma once

// The maker's acquisition box behind the device contract: its frames, its
// link and reader thread, the decoding and scaling of its samples, its
// parameters and its diagnostics.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <concurrentqueue.h>

#include "Platform/Module.h"
#include "Platform/Thread.h"
#include "Shared/Contracts/CommServerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "StrivelLogic/DeviceVexum/BoxFrames.h"
#include "StrivelLogic/DeviceVexum/ChannelSide.h"
#include "StrivelLogic/DeviceVexum/DeviceTimers.h"
#include "StrivelLogic/DeviceVexum/Link.h"

class CObjConfigMachineInputs;
class CObjConfigMachineOutputs;

// Data source byte: the box, or frames from the player over the local link.
inline constexpr uint8_t DEV_SOURCE_BOX = 1;
inline constexpr uint8_t DEV_SOURCE_IPC = 'd';

// Parameter ids of SetParameter.
enum : uint8_t {
    DEV_PARAM_DATA_SOURCE = 0,
    DEV_PARAM_OUTPUT_NOTIFY = 1,
    DEV_PARAM_GAIN_ADC1 = 20,
    DEV_PARAM_GAIN_ADC2 = 21,
    DEV_PARAM_DISTANCE_RANGE = 22,
    DEV_PARAM_COUPLING_ADC1 = 30,
    DEV_PARAM_COUPLING_ADC2 = 31,
};

// Codes of the device debug log; most count errors in the device record.
enum : uint8_t {
    DAQ_LOG_INFO = 0,
    DAQ_LOG_SHORT_FRAME = 10,
    DAQ_LOG_LONG_FRAME = 11,
    DAQ_LOG_BAD_CHECKSUM = 12,
    DAQ_LOG_NO_END = 13,
    DAQ_LOG_SEQUENCE_GAP = 20,
    DAQ_LOG_SAMPLE_SIZE = 21,
    DAQ_LOG_ADC_MISMATCH = 22,
    DAQ_LOG_FTDI_ERROR = 23,
    DAQ_LOG_OTHER = 30,
};

inline constexpr uint32_t kDefaultBaud = 921600;
inline constexpr const char* kDebugLogName = "VexumDAQDebug.txt";

// A notice to the clients: CMD_MODE with the mode and channel bytes.
CmdPtr ModeNotice(uint8_t mode, uint8_t channel);

// What the box samples for a unit mode: the converters to enable (bits 0-3,
// ADC 1-4) and the force channels among them.
struct BoxSampling {
    uint8_t adcEnable = 0;
    uint8_t forceChannels = 0;
};

// The box's sampling for a unit mode at a baud rate; false for a unit mode the
// box cannot serve (it has two force inputs and two distance inputs).
bool SamplingFor(uint8_t unitMode, uint32_t baud, BoxSampling& sampling);

class CDeviceVexum final : public CDeviceBase {
public:
    // `makeLink` builds the link for each open; the default follows STRIVEL_DAQ_PORT.
    // `timers` runs the output pulses and the Learn All hold; null: a timer service.
    explicit CDeviceVexum(BoxLinkFactory makeLink = MakeBoxLink, std::unique_ptr<IDeviceTimers> timers = nullptr);
    ~CDeviceVexum() override;

    bool Start(bool applyOutputs) override;
    void Stop() override;
    int Process() override;
    void SetInverted(uint8_t adc, bool inverted) override;
    void SetParameter(uint8_t id, uint8_t value) override;
    void SetBaudRate(uint8_t which, int baud) override;
    bool SwitchSource(uint8_t kind, uint8_t source, int baud) override;
    void ResendConfig(int ignored) override;
    void SetInputTypes(const uint8_t type[2]) override;
    bool IsAwaitingReply() override { return m_bAwaitingReply.load(); }
    void SetDebugLog(int flags) override;
    void StartDataDump() override;

    // Machine outputs (Outputs.cpp).
    void UpdateOutputs() override;
    void ApplyOutputConfig(const uint8_t* channelStop) override;
    void SetOutput(uint8_t output, bool on, bool useHold, bool setHold) override;
    void CancelOutputTimers(uint8_t channel) override;
    void ClearLatchedOutputs(int ignored, uint8_t channel) override;
    // The six output lines as last driven (1: the word bit set), the answer
    // to a client's question for the output states.
    void GetOutputStates(uint8_t* states) override;

    // Machine inputs, latches and clamps (Inputs.cpp).
    void ReleaseLatch(uint8_t output, bool force) override;
    void ApplyInputConfig(std::shared_ptr<CObjConfig> config) override;
    void RestoreLogicIO() override;
    void ClampOff(int adc) override;
    void ClampOn(int adc) override;
    void PulseAutoClamp(int adc, int ignored) override;
    void ApplyAutoClampConfig() override;
    void ClearAutoClamp(uint8_t adc) override;

    // The side of the logic the driver talks to; null: the channel block at m_pChannel.
    void SetChannelSide(std::unique_ptr<IChannelSide> side);

    // The box's frames (the output handling changes the word, then sends it).
    void SendConfig();
    void PollStatus();
    void SendOutputs();
    void SetOutputWord(uint16_t word);
    uint16_t OutputWord() const;
    stDaqConfigBlock Config() const;

    void DecodeFrame(const uint8_t* frame, uint16_t length);
    void ComputeScale(uint8_t channel);
    bool IsChannelReady(uint8_t channel) const;
    void DebugLog(uint8_t code, const std::string& text);

    // Link state, for the logic's notices and the tests.
    bool PortOpen() const;
    bool ReaderRunning() const;
    uint8_t ForceChannels() const { return m_nForceChannels; }
    uint8_t UnitMode() const { return m_nUnitMode; }
    // The last Start found a unit mode the box cannot sample.
    bool UnitModeRefused() const { return m_bUnitModeRefused; }
    double SensorScale(int g) const { return m_dSensorScale[g]; }
    double VoltageScale(int g) const { return m_dVoltageScale[g]; }
    double DistanceScale(int g) const { return m_dDistanceScale[g]; }
    const std::filesystem::path& DebugFolder() const { return m_debugFolder; }

private:
    struct Batch {
        std::vector<double> values;
        uint8_t inputs = 0;
    };
    struct PointBlock {
        uint8_t inputs = 0;
        std::vector<int16_t> points;
    };

    // Link (Port.cpp).
    bool OpenPort();
    bool OpenPortLocked();
    void ClosePort();
    void ClosePortLocked();
    void WriteFrame(const std::string& frame);
    void ReaderThread(std::shared_ptr<IBoxLink> link, std::shared_ptr<std::atomic<bool>> stop);
    bool ReconnectFromReader(std::shared_ptr<IBoxLink>& link, const std::atomic<bool>& stop);
    void StartReaderLocked(std::shared_ptr<IBoxLink> link);
    void OnLinkReopened();
    void OnCutterFault(FrameCutter::Fault fault);

    // Decoding (Device.cpp).
    void DecodeData(const uint8_t* frame, uint16_t length);
    bool PlainStream(const unsigned* adcs, const int* groups, unsigned n, const bool* ready, bool pointStream,
                     const bool* recording, bool distanceRing0);
    void DecodeConfigReply(const uint8_t* frame, uint16_t length);
    void RunPointStream(stPointStreamRequest& p);
    void SendPointBlocks();
    void SendConfigLocked();
    void SendOutputsLocked();
    void ApplyCoupling(int adc, uint8_t value);

    // The device lock for one operation. Timers cancelled under it leave the
    // timer service, and the logic I/O file is written, only once the lock is
    // released: a timer callback may be waiting for the lock, and the file
    // write waits for the disk.
    class Session {
    public:
        explicit Session(CDeviceVexum& device);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

    private:
        CDeviceVexum& m_device;
        std::unique_lock<std::mutex> m_lock;
    };

    // Output timers: every running timer has one context, keyed by a number
    // that is never reused; whoever takes the context out (its callback or a
    // cancel) is its only owner.
    enum class TimerKind : uint8_t { OutputOn, OutputOff, LearnAll };
    struct TimerContext {
        TimerKind kind = TimerKind::OutputOff;
        uint8_t output = 0;
        uint8_t channel = 0xFF;
        IDeviceTimers::Id timer = 0;
    };
    struct OutputTimerKeys {
        uint64_t off = 0;    // the last pulse's off-timer, 0 none
        uint64_t delay = 0;  // the last pulse's delay timer, 0 none
    };

    // Outputs (Outputs.cpp). From here on every operation runs under the
    // device lock, except WriteLogicIOFile, which takes it itself.
    std::shared_ptr<CObjConfigMachineOutputs> OutputsRecord() const;
    std::shared_ptr<CObjConfigMachineInputs> InputsRecord() const;
    uint8_t MachineType() const;
    void SetOutputLocked(uint8_t output, bool on, bool useHold, bool setHold);
    bool SyncRelayStatusLocked();
    void StartOutputTimer(int output, bool steady, uint8_t channel);
    void LatchOutput(int output, uint8_t failReset, uint8_t channel);
    void UpdateChannelOutputs(uint8_t c, bool& anyLearning);
    void StartAlarmOutputs(uint8_t c, uint8_t function, uint8_t eventCode);
    void UpdateReadyOutputs();
    void ClearLatchedOutputsLocked(uint8_t channel);
    uint64_t StartTimerLocked(TimerKind kind, uint8_t output, uint8_t channel, uint32_t dueMs);
    void CancelTimerLocked(uint64_t key);
    // Refuses new timers, drops every context and waits out a running callback; not under the device lock.
    void StopTimers();
    void OnTimer(uint64_t key);  // takes the device lock
    void SaveLogicIOLater() { m_bSaveLogicIO = true; }
    void WriteLogicIOFile();
    void ClearInputWaitOf(uint8_t channel);

    // Inputs (Inputs.cpp). The decoder's three calls take the device lock.
    void OnInputsChanged(uint8_t bits);
    void OnSensorChanged(uint8_t nibble);
    void LoadConfigFromBlock();
    void ReportInputs(uint8_t bits);
    bool InputActive(int input, uint8_t bits) const;
    // A change of input k against the previous bits into (or out of) the active state.
    bool InputEdge(int32_t input, uint8_t bits, bool activation) const;
    uint8_t ActiveInputs(uint8_t bits) const;
    void ReleaseLatchLocked(uint8_t output, bool force);
    void HomePulses(uint8_t bits);
    void PulseInputs(uint8_t bits);
    void PostReference(int g);
    bool PulseAccepted(int g, int32_t input) const;
    void FiringInput(int g, bool sequence, int max, uint8_t bits);
    void ToolInput(int g, bool sequence, int max, uint8_t bits);
    void CaptureInput(int g, bool sequence, int max, uint8_t bits);
    void LearnAllInput(uint8_t bits);
    void OnLearnAllTimer(uint64_t key);
    void FiringInputsOfLowModes(uint8_t bits);
    void SetSensorState(bool connected, uint8_t adc);
    void ClampOffLocked(int adc);
    void ClampOnLocked(int adc);
    void PulseAutoClampLocked(int adc);
    void SetAutoClamp(uint8_t adc, uint8_t input, uint8_t inverted, uint16_t duration);
    void ApplyAutoClampConfigLocked();

    // The inter-process source (Source.cpp).
    bool StartIpcSource();
    void StopIpcSource();

    // Diagnostics (Diagnostics.cpp).
    void ReportError();
    void DebugDecodeConfig(const stDaqConfigBlock& block, bool sent);
    void DebugDecodeData(const stDaqDataPacket& packet);
    void DebugDecodeOutputs(uint16_t word);
    void OpenDebugFile();
    void CloseDebugFile();

    BoxLinkFactory m_makeLink;
    std::unique_ptr<IChannelSide> m_channel;

    // Link: one open/close/write/reconnect at a time.
    mutable std::timed_mutex m_portLock;
    uint32_t m_nBaudRate = kDefaultBaud;
    std::atomic<uint8_t> m_bPortStop{1};
    std::shared_ptr<IBoxLink> m_link;
    std::shared_ptr<std::atomic<bool>> m_readerStop;
    platform::Thread m_reader;
    std::atomic<bool> m_bReaderRunning{false};
    std::atomic<bool> m_bLostReported{false};
    std::atomic<bool> m_bLinkLost{false};  // reported lost and not yet reopened: the groups read as disconnected
    std::atomic<bool> m_bPollNow{false};   // reopened: poll at once instead of within the second
    std::atomic<bool> m_bResendWord{false};  // reopened: the answer is followed by the output word

    // The reader (or the inter-process source) pushes frames; Process waits on them.
    CWakeSignal m_frameWake;
    CWakingQueue<std::string> m_qFrames;
    // Filled by the decoder and emptied by Process, both on the device thread:
    // a plain queue, no hand-over between threads.
    std::deque<Batch> m_qBatches;
    // The values buffer of the last batch taken, for the next decode (device thread only).
    std::vector<double> m_spareValues;
    CommandQueue m_qIpc;

    // Data source. A switch on the command loop holds the source lock, which
    // each pass of Process holds too.
    std::mutex m_sourceLock;
    uint8_t m_nSource = DEV_SOURCE_BOX;
    uint8_t m_nAltSource = 0;
    uint8_t m_nSavedSource = 0;
    uint32_t m_nSavedBaud = 0;
    std::unique_ptr<platform::Module> m_ipcModule;
    std::shared_ptr<CCommServerBase> m_ipcServer;
    platform::Thread m_ipcRun;
    platform::Thread m_ipcPump;

    // The device lock: the configuration block, the output word, the output
    // and latch state and the timer contexts change under it, and the 'C' and
    // 'O' sends that follow go out before it is released. Taken before the
    // port lock, never the other way round.
    mutable std::mutex m_deviceLock;
    stDaqConfigBlock m_config;
    uint16_t m_nOutputWord = 0;
    // Per output: on or off, and the relay status its word bit was set for
    // (a word of 0 is every output off at relay status 0).
    bool m_bOutputOn[kDeviceOutputs] = {};
    uint8_t m_nWordRelay[kDeviceOutputs] = {};
    uint8_t m_nUnitMode = 0;
    uint8_t m_nForceChannels = 0;
    uint16_t m_nCurrentInputs = 0;
    uint8_t m_nPrevInputs = 0;
    uint8_t m_nLastSensor = 0xFF;
    std::atomic<bool> m_bAwaitingReply{true};
    std::chrono::steady_clock::time_point m_lastPoll{};
    bool m_bPolled = false;
    bool m_bUnitModeRefused = false;
    uint8_t m_nLastSequence = 0;
    uint8_t m_nLastDecodedEnable = 0xFF;
    uint8_t m_nLastDecodedInputs = 0xFF;

    double m_dSensorScale[2] = {1.0, 1.0};
    double m_dVoltageScale[2] = {1.0, 1.0};
    double m_dDistanceScale[2] = {DAQ_DISTANCE_SCALE_10, DAQ_DISTANCE_SCALE_10};

    // Outputs and their timers.
    std::unique_ptr<IDeviceTimers> m_timers;
    std::map<uint64_t, TimerContext> m_timerContexts;
    uint64_t m_nNextTimerKey = 1;
    bool m_bTimersStopped = false;  // set by Stop and the destructor, so that no timer starts behind their cancel
    OutputTimerKeys m_outputTimers[kDeviceOutputs];
    uint8_t m_nLastLearn[kDeviceChannels] = {};
    bool m_bEventsLeft = false;  // output thread: an event waited after the last pass
    std::vector<IDeviceTimers::Id> m_cancelAfterUnlock;
    bool m_bSaveLogicIO = false;
    std::mutex m_logicIOFileLock;  // one writer of the file at a time; taken before the device lock

    // Inputs: the home input's bit per group while it is set, and the levels
    // of the packet being handled.
    uint16_t m_nHomeLatch[kDeviceGroups] = {};
    uint8_t m_nInputLevels = 0;

    // Point stream.
    uint16_t m_nRunCounter = 0;
    std::list<PointBlock> m_pendingPoints;
    double m_dPointScale = 1000.0;

    // Folders and files.
    std::filesystem::path m_settingsFolder;
    std::filesystem::path m_debugFolder;
    std::mutex m_logLock;
    std::mutex m_historyLock;
    std::FILE* m_debugFile = nullptr;
};
