// The unit's running state on disk: the logic-state file with the channel and
// group records, the channel histories and sigma values, the calibration
// record and the wire-data lines, mapped between the channel block and the
// storage's tables.

#include <algorithm>
#include <iterator>

#include "Platform/LocalTime.h"
#include "Platform/Trace.h"
#include "Shared/Channel/ChannelState.h"
#include "Shared/Contracts/AnalyzerBase.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Settings/StoredFiles.h"
#include "StrivelLogic/StrivelServer/Storage/Calibration.h"
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"

using namespace strivel::storage;

namespace {

constexpr int kRegions = kHistoryRegions;

// Fits bytes of unknown length into exactly N: a longer string is cut and a shorter one leaves
// zeros at the end. With N = 4, "ab" gives {97, 98, 0, 0}.
template <size_t N>
std::array<uint8_t, N> RawOf(const std::string& bytes) {
    std::array<uint8_t, N> raw{};
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), raw.begin());
    return raw;
}

// Copies the block's state into plain tables that can be encoded without touching the block again.
// It takes no lock itself, so the caller has to keep writers away. The part name stays unset when
// the block has no part profile, which ApplyTables tells apart from a real name.
LogicStateTables TablesOf(const CChannelBase& b) {
    LogicStateTables t;
    for (int g = 0; g < 2; ++g) {
        t.measureMode[size_t(g)] = b.m_nMeasureMode[g];
        t.refCount[size_t(g)] = b.m_nRefCount[g];
    }
    for (int c = 0; c < kStateChannels; ++c) {
        // The raw record bytes come from AppendChannelState and are read back by ReadChannelState
        // in ApplyTables, so the two must keep the same field order and fit kChannelRecordSize.
        // The group records below depend on their own pair in the same way.
        strivel::ByteWriter out;
        AppendChannelState(out, b.m_ChannelRec[c]);
        t.channelRec[size_t(c)] = RawOf<kChannelRecordSize>(out.Take());
    }
    for (int g = 0; g < kStateGroups; ++g) {
        strivel::ByteWriter out;
        AppendGroupRecord(out, b.m_GroupRec[g]);
        t.groupRec[size_t(g)] = RawOf<kGroupRecordSize>(out.Take());
    }
    t.multiReference = b.m_bMultiReference != 0;
    if (b.m_spPartProfile) t.partName = b.m_spPartProfile->m_strName;
    t.ioPartName = b.m_strText;
    return t;
}

// The way back from TablesOf: the same fields return to the block in the same layout. A field
// added to one of the two functions has to be added to the other, or it is lost between a save and
// a load.
void ApplyTables(const LogicStateTables& t, CChannelBase& b) {
    for (int g = 0; g < 2; ++g) {
        b.m_nMeasureMode[g] = t.measureMode[size_t(g)];
        b.m_nRefCount[g] = t.refCount[size_t(g)];
    }
    for (int c = 0; c < kStateChannels; ++c) {
        strivel::ByteReader in(std::string_view(reinterpret_cast<const char*>(t.channelRec[size_t(c)].data()),
                                                kChannelRecordSize));
        ReadChannelState(in, b.m_ChannelRec[c]);
    }
    for (int g = 0; g < kStateGroups; ++g) {
        strivel::ByteReader in(
            std::string_view(reinterpret_cast<const char*>(t.groupRec[size_t(g)].data()), kGroupRecordSize));
        ReadGroupRecord(in, b.m_GroupRec[g]);
    }
    b.m_bMultiReference = t.multiReference ? 1 : 0;
    // An absent or empty name leaves the block's profile as it is. A block without a profile gets
    // ResetPartProfile first, so that the amendment has an object to write the name into.
    if (t.partName && !t.partName->empty()) {
        if (!b.m_spPartProfile) b.ResetPartProfile();
        b.m_spPartProfile.Amend([&](stPartProfile& part) { part.m_strName = *t.partName; });
    }
    b.m_strText = t.ioPartName;
    // TablesOf never sets this count, so the device record changes only when the load filled it
    // in. The cast keeps the low byte: 300 would be stored as 44.
    if (t.loadedRefCount)
        b.m_spConfigDevice.Amend([&](CObjConfigDevice& d) { d.SetByte(1, uint8_t(*t.loadedRefCount)); });
}

// Both histories are flat arrays with the regions of one channel side by side: region 3 of channel
// 2 lies at 2 * kRegions + 3. The channel is not checked here, so the caller must pass a valid
// one.
ChannelHistory HistoryOf(const CChannelBase& b, int c) {
    ChannelHistory h;
    for (int r = 0; r < kRegions; ++r) {
        h.first[size_t(r)] = b.m_dqRegionHistory[kRegions * c + r];
        h.second[size_t(r)] = b.m_dqRegionHistory2[kRegions * c + r];
    }
    return h;
}

// Moves the values out of h instead of copying them, so h must not be read afterwards.
void ApplyHistory(ChannelHistory& h, CChannelBase& b, int c) {
    for (int r = 0; r < kRegions; ++r) {
        b.m_dqRegionHistory[kRegions * c + r] = std::move(h.first[size_t(r)]);
        b.m_dqRegionHistory2[kRegions * c + r] = std::move(h.second[size_t(r)]);
    }
}

SigmaTables SigmaOf(const CChannelBase& b) {
    SigmaTables sigma;
    for (int c = 0; c < kSigmaChannels; ++c) {
        sigma.values[size_t(c)] = b.m_dqCdaHistory[c];
        sigma.stdDev[size_t(c)] = b.m_dCdaStdDev[c];
        sigma.mean[size_t(c)] = b.m_dCdaMean[c];
    }
    return sigma;
}

// The value lists are moved into the block and sigma is used up by the call; the deviations and
// means are plain copies.
void ApplySigma(SigmaTables& sigma, CChannelBase& b) {
    for (int c = 0; c < kSigmaChannels; ++c) {
        b.m_dqCdaHistory[c] = std::move(sigma.values[size_t(c)]);
        b.m_dCdaStdDev[c] = sigma.stdDev[size_t(c)];
        b.m_dCdaMean[c] = sigma.mean[size_t(c)];
    }
}

// Bit 0 of post-analysis item 6 of channel 0 or 1.
bool SigmaOn(const CChannelBase& b) {
    // One channel with the bit set is enough. A channel without a post-analysis record counts as
    // off.
    for (int c = 0; c < 2; ++c)
        if (b.m_spConfigPostAnalysis[c] && (b.m_spConfigPostAnalysis[c]->GetByte(6) & 1)) return true;
    return false;
}

// Gives the encoder and the decoder access to the analyzer's own state and to the part files. The
// two analyzer hooks hold a plain pointer and must not outlive that analyzer; without one they
// stay empty. The part store is captured by value because the local goes away when this function
// returns.
LogicStateHooks StateHooks(CUnit& unit) {
    LogicStateHooks hooks;
    if (CAnalyzerBase* customer = unit.m_pNorvaneAnalyzer.get()) {
        hooks.saveAnalyzerState = [customer](strivel::ByteWriter& out) {
            std::string state;
            customer->SaveState(state);
            out.Bytes(state);
        };
        hooks.loadAnalyzerState = [customer](strivel::ByteReader& in) {
            // Reads from a copy, so that taking all the remaining text leaves the caller's reader
            // where it was. The analyzer reports how much it used, and the caller's reader moves
            // on by just that: with 40 bytes left and a position of 12, the other 28 stay for
            // whatever follows. A position beyond the text fails before anything is skipped.
            strivel::ByteReader rest = in;
            const std::string text = *rest.String(rest.Remaining());
            unsigned position = 0;
            customer->LoadState(text, &position);
            return position <= text.size() && in.Skip(position);
        };
    }
    const CPartStore parts(unit.m_DataFolder);
    hooks.partExists = [parts](const std::string& name) {
        // With an error code the check does not throw: a path that cannot be examined counts as a
        // part that does not exist.
        std::error_code ec;
        return std::filesystem::exists(parts.PathOf(name, PartKind::Part), ec);
    };
    hooks.ioPartExists = [parts](const std::string& name) {
        std::error_code ec;
        return std::filesystem::exists(parts.PathOf(name, PartKind::MachineIO), ec);
    };
    return hooks;
}

}  // namespace

void CUnitLogStorage::SaveLogicState() {
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block) return;
    // The analyzers write the channel records and the sigma tables while they
    // judge: the copy is made under their locks (taken before the state lock).
    auto analyzers = m_Unit.LockAnalyzers();
    std::lock_guard lock(m_StateLock);
    const LogicStateTables tables = TablesOf(*block);
    // The switch is read under the same locks as the values, so the decision and the copied tables
    // belong to the same moment.
    const bool sigmaOn = SigmaOn(*block);
    const SigmaTables sigma = sigmaOn ? SigmaOf(*block) : SigmaTables{};
    // The block's tables are copied by now, so the analyzers may judge on during the encoding and
    // the disk write. The state lock stays held until the end and keeps another save or load from
    // mixing with this one.
    analyzers.clear();
    const std::string record = EncodeLogicState(tables, m_Unit.m_nUnitMode, StateHooks(m_Unit));
    if (sigmaOn) m_StateFiles.SaveLogicState(record, &sigma);
    else m_StateFiles.SaveLogicState(record);
}

bool CUnitLogStorage::LoadLogicState() {
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block) return false;
    std::lock_guard lock(m_StateLock);
    // The tables, histories and sigma values start as copies of what the block holds, so an entry
    // that the load does not fill in goes back unchanged.
    LogicStateTables tables = TablesOf(*block);
    std::array<ChannelHistory, kStateChannels> histories;
    for (int c = 0; c < kStateChannels; ++c) histories[size_t(c)] = HistoryOf(*block, c);
    SigmaTables sigma = SigmaOf(*block);
    const bool loaded = m_StateFiles.LoadLogicState(m_Unit.m_nUnitMode, tables, histories, sigma, StateHooks(m_Unit));
    // The tables are untouched when the state is missing or malformed; the sigma file is read all the same.
    if (loaded) {
        ApplyTables(tables, *block);
        for (int c = 0; c < kStateChannels; ++c) ApplyHistory(histories[size_t(c)], *block, c);
    }
    // Runs after a failed load too. Since sigma began as the block's own values, whatever the load
    // left alone is simply put back.
    ApplySigma(sigma, *block);
    return loaded;
}

void CUnitLogStorage::SaveChannelHistory(uint8_t channel) {
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block || !CChannelBase::IsChannel(channel)) return;
    // The locks live inside the lambda and are released once the copy is made, so the analyzers do
    // not wait for the file write below.
    const ChannelHistory history = [&] {
        const auto locks = m_Unit.LockAnalyzers();
        return HistoryOf(*block, channel);
    }();
    // The qualified name is needed: inside the class the member of the same name hides the storage
    // function. A failed write is traced and not reported to the caller.
    if (!strivel::storage::SaveChannelHistory(m_Unit.m_CurSettingsFolder, channel, history))
        platform::DebugTrace("Storage: cannot save the history of channel " + std::to_string(channel));
}

// ---- calibration ----

void CUnitLogStorage::SaveCalibration(uint8_t channel, double gain, double offset) {
    CChannelBase* block = m_Unit.m_pChannel.get();
    // The channel indexes the display records and the gains below, so one out of range is refused
    // before anything is written.
    if (!block || channel >= kCalibratedChannels) {
        platform::DebugTrace("Storage: calibration of channel " + std::to_string(channel) + " refused");
        return;
    }
    CalibrationValues values;
    if (!strivel::storage::SaveCalibration(m_Unit.m_DataFolder, m_Unit.m_ProgramFolder, channel, gain, offset,
                                           platform::LocalSeconds(platform::NowSeconds()), values))
        platform::DebugTrace("Error writing calibration info");
    // Runs even if the write above failed, with whatever values it handed back. Without an amended
    // record there is nothing to save or post.
    if (const auto display = block->m_spConfigGUI[channel].Amend(
            [&](CObjConfigGUI& d) { ApplyCalibrationToDisplay(d, values, channel); })) {
        m_Unit.SaveConfigFile(CFGFILE_GUI, channel, false);
        m_Unit.PostRecord(display);
    }
    // The lambda reports through flagChanged whether the flag really moved. Clients get the device
    // record only then, not on every calibration.
    bool flagChanged = false;
    const auto device = block->m_spConfigDevice.Amend(
        [&](CObjConfigDevice& d) { flagChanged = UpdateCalibrationFlag(d, channel, values.gain[channel]); });
    if (device && flagChanged) m_Unit.PostRecord(device);
}

// Applies the stored calibration to the records of each calibrated channel. Unlike SaveCalibration
// it neither saves nor posts the display records; the device record is posted once for each
// channel whose flag changed.
void CUnitLogStorage::SendCalibration() {
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block) return;
    const CalibrationValues values = LoadCalibration(m_Unit.m_DataFolder, m_Unit.m_ProgramFolder);
    for (uint8_t c = 0; c < kCalibratedChannels; ++c) {
        block->m_spConfigGUI[c].Amend([&](CObjConfigGUI& d) { ApplyCalibrationToDisplay(d, values, c); });
        bool flagChanged = false;
        const auto device = block->m_spConfigDevice.Amend(
            [&](CObjConfigDevice& d) { flagChanged = UpdateCalibrationFlag(d, c, values.gain[c]); });
        if (device && flagChanged) m_Unit.PostRecord(device);
    }
}

// ---- wire data ----

void CUnitLogStorage::WireDataPoint(const CObjCmdGeneric& record) {
    const bool toFile = record.m_nSubCommand == GEN_DATA_POINT_FILE;
    uint8_t slot = 0;
    if (!toFile) {
        const CChannelBase* block = m_Unit.m_pChannel.get();
        // Mode 2 keeps one slot per channel, and mode 1 does so only with multi-reference on.
        // Otherwise the points share slot 0.
        const bool perChannel = m_Unit.m_nUnitMode == 2 || (m_Unit.m_nUnitMode == 1 && block && block->m_bMultiReference);
        if (perChannel) slot = DataPointSelector(record.m_strText2);
        // The selector comes from the record's text, so it is checked before it indexes the slots.
        if (slot >= kWireDataSlots) {
            platform::DebugTrace("Storage: wire data of channel " + std::to_string(slot) + " refused");
            return;
        }
    }
    auto& entry = m_pWireData[slot];
    // A slot is created on its first use and overwritten from then on.
    if (!entry) entry = std::make_unique<WireDataRecord>();
    entry->text = toFile ? FormatDataPointFile(record.m_strText2) : FormatDataPoint(record.m_strText2);
    entry->channel = slot;
    // A file point is saved as a single line, while an ordinary point saves the whole slot array,
    // in which slots not used so far are still null.
    const bool saved = toFile ? SaveWireDataLine(m_Unit.m_CurSettingsFolder, entry->text)
                              : SaveWireData(m_Unit.m_CurSettingsFolder, m_pWireData);
    if (!saved) platform::DebugTrace("Storage: cannot save the wire data");
}
