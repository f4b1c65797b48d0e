// The capture settings checked against the unit, and the switch of a channel
// group between measuring by time and by distance: new parser and analyzer
// objects from the other modules, fresh capture and post-analysis settings.

#include <algorithm>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/ParserBase.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Shared/Records/ObjConfigSC.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/ModuleNames.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kByTime = 1;
constexpr int32_t kByDistance = 2;
constexpr uint8_t kVoltageSource = 11;
constexpr uint8_t kSensorSource = 1;
constexpr uint8_t kAllChannels = 0xFF;
constexpr uint8_t kPresetId = 100;
constexpr const char* kNoDefault = "\nDistance - GetDefaultConfig load failed ";
// The preset a new post-analysis record of a distance switch gets after preset 1.
// The units judged by CDA-L (1 to 9, 21 and 22) keep preset 1's CDA-L limit and
// take preset 11; preset 10 has no CDA-L limit and is for the unit modes that
// judge region by region (10 and 20 and the second family).
uint8_t DistancePreset(uint8_t unitMode) { return unitMode < 10 || unitMode == 21 || unitMode == 22 ? 11 : 10; }
// Long enough for a pass of the cycle thread over a full batch queue.
constexpr auto kSuspendWait = 2000ms;

// The half-open index ranges of a switch.
struct SwitchRanges {
    int first, config, objects, parserDelete, capture;
};

SwitchRanges RangesOf(uint8_t unitMode, uint8_t channel, const CChannelBase& b) {
    SwitchRanges r{0, CUnit::kChannels, CUnit::kGroups, 1, 1};
    if (unitMode == 2 || unitMode == 20 || unitMode == 22)
        r = channel == 0 ? SwitchRanges{0, 1, 1, 1, 1} : SwitchRanges{1, 2, 2, 2, 2};
    else if (unitMode == 1 || unitMode == 10 || unitMode == 21)
        r.objects = 1;
    const auto& device = b.m_spConfigDevice.load();
    if (unitMode == 1 && device && device->GetByte(100) == 1)
        r.capture = std::clamp<int>(device->GetByte(1), 0, CUnit::kChannels);
    return r;
}

uint8_t GroupOf(uint8_t unitMode, uint8_t channel) {
    return (unitMode == 2 || unitMode == 20) && channel == 1 ? 1 : 0;
}

platform::Module* Loaded(std::unique_ptr<platform::Module>& handle, const char* name) {
    if (!handle) handle = platform::Module::Load(name);
    return handle.get();
}

void Remove(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// Every unit-wide settings file except the machine interface's.
void DeleteSettingsExceptMachine(const fs::path& folder) {
    const std::string inputs = strivel::ConfigFileName(CFGFILE_MACHINE_INPUTS, 0);
    const std::string outputs = strivel::ConfigFileName(CFGFILE_MACHINE_OUTPUTS, 0);
    for (const fs::path& file : platform::FindFiles(folder, "*.sv")) {
        const std::string name = file.filename().string();
        if (name != inputs && name != outputs) Remove(file);
    }
}

// Lifts a switch's stop of its groups' cycle threads on every way out of the
// switch. One that ends early leaves them suspended: g as the unit always has,
// the others with it, their objects being as half replaced as g's (a later
// command lifts the suspension).
class SwitchPause {
public:
    SwitchPause(CUnit& unit, uint8_t groups) : m_Unit(unit), m_nGroups(groups) { unit.PauseGroupsAndWait(groups); }
    SwitchPause(const SwitchPause&) = delete;
    SwitchPause& operator=(const SwitchPause&) = delete;
    ~SwitchPause() {
        for (int g = 0; g < CUnit::kGroups; ++g) {
            if (!(m_nGroups & (1u << g))) continue;
            if (!m_bComplete) m_Unit.m_bGroupSuspended[g] = 1;
            m_Unit.m_bModeSwitching[g] = 0;
        }
    }
    void Complete() { m_bComplete = true; }

private:
    CUnit& m_Unit;
    const uint8_t m_nGroups;
    bool m_bComplete = false;
};

}  // namespace

uint8_t CUnit::ApplyCaptureSettings(const std::shared_ptr<CObjConfigSC>& r) {
    if (!r || !m_pChannel || !CChannelBase::IsChannel(r->m_nIndex)) return 0;
    CChannelBase& b = *m_pChannel;
    const uint8_t c = uint8_t(r->m_nIndex);
    const uint8_t mode = m_nUnitMode;
    uint8_t result = 0;

    if (c < 2 && (mode == 2 || mode == 20 || ((mode == 1 || mode > 9) && c == 0))) {
        const uint8_t source = r->Common().sensorType;
        const uint8_t kind = r->GetByte(5);
        uint8_t wanted = m_nInputType[c];
        if (source == kVoltageSource || kind == kVoltageSource) wanted = 1;
        else if (source == kSensorSource) wanted = 0;
        if (wanted != m_nInputType[c]) {
            m_nInputType[c] = wanted;
            const uint8_t types[2] = {m_nInputType[0], m_nInputType[1]};
            if (m_pDevice) m_pDevice->SetInputTypes(types);
            if (!m_bStartupLoad) result = 2;
        }
    }

    const uint8_t g = GroupOf(mode, c);
    const int32_t wantedMode = r->MeasureMode();
    if (m_bStartupLoad) {
        b.m_nMeasureMode[g] = wantedMode;
    } else if (wantedMode != b.m_nMeasureMode[g]) {
        if (wantedMode == kByTime || wantedMode == kByDistance) {
            SwitchMeasuringMode(wantedMode, c, r);
            result = 1;
        } else {
            // No modules measure any other way; the group keeps its mode.
            platform::DebugTrace("Measuring mode " + std::to_string(wantedMode) + " refused");
        }
    }

    if (result == 2) {
        if (b.m_spConfigTime[c]) {
            if (auto t = std::dynamic_pointer_cast<CObjConfigSCTime>(r)) b.m_spConfigTime[c] = t;
        } else if (b.m_spConfigDistance[c]) {
            if (auto d = std::dynamic_pointer_cast<CObjConfigSCDistance>(r)) b.m_spConfigDistance[c] = d;
        }
    }
    if (result != 0 && CChannelBase::IsGroup(c) && b.m_spSampleRing[c].load()) StopSetupCapture(c, false);
    return result;
}

void CUnit::PauseGroupsAndWait(uint8_t groups) {
    uint32_t seen[kGroups] = {};
    for (int g = 0; g < kGroups; ++g) {
        if (!(groups & (1u << g))) continue;
        seen[g] = m_nSuspendSeen[g].load();
        m_bModeSwitching[g] = 1;
        // A group whose box sends nothing makes no pass of its own.
        m_qPoints[g].Signal().Notify();
    }
    // One wait for all: each thread idles within its own pass.
    const auto until = std::chrono::steady_clock::now() + kSuspendWait;
    for (int g = 0; g < kGroups; ++g) {
        if (!(groups & (1u << g))) continue;
        while (m_bCycleRunning[g] && m_nSuspendSeen[g].load() == seen[g]) {
            if (std::chrono::steady_clock::now() >= until) {
                platform::DebugTrace("Cycle thread of group " + std::to_string(g) + " did not confirm its suspension");
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
}

void CUnit::SwitchMeasuringMode(int32_t m, uint8_t c, const std::shared_ptr<CObjConfigSC>& r) {
    if (!m_pChannel || !r) return;
    CChannelBase& b = *m_pChannel;
    const uint8_t mode = m_nUnitMode;
    const uint8_t g = GroupOf(mode, c);
    const SwitchRanges n = RangesOf(mode, c, b);

    // Every group whose parser or analyzer is replaced: its cycle thread must
    // not be inside the objects being destroyed. A suspension from before the
    // switch (an alarm's, an output's) is left as it is.
    uint8_t groups = uint8_t(1u << g);
    for (int i = n.first; i < n.objects; ++i) groups |= uint8_t(1u << i);
    SwitchPause pause(*this, groups);

    const uint8_t heldBefore[2] = {b.m_bGroupHeld[0], b.m_bGroupHeld[1]};
    b.m_bGroupHeld[g] = 1;
    if (mode == 22) b.m_bGroupHeld[1] = 1;

    uint8_t item1 = 0;
    if (b.m_nMeasureMode[g] == kByTime) {
        if (b.m_spConfigTime[g]) item1 = b.m_spConfigTime[g]->GetByte(1);
    } else if (b.m_spConfigDistance[g]) {
        item1 = b.m_spConfigDistance[g]->GetByte(1);
    }
    const uint8_t item5 = r->GetByte(5);
    const uint8_t item7 = r->GetByte(7);

    PostMode(MODE_CHANNEL_REARMED, (mode == 2 || mode == 20) ? uint8_t(g + 1) : kAllChannels);
    b.m_nMeasureMode[g] = m;

    {
        // The switch releases the references of channels whose groups it did
        // not stop (or a stop that was not confirmed): their cycle threads
        // judge with them under their analyzers' locks.
        const auto locks = LockAnalyzers();
        for (int i = n.first; i < n.config; ++i) {
            b.m_spConfigTime[i].reset();
            b.m_spConfigDistance[i].reset();
            b.m_spRunCurve[i].reset();
            b.m_spLearnCurve[i].reset();
            b.m_spBaseReference[i].reset();
            b.m_spConfigPostAnalysis[i].reset();
        }
    }
    for (int i = n.first; i < n.parserDelete; ++i) m_pParser[i].reset();

    const bool distance = m == kByDistance;
    std::unique_ptr<platform::Module>& parserHandle = distance ? m_hStrokeParser : m_hTimingParser;
    platform::Module* parserModule =
        Loaded(parserHandle, distance ? modules::kStrokeParser : modules::kTimingParser);
    auto* getParser = parserModule ? parserModule->Function<GetParserFn>(kGetParser) : nullptr;
    if (!getParser) {
        platform::DebugTrace(distance ? "\nStrokeParser load failed" : "\nTimingParser load failed");
        return;
    }
    void* source = m_pDevice ? m_pDevice->m_pSampleSource : nullptr;
    for (int i = n.first; i < n.objects; ++i) {
        CParserBase* parser = getParser(mode, i);
        m_pParser[i] = parser ? AdoptModuleObject(parser) : ModuleObject<CParserBase>();
        if (parser) parser->AttachSource(source);
    }

    auto* getCapture = parserModule->Function<GetParserDefaultConfigFn>(kGetParserDefaultConfig);
    if (!getCapture) {
        platform::DebugTrace(kNoDefault);
        return;
    }
    const int captureEnd = mode == 2 ? n.objects : n.capture;
    const fs::path current = m_CurSettingsFolder;
    if (distance) {
        const bool fromTime = r->TypeCode() == CMD_CONFIG_TIME;
        for (int i = n.first; i < captureEnd; ++i) {
            if (!b.m_spConfigDistance[i]) {
                std::shared_ptr<CObjConfigSCDistance> rec =
                    fromTime ? std::dynamic_pointer_cast<CObjConfigSCDistance>(std::shared_ptr<CObjConfigSC>(getCapture(i)))
                             : std::dynamic_pointer_cast<CObjConfigSCDistance>(r);
                if (rec) {
                    rec->SetByte(1, item1);
                    rec->SetByte(7, item7);
                    if (item5 == kVoltageSource) rec->SetByte(5, kVoltageSource);
                    b.m_spConfigDistance[i] = rec;
                }
            }
            Remove(current / strivel::ConfigFileName(CFGFILE_TIME, c));
        }
        PostGeneric(GEN_MEASURE_MODE_SWITCHED, 0, 0);
        DeleteCurveFiles(c);
        DeleteSettingsExceptMachine(m_DefaultSettingsFolder);
        for (const char* pattern : {"*.0", "*.1", "*.2"}) strivel::DeleteFilesByPattern(m_DefaultSettingsFolder, pattern);
        for (int i = n.first; i < n.capture; ++i) SaveConfigFile(CFGFILE_DISTANCE, uint8_t(i));
        for (int i = n.first; i < n.config; ++i) b.m_ChannelRec[i].postLearnCountdown = 0;
    } else {
        const bool fromDistance = r->TypeCode() == CMD_CONFIG_DISTANCE;
        for (int i = n.first; i < captureEnd; ++i) {
            if (!b.m_spConfigTime[i]) {
                std::shared_ptr<CObjConfigSCTime> rec =
                    fromDistance ? std::dynamic_pointer_cast<CObjConfigSCTime>(std::shared_ptr<CObjConfigSC>(getCapture(i)))
                                 : std::dynamic_pointer_cast<CObjConfigSCTime>(r);
                if (rec) {
                    rec->SetByte(5, item5);
                    rec->SetByte(1, item1);
                    rec->SetByte(7, item7);
                    b.m_spConfigTime[i] = rec;
                }
            }
            Remove(current / strivel::ConfigFileName(CFGFILE_DISTANCE, c));
        }
        PostGeneric(GEN_MEASURE_MODE_SWITCHED, 0, 0);
        DeleteCurveFiles(c);
        for (const char* pattern : {"*.sv", "*.0", "*.1", "*.2"})
            strivel::DeleteFilesByPattern(m_DefaultSettingsFolder, pattern);
        SaveConfigFile(CFGFILE_TIME, c);
    }
    // The command loop answers with the state report once the switch is done.
    PostToInput(std::make_shared<CCmdBase>(CMD_STATE_REQUEST_LAST));

    for (int i = n.first; i < n.objects; ++i) m_pAnalyzer[i].reset();
    std::unique_ptr<platform::Module>& analyzerHandle = distance ? m_hLvdtEvaluator : m_hAnalyzerModule;
    platform::Module* analyzerModule =
        Loaded(analyzerHandle, distance ? modules::kLVDTEvaluator : modules::kAnalyzerVZK);
    auto* getAnalyzer = analyzerModule ? analyzerModule->Function<GetAnalyzerFn>(kGetAnalyzer) : nullptr;
    if (!getAnalyzer) {
        platform::DebugTrace("\nAnalyzer load failed");
        return;
    }
    for (int i = n.first; i < n.objects; ++i) {
        CAnalyzerBase* analyzer = getAnalyzer();
        if (!analyzer) continue;
        m_pAnalyzer[i] = AdoptModuleObject(analyzer);
        if (m_pParser[i]) m_pParser[i]->m_pChannel = &b;
        analyzer->SetChannelBlock(&b);
        analyzer->m_pqOutA = &m_qOutA;
        analyzer->m_pqOutB = &m_qOutB;
        analyzer->m_pbRemoteConnected = &m_bRemoteConnected;
        for (int j = n.first; j < n.capture; ++j) {
            const int k = n.capture <= 1 ? i : j;
            auto* getPost = analyzerModule->Function<GetAnalyzerDefaultConfigFn>(kGetAnalyzerDefaultConfig);
            if (!getPost) {
                platform::DebugTrace(kNoDefault);
                return;
            }
            std::shared_ptr<CObjConfigPostAnalysis> post(getPost(k, mode));
            if (!post) continue;
            post->SetByte(kPresetId, 1);
            if (distance) post->SetByte(kPresetId, DistancePreset(mode));
            b.m_spConfigPostAnalysis[k] = post;
            PostRecord(post);
            SaveConfigFile(CFGFILE_POST_ANALYSIS, uint8_t(k));
        }
        analyzer->ResetChannel(mode == 1 || mode == 10 ? -1 : i);
    }

    if (mode == 1) b.m_bDistanceActive[0] = distance ? 1 : 0;
    if (m_pDevice) m_pDevice->OnMeasuringModeChanged();
    pause.Complete();
    if (!heldBefore[0]) b.m_bGroupHeld[0] = 0;
    if ((mode == 2 || mode == 20 || mode == 22) && !heldBefore[1]) b.m_bGroupHeld[1] = 0;
    SaveLogicState();
    PostMode(MODE_MEASURE_MODE_SET, g);
}
