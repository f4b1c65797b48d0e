#include "Strivel/Strivel/View/ConfigHosting.h"

#include <functional>
#include <memory>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Platform/Ui/ActiveView.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ConfigBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"

namespace confighosting {

namespace {

constexpr uint32_t kConfigurationRight = 1024;

// The window while it is open (one at a time: it is modal).
CMyConfigBase* g_pOpenWindow = nullptr;
std::string g_strModule = kConfigModule;

void ShowMissing(CCommView& view) {
    const QString caption = "Error", text = "Missing files, please contact Vexum Inc. (Config file)";
    if (view.m_fnMessageBox) return view.m_fnMessageBox(caption, text);
    CBigMessageBox box(0, nullptr);
    box.ShowOnce(caption, text, 1, false);
}

uint8_t AccessMode(CCommDoc& doc) {
    if (doc.m_ChannelData.m_nLogView) return 1;
    if (doc.IsViewerMode()) return 2;
    return 0;
}

// A name list from the document goes on to the open window as `id`; with no
// window open it is dropped.
void ForwardNames(ui::Message& m, unsigned id) {
    if (!g_pOpenWindow) return;
    std::vector<std::string> names;
    if (auto* list = dynamic_cast<NamesPayload*>(m.payload.get())) names = std::move(list->names);
    ui::PostMessage(g_pOpenWindow, id, 0, 0, std::make_unique<NamesPayload>(std::move(names)));
}

// The text a screen handed over with a message, whichever payload carried it.
std::string PayloadText(const ui::Message& m) {
    if (auto* t = dynamic_cast<TextPayload*>(m.payload.get())) return t->text;
    return std::string();
}

constexpr ui::LPARAM kIoSettingsSet = 100;

// The window's requests for named sets and stored names, for a view that has
// no handler of its own for them.
void InstallSetRequests(CCommView& view, ui::MessageMap& map) {
    auto on = [&map](unsigned id, std::function<ui::LRESULT(ui::Message&)> handler) {
        if (!map.Handles(id)) map.On(id, std::move(handler));
    };
    auto request = [&view](uint8_t what) {
        if (CCommDoc* doc = view.Document()) doc->SendFrame(CCmdRequest(what).Serialize(), 0);
    };
    on(UM_REQUEST_PART_OR_IO_LIST, [request](ui::Message& m) -> ui::LRESULT {
        request(m.wParam ? REQ_IO_LIST : REQ_PART_LIST);
        return 0;
    });
    on(UM_REQUEST_IO_LIST, [request](ui::Message&) -> ui::LRESULT {
        request(REQ_IO_LIST);
        return 0;
    });
    on(UM_REQUEST_IO_LIST_FOR_FILE, [&view, request](ui::Message&) -> ui::LRESULT {
        if (CCommDoc* doc = view.Document()) doc->m_bIOListRequest = 1;
        request(REQ_IO_LIST);
        return 0;
    });
    on(UM_PART_PROFILE_COMMAND, [&view](ui::Message& m) -> ui::LRESULT {
        CCommDoc* doc = view.Document();
        if (!doc) return 0;
        const std::string name = PayloadText(m);
        if (m.lParam == kIoSettingsSet) {
            doc->SendRecord(CObjCmdGeneric(GEN_PART_SAVE_NO_CURVES, name));
            return 0;
        }
        const auto options = uint8_t(m.lParam);
        if (CObjConfig* unit = doc->m_Config.m_spConfigDevice.get()) unit->SetByte(33, options);
        CObjCmdGeneric save(GEN_PART_SAVE, name);
        save.m_Values.value[0] = options;  // the logic stores the part's options from value 1
        doc->SendRecord(save);
        return 0;
    });
    on(UM_SEND_GENERIC_COMMAND, [&view](ui::Message& m) -> ui::LRESULT {
        if (CCommDoc* doc = view.Document()) doc->SendRecord(CObjCmdGeneric(uint8_t(m.wParam & 0xFF), PayloadText(m)));
        return 0;
    });
    on(UM_RESET_CHANNEL, [&view](ui::Message& m) -> ui::LRESULT {
        if (CCommDoc* doc = view.Document()) doc->ResetChannels(uint8_t(m.wParam));
        return 0;
    });
}

}  // namespace

bool IsOpen() { return g_pOpenWindow != nullptr; }

void SetModuleName(std::string name) { g_strModule = std::move(name); }

void Install(CCommView& view) {
    // The screens report to the main frame's active view: this view, unless
    // the program named another.
    if (!ui::ActiveView()) ui::SetActiveView(&view);
    ui::MessageMap& map = ui::MessageMap::Of(&view);
    map.On(UM_PART_NAME_LIST, [](ui::Message& m) -> ui::LRESULT {
        ForwardNames(m, UM_PART_NAME_LIST);
        return 0;
    });
    map.On(UM_IO_NAME_LIST, [](ui::Message& m) -> ui::LRESULT {
        ForwardNames(m, UM_IO_NAME_LIST);
        return 0;
    });
    map.On(UM_IO_NAME_LIST_FOR_FILE, [](ui::Message& m) -> ui::LRESULT {
        ForwardNames(m, UM_IO_NAME_LIST_TO_LOAD);
        return 0;
    });
    InstallSetRequests(view, map);
}

void OpenConfigScreen(CCommView& view, bool machine) {
    CCommDoc* doc = view.Document();
    if (!doc) return;
    ++doc->m_nBusy;
    // Without the right the passcode prompt asks for a user who has it.
    if (doc->HasPermission(kConfigurationRight, 0) || view.CheckPasscode(kConfigurationRight, QString()))
        OpenConfigWindow(view, machine);
    else
        platform::DebugTrace("Configuration: the user lacks the configuration right");
    --doc->m_nBusy;
    view.update();
}

void OpenConfigWindow(CCommView& view, bool machine) {
    CCommDoc* doc = view.Document();
    if (!doc || g_pOpenWindow) return;
    std::unique_ptr<platform::Module> module = platform::Module::Load(g_strModule);
    auto* factory = module ? module->Function<GetConfigFn>(machine ? kGetConfigMachine : kGetConfig) : nullptr;
    if (!factory) {
        module.reset();
        ShowMissing(view);
        return;
    }
    ++doc->m_nBusy;
    std::unique_ptr<CMyConfigBase> window(factory());
    if (!window) {
        --doc->m_nBusy;
        return;
    }
    g_pOpenWindow = window.get();

    stIoSettingsName set;
    set.methods = &doc->MethodNames();
    if (const CObjConfig* unit = doc->m_Config.m_spConfigDevice.get()) set.saveOptions = unit->GetByte(33);
    // The part profile or machine I/O set in force, so that the window
    // offers to update it with the edits made.
    set.name = machine ? doc->IoSetName() : doc->GetPartText();
    if (machine) window->SetMachineMode();
    window->SetIoSettingsName(set);
    window->m_bLogPlayerMode = 0;  // this program does not run as the log player yet
    if (doc->m_bWindowed) window->m_bWindowed = 1;
    window->m_spChangeLog = doc->SecurityLog();

    const CObjSecurity& user = doc->IsLoggedIn() ? doc->LoggedUser() : doc->DefaultUser();
    stLoggedUserBlock block{user.m_Record, user.m_bFromDrive};
    CChannelDataBlock& d = doc->m_ChannelData;
    const int channel = d.m_nSelectedChannel;
    window->Setup(&doc->m_Config, channel, d.m_bEnabled.data(), &block, AccessMode(*doc));

    if (channel >= 0 && channel < CCommDoc::kChannels)
        if (const ObjConfigPtr& pa = doc->m_Config.Record(channel, CObjConfigContainer::kSlotPostAnalysis))
            if (QObject* main = doc->GetMainWindow()) ui::PostMessage(main, UM_NAV_BAR_COMMAND, 2, pa->GetByte(3));

    g_pOpenWindow = nullptr;
    window.reset();
    module.reset();
    --doc->m_nBusy;
}

}  // namespace confighosting
