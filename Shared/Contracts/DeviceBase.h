#pragma once

// The acquisition device contract: the interface that the logic drives and
// the public fields it reads and writes directly. One declaration shared by
// the logic and every device module; the module folder holds the only
// implementation. The operations keep their fixed order.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AtomicFile.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/CommandQueue.h"

class CChannelBase;
class CObjConfig;

// Sizes of what runs: channel groups, channels, machine outputs.
inline constexpr int kDeviceGroups = 3;
inline constexpr int kDeviceChannels = 20;
inline constexpr int kDeviceOutputs = 6;
// Capacity of m_dSamples: the largest batch one Process pass hands over.
inline constexpr int kDeviceSampleCapacity = 20000;
// The logic I/O settings file: the six started flags of the outputs.
inline constexpr const char* kLogicIOFileName = "SV8LogicIO.sav";

// One decoded batch of scaled values with the machine input bits of its packet.
struct stSerialADCData {
    std::vector<double> values;
    uint8_t inputs = 0;
};

// The recent batches that the raw data dump writes out; at most 60,000 values.
struct stSampleHistory {
    static constexpr uint32_t kMaxValues = 60000;
    uint8_t collecting = 1;
    uint32_t count = 0;
    std::deque<stSerialADCData> sets;  // oldest first
    uint8_t fileCounter = 0;
};

// An event the device leaves for the logic's command loop; 0xFF everywhere = none.
struct stDevicePending {
    uint8_t active = 0xFF;
    uint8_t channel = 0xFF;
    uint8_t value = 0xFF;
    uint8_t value2 = 0xFF;
};

class CDeviceBase {
public:
    CDeviceBase() = default;
    CDeviceBase(const CDeviceBase&) = delete;
    CDeviceBase& operator=(const CDeviceBase&) = delete;

    virtual ~CDeviceBase() = default;
    virtual bool Start(bool applyOutputs) = 0;
    virtual void Stop() { m_bNotStarted = 1; m_bStopped = 1; }
    virtual int Process() = 0;
    virtual void UpdateOutputs() {}
    virtual void SetAuxFlag(uint8_t value) { m_bAuxFlag = value; }
    virtual void SetAllPoints(uint8_t on) { m_bAllPoints = on; }
    virtual void ApplyOutputConfig(const uint8_t* /*channelStop*/) {}
    virtual void SetInverted(uint8_t adc, bool inverted) = 0;
    virtual void Reserved9() {}
    virtual void ClearLatchedOutputs(int /*ignored*/, uint8_t /*channel*/) {}
    virtual bool Reserved11(int) { return false; }
    virtual bool IsWaitingForInput(int /*input*/) { return false; }
    // Takes the six started flags at *position when the text holds them all.
    virtual void LoadLogicIO(const std::string& text, unsigned* position) {
        if (!position || text.size() < size_t(*position) + kDeviceOutputs) return;
        for (int i = 0; i < kDeviceOutputs; ++i) m_bStarted[i] = uint8_t(text[*position + i]);
        *position += kDeviceOutputs;
    }
    virtual void SaveLogicIO(std::string& text) {
        text.append(reinterpret_cast<const char*>(m_bStarted), kDeviceOutputs);
    }
    virtual void RestoreLogicIO() {}
    virtual uint16_t GetStatusWord() { return 0; }
    virtual void Reserved17() {}
    virtual void ClampOff(int /*adc*/) {}
    virtual void ClampOn(int /*adc*/) {}
    virtual void SetParameter(uint8_t /*id*/, uint8_t /*value*/) {}
    virtual void Reserved21(int32_t, int32_t, int32_t) {}
    virtual void SetBaudRate(uint8_t /*which*/, int /*baud*/) {}
    virtual void PulseAutoClamp(int /*adc*/, int /*ignored*/) {}
    virtual void OnMeasuringModeChanged() {}
    virtual void SetOutput(uint8_t /*output*/, bool /*on*/, bool /*useHold*/, bool /*setHold*/) {}
    virtual void SetCommandQueue(CommandQueue* queue) { m_pqCommands = queue; }
    virtual void ReleaseLatch(uint8_t /*output*/, bool /*force*/) {}
    virtual void GetOutputStates(uint8_t* /*states*/) {}
    virtual bool SwitchSource(uint8_t /*kind*/, uint8_t /*source*/, int /*baud*/) { return false; }
    virtual void ResendConfig(int /*ignored*/) {}
    virtual void ApplyInputConfig(std::shared_ptr<CObjConfig> /*config*/) {}
    virtual void ApplyAutoClampConfig() {}
    virtual void ClearAutoClamp(uint8_t /*adc*/) {}
    virtual void SetInputTypes(const uint8_t type[2]) { m_nInputType[0] = type[0]; m_nInputType[1] = type[1]; }
    virtual void OnLearnCycle() {}
    virtual bool IsAwaitingReply() { return false; }
    virtual void CancelOutputTimers(uint8_t /*channel*/) {}
    // Bit 0: a new, empty sample history; 0: no history; other values keep it.
    virtual void SetDebugLog(int flags) {
        m_nDebugFlags = uint8_t(flags);
        if (m_nDebugFlags & 1) {
            m_pHistory = std::make_unique<stSampleHistory>();
            m_bHistoryOn = 1;
        } else if (m_nDebugFlags == 0) {
            m_bHistoryOn = 0;
            m_pHistory.reset();
        }
    }
    virtual void StartDataDump() {}

    // The logic I/O settings file in m_strSettingsFolder, through the two slots
    // above. A missing or short file changes nothing; the write replaces the
    // whole file atomically and reports whether it reached the disk.
    void LoadLogicIOFile();
    bool SaveLogicIOFile();

    std::atomic<uint8_t> m_bNotStarted{1};  // the device thread polls what Start and Stop set
    void* m_pSampleSource = nullptr;
    uint8_t m_bAuxFlag = 0;
    uint8_t m_bHistoryOn = 0;
    std::unique_ptr<stSampleHistory> m_pHistory;
    int32_t m_nSampleCount = 0;
    // The last pass's values went to a point stream or a capture ring, not to the groups.
    uint8_t m_bValuesDiverted = 0;
    CChannelBase* m_pChannel = nullptr;
    uint8_t m_bAllPoints = 0;
    uint8_t m_bSensorMissing[kDeviceGroups] = {};
    uint8_t m_bSensorConnected[kDeviceGroups] = {1, 1, 1};
    double m_dSamples[kDeviceSampleCapacity] = {};
    uint8_t m_bRelearnAll = 0;
    uint8_t m_bClampReleased[kDeviceGroups] = {};
    CommandQueue* m_pqCommands = nullptr;
    uint8_t m_bNoClampPulse = 0;
    std::atomic<uint8_t> m_nInputType[2] = {};  // set by the command loop, read by the device thread
    uint8_t m_bDebugDecode = 0;
    std::atomic<uint8_t> m_bStopped{1};  // cleared by a rearm on the command loop, read by Process
    uint8_t m_bOutputNotify = 0;
    uint8_t m_bStarted[kDeviceOutputs] = {};
    stDevicePending m_Pending[kDeviceOutputs];
    uint8_t m_nDebugFlags = 0;
    std::string m_strSettingsFolder;  // ends with a '/'
    uint8_t m_bGroupReady[kDeviceGroups] = {};
    uint8_t m_bLastReady[kDeviceGroups] = {};
    uint8_t m_bHeld[kDeviceOutputs] = {};
};

inline void CDeviceBase::LoadLogicIOFile() {
    std::ifstream in(std::filesystem::path(m_strSettingsFolder) / kLogicIOFileName, std::ios::binary);
    if (!in) return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return;
    unsigned position = 0;
    LoadLogicIO(text, &position);
}

inline bool CDeviceBase::SaveLogicIOFile() {
    std::string text;
    SaveLogicIO(text);
    const auto path = std::filesystem::path(m_strSettingsFolder) / kLogicIOFileName;
    std::error_code error;
    if (platform::WriteFileAtomic(path, text, &error)) return true;
    platform::DebugTrace("Writing " + path.string() + " failed: " + error.message());
    return false;
}

// The device module's factory: a new device the caller owns and deletes
// through the virtual destructor before it unloads the module. The text is
// not used by the maker's device.
using GetDeviceFn = CDeviceBase*(std::string);
inline constexpr const char* kGetDevice = "GetDevice";
