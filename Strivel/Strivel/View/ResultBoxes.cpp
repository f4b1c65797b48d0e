// Channel result boxes: an output of the unit that holds until the operator
// acknowledges it. The box names the channel and the result; outputs reset
// by keypad need OK, outputs reset by password need a user with the reset
// right as well. The acknowledgement is the same mode command sent back.
//
// The boxes are shown one at a time in the order they came (a second result
// arriving while a box or its login waits is queued, never nested), and the
// wait for the updater's dialog polls on a timer instead of blocking the screen.

#include "CommView.h"

#include <algorithm>

#include "Platform/NamedMutex.h"
#include "Platform/Ui/ActiveView.h"
#include "Platform/Ui/Closing.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

// Asked of the user already logged in first, and passed to ResultLogin as the mask when that user
// lacks it.
constexpr uint32_t kResetRight = 0x200;
constexpr const char* kUpdaterMutex = "StrivelUpdatesDlg";

QString Lang(const CCommDoc* doc, int number, const char* fallback) {
    return QString::fromUtf8(LanguageText(&doc->m_Language, number, fallback));
}

// These unit types get the main screen before a result box and the saved screen back after it.
bool CrimpFamily(uint8_t u) { return u < 10 || u == 21 || u == 22; }

}  // namespace

// Turns a mode into the output it stands for: 83 gives output 3, and so does 143. The mode itself
// is queued unchanged because it is what the acknowledgement sends back. The entry is marked live,
// which allows the updater wait, the active view as parent and the bar code and drive logins.
ui::LRESULT CCommView::OnChannelResultLogin(ui::WPARAM channel, ui::LPARAM mode) {
    const auto m = uint8_t(mode);
    const auto index = uint8_t(m <= 89 ? m - 80 : m - 140);
    m_PendingResults.push_back({uint8_t(channel), m, index, true});
    ShowNextResultBox();
    return 0;
}

// The reverse derivation: output 3 is acknowledged with mode 83. These entries are not live, so an
// open updater dialog does not hold them back.
ui::LRESULT CCommView::OnChannelResult(ui::WPARAM channel, ui::LPARAM outputIndex) {
    const auto index = uint8_t(outputIndex);
    m_PendingResults.push_back({uint8_t(channel), uint8_t(index + 80), index, false});
    ShowNextResultBox();
    return 0;
}

// Counts only while a live login dialog is up, since m_pResultLogin is null otherwise. The mark
// does not close the dialog; ResultLogin reads it once the dialog has ended with OK.
ui::LRESULT CCommView::OnUsbUserLogin() {
    if (m_pResultLogin && m_pDoc && m_pDoc->HasPermission(kResetRight, 0)) m_bDriveLogin = 1;
    return 0;
}

void CCommView::ShowNextResultBox() {
    // A result that arrives while a box runs its own event loop comes back in here. It returns at
    // once, and the loop of the outer call finds the new entry when the box is done.
    if (m_bResultBoxOpen) return;
    while (!m_PendingResults.empty()) {
        const bool updater = m_fnUpdaterOpen ? m_fnUpdaterOpen() : platform::NamedMutex::Exists(kUpdaterMutex);
        // A waiting live entry at the front also holds back everything behind it, which keeps the
        // order of arrival.
        if (updater && m_PendingResults.front().live) {
            m_Timers.Set(kTimerUpdaterWait, kUpdaterPollMs);
            return;
        }
        m_Timers.Kill(kTimerUpdaterWait);
        // The entry is copied and removed before the box opens, because results arriving meanwhile
        // are pushed into the same vector and could move its elements.
        const PendingResult r = m_PendingResults.front();
        m_PendingResults.erase(m_PendingResults.begin());
        m_bResultBoxOpen = true;
        RunChannelResult(r.channel, r.mode, r.index, r.live);
        m_bResultBoxOpen = false;
    }
}

// Returns true only for a login that carries the right in `mask`, and false only when the program
// is closing. Any other outcome, a cancelled dialog included, asks again.
bool CCommView::ResultLogin(uint32_t mask, bool live) {
    std::vector<std::string> names;
    m_pDoc->ListUsers(names);
    QStringList users;
    for (const std::string& n : names) users << QString::fromStdString(n);
    QWidget* parent = live ? qobject_cast<QWidget*>(ui::ActiveView()) : nullptr;
    if (!parent) parent = this;
    const QString security = Lang(m_pDoc, 533, "Security");
    while (true) {
        // A live login gets its own copy of the document's bar code, taken anew for every attempt;
        // otherwise the dialog shares the document's object.
        auto barcode = live && m_pDoc->GetBarcode() ? std::make_shared<stBarcode>(*m_pDoc->GetBarcode())
                                                    : m_pDoc->GetBarcode();
        CPasswordCheck dlg(parent, barcode);
        dlg.m_pLanguage = &m_pDoc->m_Language;
        dlg.m_pUsers = &users;
        dlg.m_bShowMessage = 1;
        dlg.m_bAllowCancel = 1;
        // Cleared before each attempt, so only a drive login made while this dialog is open
        // counts. The dialog is a local object, so m_pResultLogin has to be reset as soon as
        // DoModal returns.
        m_bDriveLogin = 0;
        if (live) m_pResultLogin = &dlg;
        const int result = dlg.DoModal();
        m_pResultLogin = nullptr;
        if (ui::CloseRequested()) return false;  // the program ends; the output stays held
        if (result != 1) continue;  // the box cannot be left without a valid login
        const QString user = dlg.m_strSelectedUser;
        int r;
        // A drive login wins over a scanned bar code, and a bar code over the typed passcode. The
        // permission is asked again here since the user may have changed after the mark was set.
        if (live && m_bDriveLogin && m_pDoc->HasPermission(mask, 0)) {
            r = 1;
        } else if (live && !dlg.m_strBarcode.isEmpty()) {
            // The cast turns a result byte of 255 into -1, the value tested below for a user
            // without the right.
            r = int8_t(m_pDoc->CheckUserBarcode(dlg.m_strBarcode.toStdString(), mask));
            if (r == 0) {
                BigBox(security, "No user with this bar code.");
                continue;
            }
        } else {
            r = int8_t(m_pDoc->CheckUserPasscode(user.toStdString(), dlg.m_strPasscode.toStdString(), mask));
            if (r == 0) {
                BigBox(security, Lang(m_pDoc, 1026, "Passcode incorrect."));
                continue;
            }
        }
        if (r == 1) {
            if (m_pDoc->SecurityLog())
                m_pDoc->SecurityLog()->WriteEntry("Channel result acknowledged by " + user.toStdString());
            return true;
        }
        if (r == -1)
            BigBox(security, Lang(m_pDoc, 147, "User") + " '" + user + "' " +
                                 Lang(m_pDoc, 580, "does not have required permission"));
    }
}

// Shows one box and, if it is acknowledged, sends the mode back. The busy count raised here is
// lowered at the end, so a new early return in between would have to lower it too.
void CCommView::RunChannelResult(uint8_t channel, uint8_t mode, uint8_t index, bool live) {
    if (!m_pDoc) return;
    QObject* target = live ? ui::ActiveView() : this;
    if (!target) target = this;
    if (live && m_pMenu) ToggleMainMenu(0);
    // Taken once, so the screen messages before and after the box go by the same unit type even if
    // it changes while the box is open.
    const uint8_t u = m_nUnitType;
    ++m_pDoc->m_nBusy;
    if (CrimpFamily(u)) ui::PostMessage(target, UM_RESTORE_MAIN_SCREEN, channel, 0);

    const auto outputs = std::dynamic_pointer_cast<CObjConfigMachineOutputs>(m_pDoc->m_Config.m_spMachineOutputs);
    // An output index beyond the table names no output.
    if (outputs && index < CObjConfigMachineOutputs::kOutputs) {
        const uint8_t owner = outputs->Get(index, CObjConfigMachineOutputs::kChannel);
        const uint8_t function = outputs->Get(index, CObjConfigMachineOutputs::kFunction);
        const uint8_t reset = outputs->Get(index, CObjConfigMachineOutputs::kFailReset);
        // Owner 254 accepts a result from any channel. With another owner the result ends here
        // without a box or an acknowledgement.
        if (owner == channel || owner == 254) {
            if (m_pDoc->IsHPXLinkOn()) ui::PostMessage(target, UM_RESTORE_MAIN_SCREEN, channel, 0);
            const QString prompt = Lang(m_pDoc, 585, "Click OK to continue");
            // Channel 2 takes text 122, or "Channel 3" if there is none.
            const QString name = QString::fromUtf8(LanguageText(&m_pDoc->m_Language, 120 + channel,
                                                                QString("Channel %1").arg(channel + 1).toStdString()));
            QString word;
            switch (function) {
            case 1: word = Lang(m_pDoc, 586, "PASSED"); break;
            case 2: word = Lang(m_pDoc, 587, "FAILED"); break;
            case 5: word = live ? Lang(m_pDoc, 1405, "Wire Chop") : QString(); break;
            case 7: word = live ? Lang(m_pDoc, 1406, "Sigma Fail") : QString(); break;
            case 8: word = live ? Lang(m_pDoc, 1408, "Critical Fail") : QString(); break;
            default: break;
            }
            QString message;
            // With no word and a function other than 3 the message stays empty, so neither box nor
            // acknowledgement follows. Filling all three places in one call keeps a "%1" inside a
            // channel name from being replaced.
            if (!word.isEmpty()) message = QString("%1 %2: %3").arg(name, word, prompt);
            else if (function == 3) message = QString("%1 %2").arg(name, prompt);
            bool acknowledged = false;
            if (!message.isEmpty() && (reset == MI_RESET_KEYPAD || reset == MI_RESET_PASSWORD)) {
                ui::PostMessage(live ? target : this, UM_START_ANIMATION, 1, 0);
                {
                    CBigMessageBox box(0, this);
                    const int pressed = box.ShowOnce("Strivel", message, CBigMessageBox::MB_FLAG_OK, false);
                    // A box ended by the program's close is not the operator's OK.
                    if (ui::CloseRequested()) acknowledged = false;
                    else if (reset == MI_RESET_KEYPAD) acknowledged = true;
                    else if (pressed == 1) acknowledged = m_pDoc->HasPermission(kResetRight, 0) || ResultLogin(kResetRight, live);
                }
                ui::PostMessage(live ? target : this, UM_START_ANIMATION, 0, 0);
            }
            if (acknowledged && !m_pDoc->m_bRemoteMode) {
                m_pDoc->SendCommand(std::make_shared<CCmdMode>(mode, channel));
                // The channel's mode is cleared only if it is still the one acknowledged; a newer
                // mode that came in while the box was open stays.
                if (channel < CCommDoc::kChannels && m_pDoc->m_nChannelMode[channel] == mode)
                    m_pDoc->m_nChannelMode[channel] = 0;
            }
        }
    }
    --m_pDoc->m_nBusy;
    // The saved screen returns only when no user input is queued and no log is playing; a live
    // result also requires that no capability study object exists.
    bool idle = m_pDoc->m_UserInput.size_approx() == 0 && !m_pDoc->m_bLogPlayerRunning;
    if (live) idle = idle && !m_pDoc->m_spCapStudy;
    if (CrimpFamily(u) && idle) ui::PostMessage(target, UM_SAVE_RESTORE_SCREEN, 1, 0);
}
