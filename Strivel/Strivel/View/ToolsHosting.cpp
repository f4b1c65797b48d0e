/*
 * Loads the tools module on request, runs the object it makes as a modal window and meanwhile
 * carries messages between that window and the document. OpenToolsScreen keeps the object's raw
 * pointer in the view's ScreenHost, where the handlers set up by Install look it up for every
 * message that concerns it, so without an open object they leave it alone. When a page opens, the
 * document's current values are posted as byte records, which return through the view's own
 * message map and are unpacked into the window. The pointer must be set before the modal run and
 * cleared before the object is deleted.
 */
#include "Strivel/Strivel/View/ToolsHosting.h"

#include "Platform/Trace.h"
#include "Platform/Ui/ActiveView.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/DlgBase.h"
#include "Shared/Contracts/ToolBoxBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/HPXLink.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/PluginLaunch.h"

namespace toolshosting {

namespace {

std::string g_strModule = kToolBoxModule;

// Channels the tools pages page over: for TDM one channel and for KRM one
// channel the highest enabled channel counts, for every other machine type none.
uint8_t ToolsChannelCount(const CCommDoc& doc, uint8_t unitMode) {
    if (unitMode != 10 && unitMode != 1) return 0;
    const auto& enabled = doc.m_ChannelData.m_bEnabled;
    // Searches from the top, so gaps count too: with channels 0 and 2 enabled the result is 3.
    for (int c = int(enabled.size()) - 1; c >= 0; --c)
        if (enabled[size_t(c)]) return uint8_t(c + 1);
    return 1;
}

// True means the holder has both module and object. On a failure, whether of the module, its
// export or the factory, the holder is emptied again, so the caller has nothing to undo.
bool Load(ToolBoxHolder& holder) {
    holder.module = platform::Module::Load(g_strModule);
    auto* factory = holder.module ? holder.module->Function<CToolBoxBase*()>(kGetToolBox) : nullptr;
    if (factory) holder.tools.reset(factory());
    if (holder.tools) return true;
    platform::DebugTrace("Tools: " + g_strModule + " or its " + kGetToolBox + " is missing");
    holder.Release();
    return false;
}

// The 17-byte headroom and 26-byte capability records of UM_TOOL_DATA_RECORD.
void PushRecord(CToolBoxBase& tools, ui::WPARAM kind, const std::string& bytes) {
    strivel::ByteReader r(bytes);
    const auto channel = r.U8();
    const auto a = r.F64LE(), b = r.F64LE();
    // This asks whether the reads gave a value, not whether it is zero: channel 0 and a reading of
    // 0.0 pass, while a record that is too short is dropped.
    if (!channel || !a || !b) return;
    if (kind == 1) return tools.PushValues(1, *channel, *a, *b, 0.0, 0);
    const auto c = r.F64LE();
    const auto flag = r.U8();
    if (kind == 2 && c && flag) tools.PushValues(2, *channel, *a, *b, *c, *flag);
}

// The current values of every enabled channel for a tools page that opened.
void PostPageValues(CCommDoc& doc, CCommView& view, ui::WPARAM page) {
    // One bit per kind of page, so both can be noted at once; Run clears them when the window
    // closes.
    doc.m_nToolPages |= page == 1 ? 1 : 2;
    const CChannelDataBlock& d = doc.m_ChannelData;
    for (int ch = 0; ch < CCommDoc::kChannels; ++ch) {
        if (!d.m_bEnabled[size_t(ch)]) continue;
        const CurvePtr& run = d.m_spDisplayedRun[size_t(ch)];
        const CurvePtr& learnt = d.m_spDisplayedReference[size_t(ch)];
        strivel::ByteWriter w;
        if (page == 1) {
            // Without a learnt curve page 1 gets no record for the channel; with one but no run,
            // the run's peak goes out as 0.0.
            if (!learnt) continue;
            w.U8(uint8_t(ch)).F64LE(learnt->m_Block.peak).F64LE(run ? run->m_Block.peak : 0.0);
        } else {
            w.U8(uint8_t(ch));
            for (int i = 0; i < 3; ++i) w.F64LE(run ? double(run->m_Block.sigma[i]) : 0.0);
            w.U8(run ? run->m_Block.flags : 8);
        }
        // The page number travels as wParam and tells PushRecord the layout: 1 + 8 + 8 = 17 bytes
        // for page 1, 1 + 3 * 8 + 1 = 26 for the other.
        ui::PostMessage(&view, UM_TOOL_DATA_RECORD, page, 0, std::make_unique<BytesPayload>(w.Take()));
    }
}

// The tools object while the tools window or the banner alone runs; the
// screen launchers keep it in the same place.
CToolBoxBase*& Open(CCommView& view) { return pluginlaunch::ScreenHost::Of(view).m_pToolBox; }

}  // namespace

CToolBoxBase* OpenTools(CCommView& view) { return Open(view); }

void SetModuleName(std::string name) { g_strModule = std::move(name); }

// The window gets the addresses of the local lists and of the document's own records, not copies,
// so these pointers are good for this one modal run.
void ToolBoxHolder::Run(CCommDoc& doc) {
    if (!tools) return;
    ++doc.m_nBusy;
    CToolBoxBase& t = *tools;
    const uint8_t unitMode = doc.GetUnitMode();
    std::vector<std::string> names;
    doc.ListUsers(names);
    // Without a link the window still gets 20 entries, all of them empty.
    std::vector<std::string> linkTexts(20);
    if (CHPXLink* link = doc.Periphery() ? doc.Periphery()->HPXLink() : nullptr)
        for (size_t i = 0; i < linkTexts.size(); ++i) linkTexts[i] = link->WireToolText(i);
    // A selected channel outside 0 to kChannels - 1 has no record to look up; the force unit then
    // falls back to 0.
    const int selected = doc.m_ChannelData.m_nSelectedChannel;
    const ObjConfigPtr gui = selected >= 0 && selected < CCommDoc::kChannels
                                 ? doc.m_Config.Record(selected, CObjConfigContainer::kSlotGUI)
                                 : nullptr;
    const CObjSecurity& user = doc.IsLoggedIn() ? doc.LoggedUser() : doc.DefaultUser();

    t.m_bPermission4 = doc.HasPermission(4, 0) ? 1 : 0;
    t.m_nUnitMode = unitMode;
    t.m_bHPXEnabled = doc.IsHPXLinkOn() ? 1 : 0;
    t.m_nHPXVariant = doc.m_nVariant;
    t.m_nForceUnit = gui ? gui->GetByte(11) : 0;
    t.m_nChannelCount = ToolsChannelCount(doc, unitMode);
    t.m_bViewerMode = doc.IsViewerMode() ? 1 : 0;
    t.m_bLogPlayerMode = doc.m_bLogPlayerRunning;
    t.m_nHardware = uint8_t(doc.GetUnitSetting2());
    t.m_pHPXTexts = &linkTexts;
    t.m_pNames = &names;
    t.m_pHostDoc = &doc;
    t.m_pUserRecord = &user.m_Record;
    t.m_pConfigContainer = &doc.m_Config;
    t.m_bUserFromDrive = user.m_bFromDrive;
    t.DoModal();
    // The pages are closed: the document stops posting their values.
    doc.m_nToolPages = 0;
    --doc.m_nBusy;
}

// The object's code lives in the module, so its destructor must run while the module is still
// loaded.
void ToolBoxHolder::Release() {
    tools.reset();
    module.reset();
}

void OpenToolsScreen(CCommView& view) {
    CCommDoc* doc = view.Document();
    // A second request while a tools object is open is ignored, which keeps the one shared pointer
    // unambiguous.
    if (!doc || Open(view)) return;
    ToolBoxHolder holder;
    if (!Load(holder)) return;
    // Run blocks until the window closes, and the handlers need this pointer for messages that
    // arrive in the meantime.
    Open(view) = holder.tools.get();
    holder.Run(*doc);
    Open(view) = nullptr;
    holder.Release();
}

void Install(CCommView& view) {
    if (!ui::ActiveView()) ui::SetActiveView(&view);
    ui::MessageMap& map = ui::MessageMap::Of(&view);
    const std::pair<unsigned, uint8_t> statuses[] = {{UM_TOOLS_STATUS_1, 1}, {UM_TOOLS_STATUS_2, 2}, {UM_TOOLS_STATUS_4, 4}};
    // The kind is captured by value because the loop variable is gone by the time a handler runs.
    for (auto [id, kind] : statuses)
        map.On(id, [&view, kind](ui::Message& m) -> ui::LRESULT {
            if (CToolBoxBase* open = Open(view)) open->PushStatus(kind, int32_t(m.wParam));
            return 0;
        });
    map.On(UM_TOOL_PAGE_OPENED, [&view](ui::Message& m) -> ui::LRESULT {
        if (CCommDoc* doc = view.Document()) PostPageValues(*doc, view, m.wParam);
        return 0;
    });
    map.On(UM_TOOL_DATA_RECORD, [&view](ui::Message& m) -> ui::LRESULT {
        CToolBoxBase* open = Open(view);
        if (!open) return 0;  // the record goes with the message
        // Kind 3 carries its bits in lParam and needs no payload; the other kinds are read from
        // the bytes.
        if (m.wParam == 3) {
            const uint32_t bits = uint32_t(m.lParam);
            open->SetOutputStatus(&bits);
        } else if (const auto* record = dynamic_cast<BytesPayload*>(m.payload.get())) {
            PushRecord(*open, m.wParam, record->bytes);
        }
        return 0;
    });
    map.On(UM_SEND_MODE, [&view](ui::Message& m) -> ui::LRESULT {
        if (CCommDoc* doc = view.Document())
            doc->SendCommand(std::make_shared<CCmdMode>(uint32_t(m.wParam), uint8_t(m.lParam)));
        return 0;
    });
    map.On(UM_TOOL_MODE, [&view](ui::Message& m) -> ui::LRESULT {
        CCommDoc* doc = view.Document();
        if (!doc) return 0;
        // Any wParam other than 1 ends the tool mode by changing to mode 0.
        if (m.wParam != 1) {
            doc->ChangeMode(0, 0, 0, 0, 0);
            return 0;
        }
        const uint8_t kind = uint8_t(m.lParam);
        doc->ChangeMode(kind, 0, 0, 0, 0);
        // The queue is handed over after the mode change: kinds 2 and 4 give it to the tools
        // object, kind 3 to the calibration window.
        if (CToolBoxBase* open = Open(view); open && (kind == 2 || kind == 4)) open->SetCommandQueue(doc->HeldBackQueue());
        // The calibration window reads the peaks the logic holds back for it.
        if (CDlgBase* calibration = pluginlaunch::ScreenHost::Of(view).m_pCalibration; calibration && kind == 3)
            calibration->m_pCommandQueue = doc->HeldBackQueue();
        return 0;
    });
    // The suspension of a channel for set-up mode holds the unit's commands
    // back for the banner, which counts them.
    map.On(UM_SUSPEND_CHANNEL_MODE, [&view](ui::Message& m) -> ui::LRESULT {
        view.OnSuspendChannelMode(m.wParam, m.lParam);
        // The view handles the suspension first; the queue is passed on just when the lowest bit
        // of wParam is set.
        if (CToolBoxBase* open = Open(view); open && (m.wParam & 1))
            if (CCommDoc* doc = view.Document()) open->SetCommandQueue(doc->HeldBackQueue());
        return 0;
    });
}

}  // namespace toolshosting
