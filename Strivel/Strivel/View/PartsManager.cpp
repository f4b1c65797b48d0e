// The parts manager and stored defaults on the main view: the name requests
// to the logic, the list of part profiles to load, saving a part profile,
// saving and restoring defaults, and the current part's name and picture.
// The logic keeps the files; the program only sends names.

#include <QWidget>

#include <filesystem>

#include "Platform/Trace.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Records/ObjConfigDevice.h"
#include "Shared/Records/ObjDefault.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/MainViewParts.h"

namespace {

constexpr const char* kFactoryDefault = "Vexum Default";
// Item of the device record that holds the part profile option. Its bit 4 lifts the Learn
// permission otherwise needed to request the part list.
constexpr int kPartOptionItem = 33;
// An option value that selects another command and is never stored in the item above.
constexpr int kOptionNoCurves = 100;

QString Text(CCommDoc* doc, int number, const char* fallback) {
    return QString::fromStdString(LanguageText(&doc->m_Language, number, fallback));
}

// Request codes are sent with 256 added, so request 5 goes out as 261.
void SendRequest(CCommDoc* doc, uint8_t request) { doc->SendCommand(std::make_shared<CCmdRequest>(256u + request)); }

// Without withValue the first value stays as the record's constructor left it, and value1 is
// ignored.
void SendGeneric(CCommDoc* doc, uint8_t sub, const std::string& text, int32_t value1, bool withValue) {
    CObjCmdGeneric g(sub);
    g.m_strText1 = text;
    if (withValue) g.m_Values.value[0] = value1;
    doc->SendRecord(g);
}

// A name typed or chosen for the logic's files; refused (with a trace) when it is not a plain name.
bool AcceptName(const std::string& name, const char* what) {
    if (mainparts::IsPlainName(name)) return true;
    platform::DebugTrace(std::string("Parts manager: ") + what + " name refused: not a plain file name");
    return false;
}

// Null when the message has no payload or one of another type. The list belongs to the message, so
// the pointer must not outlive it.
const std::vector<std::string>* NamesOf(const ui::Message& m) {
    const auto* p = dynamic_cast<const NamesPayload*>(m.payload.get());
    return p ? &p->names : nullptr;
}

// A missing or foreign payload gives an empty text, which AcceptName then refuses wherever a name
// is needed.
std::string TextOf(const ui::Message& m) {
    const auto* p = dynamic_cast<const TextPayload*>(m.payload.get());
    return p ? p->text : std::string();
}

// Looks up the picture anew for the current part text, so that text has to be set before the call.
void PartImagesChanged(CCommView* view, CCommDoc* doc, bool open) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(doc->DataFolder()) / "PartManager";
    std::vector<std::string> files;
    std::error_code ec;
    // The error code forms do not throw, so a missing folder simply gives an empty list and no
    // picture.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path().filename().string());
    const std::string chosen = mainparts::ChoosePartPicture(view->PartText(), files);
    // Cleared when nothing matches, so the picture of the previous part does not stay behind; the
    // press handler and UM_SHOW_IMAGE both test for an empty path.
    view->PartPicture() = chosen.empty() ? std::string() : (folder / chosen).string();
    view->update();
    if (!chosen.empty() && open) ui::SendMessage(view, UM_SHOW_IMAGE, 0, 0);
}

}  // namespace

void RegisterPartsManager(CCommView* view, CCommDoc* doc) {
    ui::MessageMap& map = ui::MessageMap::Of(view);

    map.On(UM_REQUEST_PART_LIST, [view, doc](ui::Message&) -> ui::LRESULT {
        MainViewPrompts& p = PromptsOf(view);
        // A user without the right can still go on by entering a passcode. The Learn check below
        // has no such way round.
        if (!doc->HasPermission(PERM_LOAD_PART, 0) && !view->CheckPasscode(PERM_LOAD_PART, QString())) {
            p.message(Text(doc, 187, "This feature requires Load Part permission"), 1);
            return 0;
        }
        const ObjConfigPtr& unit = doc->m_Config.m_spConfigDevice;
        // Without a device record the Learn permission is required. An option of 5 has bit 4 set
        // and lifts it, while 3 does not.
        const bool learnNotNeeded = unit && (unit->GetByte(kPartOptionItem) & 4);
        if (!learnNotNeeded && !doc->HasPermission(PERM_LEARN, 0)) {
            p.message(Text(doc, 188, "This feature requires Learn permission"), 1);
            return 0;
        }
        // Set before the request goes out, so it is in place by the time an answer can arrive.
        doc->m_bPartsListRequest = 1;
        SendRequest(doc, REQ_PART_LIST);
        return 0;
    });
    map.On(UM_REQUEST_PART_OR_IO_LIST, [doc](ui::Message& m) -> ui::LRESULT {
        SendRequest(doc, m.wParam ? REQ_IO_LIST : REQ_PART_LIST);
        return 0;
    });
    map.On(UM_REQUEST_IO_LIST, [doc](ui::Message&) -> ui::LRESULT {
        SendRequest(doc, REQ_IO_LIST);
        return 0;
    });
    map.On(UM_REQUEST_IO_LIST_FOR_FILE, [doc](ui::Message&) -> ui::LRESULT {
        doc->m_bIOListRequest = 1;
        SendRequest(doc, REQ_IO_LIST);
        return 0;
    });
    map.On(UM_REQUEST_DEFAULTS_LIST, [doc](ui::Message&) -> ui::LRESULT {
        SendRequest(doc, REQ_DEFAULTS_LIST);
        return 0;
    });

    map.On(UM_OPEN_PARTS_MANAGER, [view, doc](ui::Message& m) -> ui::LRESULT {
        MainViewPrompts& p = PromptsOf(view);
        const std::vector<std::string> names = NamesOf(m) ? *NamesOf(m) : std::vector<std::string>();
        // Holds off the automatic logout while a dialog is open. Every path has to reach the
        // matching decrement; a return in between would keep the user logged in for good.
        ++doc->m_nBusy;
        if (names.empty()) {
            p.box(Text(doc, 500, "Parts Manager"), Text(doc, 662, "No parts stored"), CBigMessageBox::MB_FLAG_OK);
        } else {
            QStringList items;
            for (const std::string& n : names) items << QString::fromStdString(n);
            const QString heading = Text(doc, 693, "Select Part Profile to load");
            const std::string current = doc->GetPartText();
            // With a part loaded, its name takes the first line and the heading moves to the
            // second; otherwise the heading comes first and the second line is empty.
            const QString first =
                current.empty() ? heading : Text(doc, 661, "Currently loaded") + " - " + QString::fromStdString(current);
            const QString second = current.empty() ? QString() : heading;
            if (auto chosen = p.list(first, second, items)) {
                const std::string name = chosen->toStdString();
                // The chosen name is checked even though it came from the list, because the list
                // itself arrived in a message. The value sent along is 1 if the user may learn,
                // else 0.
                if (AcceptName(name, "part"))
                    SendGeneric(doc, GEN_PART_LOAD, name, doc->HasPermission(PERM_LEARN, 0) ? 1 : 0, true);
            }
        }
        if (view->PartListMark()) {
            view->PartListMark() = 0;
            view->update();
        }
        --doc->m_nBusy;
        return 0;
    });

    map.On(UM_PART_PROFILE_COMMAND, [doc](ui::Message& m) -> ui::LRESULT {
        const std::string name = TextOf(m);
        const int option = int(m.lParam);
        // An empty name ends here as well, which AskUpdatePartProfile relies on for the answer No.
        if (!AcceptName(name, "part")) return 0;
        // Must return before the option is stored: 100 has bit 4 set, so writing it to the item
        // would lift the Learn check for the part list.
        if (option == kOptionNoCurves) {
            SendGeneric(doc, GEN_PART_SAVE_NO_CURVES, name, option, true);
            return 0;
        }
        // The program's own device record is updated along with the save, so the next part list
        // request already goes by the new option.
        if (const ObjConfigPtr& unit = doc->m_Config.m_spConfigDevice) unit->SetByte(kPartOptionItem, uint8_t(option));
        SendGeneric(doc, GEN_PART_SAVE, name, option, true);
        return 0;
    });

    map.On(UM_SAVE_DEFAULT, [view, doc](ui::Message&) -> ui::LRESULT {
        MainViewPrompts& p = PromptsOf(view);
        QString value;
        if (!p.keyboard(Text(doc, 154, "Error: Blank value not supported."), Text(doc, 606, "Enter Default name"), &value,
                        false))
            return 0;
        // The text becomes UTF-8, so the limit below counts bytes: a letter such as "ä" takes two
        // of the 60.
        const std::string name = value.toStdString();
        // The record holds 60 bytes: a longer name could only be cut into another default's name.
        if (name.size() > CObjDefault::kDataSize || !AcceptName(name, "default")) {
            p.box(Text(doc, 149, "Error"), Text(doc, 645, "Default not supported"), CBigMessageBox::MB_FLAG_OK);
            return 0;
        }
        // The cast of the size cannot cut it, since longer names were refused above.
        CObjDefault record(0, CObjDefault::kKindSave, reinterpret_cast<const uint8_t*>(name.data()), uint8_t(name.size()));
        doc->SendRecord(record);
        return 0;
    });

    map.On(UM_LOAD_DEFAULT, [view, doc](ui::Message& m) -> ui::LRESULT {
        MainViewPrompts& p = PromptsOf(view);
        const std::vector<std::string> names = NamesOf(m) ? *NamesOf(m) : std::vector<std::string>();
        bool added = false;
        const QStringList list = mainparts::DefaultsList(names, &added);
        ++doc->m_nBusy;
        if (auto chosen = p.list(Text(doc, 607, "Select Default to load"), QString(), list)) {
            // Sent as soon as an entry is chosen and before the restore goes out, even if the name
            // is then refused.
            ui::SendMessage(view, UM_DEFAULT_LOADED, 0, 0);
            // The factory entry gets its own record only when DefaultsList put it in. A stored
            // default that carries this name leaves added false and is restored by name like the
            // others. A list of one with added set can only be the factory entry.
            if (added && (list.size() == 1 || chosen->contains(kFactoryDefault))) {
                doc->SendRecord(CObjDefault(0, 254, nullptr, 0));
            } else if (AcceptName(chosen->toStdString(), "default")) {
                SendGeneric(doc, GEN_DEFAULTS_RESTORE, chosen->toStdString(), 0, false);
            }
        }
        --doc->m_nBusy;
        return 0;
    });
    // The same restore as from the list, but with the name in the message and no dialog.
    map.On(UM_RESTORE_DEFAULTS_NAMED, [doc](ui::Message& m) -> ui::LRESULT {
        const std::string name = TextOf(m);
        if (AcceptName(name, "default")) SendGeneric(doc, GEN_DEFAULTS_RESTORE, name, 0, false);
        return 0;
    });
    map.On(UM_DEFAULT_NOT_SUPPORTED, [view, doc](ui::Message&) -> ui::LRESULT {
        PromptsOf(view).box(Text(doc, 149, "Error"), Text(doc, 645, "Default not supported"), CBigMessageBox::MB_FLAG_OK);
        return 0;
    });

    map.On(UM_SET_PART_TEXT, [view, doc](ui::Message& m) -> ui::LRESULT {
        view->PartText() = TextOf(m);
        view->update();
        // In viewer mode or with a log open the picture path still follows the part, but the
        // picture does not pop up by itself.
        const bool quiet = doc->IsViewerMode() || doc->m_ChannelData.m_nLogView;
        PartImagesChanged(view, doc, !quiet && m.lParam != 0);
        return 0;
    });
    map.On(UM_PART_IMAGES_CHANGED, [view, doc](ui::Message& m) -> ui::LRESULT {
        PartImagesChanged(view, doc, m.lParam > 0);
        return 0;
    });
    map.On(UM_SHOW_IMAGE, [view, doc](ui::Message&) -> ui::LRESULT {
        // Senders need not check for a picture first; without one the message does nothing.
        if (view->PartPicture().empty()) return 0;
        // Raised while the modal picture is open, so the automatic logout waits until it is
        // closed.
        ++doc->m_nBusy;
        PromptsOf(view).image(QString::fromStdString(view->PartPicture()));
        --doc->m_nBusy;
        return 0;
    });
}

// The question after the operator changed tolerances or regions: the part
// profile saved again under the current name with its curves, or not.
void AskUpdatePartProfile(CCommView* view, CCommDoc* doc) {
    const std::string part = doc->GetPartText();
    const QString text = Text(doc, 191, "Do you want to update Part Profile") + " " + QString::fromStdString(part) + "?";
    // Any answer but 7 counts as yes.
    const bool yes = PromptsOf(view).message(text, 12) != 7;
    // No is sent as an empty name, which the handler refuses, so nothing is saved and only a trace
    // is left. The lParam of 0 is an option other than 100 and so leads to the save with curves.
    ui::SendMessage(view, UM_PART_PROFILE_COMMAND, 0, 0, std::make_unique<TextPayload>(yes ? part : std::string()));
}
