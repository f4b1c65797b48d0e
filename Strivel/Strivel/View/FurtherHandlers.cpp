// The main view's smaller handlers: the USB drive passphrase, the language
// chooser, and the commands that each turn one request of a screen into one
// command for the logic or one window action.

#include <QWidget>

#include <algorithm>
#include <filesystem>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ToolBoxBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Records/ObjCmdGeneric.h"
#include "Shared/Settings/ResultRecordPath.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/Document/LanguageFile.h"
#include "Strivel/Strivel/View/CommView.h"
#include "Strivel/Strivel/View/MainViewParts.h"

namespace {

// Index of the one byte in the unit's configuration record that UM_SERIAL_SETTINGS overwrites.
constexpr int kSerialSettingsItem = 6;

QString Text(CCommDoc* doc, int number, const char* fallback) {
    return QString::fromStdString(LanguageText(&doc->m_Language, number, fallback));
}

// Overwrites the characters in place before clearing, because clear() alone may leave the old text
// in the buffer. A QString that shares its buffer detaches first, so pass the sole holder of the
// text.
template <class S>
void Wipe(S& s) {
    std::fill(s.begin(), s.end(), typename S::value_type(0));
    s.clear();
}

// Unit modes 0 to 9, 21 and 22 are asked to restore the main screen; 10 to 20 and anything above
// 22 stay where they are. The message is posted, so it is handled later from the event loop, not
// before this function returns.
void BringMainScreenForDrive(CCommView* view, CCommDoc* doc) {
    const uint8_t t = doc->GetUnitMode();
    if (t < 10 || t == 21 || t == 22) ui::PostMessage(view, UM_RESTORE_MAIN_SCREEN, 0, 0);
}

// The passphrase goes to the logic on the local link only (never to a
// mirrored unit), is never traced, and is wiped once it has gone.
void OnUsbDrivePassword(CCommView* view, CCommDoc* doc) {
    BringMainScreenForDrive(view, doc);
    QString typed;
    // A cancelled keyboard leaves here with no command sent.
    if (!PromptsOf(view).keyboard(Text(doc, 154, "Error: Blank value not supported."),
                                  Text(doc, 674, "Enter password for USB Drive"), &typed, true))
        return;
    // The passphrase passes through four buffers: typed, narrow, m_strText1 and serialized. Each
    // one is overwritten once the next holds its own copy, so a new intermediate copy needs its
    // own wipe.
    QByteArray narrow = typed.toLocal8Bit();
    Wipe(typed);
    CObjCmdGeneric unlock(GEN_DRIVE_UNLOCK);
    unlock.m_strText1.assign(narrow.constData(), size_t(narrow.size()));
    std::fill(narrow.begin(), narrow.end(), '\0');
    // The frame is built from m_strText1, so the text may be wiped only after this call.
    std::string serialized = unlock.Serialized();
    Wipe(unlock.m_strText1);
    doc->SendFrameToLogic(serialized);
    Wipe(serialized);
}

// Answer 1 starts the whole entry again through OnUsbDrivePassword; any other answer sends nothing
// and leaves the drive as it is.
void OnUsbDrivePasswordRetry(CCommView* view, CCommDoc* doc) {
    BringMainScreenForDrive(view, doc);
    const int answer = PromptsOf(view).box(Text(doc, 149, "Error"), Text(doc, 675, "BitLocker password incorrect, retry?"),
                                           CBigMessageBox::MB_FLAG_YES | CBigMessageBox::MB_FLAG_NO);
    if (answer == 1) OnUsbDrivePassword(view, doc);
}

// Replaces the document's language table in place with the chosen file and then notifies the main
// window. Cancelling the list or failing to load ends early, without any notice.
void SelectLanguage(CCommView* view, CCommDoc* doc) {
    namespace fs = std::filesystem;
    const LanguageLocator& where = CurrentLanguageLocator();
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing. The loop simply
    // ends, and the chooser gets the names gathered so far, possibly none.
    for (fs::directory_iterator it(where.languageFolder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec)) files.push_back(it->path().filename().string());
    const QStringList list = mainparts::LanguageList(files);
    auto chosen = PromptsOf(view).list(Text(doc, 643, "Select Language"), QString(), list);
    if (!chosen) return;
    // A local copy of the current language name goes to the loader, so the locator itself is not
    // changed here.
    std::string loaded = where.language;
    if (!LoadLanguageFile(chosen->toStdString(), loaded, doc->m_Language)) return;
    // The bars keep the table's address; they read it again on these notices.
    if (QObject* main = doc->GetMainWindow()) {
        // Only the table's address travels in the posted messages. It has to stay valid until they
        // are handled, which holds as long as the document, whose member it is, lives.
        const auto table = ui::WPARAM(&doc->m_Language);
        ui::PostMessage(main, UM_SET_LOG_TOOLBAR_LANGUAGE, table, 0);
        ui::PostMessage(main, UM_SET_STATUS_BAR_LANGUAGE, table, 0);
        ui::PostMessage(main, UM_LANGUAGE_TABLE, table, 0);
    }
}

// Commands without an argument leave the text empty; the sub-command byte alone tells the logic
// what to do.
void SendGeneric(CCommDoc* doc, uint8_t sub, std::string text = {}) {
    CObjCmdGeneric g(sub);
    g.m_strText1 = std::move(text);
    doc->SendRecord(g);
}

}  // namespace

// The handlers capture view and doc as raw pointers and use them without a null check, so both
// must be valid for as long as the map delivers messages.
void RegisterFurtherHandlers(CCommView* view, CCommDoc* doc) {
    ui::MessageMap& map = ui::MessageMap::Of(view);
    map.On(UM_USB_DRIVE_PASSWORD, [view, doc](ui::Message&) -> ui::LRESULT {
        OnUsbDrivePassword(view, doc);
        return 0;
    });
    map.On(UM_USB_DRIVE_PASSWORD_RETRY, [view, doc](ui::Message&) -> ui::LRESULT {
        OnUsbDrivePasswordRetry(view, doc);
        return 0;
    });
    map.On(UM_SELECT_LANGUAGE, [view, doc](ui::Message&) -> ui::LRESULT {
        SelectLanguage(view, doc);
        return 0;
    });

    // The command goes out at once; no question is asked at this point, so a confirmation has to
    // come before the message is posted.
    map.On(UM_RESTART_UNIT, [doc](ui::Message&) -> ui::LRESULT {
        SendGeneric(doc, GEN_RESTART_WINDOWS);
        return 0;
    });
    map.On(UM_CLEAR_HISTORIES, [doc](ui::Message&) -> ui::LRESULT {
        doc->SendCommand(std::make_shared<CCmdRequest>(256u + REQ_CLEAR_HISTORIES));
        return 0;
    });
    map.On(UM_REQUEST_OUTPUT_STATES, [doc](ui::Message&) -> ui::LRESULT {
        doc->SendCommand(std::make_shared<CCmdRequest>(256u + REQ_OUTPUT_STATES));
        return 0;
    });
    map.On(UM_SEND_GENERIC_COMMAND, [doc](ui::Message& m) -> ui::LRESULT {
        // The cast gives null for a missing payload as well as for one of another type; both send
        // the command with an empty text. Only the low byte of wParam counts, so 0x0105 sends
        // sub-command 5.
        const auto* text = dynamic_cast<const TextPayload*>(m.payload.get());
        SendGeneric(doc, uint8_t(m.wParam & 0xFF), text ? text->text : std::string());
        return 0;
    });
    map.On(UM_SAVE_CURVE_DATA_OPTION, [view, doc](ui::Message& m) -> ui::LRESULT {
        // The option byte and the result log's file name, from the options page.
        const auto* block = dynamic_cast<const SaveCurveOptionPayload*>(m.payload.get());
        // Unlike the generic command, this one has no default: without its payload nothing is
        // sent.
        if (!block) return 0;
        CObjCmdGeneric g(GEN_SAVE_CURVE_DATA);
        g.m_Values.value[0] = block->option.option;
        // Cuts the name at its first NUL, so "a.csv" followed by padding zeros becomes "a.csv".
        // Without a NUL, find returns npos and the whole string is kept.
        g.m_strText1 = block->option.file.substr(0, block->option.file.find('\0'));
        // The logic takes a record file only where the shared rule allows; say so
        // here rather than let the option look saved while nothing is written.
        if (g.m_Values.value[0] > 0 && !g.m_strText1.empty() &&
            !strivel::settings::IsAcceptedResultRecordPath(
                g.m_strText1, strivel::settings::ResultRecordRoots(platform::DataFolder()))) {
            platform::DebugTrace("Save Curve Data: refused file " + g.m_strText1);
            CBigMessageBox box(0, view);
            const std::string text = "Curve data cannot be saved to " + g.m_strText1 + ".\nChoose a file in " +
                                     (platform::DataFolder() / strivel::settings::kResultRecordFolder).string() +
                                     " or on a USB drive.";
            box.ShowOnce("Save Curve Data", QString::fromStdString(text), CBigMessageBox::MB_FLAG_OK, true);
            // Returning before SendRecord leaves the logic with the setting it already had.
            return 0;
        }
        // An option of 0 or an empty file name skips the path rule above and is sent as it is.
        doc->SendRecord(g);
        return 0;
    });
    map.On(UM_SERIAL_SETTINGS, [doc](ui::Message& m) -> ui::LRESULT {
        const ObjConfigPtr& unit = doc->m_Config.m_spConfigDevice;
        // The byte is changed in the document's own unit record and the whole record is then sent,
        // so the document and the logic get the same value. Without a unit record there is nothing
        // to change or send.
        if (!unit) return 0;
        unit->SetByte(kSerialSettingsItem, uint8_t(m.wParam));
        doc->SendRecord(*unit);
        return 0;
    });
    map.On(UM_LEARN_INPUT, [view, doc](ui::Message& m) -> ui::LRESULT {
        const auto mask = uint32_t(m.wParam);
        const auto sub = uint8_t(m.lParam);
        // Only mask 0x1000 together with sub-command 32 brings its own explanation; other
        // combinations hand CheckPasscode an empty text. The command is sent only if that check
        // passes.
        const QString text = mask == 0x1000 && sub == 32 ? Text(doc, 189, "Learn Input feature is passcode protected.")
                                                         : QString();
        if (view->CheckPasscode(mask, text)) SendGeneric(doc, sub);
        return 0;
    });
    map.On(UM_SERIAL_LINK, [doc](ui::Message& m) -> ui::LRESULT {
        // Only wParam 1 passes true; any other value passes false.
        doc->OpenSerialLink(m.wParam == 1);
        return 0;
    });
    map.On(UM_RESET_CHANNEL, [doc](ui::Message& m) -> ui::LRESULT {
        // The first argument is the channel, as in RunLearnPrompt's call, so this message resets
        // channel 0 and wParam supplies the second argument.
        doc->ResetChannel(0, uint8_t(m.wParam), 0, 0);
        return 0;
    });
    map.On(UM_DEFAULT_LOADED, [view, doc](ui::Message&) -> ui::LRESULT {
        // The selection changes first, so the refresh already works with channel 0.
        doc->m_ChannelData.m_nSelectedChannel = 0;
        view->OnRefreshView(1);
        return 0;
    });
    map.On(UM_INVALIDATE_VIEW, [view](ui::Message&) -> ui::LRESULT {
        // update() only schedules a repaint, so several of these messages in a row can end in a
        // single paint.
        view->update();
        return 0;
    });
    map.On(UM_HARDWARE_ERROR, [view, doc](ui::Message&) -> ui::LRESULT {
        CBigMessageBox box(0, view);
        box.ShowOnce(Text(doc, 2076, "Hardware error"),
                     Text(doc, 2077, "Problem with DAQ board. Please restart the unit, if error continues contact Vexum."),
                     CBigMessageBox::MB_FLAG_OK, true);
        return 0;
    });
}
