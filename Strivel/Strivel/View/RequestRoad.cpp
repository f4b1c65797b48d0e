// The request road: a screen changed a configuration record of the document in
// place and says so with one of the UM_CONFIG_CHANGED family; the view sends
// the record of every affected enabled channel to the logic. Nothing is
// acknowledged; a failed send is the link's business.

#include "CommView.h"

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjConfigPostAnalysis.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

// An lParam of this value stands for the whole range 0 to kChannels - 1 and is swapped for it
// before the range check.
constexpr ui::LPARAM kAllChannels = 254;
constexpr uint8_t kModeClearCounters = 50;

}  // namespace

// Handles three kinds of request in turn: the unit record, the two records kept per group, and the
// messages that name a channel. Records that are absent or serialize to nothing are skipped
// silently, and the result is 0 in every case, so a caller cannot tell from it whether a frame
// went out.
ui::LRESULT CCommView::OnConfigChanged(ui::WPARAM which, ui::LPARAM lParam) {
    if (!m_pDoc) return 0;
    CObjConfigContainer& cfg = m_pDoc->m_Config;
    if (which == UM_SEND_CONFIG_ALL) {
        if (const ObjConfigPtr& unit = cfg.m_spConfigDevice) {
            const std::string bytes = unit->Serialized();
            // Byte 100 of the unit record is mirrored into two flags, one in the document and one
            // in the container. Both follow the record even when its serialized form is empty and
            // no frame is sent.
            m_pDoc->m_bCountEnabledChannels = unit->GetByte(100) != 0 ? 1 : 0;
            cfg.m_bMultiReference = unit->GetByte(100) != 0 ? 1 : 0;
            if (!bytes.empty()) m_pDoc->SendFrame(bytes, 0);
        }
        return 0;
    }
    // The batch options (1242) and batch bar code (1243) record of the group in lParam.
    if (which == UM_CONFIG_CHANGED_BATCH_OPTIONS || which == UM_BATCH_BARCODES_DONE) {
        // Here lParam is a group index, not a channel, so it has its own bounds and must be
        // checked before it indexes either array.
        if (lParam < 0 || lParam >= CObjConfigContainer::kGroups) return 0;
        const ObjConfigPtr r = which == UM_CONFIG_CHANGED_BATCH_OPTIONS ? cfg.m_spPartProfileOptions[size_t(lParam)]
                                                                        : cfg.m_spPartProfileData[size_t(lParam)];
        const std::string bytes = r ? r->Serialized() : std::string();
        if (!bytes.empty()) m_pDoc->SendFrame(bytes, 0);
        return 0;
    }
    // This first switch is only a filter. A further channel message has to be listed here and in
    // the switch inside the loop: left out here it returns at once, left out there it reaches the
    // default with empty bytes.
    switch (which) {
    case UM_CONFIG_CHANGED: case UM_CONFIG_CHANGED_CAPTURE_A: case UM_CONFIG_CHANGED_CAPTURE_B:
    case UM_CONFIG_CHANGED_LEARN: case UM_CONFIG_CHANGED_MACHINE_IO: case UM_CONFIG_CHANGED_INPUTS:
    case UM_CONFIG_CHANGED_OPTIONS: case UM_CLEAR_COUNTERS: case UM_CONFIG_CHANGED_1234: break;
    default: return 0;
    }

    const CChannelDataBlock& d = m_pDoc->m_ChannelData;
    // A plain channel gives a loop of one pass: lParam 3 makes first and last both 3.
    int first = int(lParam), last = int(lParam);
    if (lParam == kAllChannels) {
        first = 0;
        last = CCommDoc::kChannels - 1;
    }
    if (first < 0 || last >= CCommDoc::kChannels) return 0;
    for (int c = first; c <= last; ++c) {
        // A disabled channel is passed over even when lParam names it directly, which also holds
        // back the machine records that belong to no single channel.
        if (!d.m_bEnabled[size_t(c)]) continue;
        std::string bytes;
        switch (which) {
        case UM_CONFIG_CHANGED:
            if (const ObjConfigPtr& r = cfg.Record(c, CObjConfigContainer::kSlotPostAnalysis)) {
                bytes = r->Serialized();
                if (m_pDoc->IsHPXVariant(2)) m_pDoc->QueueHPXChannelValue(uint8_t(c));
            }
            break;
        case UM_CONFIG_CHANGED_CAPTURE_A:
        case UM_CONFIG_CHANGED_CAPTURE_B: {
            const auto slot = which == UM_CONFIG_CHANGED_CAPTURE_A ? CObjConfigContainer::kSlotTime
                                                                   : CObjConfigContainer::kSlotDistance;
            const ObjConfigPtr r = cfg.Record(c, slot);
            if (!r) break;
            OnLoadCurveDisplays(r->GetByte(14), uint8_t(r->m_nIndex), m_pDoc->m_nDisplayOption);
            bytes = r->Serialized();
            // Each pass overwrites this, so after a change for all channels it holds byte 0 from
            // the last enabled channel that has a record in the slot.
            m_pDoc->m_nCaptureKind = r->GetByte(0);
            if (which == UM_CONFIG_CHANGED_CAPTURE_A && m_pPanel[0]) {
                // The selected region is put back after the call, so refreshing the edit right
                // leaves the operator's selection as it was.
                const uint8_t kept = m_pPanel[0]->m_nSelectedRegion;
                m_pPanel[0]->SetEditEnabled(m_pDoc->HasPermission(0x400, 0) ? 1 : 0);
                m_pPanel[0]->m_nSelectedRegion = kept;
            }
            break;
        }
        case UM_CONFIG_CHANGED_LEARN:
            if (const ObjConfigPtr& r = cfg.Record(c, CObjConfigContainer::kSlotLearn)) {
                bytes = r->Serialized();
                // Only a learn record with index 0 raises the notice; its value is 0 when byte 0
                // is 2, otherwise 1.
                if (r->m_nIndex == 0) m_pDoc->PostScreenNotice(1162, r->GetByte(0) != 2 ? 1 : 0);
            }
            break;
        case UM_CONFIG_CHANGED_MACHINE_IO:
            if (cfg.m_spMachineOutputs) bytes = cfg.m_spMachineOutputs->Serialized();
            break;
        case UM_CONFIG_CHANGED_INPUTS:
            // The inputs record goes first; without one the outputs record is sent in its place.
            if (cfg.m_spMachineInputs) bytes = cfg.m_spMachineInputs->Serialized();
            else if (cfg.m_spMachineOutputs) bytes = cfg.m_spMachineOutputs->Serialized();
            break;
        case UM_CONFIG_CHANGED_OPTIONS:
            if (const ObjConfigPtr& r = cfg.Record(c, CObjConfigContainer::kSlotGUI)) bytes = r->Serialized();
            break;
        case UM_CLEAR_COUNTERS: bytes = CCmdMode(kModeClearCounters, uint8_t(c)).Serialize(); break;
        case UM_CONFIG_CHANGED_1234: bytes = CCmdMode(uint32_t(lParam), 255).Serialize(); break;
        default: break;
        }
        if (!bytes.empty()) m_pDoc->SendFrame(bytes, 0);
    }
    return 0;
}

// Bit 0 of `bits` picks suspend or resume and bit 1 picks channel 1 or 0. With bits 3 and cycles 5
// the call is ChangeMode(4, 0, 5, 0, 1); with bits 2 it is the resume for channel 1, and cycles is
// ignored. Cycles is cut to a byte, so 300 would become 44.
ui::LRESULT CCommView::OnSuspendChannelMode(ui::WPARAM bits, ui::LPARAM cycles) {
    if (!m_pDoc) return 0;
    const uint8_t channel = (bits & 2) ? 1 : 0;
    if (bits & 1) {
        // The suspend command goes out and the document holds the unit's
        // commands back for the tools screen until the resume.
        m_pDoc->ChangeMode(4, 0, uint32_t(uint8_t(cycles)), 0, channel);
    } else {
        m_pDoc->ChangeMode(0, 0, 0, 0, channel);
    }
    return 0;
}
