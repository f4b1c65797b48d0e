#pragma once

// The maker's acquisition box behind the device contract: its frames, its
// link and reader thread, the decoding and scaling of its samples, its
// parameters and its diagnostics.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <list>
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
#include "StrivelLogic/DeviceVexum/Link.h"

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

class CDeviceVexum final : public CDeviceBase {
public:
    // `makeLink` builds the link for each open; the default follows STRIVEL_DAQ_PORT.
    explicit CDeviceVexum(BoxLinkFactory makeLink = MakeBoxLink);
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

    // The block the logic's channel side is reached through; null: none.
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
    void QueueFrame(std::string_view frame);
    void OnCutterFault(FrameCutter::Fault fault);

    // Decoding (Device.cpp).
    void DecodeData(const uint8_t* frame, uint16_t length);
    void DecodeConfigReply(const uint8_t* frame, uint16_t length);
    void RunPointStream(stPointStreamRequest& p);
    void SendPointBlocks();
    void LoadConfigFromBlock();
    void LoadOwnSettings();
    void OnInputsChanged(uint8_t bits);
    void OnSensorChanged(uint8_t nibble);
    void SendConfigLocked();
    void ApplyCoupling(int adc, uint8_t value);

    // The inter-process source (Source.cpp).
    bool StartIpcSource();
    void StopIpcSource();

    // Diagnostics (Diagnostics.cpp).
    void ReportError();
    void ReportInputs(uint8_t bits);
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

    moodycamel::ConcurrentQueue<std::string> m_qFrames;
    moodycamel::ConcurrentQueue<Batch> m_qBatches;
    CommandQueue m_qIpc;

    // Data source.
    uint8_t m_nSource = DEV_SOURCE_BOX;
    uint8_t m_nAltSource = 0;
    uint8_t m_nSavedSource = 0;
    uint32_t m_nSavedBaud = 0;
    std::unique_ptr<platform::Module> m_ipcModule;
    std::shared_ptr<CCommServerBase> m_ipcServer;
    platform::Thread m_ipcRun;
    platform::Thread m_ipcPump;

    // Box state: the configuration block and output word change under this lock.
    mutable std::mutex m_deviceLock;
    stDaqConfigBlock m_config;
    uint16_t m_nOutputWord = 0;
    uint8_t m_nUnitMode = 0;
    uint8_t m_nForceChannels = 0;
    uint16_t m_nCurrentInputs = 0;
    uint8_t m_nPrevInputs = 0;
    uint8_t m_nLastSensor = 0xFF;
    std::atomic<bool> m_bAwaitingReply{true};
    std::chrono::steady_clock::time_point m_lastPoll{};
    bool m_bPolled = false;
    uint8_t m_nLastSequence = 0;
    uint8_t m_nLastDecodedEnable = 0xFF;
    uint8_t m_nLastDecodedInputs = 0xFF;

    double m_dSensorScale[2] = {1.0, 1.0};
    double m_dVoltageScale[2] = {1.0, 1.0};
    double m_dDistanceScale[2] = {DAQ_DISTANCE_SCALE_10, DAQ_DISTANCE_SCALE_10};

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
