// The end of the unit's run: the ordered release of everything the start-up
// and the module binding made; and the writers that put the configuration in
// force on disk: the configuration snapshot of a log data file, every
// configuration file at once, one record file, and the two settings files.

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "Platform/AtomicFile.h"
#include "Platform/LocalTime.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/OPCBridgeBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Settings/ConfigFile.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/StartFlags.h"
#include "StrivelLogic/StrivelServer/Storage/ErrorFile.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"

namespace {

// Lets the module go once nothing it made remains; only a loaded module is unloaded.
void Unload(std::unique_ptr<platform::Module>& module) { module.reset(); }

// A settings file that could not be written: the unit goes on with the values in memory.
void ReportSaveFailure(const std::filesystem::path& dataFolder, const CConfigFile& file) {
    const std::string message = "Saving " + file.Path().string() + " failed: " + file.LastError();
    platform::DebugTrace(message);
    strivel::storage::AppendErrorFile(dataFolder, message, platform::NowSeconds());
}

}  // namespace

void CUnit::Shutdown() {
    m_bStop = 1;
    WakeLoops();
    if (m_pDevice) m_pDevice->Stop();

    // The learn timers go before anything their callback touches.
    if (m_hTimerQueue) {
        for (auto& timer : m_LearnTimer) {
            if (timer.timer) m_hTimerQueue->Cancel(timer.timer);
            timer.timer = 0;
        }
        m_hTimerQueue.reset();
    }
    if (m_pLogStorage) {
        // Every thread that queues copies has ended: what they left (a run curve
        // sent to the clients just before the stop) is still recorded.
        m_pLogStorage->DrainCopyQueue();
        m_pLogStorage->Shutdown();
        m_pLogStorage->m_Recorder.CloseResultLog();
    }

    // Both threads call into module objects: they end before any of them goes.
    m_hLogSendThread.CancelAndJoin(m_bLogSendCancel);
    if (m_hOpcPublisherThread.Joinable()) m_hOpcPublisherThread.Join();

    // Each queue is replaced by an empty one: the commands go, and with them the
    // producer records that module threads left in it, whose code is the modules'.
    for (CommandQueue* queue : {&m_qOutA, &m_qIn, &m_qCopy, &m_qOutB, &m_qInB}) *queue = CommandQueue();
    for (auto& queue : m_qPoints) queue = PointQueue();

    m_spCommandMapper.reset();
    if (m_spOPCBridge) {
        m_spOPCBridge->Stop();
        platform::DebugTrace("\nOPCBridge Stopped");
        m_spOPCBridge.reset();
    }

    ModuleObject<CDeviceBase> device = std::move(m_pDevice);
    ModuleObject<CParserBase> parsers[kGroups];
    ModuleObject<CAnalyzerBase> analyzers[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        parsers[g] = std::move(m_pParser[g]);
        analyzers[g] = std::move(m_pAnalyzer[g]);
    }
    m_spConvertCmd.reset();

    if (m_pChannel) {
        for (auto& ring : m_pChannel->m_spSampleRing) ring.store(nullptr);
        m_pChannel.reset();
    }
    Unload(m_hChannelVZK);
    for (auto& analyzer : analyzers) analyzer.reset();
    Unload(m_hAnalyzerModule);
    Unload(m_hLvdtEvaluator);
    m_pNorvaneAnalyzer.reset();
    Unload(m_hNorvaneAnalyzer);
    for (auto& parser : parsers) parser.reset();
    Unload(m_hStrokeParser);
    Unload(m_hTimingParser);
    device.reset();
    Unload(m_hDeviceModule);
    Unload(m_hCommandMapper);
    Unload(m_hOPCBridge);
}

void CUnit::WriteConfigSnapshot(platform::AppendFile& dataFile, bool withLearnCurves, bool withRunCurves) {
    if (!m_pChannel) return;
    const CChannelBase& block = *m_pChannel;
    std::string buffer;
    bool ok = true;
    // After a failed write the file takes nothing more.
    auto write = [&](const std::string& record) {
        if (!ok) return;
        std::error_code error;
        if (strivel::AppendRecordToFile(dataFile, record, &error)) return;
        platform::DebugTrace("Writing the configuration snapshot failed: " + error.message());
        ok = false;
    };
    // Each entry only when its object exists.
    auto append = [&](const auto& object) {
        if (!ok || !object) return;
        object->Serialize(buffer);
        write(buffer);
    };
    // The curves are taken whole under the analyzers' locks, and written after them.
    auto appendCurve = [&](uint8_t kind, int c) {
        if (!ok) return;
        const std::string record = CurveRecord(kind, uint8_t(c));
        if (!record.empty()) write(record);
    };

    append(block.m_spMachineInputs.load());
    append(block.m_spMachineOutputs.load());
    append(block.m_spConfigDevice.load());
    for (int g = 0; g < kGroups; ++g) {
        append(block.m_spPartProfileOptions[g].load());
        append(block.m_spPartProfileData[g].load());
    }
    for (int c = 0; c < kChannels; ++c) {
        if (block.m_ChannelRec[c].channelEnabled == 0) continue;
        const int group = m_nUnitMode == 20 && c == 1 ? 1 : 0;
        if (block.m_nMeasureMode[group] == 2) append(block.m_spConfigDistance[c].load());
        if (block.m_nMeasureMode[group] == 1) append(block.m_spConfigTime[c].load());
        append(block.m_spConfigGUI[c].load());
        append(block.m_spConfigLearn[c].load());
        append(block.m_spConfigPostAnalysis[c].load());
        if (withLearnCurves) appendCurve(CURVE_FILE_LEARN, c);
        if (withRunCurves) appendCurve(CURVE_FILE_RUN, c);
    }
}

void CUnit::SaveAllConfigs(uint8_t what, bool toDefaults) {
    if (what & 2) {
        SaveConfigFile(CFGFILE_MACHINE_INPUTS, 0, toDefaults);
        SaveConfigFile(CFGFILE_MACHINE_OUTPUTS, 0, toDefaults);
    }
    if (!(what & 1) || !m_pChannel) return;
    SaveConfigFile(CFGFILE_DEVICE, 0, toDefaults);
    for (uint8_t g = 0; g < std::min<int>(m_nChannelCount, kGroups); ++g) {
        SaveConfigFile(CFGFILE_PART_PROFILE_OPTIONS, g, toDefaults);
        SaveConfigFile(CFGFILE_PART_PROFILE_DATA, g, toDefaults);
    }
    for (uint8_t c = 0; c < kChannels; ++c) {
        if (m_pChannel->m_ChannelRec[c].channelEnabled == 0) continue;
        for (uint8_t kind : {CFGFILE_DISTANCE, CFGFILE_TIME, CFGFILE_LEARN, CFGFILE_POST_ANALYSIS, CFGFILE_GUI})
            SaveConfigFile(kind, c, toDefaults);
        if (toDefaults) continue;
        SaveCurveFile(CURVE_FILE_LEARN, c);
        SaveCurveFile(CURVE_FILE_RUN, c);
    }
}

bool CUnit::WriteRecordFile(const std::filesystem::path& path, std::string_view record) {
    // The log viewer's data source never waits for a file.
    const int attempts = m_nSourceMode == 1 ? strivel::kRecordWriteAttemptsLogViewer : strivel::kRecordWriteAttempts;
    std::error_code error;
    if (strivel::WriteRecordFile(path, record, attempts, &error)) return true;
    platform::DebugTrace("Writing " + path.string() + " failed: " + error.message());
    return false;
}

bool CUnit::SaveServerSettings() {
    CConfigFile file;
    file.SetPath(ServerSettingsPath());
    if (!file.Save(m_pChannel ? m_pChannel->m_spSettingsStore.get() : nullptr)) {
        ReportSaveFailure(m_DataFolder, file);
        return false;
    }
    // The notice tells the clients that the file holds the new settings: only after a save that took.
    PostMode(MODE_SERVER_SETTINGS_SAVED, 0);
    return true;
}

bool CUnit::SaveLogicSettings() {
    CConfigFile file;
    file.SetPath(m_DataFolder / strivel::settings::kLogicSettingsFile);
    if (file.Save(m_spLogicSettings.get())) return true;
    ReportSaveFailure(m_DataFolder, file);
    return false;
}
