#pragma once

// The unit's log storage: its log sets, result log and housekeeping, reading
// what they need of the unit and its channel block. Made by CUnit::Start;
// runs on the command loop, but for Housekeeping (the housekeeping thread).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "StrivelLogic/StrivelServer/Storage/CopyQueueRecorder.h"
#include "StrivelLogic/StrivelServer/Storage/LogHousekeeping.h"
#include "StrivelLogic/StrivelServer/Storage/LogSets.h"
#include "StrivelLogic/StrivelServer/Storage/LogicState.h"
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "StrivelLogic/StrivelServer/Storage/WireData.h"

class CUnit;
class CObjCmdGeneric;
class CObjDefault;
namespace platform {
class AppendFile;
}

class CUnitLogStorage final : public strivel::storage::LogSetHost {
public:
    explicit CUnitLogStorage(CUnit& unit);
    ~CUnitLogStorage() override;

    // The record pass of the command loop's idle turn.
    void DrainCopyQueue();
    // One pass of the housekeeping thread.
    void Housekeeping();
    // The unit's shutdown: every set closed, the logging settings kept.
    void Shutdown() { m_LogSets.Shutdown(); }
    // An empty path: the weekly CSV log. False leaves result logging off.
    bool OpenResultLog(const std::string& path);

    // ---- what the log sets read of the unit ----
    uint8_t SourceMode() const override;
    uint8_t UnitMode() const override;
    std::string ServerVersionText() const override;
    std::string UnitName() const override;
    std::optional<RunCurve> LastRunCurve(uint8_t channel) const override;
    int32_t RefCount(int group) const override;
    int ChannelCount() const override;
    bool MultiReference() const override;
    uint16_t CurveDay(int slot) const override;
    void WriteConfigSnapshot(platform::AppendFile& dataFile, bool withLearnCurves, bool withRunCurves) override;
    void PostMode(uint8_t mode, uint8_t channel) override;
    void ResetLoggingSettings() override;
    strivel::storage::WireDataRecord* WireData(uint8_t channel) override;

    // ---- the unit operations of the stored files, bound into m_Ops where still unbound ----
    void BindOperations();
    // Logic state, histories and sigma (UnitState.cpp); the save from any thread, one at a time.
    void SaveLogicState();
    bool LoadLogicState();
    void SaveChannelHistory(uint8_t channel);
    // Calibration.svs and the wire-data lines (UnitState.cpp).
    void SaveCalibration(uint8_t channel, double gain, double offset);
    void SendCalibration();
    void WireDataPoint(const CObjCmdGeneric& record);
    // Parts and machine I/O sets (UnitParts.cpp).
    void SavePart(bool isPart, uint8_t flags, const std::string& name);
    bool LoadPart(uint8_t answer, uint8_t permitted, const std::string& name);
    bool LoadPartIO(const std::string& name);
    // A machine I/O set already read and checked.
    bool ApplyPartIO(const std::string& name, const strivel::storage::PartReadResult& read);
    // From a cycle thread: the save waits for the command loop's next idle turn.
    void SaveCurrentPart(uint8_t keep);
    void WriteCurrentPart();
    // Default-settings archives and the factory settings (UnitDefaults.cpp).
    void SendDefaultsList();
    void SaveDefaults(const std::shared_ptr<CObjDefault>& record);
    bool RestoreDefaults(const std::string& name);

    // The configuration snapshot at the start of every data file; unbound, data
    // files begin with their first command.
    std::function<void(platform::AppendFile&, bool withLearnCurves, bool withRunCurves)> m_fnWriteConfigSnapshot;

    strivel::storage::CLogHousekeeping m_Disk;
    strivel::storage::CLogSets m_LogSets;
    strivel::storage::CCopyQueueRecorder m_Recorder;
    strivel::storage::WireDataTable m_pWireData;

private:
    void ReloadDefaultConfigs();

    CUnit& m_Unit;
    strivel::storage::CLogicStateFiles m_StateFiles;
    std::mutex m_StateLock;  // the cycle threads and the command loop share the state letter
    std::atomic<bool> m_bCurrentPartSave{false};
};
