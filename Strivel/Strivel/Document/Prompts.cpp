// The learn and failure prompts: the operator is told in a big message box,
// a user with the right permission acknowledges, and the logic gets the
// answer as a mode command for the channel. Every box and passcode prompt is
// a modal dialog on the GUI thread.

#include <QWidget>

#include <cstdio>

#include "Platform/Ui/Closing.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Shared/Records/ObjConfigMachineIO.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

// The kFunction value that OnRelearnPrompt looks for among the machine outputs; outputs with
// another function get no reset.
constexpr uint8_t kFailOutput = 2;
// An output whose kChannel holds this value is reset whichever channel failed.
constexpr uint8_t kAnyChannel = 254;

// The pattern must hold exactly one %d. Channels count from 0 in the code and from 1 on the
// screen, so channel 0 with "Learn Complete CH%d" gives "Learn Complete CH1". Text past 127
// characters is cut.
std::string WithChannel(const char* pattern, int channel) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, channel + 1);
    return text;
}

// Gives null when there is no view or the view is no widget; the dialog is then made with a null
// parent.
QWidget* ParentOf(QObject* view) { return qobject_cast<QWidget*>(view); }

// Raises a count for as long as it lives.
struct OpenPrompt {
    // The destructor lowers the count again on every way out of the scope, so the early return in
    // OnRelearnPrompt needs no code of its own.
    explicit OpenPrompt(std::atomic<uint8_t>& n) : count(n) { ++count; }
    ~OpenPrompt() { --count; }
    std::atomic<uint8_t>& count;
};

}  // namespace

// The box's answer is dropped, so this suits plain notices. OnRelearnPrompt needs the answer and
// builds its own box.
void CCommDoc::ShowBox(const std::string& caption, const std::string& text, int flags, bool topmost) {
    CBigMessageBox box(0, ParentOf(GetFirstView()));
    box.m_bTopmost = topmost ? 1 : 0;
    box.ShowOnce(QString::fromStdString(caption), QString::fromStdString(text), flags, false);
}

void CCommDoc::BringMainScreenForward(uint8_t channel) {
    if (m_nUnitMode < 10 || m_nUnitMode == 21 || m_nUnitMode == 22) PostToFirstView(UM_RESTORE_MAIN_SCREEN, channel, 0);
}

// The other half of AcceptUser: a login that happens while its passcode prompt is open can satisfy
// that prompt. One matching mask is enough. Outside DoModal the pointer is null and nothing
// happens.
void CCommDoc::GrantOpenPasscodePrompt(const stUserRecord& record) {
    auto* prompt = qobject_cast<CPasswordCheck*>(m_pOpenPasscodePrompt);
    if (!prompt) return;
    for (uint32_t mask : m_OpenPromptMasks)
        if (CheckUserPermission(record, mask)) {
            // AcceptUser reads this flag once DoModal returns and then ignores the dialog's
            // result, so no passcode is checked after a grant.
            m_bPromptGranted = 1;
            prompt->m_bAutoConfirm = 1;  // it closes itself on its timer
            return;
        }
}

// Blocks until somebody with one of the accepted rights has answered or the program is closing. A
// current user who holds PERM_LEARN passes without a prompt. Callers send their mode command after
// this returns, so the logic waits for the acknowledgement.
void CCommDoc::AcceptUser(const std::vector<uint32_t>& accepted) {
    if (HasPermission(PERM_LEARN, 0)) return;
    std::vector<std::string> names;
    ListUsers(names);
    QStringList users;
    for (const std::string& n : names) users << QString::fromStdString(n);

    while (true) {
        CPasswordCheck check(ParentOf(GetFirstView()), m_spBarcode);
        check.m_pLanguage = &m_Language;
        // The dialog gets the address of this list, which is why the list is built outside the
        // loop and outlives each round's dialog.
        check.m_pUsers = &users;
        check.m_bShowMessage = 1;
        check.m_bAllowCancel = 0;
        // Published together with the masks for the time of DoModal, so that
        // GrantOpenPasscodePrompt can find the dialog and knows which rights count.
        m_pOpenPasscodePrompt = &check;
        m_OpenPromptMasks = accepted;
        m_bPromptGranted = 0;
        const int result = check.DoModal();
        // Must come before any return or continue: the dialog dies at the end of the round and the
        // pointer would dangle.
        m_pOpenPasscodePrompt = nullptr;
        if (m_bPromptGranted) return;  // a drive user with the right came in meanwhile
        if (ui::CloseRequested()) return;  // the program ends: nobody is left to answer
        // Cancelling is not allowed, so any result but 1 opens a new prompt.
        if (result != 1) continue;

        const std::string user = check.m_strSelectedUser.toStdString();
        const std::string passcode = check.m_strPasscode.toStdString();
        uint8_t answer = 255;
        for (uint32_t mask : accepted) {
            // An answer of 1 for any one mask accepts the user. Otherwise 255 leads to the box
            // about the missing permission and 0 to the one about the passcode, and the loop asks
            // again.
            answer = CheckUserPasscode(user, passcode, mask);
            if (answer == 1) return;
        }
        const std::string security = LanguageText(533, "Security");
        if (answer == 255) {
            ShowBox(security, LanguageText(147, "User") + " '" + user + "' " + LanguageText(580, "does not have required permission"),
                    CBigMessageBox::MB_FLAG_OK, true);
        } else if (answer == 0) {
            ShowBox(security, LanguageText(1026, "Passcode incorrect."), CBigMessageBox::MB_FLAG_OK);
        }
    }
}

void CCommDoc::OnLearnResult(uint8_t channel, uint8_t result) {
    if (!CChannelDataBlock::IsChannel(channel)) return;
    BringMainScreenForward(channel);
    const char* pattern = result == 1 ? "Learn Complete CH%d" : "Learn Failed CH%d, Relearning";
    ShowBox("Strivel", WithChannel(pattern, channel), CBigMessageBox::MB_FLAG_OK);
    // A completed learn is reported at once; result 2 first needs a user with PERM_LEARN. Other
    // values show the failure text but send no command.
    if (result == 1) {
        SendCommand(std::make_shared<CCmdMode>(MODE_LEARN_COMPLETE, channel));
        return;
    }
    if (result != 2) return;
    AcceptUser({PERM_LEARN});
    SendCommand(std::make_shared<CCmdMode>(MODE_LEARN_FAILED, channel));
    if (m_nUnitMode == 1 && m_bMultiReference) m_ChannelData.m_nSelectedChannel = 0;
    RefreshAllViews();
}

void CCommDoc::OnProcessDeviation(uint8_t channel) {
    if (!CChannelDataBlock::IsChannel(channel)) return;
    BringMainScreenForward(channel);
    ShowBox("Strivel", WithChannel("Process Deviation Exceeded on CH%d. Press OK to Learn", channel),
            CBigMessageBox::MB_FLAG_OK);
    // Either right will do here, while a failed learn asks for PERM_LEARN alone.
    AcceptUser({PERM_FAIL_RESET, PERM_LEARN});
    SendCommand(std::make_shared<CCmdMode>(MODE_PROCESS_DEVIATION, channel));
}

void CCommDoc::OnRelearnPrompt(uint8_t channel) {
    if (!CChannelDataBlock::IsChannel(channel)) return;
    // Keeps m_nOpenPrompts raised through both modal dialogs and the commands after them.
    OpenPrompt open(m_nOpenPrompts);
    BringMainScreenForward(channel);
    PostToFirstView(UM_START_ANIMATION, 1, 0);
    CBigMessageBox box(0, ParentOf(GetFirstView()));
    const int answer = box.ShowOnce("Learn Warning", QString::fromStdString(WithChannel("Failure on CH%d, Relearn?", channel)),
                                    CBigMessageBox::MB_FLAG_YES | CBigMessageBox::MB_FLAG_NO, false);
    AcceptUser({PERM_FAIL_RESET, PERM_LEARN});
    PostToFirstView(UM_START_ANIMATION, 0, 0);
    // Sent for Yes and No alike; the answer decides only whether the channel is reset below.
    SendCommand(std::make_shared<CCmdMode>(MODE_RELEARN_PROMPT, channel));
    if (answer == 1) {
        // ResetChannel counts channels from 1, so channel 0 is passed as 1, while the arrays below
        // use the index from 0.
        ResetChannel(uint8_t(channel + 1), 0, 0, 0);
        m_ChannelData.m_spDisplayedRun[channel].reset();
        m_ChannelData.m_spDisplayedReference[channel].reset();
        RefreshAllViews();
    }
    // The cast gives null when there is no machine-output record or it has another type; there are
    // then no outputs to reset.
    const auto* outputs = dynamic_cast<const CObjConfigMachineOutputs*>(m_Config.m_spMachineOutputs.get());
    if (!outputs) return;
    for (int i = 0; i < CObjConfigMachineOutputs::kOutputs; ++i) {
        const uint8_t served = outputs->Get(i, CObjConfigMachineOutputs::kChannel);
        if (outputs->Get(i, CObjConfigMachineOutputs::kFunction) != kFailOutput) continue;
        if (served != kAnyChannel && served != channel) continue;
        // Each output has its own reset mode, numbered on from the first: output index 2 gives
        // MODE_INPUT_RESET_1 + 2.
        const uint32_t mode = uint32_t(MODE_INPUT_RESET_1 + i);
        SendCommand(std::make_shared<CCmdMode>(mode, channel));
        if (m_ChannelData.m_nLastMode[channel] == mode) m_ChannelData.m_nLastMode[channel] = 0;
    }
}
