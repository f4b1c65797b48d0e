// Records that reach the command loop: decoded through CommandMapper (curves
// through the converter), stored in the channel block in place of the one in
// force, applied to the device, the analyzers and the unit's bookkeeping, and
// saved as their configuration file. Nothing is acknowledged; while the
// start-up load runs nothing is saved, because the records come from the files.

#include <algorithm>
#include <deque>
#include <string>

#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Contracts/ChannelBase.h"
#include "Shared/Contracts/DeviceBase.h"
#include "Shared/Records/ObjDefault.h"
#include "Shared/Records/ObjRTGeneric.h"
#include "Shared/Settings/ConfigBase.h"
#include "Shared/Settings/SettingsKeys.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/DeviceVexum/ChannelSide.h"
#include "StrivelLogic/StrivelServer/CommandOrigin.h"
#include "StrivelLogic/StrivelServer/Storage/StorageNames.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace settings = strivel::settings;

namespace {

// Stands in wherever no earlier record gives a sample count. A learn value of 20 then yields a
// tolerance of 20 / 1000 * 5000 = 100.
constexpr int16_t kDefaultSampleCount = 5000;
constexpr uint8_t kNoInput = CChannelBase::kNoInput;
constexpr int kReferenceSlots = CUnit::kChannels;
constexpr int kSourceSwitchBaud = 112500;
constexpr uint8_t kSourceKind = 6;             // SwitchSource's kind: the device's sample source
constexpr uint8_t kParamGainBase = 20;         // device parameters 20 to 22: the groups' gains
constexpr uint8_t kParamDistanceRange = 22;
constexpr uint8_t kParamDeviceByte0 = 30;      // the capture records' device byte, channel 0 and 1
constexpr uint8_t kParamDeviceByte1 = 31;
constexpr uint8_t kRealTimeToClients = 2;      // the real-time record's first data byte as the clients read it
constexpr uint8_t kRealTimePassEvent = 3;
constexpr const char* kStatusFolder = "Data";
constexpr const char* kStatusFile = "Status.tmp";

void Trace(const std::string& text) { platform::DebugTrace("Records: " + text); }

bool IsChannel(int c) { return CChannelBase::IsChannel(c); }
bool IsGroup(int g) { return CChannelBase::IsGroup(g); }

// One object serves one command and holds only references, so the unit, the command and the
// channel block must outlive it. The constructor dereferences the channel block; ApplyRecord tests
// that pointer first.
class RecordApplication {
public:
    RecordApplication(CUnit& unit, const CmdPtr& cmd) : u(unit), m_cmd(*cmd), b(*unit.m_pChannel) {}

    void Run();

private:
    bool Startup() const { return u.m_bStartupLoad != 0; }
    CDeviceBase* Device() const { return u.m_pDevice.get(); }
    // Returns null for an index that is not a group, and also for a group without an analyzer. A
    // channel number may be passed in directly, but every caller has to test the result.
    CAnalyzerBase* Analyzer(int i) const { return IsGroup(i) ? u.m_pAnalyzer[i].get() : nullptr; }
    // Group 0's analyzer where one group judges every channel, else the channel's own.
    CAnalyzerBase* AnalyzerOf(int ch, bool groupZero) const { return Analyzer(groupZero ? 0 : ch); }
    bool MultiReference() const { return b.m_bMultiReference != 0; }
    void Save(uint8_t kind, uint8_t index) {
        if (!Startup()) u.SaveConfigFile(kind, index, false);
    }
    // Channel 0 is never marked unused: a start of 0 is raised to 1. With 3, channels 0 to 2 are
    // left alone and the rest are disabled and announced; with kChannels or more, nothing happens.
    void MarkUnused(int from) {
        for (int n = std::max(from, 1); n < CUnit::kChannels; ++n) {
            b.m_ChannelRec[n].channelEnabled = 0;
            u.PostMode(MODE_CHANNEL_UNUSED, uint8_t(n));
        }
    }
    template <class T>
    std::shared_ptr<T> Decode();

    void LearnCurve();
    void RunCurve();
    void CaptureSettings();
    void PostAnalysis();
    void Learn();
    void MachineInputs();
    void MachineOutputs();
    void Customer();
    void RealTime();
    void DeviceSettings();
    void Display();
    void PartProfile();
    void Defaults();

    CUnit& u;
    const CCmdBase& m_cmd;
    CChannelBase& b;
};

template <class T>
std::shared_ptr<T> RecordApplication::Decode() {
    // Turns the command into a record of the type the handler expects, or null after a trace. A
    // null result means the handler must stop before it touches the channel block.
    if (!u.m_spCommandMapper) {
        Trace("record " + std::to_string(m_cmd.Code()) + " dropped: no record decoder");
        return nullptr;
    }
    std::unique_ptr<CObjConfig> decoded = u.m_spCommandMapper->Decode(&m_cmd);
    auto* typed = dynamic_cast<T*>(decoded.get());
    if (!typed) {
        Trace("record " + std::to_string(m_cmd.Code()) + " dropped: it does not decode");
        return nullptr;
    }
    // Ownership moves only after the cast has succeeded. On a failed cast the unique_ptr still
    // owns the object and frees it on return.
    decoded.release();
    std::shared_ptr<T> record(typed);
    // Every table the record reaches is indexed by it.
    const int32_t index = record->m_nIndex;
    // The "all" index passes here because unit-wide records may carry it. Handlers that index a
    // per-channel or per-group table therefore check the index again themselves.
    if (!IsChannel(index) && index != RECORD_INDEX_ALL) {
        Trace("record " + std::to_string(m_cmd.Code()) + " dropped: index " + std::to_string(index));
        return nullptr;
    }
    return record;
}

void RecordApplication::Run() {
    // Codes without a case are ignored silently. Two pairs of codes share a handler, which reads
    // the code again to tell its two record types apart.
    switch (m_cmd.Code()) {
    case CMD_LEARN_CURVE: return LearnCurve();
    case CMD_RUN_CURVE: return RunCurve();
    case CMD_CONFIG_TIME:
    case CMD_CONFIG_DISTANCE: return CaptureSettings();
    case CMD_CONFIG_POST_ANALYSIS: return PostAnalysis();
    case CMD_CONFIG_LEARN: return Learn();
    case CMD_CONFIG_MACHINE_INPUTS: return MachineInputs();
    case CMD_CONFIG_MACHINE_OUTPUTS: return MachineOutputs();
    case CMD_CONFIG_NORVANE: return Customer();
    case CMD_RT_GENERIC: return RealTime();
    case CMD_CONFIG_DEVICE: return DeviceSettings();
    case CMD_CONFIG_GUI: return Display();
    case CMD_PART_PROFILE_OPTIONS:
    case CMD_PART_PROFILE_DATA: return PartProfile();
    case CMD_DEFAULTS_SAVE: return Defaults();
    default: return;
    }
}

// ---- curves -----------------------------------------------------------------

std::shared_ptr<CObjCurveBase> DecodeCurve(CUnit& u, const CCmdBase& cmd) {
    std::shared_ptr<CObjCurveBase> curve;
    if (!u.m_spConvertCmd) {
        Trace("curve dropped: no curve converter");
        return nullptr;
    }
    // The converter fills the pointer passed to it, so success needs three things: its return
    // value, a non-null curve and a channel in range. Callers index their tables with that channel
    // without a further check.
    if (!u.m_spConvertCmd->DecodeCurve(curve, &cmd, 0, &u.m_nUnitMode) || !curve || !IsChannel(curve->m_nChannel)) {
        Trace("curve dropped: it does not decode");
        return nullptr;
    }
    return curve;
}

// Makes a received curve its channel's reference. The stored curves are replaced in every case;
// the threshold, mode messages, curve file and analyzer work follow only while a part is being
// loaded.
void RecordApplication::LearnCurve() {
    auto curve = DecodeCurve(u, m_cmd);
    if (!curve) return;
    const int ch = curve->m_nChannel;
    // The received reference stands for every learnt curve: it replaces the
    // list, which never grows beyond its maximum.
    stLearnEntry entry;
    entry.points = curve->m_Points;
    entry.startIndex = curve->m_nStartIndex;
    // The copies are made before the lock is taken, so that cycle threads do not wait for them;
    // under the lock the finished list is only moved in.
    std::deque<stLearnEntry> learnt(size_t(LEARN_CURVES_MAX), entry);
    {
        // A cycle thread judges with the reference and learns into the list
        // under its analyzer's lock.
        const auto locks = u.LockAnalyzers();
        b.m_spLearnCurve[ch] = curve;
        b.m_bLearnStart[ch] = 0;
        b._dqLearnCurves[ch] = std::move(learnt);
        // The start-up load always sets the base reference. Later a received curve fills it only
        // when the channel has none, so an existing base stays as it is.
        if (Startup() || !b.m_spBaseReference[ch]) b.m_spBaseReference[ch] = curve;
    }
    if (!u.m_bPartLoading) return;

    // The start threshold is a share of the reference's peak in thousandths: a setting of 250 and
    // a peak of 4000 give 1000. A curve of another type counts as peak 0, which makes the
    // threshold 0.
    if (const auto& time = b.m_spConfigTime[ch].load()) {
        const auto* vzk = dynamic_cast<const CObjCurveVZK*>(curve.get());
        const double peak = vzk ? vzk->GetPeak() : 0.0;
        b.m_ChannelRec[ch].startThreshold = int32_t(time->GetInt(3) / 1000.0 * peak);
    }
    if (IsGroup(ch) && b.m_spSampleRing[ch].load()) u.StopSetupCapture(uint8_t(ch), false);
    SetSharedByte(b.m_ChannelRec[ch].learningState, 0);
    b.m_bFirstCurve[ch] = 0;
    u.PostMode(MODE_REFERENCE_SET, uint8_t(ch));
    u.SaveCurveFile(CURVE_FILE_LEARN, uint8_t(ch));

    const uint8_t mode = u.m_nUnitMode;
    // In modes 10 and 1 group 0's analyzer serves every channel. In the other modes a channel
    // beyond the groups has no analyzer, and the work ends here.
    CAnalyzerBase* analyzer = AnalyzerOf(ch, mode == 10 || mode == 1);
    if (!analyzer) return;
    // The regions are recalculated from the new reference first, since the methods are then chosen
    // for those regions.
    analyzer->RecalcRegions(ch, true, true);
    analyzer->SelectAnalyzerMethods(ch);
    if ((mode == 1 || mode == 10 || mode == 20) && ch != 0) Save(CFGFILE_POST_ANALYSIS, 0);
}

void RecordApplication::RunCurve() {
    if (auto curve = DecodeCurve(u, m_cmd)) b.m_spRunCurve[curve->m_nChannel] = curve;
}

// ---- capture settings (codes 30 and 33) ---------------------------------------

void RecordApplication::CaptureSettings() {
    // Handles both capture records through their common base. The record is first corrected
    // against the settings in force, then either taken over by the mode-switch hook or stored
    // here. Its sample count is spread to other records where needed, and the device and analyzers
    // are set only if the group now measures in this record's mode.
    const bool time = m_cmd.Code() == CMD_CONFIG_TIME;
    std::shared_ptr<CObjConfigSC> rec = time ? std::shared_ptr<CObjConfigSC>(Decode<CObjConfigSCTime>())
                                             : std::shared_ptr<CObjConfigSC>(Decode<CObjConfigSCDistance>());
    if (!rec || !IsChannel(rec->m_nIndex)) return;
    const int ch = rec->m_nIndex;
    const uint8_t mode = u.m_nUnitMode;
    // The group's measuring mode that matches the record: 1 for time, 2 for distance. It is
    // compared further down with the mode actually in force.
    const int32_t ownMode = time ? 1 : 2;
    // Taken before the slot is overwritten. The shared pointer keeps the earlier record alive for
    // the comparisons that follow.
    const std::shared_ptr<CObjConfigSC> old =
        time ? std::shared_ptr<CObjConfigSC>(b.m_spConfigTime[ch].load()) : std::shared_ptr<CObjConfigSC>(b.m_spConfigDistance[ch].load());
    const auto& device = b.m_spConfigDevice.load();

    bool postBack = false;
    // A time record must carry the device record's short 1, which RealTime uses as the sample
    // rate. If the device has 2000 and the record says 1000, the record gets 2000 and is posted
    // back so that the clients see the corrected value.
    if (time) {
        if (device && rec->GetShort(1) != device->GetShort(1)) {
            rec->SetShort(1, device->GetShort(1));
            postBack = true;
        }
    } else if (mode == 1 && Startup() && IsGroup(ch) && b.m_bSeqLearning[ch]) {
        rec->SetByte(10, 0);
    }
    // While a part is loaded, the inversion and full scale already in force on the channel win
    // over those in the part's record.
    if (u.m_bPartLoading && old) {
        rec->Common().inverted = old->Common().inverted;
        rec->Common().fullScale = old->Common().fullScale;
    }

    // Decides whose measuring mode counts. Where channels have their own group it is the
    // channel's, otherwise group 0's; the check below matters only in the first case, since a
    // channel number may exceed the groups.
    const bool ownGroup = time ? mode == 20 : (mode == 2 || mode == 20);
    const int g = ownGroup ? ch : 0;
    if (!IsGroup(g)) {
        Trace("capture settings of channel " + std::to_string(ch) + " dropped: no such group");
        return;
    }
    // Remembered before the hook below runs, because a difference afterwards is how the rest of
    // the method recognises a switch of measuring mode.
    const int32_t groupModeBefore = b.m_nMeasureMode[g];
    const bool inverted = rec->Common().inverted == 1;
    CDeviceBase* dev = Device();

    // Non-zero means that the hook made a switch and dealt with the record itself. Zero, also the
    // result when no hook is set, means that the record is stored below.
    const int change = u.m_Ops.ApplyCaptureSettings ? u.m_Ops.ApplyCaptureSettings(rec) : 0;
    bool learnStart = false;
    if (change != 0) {
        // After a switch only this channel relearns where channels are independent. Mode 22
        // belongs to that case for distance records but not for time records; otherwise all
        // channels relearn.
        const bool perChannel = mode == 2 || mode == 20 || (!time && mode == 22);
        if (perChannel) u.RelearnChannel(uint8_t(ch));
        else if (u.m_Ops.RelearnAll) u.m_Ops.RelearnAll();
        if (time) {
            if (CAnalyzerBase* a = AnalyzerOf(ch, mode == 10 || mode == 21 || mode == 1);
                a && (mode == 10 || mode == 21 || mode == 1 || mode == 2 || mode == 20 || mode == 22))
                a->SelectAnalyzerMethods(ch);
            if (!Startup() && b.m_nMeasureMode[g] != groupModeBefore) u.SaveLogicState();
            if (dev) dev->SetInverted(uint8_t(ch), inverted);
        }
        // The switch has made the record its channel's, or it is dropped with the command.
    } else {
        // Must be decided before the slot is overwritten below, as it compares byte 6 with the
        // record still in force. It asks for a rearm only if the channel is learning and its
        // first-curve flag is set.
        if (!time && b.m_spConfigDistance[ch] && !Startup() &&
            rec->GetByte(6) != b.m_spConfigDistance[ch]->GetByte(6) && b.m_ChannelRec[ch].learningState != 0 &&
            b.m_bFirstCurve[ch])
            learnStart = true;
        if (time) b.m_spConfigTime[ch] = std::static_pointer_cast<CObjConfigSCTime>(rec);
        else b.m_spConfigDistance[ch] = std::static_pointer_cast<CObjConfigSCDistance>(rec);
    }

    const int16_t oldCount = old ? old->GetShort(0) : kDefaultSampleCount;
    const int16_t newCount = rec->GetShort(0);
    if (const auto& learn = b.m_spConfigLearn[ch].load()) {
        // The learn value is a share of the sample count in thousandths: 20 with 2000 samples
        // gives 40. Outside the start-up load a count of 0 leaves the tolerance unchanged.
        if ((newCount != 0 && newCount != rec->GetInt(0)) || Startup())
            b.m_dAtrTolerance[ch] = learn->GetInt(0) / 1000.0 * newCount;
    }
    if (oldCount != newCount) {
        const auto setCount = [newCount](CObjConfigSC& r) { r.SetShort(0, newCount); };
        // Group 0's measuring mode picks which record takes the count. If it is 1 but the channel
        // has no time record, the distance record is amended instead; a channel with neither is
        // skipped.
        auto spreadTo = [&](int c) {
            if (b.m_nMeasureMode[0] == 1 && b.m_spConfigTime[c]) b.m_spConfigTime[c].Amend(setCount);
            else if (b.m_spConfigDistance[c]) b.m_spConfigDistance[c].Amend(setCount);
        };
        // Here one group judges all channels, so their records must agree on the sample count.
        if (mode == 10 || mode == 21 || (mode == 1 && MultiReference())) {
            for (int c = 0; c < CUnit::kChannels; ++c) spreadTo(c);
        } else if (mode == 20 || mode == 22) {
            spreadTo(ch);
        } else if (const auto own = b.m_spConfigTime[ch].Amend(setCount)) {
            // In the remaining modes the channel's time record takes the count, even when a
            // distance record brought it. That record is saved and posted here, so the correction
            // noted earlier needs no second message.
            Save(CFGFILE_TIME, uint8_t(ch));
            u.PostRecord(own);
            postBack = false;
        }
    }

    // A record for the measuring mode not in force goes no further: the device and the analyzers
    // keep working with the other one.
    if (b.m_nMeasureMode[g] != ownMode) return;
    const bool groupModeKept = b.m_nMeasureMode[g] == groupModeBefore;
    if (dev) dev->SetInverted(uint8_t(ch), inverted);
    if (time) {
        if (dev) dev->SetParameter(kParamDistanceRange, rec->GetByte(8));
        const bool groupZero = mode == 10 || mode == 21 || (mode == 1 && MultiReference());
        if (CAnalyzerBase* a = AnalyzerOf(ch, groupZero)) a->ReEvaluate(ch);
        b.OnEvent(ch, 0);
        // The learn indexes are recalculated only if byte 3 or integer 3 differs from the earlier
        // record. Integer 3 is also the value from which LearnCurve derives the start threshold.
        const bool otherMode = !groupZero && mode != 20 && mode != 22;
        if (otherMode && Analyzer(ch) && old &&
            (old->GetByte(3) != rec->GetByte(3) || old->GetInt(3) != rec->GetInt(3)))
            Analyzer(ch)->RecalcLearnIndexes(0, ch);
        // Each of the two device bytes has its own parameter, 30 for channel 0 and 31 for channel
        // 1. The second is sent only in modes 2 and 20.
        if (u.m_nHardware >= 2 && dev) {
            if (ch == 0) dev->SetParameter(kParamDeviceByte0, rec->Common().deviceParam);
            if (ch == 1 && (mode == 2 || mode == 20)) dev->SetParameter(kParamDeviceByte1, rec->Common().deviceParam);
        }
        if (!Startup() && groupModeKept) Save(CFGFILE_TIME, uint8_t(ch));
        // Posts the stored record rather than the received one, so the clients get what is in
        // force after all the changes above.
        if (postBack && b.m_spConfigTime[ch]) u.PostRecord(b.m_spConfigTime[ch].load());
        return;
    }
    if (!Startup()) {
        // If this record switched the group's mode, the logic state is saved here instead of the
        // distance file.
        if (groupModeKept) Save(CFGFILE_DISTANCE, uint8_t(ch));
        else u.SaveLogicState();
    }
    const bool groupZero = mode == 10 || mode == 21 || mode == 1;
    if (groupZero || mode == 20 || mode == 22)
        if (CAnalyzerBase* a = AnalyzerOf(ch, groupZero)) a->SelectAnalyzerMethods(ch);
    // Rearming comes last, when the new record is in force and the methods have been chosen for
    // it.
    if (learnStart && u.m_Ops.RearmChannel) u.m_Ops.RearmChannel(uint8_t(ch), 0);
}

// ---- post-analysis, learn settings --------------------------------------------

void RecordApplication::PostAnalysis() {
    auto rec = Decode<CObjConfigPostAnalysis>();
    if (!rec || !IsChannel(rec->m_nIndex)) return;
    const int ch = rec->m_nIndex;
    const uint8_t mode = u.m_nUnitMode;
    // For modes below 10 the start-up load sets byte 100 to 50 whenever byte 5 is set, whatever
    // the file held.
    if (Startup() && mode < 10 && rec->GetByte(5) != 0) rec->SetByte(100, 50);
    // A channel must be enabled before its post-analysis settings arrive. After MarkUnused has
    // cleared the flag, such a record is refused and the stored one stays.
    if (b.m_ChannelRec[ch].channelEnabled == 0) {
        Trace("post-analysis settings of channel " + std::to_string(ch) + " dropped: the channel is not in use");
        return;
    }
    b.m_spConfigPostAnalysis[ch] = rec;

    // The customer analyzer takes the regions over only if it exists and the block's
    // customer-regions flag is set. Otherwise the ordinary analyzer for the mode does the work.
    CAnalyzerBase* customer = u.m_pNorvaneAnalyzer.get();
    if (!customer || !b.m_bCustomerRegions) {
        const bool named = mode == 10 || mode == 1 || mode == 20;
        if (CAnalyzerBase* a = AnalyzerOf(ch, mode == 10 || mode == 1)) {
            // The regions follow the new settings, and each region's method is chosen again.
            a->RecalcRegions(ch, true, true);
            a->SelectAnalyzerMethods(ch);
        }
        if (named && ch != 0) Save(CFGFILE_POST_ANALYSIS, 0);
    } else {
        customer->RecalcRegions(ch, true, true);
    }
    // In these modes the analyzer is only told that something changed; no data goes with the call.
    if (mode == 11 || mode == 12)
        if (CAnalyzerBase* a = Analyzer(ch)) a->NotifyConfigChange(ch, nullptr, 0);
    Save(CFGFILE_POST_ANALYSIS, uint8_t(ch));
}

void RecordApplication::Learn() {
    auto rec = Decode<CObjConfigLearnRef>();
    if (!rec || !IsChannel(rec->m_nIndex)) return;
    const int ch = rec->m_nIndex;
    // Both values are read before the slot is replaced; afterwards the old settings could no
    // longer be compared. A channel without learn settings counts as changed, even if the new
    // value is 0.
    const bool hadLearnSettings = b.m_spConfigLearn[ch].load() != nullptr;
    const int32_t oldValue0 = hadLearnSettings ? b.m_spConfigLearn[ch]->GetInt(0) : 0;
    b.m_spConfigLearn[ch] = rec;

    // The device record's byte 0 decides the type, and the unit mode stands in until there is such
    // a record.
    const uint8_t type = b.m_spConfigDevice.load() ? b.m_spConfigDevice->GetByte(0) : u.m_nUnitMode;
    CAnalyzerBase* a = type == 10 || type == 1 ? Analyzer(0) : Analyzer(ch);
    if (a) {
        auto lock = a->Lock();
        // An analyzer serving several channels keeps one countdown per channel, and type 20 also
        // indexes by channel. In the other types the channel's own analyzer uses entry 0. The lock
        // is needed because cycle threads work with the analyzer at the same time.
        a->m_nAtrCountdown[(type == 10 || type == 1 || type == 20) ? ch : 0] = rec->GetByte(1);
    }
    // A channel's first learn settings set its tolerance too: left at 0, every
    // recalculation of its reference would fail.
    if (Startup() || !hadLearnSettings || oldValue0 != rec->GetInt(0)) u.UpdateAtrTolerance(uint8_t(ch));
    Save(CFGFILE_LEARN, uint8_t(ch));
}

// ---- machine inputs and outputs, customer settings ----------------------------

void RecordApplication::MachineInputs() {
    // Compares the new assignment with the one in force, hands it to the block, then works out how
    // many references are in use and whether groups are held. The comparison has to precede
    // SetMachineInputs, after which the block no longer shows the old assignment.
    auto rec = Decode<CObjConfigMachineInputs>();
    if (!rec) return;
    const uint8_t mode = u.m_nUnitMode;
    const auto& device = b.m_spConfigDevice.load();
    CDeviceBase* dev = Device();

    if (!Startup()) {
        // Home input 0 was assigned and is not any more, so only reference 0 remains: the count,
        // the current reference and byte 1 of the device record are brought into line, and the
        // other channels are marked unused.
        if (b.m_nHomeInput[0] != kNoInput && !rec->TestCondition(2, 0)) {
            b.m_nRefCount[0] = 1;
            b.SetCurReference(0, 0);
            if (auto changed = b.m_spConfigDevice.Amend([](CObjConfigDevice& d) { d.SetByte(1, 1); }))
                u.PostRecord(changed);
            MarkUnused(b.m_nRefCount[0]);
        }
        // Group 1 falls back to one reference whether its home input is gained or lost. Only on a
        // loss are the current reference and byte 3 of the device record reset as well.
        const bool assignsHome1 = rec->TestCondition(2, 1) != 0;
        if (b.m_nHomeInput[1] == kNoInput && assignsHome1) {
            b.m_nRefCount[1] = 1;
        } else if (b.m_nHomeInput[1] != kNoInput && !assignsHome1) {
            b.m_nRefCount[1] = 1;
            b.SetCurReference(1, 0);
            if (auto changed = b.m_spConfigDevice.Amend([](CObjConfigDevice& d) { d.SetByte(3, 1); }))
                u.PostRecord(changed);
        }
    } else if (MultiReference() && b.m_ChannelRec[0].learningState != 0) {
        // Learning that was under way when the unit stopped is carried on as sequential learning.
        b.m_bSeqLearning[0] = 1;
    }

    if (Startup() && dev) dev->ApplyInputConfig(rec);
    b.SetMachineInputs(rec);
    if (u.m_nHardware > 1 && dev) dev->ApplyAutoClampConfig();

    // True where group 0 holds the references of all channels. Only then does the count have to be
    // derived from the inputs below.
    const bool oneGroupAll = mode == 10 || (mode == 1 && MultiReference());
    if ((mode < 10 || mode == 20) && !oneGroupAll) {
        for (int g = 0; g < CUnit::kGroups; ++g) b.SetGroupHeld(0, uint8_t(g), false);
    } else if (oneGroupAll) {
        // This is a reference to the block's own counter, so each assignment takes effect at once.
        // The count has to be set before loadDefaults is called, because the lambda reads it.
        std::atomic<int32_t>& count = b.m_nRefCount[0];
        // Without a device record the values are one reference and no selection.
        const uint8_t byDevice = device ? device->GetByte(110) : 1;
        const uint8_t selection = device ? device->GetByte(100) : 0;
        auto loadDefaults = [&] {
            // Has its own upper bound because the count is clamped only after a source has been
            // chosen.
            for (int n = 0; n < std::min<int>(count, kReferenceSlots); ++n) u.LoadDefaultConfigs(uint8_t(n));
        };
        // Without a home input the first matching source gives the count: firing pulse with a
        // selection, BCD input, selection 2, selection 1, else a single reference. With a BCD
        // input and byte 115 at 8, defaults are loaded for 0 to 7 and channels from 8 on become
        // unused. Selection 1 changes only the count and keeps the current reference and settings.
        if (b.m_nHomeInput[0] == kNoInput) {
            if (b.m_FiringPulseInput[0].input != -1 && selection != 0) {
                count = byDevice;
                loadDefaults();
                b.SetCurReference(0, 0);
            } else if (b.m_nBcdInput != kNoInput) {
                count = rec->GetByte(115);
                loadDefaults();
                b.SetCurReference(0, 0);
            } else if (selection == 2) {
                count = byDevice;
                loadDefaults();
                b.SetCurReference(0, 0);
            } else if (selection == 1) {
                count = byDevice;
            } else {
                count = 1;
                b.SetCurReference(0, 0);
            }
            b.m_nHomeReference[0] = -1;
        } else if (mode == 1 && MultiReference()) {
            count = byDevice;
            loadDefaults();
        }
        // A count from the records names at most the 20 reference slots.
        count = std::clamp<int32_t>(count, 0, kReferenceSlots);
        u.PostMode(MODE_REFERENCE_RESET, 0);
        u.PostMode(MODE_REFERENCE_INDEX, 0);
        // Relies on the clamped count, and comes after the mode messages for the reference itself.
        MarkUnused(count);
    } else {
        for (int g = 0; g < CUnit::kGroups; ++g) {
            const auto group = uint8_t(g);
            // A group with neither a capture nor a tool input has nothing that could start it from
            // outside, so its clamp is switched off and the hold released.
            if (b.m_nCaptureInput[g] == kNoInput && b.m_nToolInput[g] == kNoInput) {
                if (dev) dev->ClampOff(g);
                b.SetGroupHeld(0, group, false);
                continue;
            }
            b.SetCurReference(group, 0);
            b.m_nHomeReference[g] = -1;
            // The clamp is left alone only if the record's byte 20 + group is set and the hardware
            // is at least 2; the group is held in either case.
            if (!(rec->GetByte(uint8_t(20 + g)) != 0 && u.m_nHardware >= 2) && dev) dev->ClampOn(g);
            b.SetGroupHeld(1, group, false);
        }
    }

    Save(CFGFILE_MACHINE_INPUTS, 0);
    // The device file is saved as well, since losing a home input may have amended the device
    // record above.
    Save(CFGFILE_DEVICE, 0);
    if (mode == 1) u.PostRecord(rec);
}

void RecordApplication::MachineOutputs() {
    auto rec = Decode<CObjConfigMachineOutputs>();
    if (!rec) return;
    b.SetMachineOutputs(rec);
    CDeviceBase* dev = Device();
    // At start-up the device only restores its logic inputs and outputs. The new output
    // configuration is applied, with the channel-on state, only in running operation.
    if (Startup()) {
        if (dev) dev->RestoreLogicIO();
        return;
    }
    if (dev) dev->ApplyOutputConfig(u.m_bChannelOn);
    Save(CFGFILE_MACHINE_OUTPUTS, 0);
}

void RecordApplication::Customer() {
    if (!u.m_spCustomerMapper) return;
    std::unique_ptr<CObjConfig> rec = u.m_spCustomerMapper->Decode(&m_cmd);
    if (!rec) {
        Trace("customer settings dropped: they do not decode");
        return;
    }
    if (CAnalyzerBase* customer = u.m_pNorvaneAnalyzer.get()) {
        // The analyzer receives a pointer into this local string, which is valid only during the
        // call.
        const std::string bytes = rec->Serialized();
        customer->NotifyConfigChange(0, reinterpret_cast<const uint8_t*>(bytes.data()), 1);
    }
    Save(CFGFILE_DISTANCE, 0);
}

// ---- real-time settings (code 39) -------------------------------------------

void RecordApplication::RealTime() {
    // Sets up, changes or stops the live point stream. The shared request object carries the
    // settings to the stream; without one there is nothing to control.
    const std::shared_ptr<stPointStreamRequest> request = b.m_spAuxObject.load();
    if (!request) return;
    // index, size, kind, duration (2), repeat, client value (2), threshold (2), trigger value
    const auto data = m_cmd.Payload();
    // The fields take 1 + 1 + 1 + 2 + 1 + 2 + 2 + 1 = 11 bytes. This check is what allows the
    // reads below to dereference their results untested: 8 bytes remain after the first three,
    // exactly what they consume.
    if (data.size() < 11) {
        Trace("real-time settings shorter than their fields: dropped");
        return;
    }
    if (u.m_bRemoteConnected) {
        // The received command is const, so the clients get a copy in which the first data byte
        // can be changed.
        auto copy = std::make_shared<CCmdBase>(m_cmd.m_nCode);
        copy->SetData(data.data(), uint32_t(data.size()));
        copy->m_pData[0] = kRealTimeToClients;
        u.PostToOne(copy, !b.m_bRemoteRealtime);
    }
    // This kind only signals the event of channel 0 and leaves a running stream as it is.
    if (data[2] == kRealTimePassEvent) {
        PostEvent(b.m_ChannelRec[0].passEvent);
        return;
    }
    strivel::ByteReader in(data.subspan(3));
    const uint16_t duration = *in.U16LE();
    const uint8_t repeat = *in.U8();
    in.Skip(2);  // the client's own value; the driver does not read it
    const int16_t threshold = *in.I16LE();
    const uint8_t triggerValue = *in.U8();

    CDeviceBase* dev = Device();
    const bool debugResend = u.m_bHardwareDebug && u.m_nSourceMode == 3 && dev;
    // A duration of 0 stops the stream: the counters are cleared and a reset is requested under
    // the lock, then the clients are told.
    if (duration == 0) {
        if (debugResend) dev->ResendConfig(0);
        {
            std::lock_guard lock(request->lock);
            request->sent = 0;
            request->perBurst = 0;
            request->resetRequest = 1;
        }
        u.PostRecord(std::make_shared<CObjRTGeneric>(2));
        return;
    }
    uint16_t rate = uint16_t(b.m_nSampleRate);
    // Channel 0's time record takes precedence over the block's own rate.
    if (b.m_spConfigTime[0]) rate = uint16_t(b.m_spConfigTime[0]->GetShort(1));
    const int k = (b.m_nBlockUnitMode == 2 && b.m_nHardwareKind == 2) ? 4 : b.m_nBlockUnitMode == 11 ? 1 : 2;
    // The duration is in milliseconds: 500 ms at a rate of 2000 with factor 2 gives 0.5 * 2000 * 2
    // = 2000 samples.
    const auto samples = uint32_t(duration / 1000.0 * rate * k);
    {
        // All fields change under one lock, so that whoever takes it never meets a new burst size
        // with an old counter or threshold.
        std::lock_guard lock(request->lock);
        request->sent = 0;
        request->triggerValue = triggerValue;
        request->perBurst = samples;
        request->toSend = samples;
        request->repeat = repeat;
        // The threshold arrives in thousandths of a range of 5: 500 becomes 2.5.
        request->threshold = threshold / 1000.0 * 5.0;
    }
    if (debugResend) dev->ResendConfig(1);
}

// ---- device settings (code 40) ------------------------------------------------

void DeleteStatusFile() {
    const std::filesystem::path path = platform::DataFolder() / kStatusFolder / kStatusFile;
    std::error_code ec;
    // A file that does not exist is not an error. The error-code forms do not throw on file system
    // errors, so a failed deletion only leaves a trace.
    if (std::filesystem::exists(path, ec) && !std::filesystem::remove(path, ec))
        Trace("cannot delete " + path.string() + ": " + ec.message());
}

void RecordApplication::DeviceSettings() {
    auto rec = Decode<CObjConfigDevice>();
    if (!rec) return;
    // Keeps the previous record alive for the whole method, even after the slot has been given its
    // successor.
    std::shared_ptr<CObjConfigDevice> held = b.m_spConfigDevice.load();
    CDeviceBase* dev = Device();
    const uint8_t mode = u.m_nUnitMode;

    // The integration mode restarts the machine when it changes: not for a remote station.
    if (held && IsFromRemote(m_cmd) && rec->GetByte(8) != held->GetByte(8)) {
        // Only this one value is put back; the rest of the remote record still applies. As the
        // value then equals the held one, the restart further down is not triggered.
        TraceRefusedFromStation(m_cmd, "the integration-mode change of record 40");
        rec->SetByte(8, held->GetByte(8));
    }

    // Set before anything below asks MultiReference, which reads this flag and so already answers
    // for the new record.
    b.m_bMultiReference = rec->GetByte(100) != 0 ? 1 : 0;
    b.m_nAnalysisFlags = rec->GetByte(60);
    if (dev) dev->m_bNoClampPulse = b.m_nAnalysisFlags & 1;
    if (b.m_bMultiReference) b.m_nRefCount[0] = std::min<int32_t>(rec->GetByte(110), kReferenceSlots);

    const uint8_t heldSource = held ? held->GetByte(6) : 0;
    const uint8_t source = rec->GetByte(6);
    // The device is switched only when the source really changes; without a held record the old
    // source counts as 0. If a switch to another source fails, byte 6 goes back to 0 before the
    // record is stored, and the clients are told.
    if (source != heldSource && dev) {
        if (source == 0) {
            dev->SwitchSource(kSourceKind, 0, 0);
        } else if (!dev->SwitchSource(kSourceKind, source, kSourceSwitchBaud)) {
            rec->SetByte(6, 0);
            u.PostRecord(rec);
        }
    }

    bool restart = false;
    if (!held) {
        b.m_spConfigDevice = rec;
    } else if (Startup()) {
        // The unit-wide values come from the settings files, not from the stored record.
        rec->SetByte(1, uint8_t(b.m_nRefCount[0]));
        rec->SetByte(3, uint8_t(b.m_nRefCount[1]));
        for (uint8_t id : {uint8_t(4), uint8_t(31), uint8_t(8), uint8_t(32), uint8_t(25), uint8_t(45), uint8_t(120),
                           uint8_t(121), uint8_t(122), uint8_t(123)})
            rec->SetByte(id, held->GetByte(id));
        // Short 1 also stays with the held value, the one to which CaptureSettings aligns every
        // time record.
        rec->SetShort(1, held->GetShort(1));
        b.m_spConfigDevice = rec;
    } else {
        const std::string heldName = held->GetString(1), newName = rec->GetString(1);
        const uint8_t held8 = held->GetByte(8), held31 = held->GetByte(31), held45 = held->GetByte(45);
        std::string name = heldName;
        uint8_t v8 = held8, v45 = held45;
        // Unit-wide settings are written to the store only outside a part load. While a part is
        // loaded, the name and bytes 8 and 45 keep the held values set just above.
        if (!u.m_bPartLoading) {
            CConfigBase* store = b.m_spSettingsStore.get();
            bool changed = false;
            auto setNumber = [&](const settings::NumberSetting& key, int32_t value) {
                if (store) store->SetInt(value, key.key);
                changed = true;
            };
            if (newName != heldName) {
                if (store) store->SetString(settings::kUnitName.key, newName);
                changed = true;
            }
            if (rec->GetByte(31) != held31) setNumber(settings::kBitLockerSupport, rec->GetByte(31));
            if (rec->TestBits(25, 1) != held->TestBits(25, 1)) setNumber(settings::kSecurityLogging, rec->TestBits(25, 1));
            // The restart is only noted here and carried out at the end, when everything has been
            // saved. The status file is deleted for every new value except 1.
            if (rec->GetByte(8) != held8) {
                setNumber(settings::kHPXEnabled, rec->GetByte(8));
                restart = true;
                if (rec->GetByte(8) != 1) DeleteStatusFile();
            }
            if (rec->GetByte(45) != held45) {
                setNumber(settings::kDAQDebug, rec->GetByte(45));
                if (dev) dev->SetDebugLog(rec->GetByte(45));
            }
            // Several changed settings lead to a single save.
            if (changed && u.m_Ops.SaveServerSettings) u.m_Ops.SaveServerSettings();
            name = newName;
            v8 = rec->GetByte(8);
            v45 = rec->GetByte(45);
        }
        // The held record takes the new settings but keeps the unit's own values.
        uint8_t own[10];
        // The first nine values are always put back after the copy. The tenth, byte 31, is put
        // back only during a part load; otherwise its new value has just gone to the store and has
        // to stand.
        const uint8_t ownIds[10] = {0, 2, 30, 4, 32, 120, 121, 122, 123, 31};
        for (int i = 0; i < 10; ++i) own[i] = held->GetByte(ownIds[i]);
        const int16_t ownShort1 = held->GetShort(1);
        // A new object is filled and then put in the slot, so code that still holds the old
        // pointer keeps an unchanged record.
        auto next = std::make_shared<CObjConfigDevice>(*held);
        next->CopyFrom(rec.get());
        for (int i = 0; i < 9; ++i) next->SetByte(ownIds[i], own[i]);
        if (u.m_bPartLoading) next->SetByte(31, own[9]);
        next->SetShort(1, ownShort1);
        next->SetString(1, name);
        next->SetByte(8, v8);
        next->SetByte(45, v45);
        b.m_spConfigDevice = next;
    }

    // Channels in use, with the decoded record's values.
    int n = -1;
    if (mode == 20) n = 2;
    else if (mode == 10) n = rec->GetByte(1);
    else if (mode == 1 && MultiReference()) n = rec->GetByte(100) != 0 ? rec->GetByte(110) : rec->GetByte(1);
    else if (mode == 1) MarkUnused(1);
    if (n >= 0) {
        n = std::min(n, kReferenceSlots);
        MarkUnused(n);
        for (int c = 0; c < n; ++c) {
            // Channels already in use keep their settings; only newly added ones get defaults and
            // start learning. With n = 3 and channels 0 and 1 enabled, only channel 2 is set up.
            if (b.m_ChannelRec[c].channelEnabled != 0) continue;
            u.LoadDefaultConfigs(uint8_t(c));
            u.PostMode(MODE_LEARNING, uint8_t(c));
        }
        b.m_nRefCount[0] = n;
        if (mode == 20) b.m_nRefCount[1] = 1;
        // An assigned firing pulse input adds one to the number skipped: byte 111 at 2 gives 3.
        if (MultiReference())
            b.m_nSeqSkip[0] = uint8_t(rec->GetByte(111) + (b.m_FiringPulseInput[0].input != -1 ? 1 : 0));
    }
    u.SaveLogicState();

    if (dev) {
        if (b.m_nHardwareKind < 2) {
            dev->OnLearnCycle();
        } else {
            // Parameter and record byte share the same number: group 0 uses 20, group 1 uses 21.
            // The group count is bounded so that a larger value in the block cannot run past the
            // groups.
            for (int g = 0; g < std::min<int>(b.m_nGroups, CUnit::kGroups); ++g)
                dev->SetParameter(uint8_t(kParamGainBase + g), rec->GetByte(uint8_t(kParamGainBase + g)));
        }
        dev->SetParameter(kParamDistanceRange, rec->GetByte(50));
    }
    Save(CFGFILE_DEVICE, 0);
    // Must remain the last step, because the logic state and the device file have to be written
    // before the system goes down.
    if (restart) u.RestartSystem();
}

// ---- display, part profile, defaults ------------------------------------------

void RecordApplication::Display() {
    auto rec = Decode<CObjConfigGUI>();
    if (!rec || !IsChannel(rec->m_nIndex)) return;
    const int ch = rec->m_nIndex;
    // Read before the slot is replaced; a channel without display settings counts as 0.
    const int32_t oldValue1 = b.m_spConfigGUI[ch].load() ? b.m_spConfigGUI[ch]->GetInt(1) : 0;
    b.m_spConfigGUI[ch] = rec;
    Save(CFGFILE_GUI, uint8_t(ch));
    const uint8_t mode = u.m_nUnitMode;
    if ((mode == 11 || mode == 12) && rec->GetInt(1) != oldValue1) {
        if (CAnalyzerBase* a = Analyzer(ch)) {
            const auto value = uint8_t(rec->GetInt(1));
            a->NotifyConfigChange(ch, &value, 1);
        }
    }
    // The group is held or released only when byte 1 differs from its present state, so a repeated
    // record causes no second switch.
    if (u.m_nHPXMode == 1 && IsGroup(ch)) {
        const auto group = uint8_t(ch);
        if (rec->GetByte(1) != 0 && !b.IsGroupHeld(group)) b.SetGroupHeld(1, group, true);
        else if (rec->GetByte(1) == 0 && b.IsGroupHeld(group)) b.SetGroupHeld(0, group, true);
    }
}

void RecordApplication::PartProfile() {
    const bool options = m_cmd.Code() == CMD_PART_PROFILE_OPTIONS;
    if (options) {
        auto rec = Decode<CObjConfigPartProfileOptions>();
        // These tables are indexed by group, so the channel check made while decoding is not
        // enough here.
        if (!rec || !IsGroup(rec->m_nIndex)) return;
        b.m_spPartProfileOptions[rec->m_nIndex] = rec;
        Save(CFGFILE_PART_PROFILE_OPTIONS, uint8_t(rec->m_nIndex));
        return;
    }
    auto rec = Decode<CObjConfigPartProfileData>();
    if (!rec || !IsGroup(rec->m_nIndex)) return;
    b.m_spPartProfileData[rec->m_nIndex] = rec;
    Save(CFGFILE_PART_PROFILE_DATA, uint8_t(rec->m_nIndex));
}

void RecordApplication::Defaults() {
    // Checks only the name and leaves the saving to the hook. An empty name is allowed through.
    auto rec = Decode<CObjDefault>();
    if (!rec) return;
    const std::string name = rec->Name();
    // The name becomes an archive's file name.
    if (!name.empty() && !strivel::storage::IsSingleComponent(name)) {
        Trace("default-settings name refused: not a single file name");
        return;
    }
    if (u.m_Ops.SaveDefaults) u.m_Ops.SaveDefaults(rec);
    else Trace("SaveDefaults is not available");
}

}  // namespace

// Entry point for the command loop. A null command is ignored, and the test for the channel block
// is the precondition on which the whole RecordApplication class relies.
void CUnit::ApplyRecord(const CmdPtr& cmd) {
    if (!cmd) return;
    if (!m_pChannel) {
        platform::DebugTrace("Records: record " + std::to_string(cmd->Code()) + " dropped: no channel block");
        return;
    }
    RecordApplication(*this, cmd).Run();
}

// Recalculates a channel's tolerance from its learn settings and sample count. Without learn
// settings the old tolerance stays.
void CUnit::UpdateAtrTolerance(uint8_t channel) {
    if (!m_pChannel || !CChannelBase::IsChannel(channel)) return;
    CChannelBase& b = *m_pChannel;
    const auto learn = b.m_spConfigLearn[channel].load();
    if (!learn) return;
    int16_t count = kDefaultSampleCount;
    // The time record comes first, whatever the measuring mode, then the distance record, then the
    // default. A learn value of 20 with 2000 samples gives 40.
    if (b.m_spConfigTime[channel]) count = b.m_spConfigTime[channel]->GetShort(0);
    else if (b.m_spConfigDistance[channel]) count = b.m_spConfigDistance[channel]->GetShort(0);
    b.m_dAtrTolerance[channel] = learn->GetInt(0) / 1000.0 * count;
}
