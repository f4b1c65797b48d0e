// The start-up load of the stored configuration and curves. Nothing is
// applied here: every record found on disk, and every default made for one
// that is missing, is posted into the unit's own input queue, so the command
// loop stores, applies and saves it by the one road that serves clients.

#include <algorithm>
#include <string>

#include "Platform/LocalTime.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Contracts/OPCBridgeBase.h"
#include "Shared/Records/ObjConfigLearnRef.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Shared/Settings/RecordFile.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/DefaultRecords.h"
#include "StrivelLogic/StrivelServer/Storage/ErrorFile.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace {

// Loads go in a fixed order: unit-wide records, then those of each group, then those of each
// enabled channel. LoadSettingsFiles asks LoadAlternatingFile for one base name and suffix at a
// time; when that finds nothing usable, it queues a default for most kinds, provided the channel
// block does not hold such an object yet. Machine outputs are also set in the block directly. The
// learn curve of each channel decides whether its reference state is reported or the channel is
// marked as learning. The channel block must exist before any of this runs.
constexpr int32_t kMeasureByTime = 1;
constexpr int32_t kMeasureByDistance = 2;
// The same item number is written in the post-analysis, time and machine output defaults.
constexpr uint8_t kPresetItem = 100;
constexpr uint8_t kChannelFaulted = 3;
constexpr uint8_t kAnalysisLearning = 2;

// The lookup result is dereferenced unchecked, so `kind` must be one that the table of stored
// files knows.
std::string_view BaseOf(uint8_t kind) { return strivel::FindConfigFileKind(kind)->base; }

// The channel's group in the files: channel 1 of unit mode 20 is group 1, every other channel group 0.
int StoredGroupOf(uint8_t unitMode, int channel) { return unitMode == 20 && channel == 1 ? 1 : 0; }

// The preset a default post-analysis record of the unit mode starts from; 0: the module's own.
uint8_t PresetFor(uint8_t unitMode, bool byDistance) {
    if (unitMode == 11 || unitMode == 12) return 112;
    if (unitMode == 10 || unitMode == 20) return 10;
    // Unit mode 2 gives 11 when measuring distance and 1 when measuring time; mode 21 or 22 falls
    // through to 0, which leaves the record's own value in place.
    if (unitMode < 10) return byDistance ? 11 : 1;
    return 0;
}

std::shared_ptr<CObjConfigPostAnalysis> DefaultPostAnalysis(CUnit& unit, int channel, int group) {
    const CChannelBase& block = *unit.m_pChannel;
    const bool byDistance = block.m_nMeasureMode[group] == kMeasureByDistance;
    const uint8_t mode = unit.m_nUnitMode;
    // Distance alone does not select the LVDT evaluator: unit mode 2 measuring distance still
    // takes its defaults from the analyzer module, while mode 1 with group 0 on distance takes
    // them from the evaluator.
    const bool lvdt = ((mode == 21 || mode == 22) && byDistance) ||
                      (mode == 20 && block.m_nMeasureMode[channel] == kMeasureByDistance) ||
                      (block.m_nMeasureMode[0] == kMeasureByDistance && (mode == 1 || mode == 10));
    auto record = defaults::PostAnalysis(lvdt ? unit.m_hLvdtEvaluator.get() : unit.m_hAnalyzerModule.get(), channel,
                                         uint8_t(block.m_nBlockUnitMode));
    if (!record) return nullptr;
    if (unit.m_nUnitMode < 10) record->SetByte(kPresetItem, 1);
    if (const uint8_t preset = PresetFor(unit.m_nUnitMode, byDistance)) record->SetByte(kPresetItem, preset);
    return record;
}

// The reference state of the channel's group for the OPC bridge.
void ReportReferenceState(CUnit& unit, int group, int channel) {
    if (!unit.m_spOPCBridge || !CChannelBase::IsGroup(group)) return;
    const CDeviceBase* device = unit.m_pDevice.get();
    // Without a device, or for a channel beyond the per-group sensor table, the sensor counts as
    // connected; the bound is tested before the table is read.
    const bool connected = !device || channel >= CUnit::kGroups || device->m_bSensorConnected[channel] != 0;
    // A missing sensor takes precedence over a faulted channel: with both, the bridge gets state
    // 4, not 3.
    if (!connected)
        unit.m_spOPCBridge->SetGroupState(uint8_t(group), 4, 1);
    else if (unit.m_pChannel->m_ChannelRec[channel].channelState == kChannelFaulted)
        unit.m_spOPCBridge->SetGroupState(uint8_t(group), 3, 1);
    else
        unit.m_spOPCBridge->SetGroupState(uint8_t(group), 1, 0);
}

// A channel without a reference learns one.
void MarkChannelLearning(CUnit& unit, int group, int channel) {
    CChannelBase& block = *unit.m_pChannel;
    // Here one sequence flag stands for the whole group, so channel 0 alone raises it. Channel 1
    // of unit mode 20 therefore gets only its learning state below.
    if (channel == 0 && (unit.m_nUnitMode == 10 || unit.m_nUnitMode == 20 || block.m_bMultiReference)) {
        block.m_bSeqLearning[group] = 1;
        ReportReferenceState(unit, group, channel);
    } else if (unit.m_nUnitMode == 2 && !block.m_bMultiReference && CChannelBase::IsGroup(channel)) {
        // In unit mode 2 the channel number itself is the index: StoredGroupOf gives 0 for both
        // channels, so `group` would flag group 0 twice.
        block.m_bSeqLearning[channel] = 1;
        ReportReferenceState(unit, channel, channel);
    }
    SetSharedByte(block.m_ChannelRec[channel].learningState, kAnalysisLearning);
}

}  // namespace

void CUnit::QueueRecord(std::shared_ptr<const CObjConfig> record) {
    // Null is accepted, so a default that could not be made simply queues nothing.
    if (record) PostToInput(RecordCommand(*record));
}

// True means the stored file settles the matter, false that the caller may fall back to a default
// or another file name.
bool CUnit::LoadAlternatingFile(std::string_view base, std::string_view suffix) {
    strivel::CurveCounterSum counterSum;
    // Only run curves get a counter function; for other base names it stays empty.
    if (base == strivel::kCurveRunPrefix) {
        counterSum = [this](std::string_view record) -> std::optional<int64_t> {
            // No value is returned when the record is empty, the converter is absent or decoding
            // fails, so an undecodable curve yields no marker sum.
            if (record.empty() || !m_spConvertCmd) return std::nullopt;
            const CmdPtr cmd = MakeCommand(record);
            std::shared_ptr<CObjCurveBase> curve;
            if (!m_spConvertCmd->DecodeCurve(curve, cmd.get(), 0, &m_nUnitMode) || !curve) return std::nullopt;
            return curve->GetMarkerSum();
        };
    }
    const strivel::StoredRecord found =
        strivel::FindStoredRecord(m_CurSettingsFolder, m_DefaultSettingsFolder, base, suffix, counterSum);
    if (!found.Found()) return false;
    if (found.IsEmpty()) return true;  // a stored empty record: nothing to load, and no default either

    const std::string_view record = found.Record();
    // A record found under suffix "1" that belongs to another channel is refused before it is
    // posted, since the command loop would otherwise receive it as that other channel's
    // configuration.
    if (!strivel::RecordMatchesSuffix(record, suffix)) {
        const std::string message =
            "Channel number doesn't match file extension " + std::string(base) + std::string(suffix);
        platform::DebugTrace(message);
        strivel::storage::AppendErrorFile(m_DataFolder, message, platform::NowSeconds());
        return false;
    }
    const CmdPtr cmd = MakeCommand(record);
    PostToInput(cmd);
    // The output table must be in place before the queued command is handled.
    if (cmd->Code() == CMD_CONFIG_MACHINE_OUTPUTS && m_spCommandMapper && m_pChannel) {
        std::unique_ptr<CObjConfig> decoded = m_spCommandMapper->Decode(cmd.get());
        if (auto* outputs = dynamic_cast<CObjConfigMachineOutputs*>(decoded.get())) {
            // Ownership is given up only after the cast has succeeded, then passes to the shared
            // pointer; on a failed cast `decoded` still frees the object.
            decoded.release();
            m_pChannel->SetMachineOutputs(std::shared_ptr<CObjConfigMachineOutputs>(outputs));
        } else {
            platform::DebugTrace("Stored machine outputs not decoded: " + found.path.string());
        }
    }
    return true;
}

// False means that a distance, time, learn or post-analysis record was not loaded for an enabled
// channel, or that there is no block. Missing machine I/O, device, profile, display or curve files
// do not count. `referenceLoaded` may be null and is only ever set to 1, so the caller has to
// clear it first.
bool CUnit::LoadSettingsFiles(uint8_t* referenceLoaded) {
    if (!m_pChannel) return false;
    CChannelBase& block = *m_pChannel;
    const std::string unitWide(strivel::kUnitWideSuffix);
    bool complete = true;

    if (!LoadAlternatingFile(BaseOf(CFGFILE_MACHINE_INPUTS), unitWide) && !block.m_spMachineInputs)
        QueueRecord(std::make_shared<CObjConfigMachineInputs>());
    if (!LoadAlternatingFile(BaseOf(CFGFILE_MACHINE_OUTPUTS), unitWide) && !block.m_spMachineOutputs) {
        auto outputs = std::make_shared<CObjConfigMachineOutputs>();
        if (m_nUnitMode == 2) outputs->SetByte(kPresetItem, 2);
        QueueRecord(outputs);
    }
    LoadAlternatingFile(BaseOf(CFGFILE_DEVICE), unitWide);

    // Part-profile options are saved per group; the unit-wide name is read for files of older units.
    for (int g = 0; g < std::min<int>(m_nChannelCount, kGroups); ++g) {
        if (block.m_ChannelRec[g].channelEnabled == 0) continue;
        const std::string group = std::to_string(g);
        // Only group 0 falls back to the unit-wide name; group 1 without its own file gets no
        // options here.
        if (!LoadAlternatingFile(BaseOf(CFGFILE_PART_PROFILE_OPTIONS), group) && g == 0)
            LoadAlternatingFile(BaseOf(CFGFILE_PART_PROFILE_OPTIONS), unitWide);
        LoadAlternatingFile(BaseOf(CFGFILE_PART_PROFILE_DATA), group);
    }

    // Unit mode 20 always covers two channels; elsewhere the clamp keeps the index inside the
    // tables, so a count of -1 gives no pass at all.
    const int channels = m_nUnitMode == 20 ? 2 : std::clamp<int32_t>(block.m_nRefCount[0], 0, kChannels);
    for (int n = 0; n < channels; ++n) {
        if (block.m_ChannelRec[n].channelEnabled == 0) continue;
        const int g = StoredGroupOf(m_nUnitMode, n);
        const int32_t measureMode = block.m_nMeasureMode[g];
        const std::string suffix = std::to_string(n);

        // The measuring mode is tested first: a channel measuring time never reads a distance
        // file, and lacking one does not make the load incomplete.
        if (measureMode == kMeasureByDistance && !LoadAlternatingFile(BaseOf(CFGFILE_DISTANCE), suffix)) {
            complete = false;
            // The load stays incomplete even when the block already holds the settings and no
            // default is queued.
            if (!block.m_spConfigDistance[n]) QueueRecord(defaults::DistanceCapture(*this, n));
        }
        if (measureMode == kMeasureByTime && !LoadAlternatingFile(BaseOf(CFGFILE_TIME), suffix)) {
            complete = false;
            if (!block.m_spConfigTime[n]) {
                auto time = defaults::TimeCapture(*this, n);
                if (time) time->SetByte(kPresetItem, 1);
                QueueRecord(time);
            }
        }
        if (!LoadAlternatingFile(BaseOf(CFGFILE_LEARN), suffix)) {
            complete = false;
            if (!block.m_spConfigLearn[n]) QueueRecord(std::make_shared<CObjConfigLearnRef>(n));
        }
        if (!LoadAlternatingFile(BaseOf(CFGFILE_POST_ANALYSIS), suffix)) {
            complete = false;
            if (!block.m_spConfigPostAnalysis[n]) QueueRecord(DefaultPostAnalysis(*this, n, g));
        }
        if (!LoadAlternatingFile(BaseOf(CFGFILE_GUI), suffix) && !block.m_spConfigGUI[n])
            QueueRecord(defaults::Display(*this, n));

        if (LoadAlternatingFile(strivel::kCurveLearnPrefix, suffix)) {
            if (referenceLoaded) *referenceLoaded = 1;
            ReportReferenceState(*this, g, n);
        } else {
            MarkChannelLearning(*this, g, n);
        }
        // The result is ignored: a channel without a stored run curve needs no default and still
        // counts as complete.
        LoadAlternatingFile(strivel::kCurveRunPrefix, suffix);
    }
    return complete;
}

