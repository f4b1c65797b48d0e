// Parts (.pp) and machine I/O sets (.io) in PartManager/: saving the unit's
// configuration under a name, and loading one back by posting its records to
// the command loop, which applies them as if a client had sent them.

#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjCurveVZK.h"
#include "StrivelLogic/StrivelServer/Storage/PartFiles.h"
#include "StrivelLogic/StrivelServer/Unit.h"
#include "StrivelLogic/StrivelServer/UnitLogStorage.h"

using namespace strivel::storage;

namespace {

// Passed to DeleteCurveFiles when a part is loaded, so the curves of the part before it do not
// stay behind.
constexpr uint8_t kAllCurveFiles = 0xFF;
constexpr uint8_t kCountersOfAll = 254;
constexpr uint8_t kSaveParts = 1;      // SaveAllConfigs: device, part profiles, channel settings and curves
constexpr uint8_t kSaveMachineIO = 2;  // SaveAllConfigs: machine inputs and outputs
// Index of the byte in the device record that keeps the part flags. SavePart writes it before the
// record is serialized, and LoadPart reads it back to decide whether a part may be loaded.
constexpr uint8_t kPartFlagsItem = 33;

// Appends the serialized bytes of one record. A null record adds nothing, so a setting that was
// never filled in leaves no gap or empty entry in the list.
template <class Record>
void Add(std::vector<std::string>& records, const std::shared_ptr<Record>& record) {
    if (!record) return;
    std::string bytes;
    record->Serialize(bytes);
    records.push_back(std::move(bytes));
}

// The .pp records: the device record, each group's part profiles, then per channel in use its settings.
std::vector<std::string> PartRecords(const CUnit& unit, const CChannelBase& b, int groups, uint8_t flags) {
    std::vector<std::string> records;
    Add(records, b.m_spConfigDevice.load());
    // The bound holds g below kGroups even when the caller passes a larger count; with kGroups at
    // 2, a count of 3 would still visit only groups 0 and 1.
    for (int g = 0; g < std::min(groups, CChannelBase::kGroups); ++g) {
        Add(records, b.m_spPartProfileOptions[g].load());
        Add(records, b.m_spPartProfileData[g].load());
    }
    for (int c = 0; c < CChannelBase::kChannels; ++c) {
        // A channel that is switched off contributes neither settings nor a curve, so the part
        // file says nothing about it.
        if (b.m_ChannelRec[c].channelEnabled == 0) continue;
        Add(records, b.m_spConfigDistance[c].load());
        Add(records, b.m_spConfigTime[c].load());
        Add(records, b.m_spConfigLearn[c].load());
        Add(records, b.m_spConfigPostAnalysis[c].load());
        Add(records, b.m_spConfigGUI[c].load());
        // The learned curve goes into the part only when the flags ask for it; the settings above
        // are written either way.
        if (!(flags & kPartCurvesStored)) continue;
        std::string reference = unit.CurveRecord(CURVE_FILE_LEARN, uint8_t(c));
        // An empty string means there is no curve to store. It must stay out of the list, because
        // PostRecords takes the first byte of each entry.
        if (!reference.empty()) records.push_back(std::move(reference));
    }
    return records;
}

std::vector<std::string> MachineIORecords(const CChannelBase& b) {
    std::vector<std::string> records;
    Add(records, b.m_spMachineInputs.load());
    Add(records, b.m_spMachineOutputs.load());
    return records;
}

// Splits each record into its code, the first byte, and its payload, the rest: the bytes 5, 1, 2
// become command 5 with payload 1, 2. Each entry needs at least the code byte, since substr(1)
// throws on an empty string. The records are posted in file order.
void PostRecords(CUnit& unit, const std::vector<std::string>& records) {
    for (const auto& record : records)
        unit.PostToInput(std::make_shared<CCmdBase>(uint8_t(record[0]), record.substr(1)));
}

// Stops the learn timers that are still pending. A handle of 0 means none is running, so a
// cancelled timer is set to 0 and a second call passes over it. Start creates the queue near its
// end; before that there is nothing to cancel.
void CancelLearnTimers(CUnit& unit) {
    if (!unit.m_hTimerQueue) return;
    for (auto& timer : unit.m_LearnTimer) {
        if (!timer.timer) continue;
        unit.m_hTimerQueue->Cancel(timer.timer);
        timer.timer = 0;
    }
}

}  // namespace

// Saves a part or a machine I/O set. An empty name writes no file, but still clears the current
// name and tells the clients so; a refused name changes nothing at all.
void CUnitLogStorage::SavePart(bool isPart, uint8_t flags, const std::string& requested) {
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block) return;
    std::string name;
    if (!requested.empty()) {
        const auto cut = CPartStore::PartName(requested);
        if (!cut) {
            platform::DebugTrace("Storage: part name refused: not a plain file name");
            return;
        }
        name = *cut;
    }
    CPartStore store(m_Unit.m_DataFolder);
    if (isPart) {
        if (!block->m_spPartProfile) block->ResetPartProfile();
        if (!name.empty()) {
            // The flags go into the device record first, because PartRecords serializes that
            // record into the file just below.
            block->m_spConfigDevice.Amend([flags](CObjConfigDevice& d) { d.SetByte(kPartFlagsItem, flags); });
            block->m_spPartProfile.Amend([flags](stPartProfile& part) { part.m_nFlags = flags; });
            // The unit's channel count is the group count of its unit mode as set in Start, which
            // is why it serves as the number of groups here.
            store.WritePartFile(name, PartKind::Part, flags,
                                PartRecords(m_Unit, *block, m_Unit.m_nChannelCount, flags));
            m_Unit.SaveAllConfigs(kSaveParts, false);
        }
        block->m_spPartProfile.Amend([&](stPartProfile& part) { part.m_strName = name; });
        m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_CALIBRATE, name));
        return;
    }
    if (!name.empty()) {
        store.WritePartFile(name, PartKind::MachineIO, 0, MachineIORecords(*block));
        m_Unit.SaveAllConfigs(kSaveMachineIO, false);
    }
    block->m_strText = name;
    m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_IO_NAME, name));
}

// A part file may come from a drive or another unit: one that carries anything
// but configuration (a reset, a restart, a drive command) is refused whole.
static bool Refused(CUnit& unit, const PartReadResult& read, PartKind kind, const std::string& name) {
    // Only a file that was read properly has records to check. A missing or damaged one passes
    // here and is handled by the caller from its status.
    if (read.status != PartReadStatus::Ok) return false;
    const auto foreign = ForeignRecord(read.file.records, kind);
    if (!foreign) return false;
    platform::DebugTrace(std::string("Storage: ") + (kind == PartKind::Part ? "part " : "machine I/O set ") + name +
                         " refused: it holds a record of code " + std::to_string(*foreign) + ", which no part holds");
    unit.PostMode(MODE_PART_ERROR, 0);
    return true;
}

// Loads a part in stages: read and check, reset the profile, decide, then clear the old data and
// post the new records. It returns true only when the records were posted; false covers an empty
// request, a refusal, a missing or damaged file, and a decision to wait.
bool CUnitLogStorage::LoadPart(uint8_t answer, uint8_t permitted, const std::string& requested) {
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block) return false;
    std::optional<std::string> name;
    PartReadResult read, io;
    if (!requested.empty()) {
        name = CPartStore::PartName(requested);
        // The name must come through PartName unchanged. Otherwise both reads are skipped and the
        // request is refused below, after the profile reset.
        if (name && *name == requested) {
            // The whole part, with its machine I/O set, is read and checked before anything of the running part changes.
            const CPartStore store(m_Unit.m_DataFolder);
            read = store.ReadPartFile(*name, PartKind::Part);
            io = store.ReadPartFile(*name, PartKind::MachineIO);
            if (Refused(m_Unit, read, PartKind::Part, *name) || Refused(m_Unit, io, PartKind::MachineIO, *name))
                return false;
        }
    }
    // An empty request ends after this reset, so it serves to drop the current part. A file
    // refused above never gets here and leaves the profile as it was.
    block->ResetPartProfile();
    if (requested.empty()) return false;
    if (!name || *name != requested) {
        platform::DebugTrace("Storage: part name refused: not a plain file name");
        return false;
    }
    if (read.status == PartReadStatus::Missing) return false;
    if (read.status != PartReadStatus::Ok) {
        platform::DebugTrace("Storage: part " + *name + " cannot be used");
        m_Unit.PostMode(MODE_PART_ERROR, 0);
        return false;
    }

    const uint8_t deviceFlags = block->m_spConfigDevice.load() ? block->m_spConfigDevice->GetByte(kPartFlagsItem) : 0;
    // Both waiting outcomes return before curves, histories or timers are touched; they only tell
    // the clients what is needed.
    switch (DecidePartLoad(read.file.flags, deviceFlags, permitted, answer)) {
    case PartLoadDecision::NeedsLearn:
        m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_PART_NEEDS_LEARN));
        return false;
    case PartLoadDecision::AskOperator:
        m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_PART_LOAD, *name));
        return false;
    case PartLoadDecision::Load:
        break;
    }
    block->m_spPartProfile.Amend([answer](stPartProfile& part) { part.m_nLoadOption = answer; });

    m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_PART_LOADING));
    if (block->m_bMultiReference) {
        block->m_nCurReference[0] = 0;
        m_Unit.PostMode(MODE_REFERENCE_INDEX, 0);
    }
    CancelLearnTimers(m_Unit);
    m_Unit.DeleteCurveFiles(kAllCurveFiles);
    m_Unit.ClearHistories();
    // Set before the records are posted, so the mark already stands when the command loop takes up
    // the first of them.
    m_Unit.m_bPartLoading = 1;

    // Keeps the flags of the file, so that WriteCurrentPart later rewrites the part with the same
    // choice about curves.
    block->m_spPartProfile.Amend([&](stPartProfile& part) { part.m_nFlags = read.file.flags; });
    PostRecords(m_Unit, read.file.records);
    block->m_spPartProfile.Amend([&](stPartProfile& part) { part.m_strName = *name; });
    // Posted after the part's records, so it follows them into the command loop.
    m_Unit.PostToInput(std::make_shared<CCmdBase>(CMD_LEARN_TRIGGER));

    if (block->m_spConfigLearn[0] && block->m_spConfigLearn[0]->GetByte(4) != 0) {
        // In source mode 1 the counts are kept here, while the clear message goes out in either
        // case.
        if (m_Unit.m_nSourceMode != 1)
            for (auto& record : block->m_ChannelRec) record.goodCount = record.badCount = 0;
        m_Unit.PostMode(MODE_CLEAR_COUNTERS, kCountersOfAll);
    }
    // The result is ignored: a part without an I/O set still counts as loaded, and a damaged set
    // only reports its own error.
    ApplyPartIO(*name, io);
    return true;
}

bool CUnitLogStorage::LoadPartIO(const std::string& name) {
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block) return false;
    // An empty name drops the name of the set in force and has the inputs sent again; the input
    // and output records themselves are not changed here.
    if (name.empty()) {
        block->m_strText.clear();
        m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_IO_NAME, std::string()));
        m_Unit.PostToInput(std::make_shared<CCmdBase>(CMD_INPUTS_RESEND));
        return true;
    }
    const PartReadResult read = CPartStore(m_Unit.m_DataFolder).ReadPartFile(name, PartKind::MachineIO);
    if (Refused(m_Unit, read, PartKind::MachineIO, name)) return false;
    return ApplyPartIO(name, read);
}

bool CUnitLogStorage::ApplyPartIO(const std::string& name, const PartReadResult& read) {
    CChannelBase* block = m_Unit.m_pChannel.get();
    if (!block) return false;
    // Silent, because a part need not have an I/O set of its own.
    if (read.status == PartReadStatus::Missing) return false;
    if (read.status != PartReadStatus::Ok) {
        platform::DebugTrace("Storage: machine I/O set " + name + " cannot be used");
        m_Unit.PostMode(MODE_PART_ERROR, 0);
        return false;
    }
    PostRecords(m_Unit, read.file.records);
    block->m_strText = name;
    // The clients hear which I/O set is in force, as they do when one is saved.
    m_Unit.PostRecord(std::make_shared<CObjCmdGeneric>(GEN_IO_NAME, name));
    m_Unit.PostToInput(std::make_shared<CCmdBase>(CMD_INPUTS_RESEND));
    return true;
}

// Only marks the save as due; WriteCurrentPart does the writing, with the flags held in the
// profile rather than the argument.
void CUnitLogStorage::SaveCurrentPart(uint8_t /*keep*/) { m_bCurrentPartSave = true; }

void CUnitLogStorage::WriteCurrentPart() {
    CChannelBase* block = m_Unit.m_pChannel.get();
    // Holding the loaded pointer keeps this profile alive for the whole write, even if another one
    // takes its place meanwhile.
    const auto held = block ? block->m_spPartProfile.load() : nullptr;
    if (!held) return;
    const stPartProfile& profile = *held;
    // A part without a name has no file to rewrite.
    if (profile.m_strName.empty()) return;
    CPartStore(m_Unit.m_DataFolder)
        .WritePartFile(profile.m_strName, PartKind::Part, profile.m_nFlags,
                       PartRecords(m_Unit, *block, m_Unit.m_nChannelCount, profile.m_nFlags));
    m_Unit.SaveAllConfigs(kSaveParts, false);
}
