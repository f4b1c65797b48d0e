// The unit's start-up: data folders, the two settings files, the channel
// block, the log storage, the OPC bridge, the module binding, the unit
// settings record and the acquisition device; and the wait for the box's
// first answer that the server runs before it starts the cycle threads.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "Platform/AtomicFile.h"
#include "Platform/DiskSpace.h"
#include "Platform/LocalTime.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/OPCBridgeBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Settings/ConfigFile.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/ModuleNames.h"
#include "StrivelLogic/StrivelServer/StartFlags.h"
#include "StrivelLogic/StrivelServer/Storage/LogHousekeeping.h"
#include "StrivelLogic/StrivelServer/Storage/LogSets.h"
#include "StrivelLogic/StrivelServer/Storage/WireData.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/UnitBindings.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"

namespace settings = strivel::settings;
using namespace std::chrono_literals;

namespace {

constexpr auto kDeviceRetryWait = 2000ms;
constexpr auto kDeviceAnswerPoll = 100ms;
constexpr auto kStopPoll = 20ms;
constexpr const char* kLogViewerFolder = "Strivel Log Viewer";
constexpr const char* kStatusFolder = "Data";
constexpr const char* kStatusFile = "Status.tmp";
constexpr uint8_t kStatusMark = 1;
constexpr int32_t kHPXStatusFile = 1;
constexpr int32_t kHPXWireData = 3;
constexpr int32_t kHPXOPC = 5;

// Sleeps up to `total`; false as soon as the unit is being stopped.
bool PauseUnlessStopped(const std::atomic<uint8_t>& stop, std::chrono::milliseconds total) {
    for (auto slept = 0ms; slept < total; slept += kStopPoll) {
        if (stop) return false;
        std::this_thread::sleep_for(kStopPoll);
    }
    return !stop;
}

// The log viewer replays one kind of channel group: the KRM types as 1, the others by their first group.
uint8_t LogViewerUnitMode(uint8_t unitMode) {
    switch (unitMode) {
    case 2: case 3: return 1;
    case 20: return 10;
    case 12: return 11;
    case 22: return 21;
    default: return unitMode;
    }
}

// The user's documents folder, when the environment names a home.
std::optional<std::filesystem::path> DocumentsFolder() {
    if (const char* docs = std::getenv("XDG_DOCUMENTS_DIR"); docs && *docs) return std::filesystem::path(docs);
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / "Documents";
    return std::nullopt;
}

// The byte 1, the time in seconds (one hour ahead while daylight-saving time
// is in effect, as the quality system reads it), little-endian, the byte 1.
std::string StatusFileBytes(int64_t now) {
    const bool daylight = platform::LocalCalendar(now).tm_isdst > 0;
    strivel::ByteWriter w;
    w.U8(kStatusMark).U64LE(uint64_t(now + (daylight ? 3600 : 0))).U8(kStatusMark);
    return w.Take();
}

void LoadSettings(const std::filesystem::path& path, CConfigBase& store) {
    CConfigFile file;
    file.SetPath(path);
    file.Load(&store);  // a missing file leaves the defaults to the reads
}

// The device's start, tried once more after 2 s.
bool StartDevice(CUnit& unit) {
    CDeviceBase* device = unit.m_pDevice.get();
    if (!device) return false;
    if (device->Start(true)) return true;
    if (!PauseUnlessStopped(unit.m_bStop, kDeviceRetryWait)) return false;
    return device->Start(true);
}

void UpdateStatusFile(bool write) {
    // The quality system looks for it where the unit keeps its data.
    const std::filesystem::path path = platform::DataFolder() / kStatusFolder / kStatusFile;
    std::error_code ec;
    if (!write) {
        if (std::filesystem::exists(path, ec) && !std::filesystem::remove(path, ec))
            platform::DebugTrace("Unit: cannot delete " + path.string() + ": " + ec.message());
        return;
    }
    CUnit::CreateFolderTree(path);
    if (!platform::WriteFileAtomic(path, StatusFileBytes(platform::NowSeconds()), &ec))
        platform::DebugTrace("Unit: cannot write " + path.string() + ": " + ec.message());
}

// A save or a packing cut short by a kill leaves its temporary file next to
// the file it was to replace; those of writers that are gone are cleared
// before anything is loaded or saved again.
void RemoveStaleSaves(const CUnit& unit) {
    for (const auto& folder : {unit.m_DataFolder, unit.m_DataFolder / kStatusFolder, unit.m_CurSettingsFolder,
                               unit.m_DefaultSettingsFolder, unit.m_ProgramFolder,
                               unit.m_DataFolder / std::string(strivel::storage::kUserLogFolder), unit.m_AutoLogFolder}) {
        if (const size_t removed = platform::RemoveStaleTemporaries(folder))
            platform::DebugTrace("Unit: removed " + std::to_string(removed) + " stale temporary file(s) in " +
                                 folder.string());
    }
}

void StartOpcBridge(CUnit& unit, const uint8_t version[4]) {
    if (!unit.m_hOPCBridge) unit.m_hOPCBridge = platform::Module::Load(modules::kOPCBridge);
    const int loadError = errno;
    auto* get = unit.m_hOPCBridge ? unit.m_hOPCBridge->Function<GetOPCBridgeFn>(kGetOPCBridge) : nullptr;
    if (!get) {
        platform::DebugTrace("\nOPCBridge load failed");
        platform::DebugTrace("\nError is  " + std::to_string(loadError) + "\n");
        return;
    }
    unit.m_spOPCBridge = get();
    if (!unit.m_spOPCBridge) {
        platform::DebugTrace("\nOPCBridge failed to start");
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
    if (!unit.m_spOPCBridge->Start(text, unit.m_pChannel->m_nGroups, &unit)) {
        platform::DebugTrace("\nOPCBridge failed to start");
        unit.m_spOPCBridge.reset();
        return;
    }
    platform::DebugTrace("\nOPCBridge Started");
    for (uint8_t g = 0; g < unit.m_pChannel->m_nGroups; ++g) unit.m_spOPCBridge->SetGroupState(g, 3, 0);
}

// The record keeps the name's first 20 characters; an empty name leaves it
// alone. Read without inserting the key, so the settings file is written as before.
void CopyUnitName(CChannelBase& block, const CConfigBase& server) {
    const auto& texts = server.Texts();
    const auto name = texts.find(settings::kUnitName.key);
    if (name != texts.end() && !name->second.empty())
        block.m_spConfigDevice.Amend([&](CObjConfigDevice& d) { d.SetString(1, name->second); });
}

void LoadWireDataAtStart(CUnit& unit) {
    using strivel::storage::WireDataRecord;
    auto& table = unit.m_pLogStorage->m_pWireData;
    if (strivel::storage::LoadWireData(unit.m_CurSettingsFolder, table)) return;
    // Without the wire-data file the last line of the line file starts channel 0's record.
    const auto line = strivel::storage::LoadWireDataLine(unit.m_CurSettingsFolder);
    if (!line) return;
    table[0] = std::make_unique<WireDataRecord>();
    if (line->size() <= WireDataRecord::kTextField) table[0]->text = *line;
    table[0]->flag = strivel::storage::kWireDataLogFlag;
}

}  // namespace

void BindUnitOperations(CUnit& unit) {
    CUnitOperations& ops = unit.m_Ops;
    if (!ops.SaveConfigFile)
        ops.SaveConfigFile = [&unit](uint8_t kind, uint8_t index, bool toDefaults) {
            SaveBlockConfigFile(unit, kind, index, toDefaults);
        };
    if (!ops.LoadDefaultConfigs)
        ops.LoadDefaultConfigs = [&unit](uint8_t channel) { LoadChannelDefaults(unit, channel); };
    if (!ops.SaveLogicSettings) ops.SaveLogicSettings = [&unit] { unit.SaveLogicSettings(); };
    if (!ops.SaveServerSettings) ops.SaveServerSettings = [&unit] { unit.SaveServerSettings(); };
}

void CUnit::CreateFolderTree(const std::filesystem::path& path) {
    // A last component without a trailing separator names a file, not a folder.
    const std::filesystem::path folder = path.has_filename() ? path.parent_path() : path;
    if (folder.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) platform::DebugTrace("Unit: cannot create " + folder.string() + ": " + ec.message());
}

bool CUnit::Start(uint8_t sourceMode, uint8_t unitModeArg, uint8_t /*optionChar*/, uint8_t flags) {
    m_bStop = 0;
    m_nSourceMode = sourceMode;
    m_bStartupLoad = 1;
    m_bReportOwed = 0;
    m_bReferenceLoaded = 0;
    BindUnitOperations(*this);

    // The data folders; the log viewer keeps its own under the user's documents.
    m_ProgramFolder = platform::ProgramFolder();
    m_DataFolder = platform::DataFolder();
    if (sourceMode == 1)
        if (auto documents = DocumentsFolder()) m_DataFolder = *documents / kLogViewerFolder;
    m_CurSettingsFolder = m_DataFolder / strivel::kCurSettingsFolder;
    m_DefaultSettingsFolder = m_DataFolder / strivel::kDefaultSettingsFolder;
    m_AutoLogFolder = m_DataFolder / "StrivelAutoLogs";
    CreateFolderTree(m_DataFolder / "");
    MakeDataFolders();
    RemoveStaleSaves(*this);
    if ((sourceMode == 1 || sourceMode == 3) && !(flags & START_KEEP_CUR_SETTINGS))
        strivel::DeleteFilesByPattern(m_CurSettingsFolder, "*.*");

    // Unit mode and hardware kind from a first read whose defaults never reach the file.
    uint8_t unitMode = sourceMode == 1 ? LogViewerUnitMode(unitModeArg) : unitModeArg;
    {
        CConfigBase firstRead;
        LoadSettings(ServerSettingsPath(), firstRead);
        if (sourceMode == 0 || sourceMode == 2) {
            int32_t stored = unitMode;
            firstRead.GetInt(settings::kUnitMode, stored);
            unitMode = uint8_t(stored);
        }
        m_nHardware = uint8_t(settings::Read(firstRead, settings::kNewHardware));
    }
    if (unitMode == 0) unitMode = 1;  // 0 names no machine type: the unit object's own first one
    if (sourceMode == 1) m_nHardware = 1;
    if (sourceMode == 3) m_nHardware = settings::kHardwareVexum;
    m_nUnitMode = unitMode;
    m_nChannelCount = uint8_t(GroupCount(unitMode));

    if (!m_hChannelVZK) m_hChannelVZK = platform::Module::Load(modules::kChannelVZK);
    auto* getChannel = m_hChannelVZK ? m_hChannelVZK->Function<GetChannelFn>(kGetChannel) : nullptr;
    if (!getChannel) {
        platform::DebugTrace("\nChannelVZK load failed");
        return false;
    }
    m_pChannel.reset(getChannel(&m_nUnitMode, &m_nHardware));
    if (!m_pChannel) return false;
    unitMode = m_nUnitMode;
    CChannelBase& block = *m_pChannel;
    block.m_pqOutA = &m_qOutA;
    block.m_pqOutB = &m_qOutB;
    block.m_pbRemoteConnected = &m_bRemoteConnected;
    // The start-up fills the unit settings in; the stored record is merged into them later.
    if (!block.m_spConfigDevice) block.m_spConfigDevice = std::make_shared<CObjConfigDevice>();

    if (!block.m_spSettingsStore) block.m_spSettingsStore = std::make_shared<CConfigBase>();
    LoadSettings(ServerSettingsPath(), *block.m_spSettingsStore);
    CConfigBase& server = *block.m_spSettingsStore;
    block.m_bLogViewerMode = sourceMode == 1 ? 1 : 0;
    m_bHardwareDebug = settings::Read(server, settings::kHardwareDebugInfo) > 0 ? 1 : 0;
    const int32_t daqDebug = settings::Read(server, settings::kDAQDebug);
    m_nDaqDebug = daqDebug > 0 ? uint8_t(daqDebug) : 0;
    settings::Read(server, settings::kAnalyzerMode);  // the module binding acts on it; the file shows it from the start

    if (!m_spLogicSettings) m_spLogicSettings = std::make_shared<CConfigBase>();
    LoadSettings(m_DataFolder / settings::kLogicSettingsFile, *m_spLogicSettings);

    m_pLogStorage = std::make_unique<CUnitLogStorage>(*this);
    m_fnCompressLogSet = [this](bool deletePacked, const std::filesystem::path& setPath, const std::string&,
                                const std::filesystem::path&) {
        return m_pLogStorage->m_Disk.CompressLogSet(deletePacked, setPath);
    };
    m_fnCloseAutoLogSet = [this](bool keepWriter) { m_pLogStorage->m_LogSets.CloseAutoLogSet(keepWriter); };
    m_pLogStorage->m_fnWriteConfigSnapshot = [this](platform::AppendFile& file, bool learn, bool run) {
        WriteConfigSnapshot(file, learn, run);
    };
    // The automatic set's header names the unit: its name goes into the unit
    // settings record before the set is opened.
    CopyUnitName(block, server);
    m_pLogStorage->m_LogSets.OpenAutoLogSet(false, false);

    m_bClampAfterCurve = settings::Read(server, settings::kClampAfterCurve) == 1 ? 1 : 0;
    int32_t integration = settings::Read(server, settings::kHPXEnabled);
    UpdateStatusFile(integration == kHPXStatusFile);

    switch (unitMode) {
    case 10: case 11: case 21:
        block.m_nGroups = 1;
        block.m_nRefCount[0] = 1;
        break;
    case 20:
        block.m_nGroups = 2;
        break;
    case 12: case 22:
        block.m_nGroups = 2;
        block.m_nRefCount[0] = 2;
        break;
    default:
        if (unitMode == 1 && block.m_bMultiReference) {
            block.m_nGroups = 1;
            block.m_nRefCount[0] = 1;
        } else {
            block.m_nGroups = uint8_t(GroupCount(unitMode));
            block.m_nRefCount[0] = std::min<int32_t>(unitMode, kChannels);
        }
        break;
    }

    uint8_t version[4] = {};
    GetServerVersion(version);
    if (integration == kHPXOPC) {
        StartOpcBridge(*this, version);
    } else if (integration == 0) {
        server.SetInt(settings::kHPXEnabledAtFirstStart, settings::kHPXEnabled.key);
        SaveServerSettings();
        integration = settings::kHPXEnabledAtFirstStart;
    }
    m_nHPXMode = uint8_t(integration);

    if (!LoadModules(m_bReferenceLoaded, flags)) return false;

    block.m_spConfigDevice.Amend([&](CObjConfigDevice& unitSettings) {
        unitSettings.SetByte(0, unitMode);
        unitSettings.SetByte(8, m_nHPXMode);
        if (m_nDaqDebug) unitSettings.SetByte(45, m_nDaqDebug);
        const std::string unitName = settings::Read(server, settings::kUnitName);
        if (!unitName.empty()) unitSettings.SetString(1, unitName);  // the record keeps its first 20 characters
        unitSettings.SetByte(31, uint8_t(settings::Read(server, settings::kBitLockerSupport)));
        if (settings::Read(server, settings::kSecurityLogging) == 1) unitSettings.SetBits(25, 1, true);
    });
    if (m_nHardware > 0) block.m_nOutputCount = CChannelBase::kOutputs;

    CConfigBase& logic = *m_spLogicSettings;
    const int32_t advanceDefault = settings::AdvanceConfigDefault(unitMode);
    int32_t advance = advanceDefault;
    if (settings::Read(logic, settings::kFileVersion) > 0) {
        logic.GetInt(settings::kAdvanceConfig, advance);
    } else {
        logic.SetInt(settings::kCurrentFileVersion, settings::kFileVersion.key);
        logic.SetInt(advanceDefault, settings::kAdvanceConfig);
        SaveLogicSettings();
    }
    block.m_spConfigDevice.Amend([&](CObjConfigDevice& unitSettings) {
        unitSettings.SetByte(30, uint8_t(advance));
        for (int i = 0; i < 4; ++i) unitSettings.SetByte(uint8_t(120 + i), version[i]);
    });
    m_bNoRelearnPrompt = (advance & 16) ? 0 : 1;

    if (unitMode == 1 || unitMode == 10 || unitMode == 20) block.m_nCurReference[0] = block.m_nCurReference[1] = 0;
    if (m_nHPXMode == kHPXWireData) LoadWireDataAtStart(*this);
    if (settings::Read(server, settings::kSaveCurveDataOption) > 0)
        m_pLogStorage->OpenResultLog(settings::Read(server, settings::kSaveCurveDataFile));
    if (m_nDaqDebug && m_pDevice) m_pDevice->SetDebugLog(m_nDaqDebug);

    if (!StartDevice(*this)) {
        block.m_nDeviceStartFault = 1;
        return false;
    }
    if (flags & START_DEVICE_DEBUG) m_pDevice->m_bDebugDecode = 1;
    m_bGroupSuspended[0] = 0;
    m_bGroupSuspended[1] = 0;
    for (int g = 0; g < std::min<int>(block.m_nGroups, kGroups); ++g)
        if (CParserBase* parser = m_pParser[g].get())
            parser->m_nMaxLength = ParserMaxLength(block.m_nSampleRate, parser->m_nUnitMode);
    if (!m_bReferenceLoaded) m_pDevice->ApplyOutputConfig(m_bChannelOn);
    if (m_nHardware < settings::kHardwareVexum) PostToInput(std::make_shared<CCmdBase>(CMD_GROUPS_START));
    PostToInput(std::make_shared<CCmdBase>(CMD_OPC_PUBLISH_RESULTS));

    m_hTimerQueue = std::make_unique<platform::TimerService>("");
    for (auto& timer : m_LearnTimer) {
        timer.owner = this;
        timer.timer = 0;
    }
    m_hOpcPublisherThread.Start("OutputThread", [this] { OpcPublisherThread(); });
    return true;
}

bool CUnit::WaitForDevice() {
    // No limit: the box may be switched on long after the unit; a stop ends the wait.
    while (!m_bStop && m_pDevice && m_pDevice->IsAwaitingReply()) std::this_thread::sleep_for(kDeviceAnswerPoll);
    if (m_bStop) return false;
    PostToInput(std::make_shared<CCmdBase>(CMD_GROUPS_START));
    SendState(false);
    if (m_nSourceMode == 0) {
        const auto free = platform::FreeBytes(m_AutoLogFolder);
        if (free && *free < strivel::storage::kDiskLowBelow) PostMode(MODE_DISK_LOW, 0);
    }
    return true;
}
