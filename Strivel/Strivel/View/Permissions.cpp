// Protected actions of the main view: when the current user lacks a right,
// the user-and-passcode prompt comes up so that somebody who has it can step
// in, by logging in or by proving the passcode for this one action. The
// prompt comes back after a wrong passcode or a missing right; only cancel
// ends it.

#include "CommView.h"

#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Dialogs/BigMessageBox.h"
#include "Shared/Dialogs/PasswordCheck.h"
#include "Strivel/Strivel/Document/CommDoc.h"

namespace {

// A null document passes a null language table on to LanguageText, so the fallback text must be
// good enough to show by itself.
QString Lang(const CCommDoc* doc, int number, const char* fallback) {
    return QString::fromUtf8(LanguageText(doc ? &doc->m_Language : nullptr, number, fallback));
}

QStringList UserList(CCommDoc& doc) {
    std::vector<std::string> names;
    doc.ListUsers(names);
    QStringList list;
    for (const std::string& n : names) list << QString::fromStdString(n);
    return list;
}

}  // namespace

int CCommView::BigBox(const QString& caption, const QString& text) {
    CBigMessageBox box(0, this);
    return box.ShowOnce(caption, text, CBigMessageBox::MB_FLAG_OK, false);
}

// The answer comes from HasPermission after the prompt, not from the prompt itself: after a
// cancel, or while the document is still starting and no prompt appears, the rights held at that
// moment decide. Log view and viewer mode pass at once, without a prompt and without a look at the
// mask.
bool CCommView::EnsurePermission(uint32_t mask, const QString& prompt) {
    if (!m_pDoc) return false;
    if (m_pDoc->m_ChannelData.m_nLogView || m_pDoc->IsViewerMode()) return true;
    PromptLogin(1, mask, prompt);
    return m_pDoc->HasPermission(mask, 0);
}

void CCommView::PromptLogin(uint8_t kind, uint32_t mask, const QString& prompt) {
    if (!m_pDoc || m_pDoc->IsStarting()) return;
    if (!RunLoginDialog(kind, mask, prompt)) return;
    // A cancel has returned above, so the timer, the permissions and the display are touched only
    // when a login went through.
    RestartLogoutTimer();
    RefreshPermissions();
    update();
}

// Gives true only when LoginUser answers 1. 255 (right missing) and 0 (wrong passcode) show their
// box before the next round; another value starts the next round without a box.
bool CCommView::RunLoginDialog(uint8_t kind, uint32_t mask, const QString& prompt) {
    // Kept outside the loop because each dialog holds only a pointer to this list.
    const QStringList users = UserList(*m_pDoc);
    while (true) {
        CPasswordCheck dlg(this, m_pDoc->GetBarcode());
        dlg.m_pLanguage = &m_pDoc->m_Language;
        dlg.m_pUsers = &users;
        dlg.m_bShowMessage = kind;
        // With an empty prompt the dialog keeps the message it was constructed with.
        if (!prompt.isEmpty()) dlg.m_strMessage = prompt;
        const int result = dlg.DoModal();
        if (result != 1) return false;
        const std::string name = dlg.m_strSelectedUser.toStdString();
        const uint8_t r = m_pDoc->LoginUser(name, dlg.m_strPasscode.toStdString(), mask);
        if (r == 1) {
            m_pDoc->m_bDriveLogin = 0;
            return true;
        }
        if (r == 255) {
            BigBox(Lang(m_pDoc, 533, "Security"), Lang(m_pDoc, 147, "User") + " '" + dlg.m_strSelectedUser + "' " +
                                                      Lang(m_pDoc, 580, "does not have required permission"));
        } else if (r == 0) {
            BigBox(Lang(m_pDoc, 533, "Security"), Lang(m_pDoc, 1026, "Passcode incorrect."));
        }
    }
}

// Same loop as RunLoginDialog, but it asks CheckUserPasscode instead of LoginUser and leaves
// m_bDriveLogin, the logout timer and the view's permissions alone. The returned bool is therefore
// the only trace of success the view gets.
bool CCommView::CheckPasscode(uint32_t mask, const QString& prompt) {
    if (!m_pDoc) return false;
    const QStringList users = UserList(*m_pDoc);
    while (true) {
        CPasswordCheck dlg(this, m_pDoc->GetBarcode());
        dlg.m_pLanguage = &m_pDoc->m_Language;
        dlg.m_pUsers = &users;
        dlg.m_bShowMessage = 1;
        dlg.m_strMessage = prompt;
        if (dlg.DoModal() != 1) return false;
        const uint8_t r =
            m_pDoc->CheckUserPasscode(dlg.m_strSelectedUser.toStdString(), dlg.m_strPasscode.toStdString(), mask);
        if (r == 1) return true;
        if (r == 255) BigBox("Security", "User '" + dlg.m_strSelectedUser + "' does not have required permission.");
        else if (r == 0) BigBox("Security", "Passcode incorrect.");
    }
}
