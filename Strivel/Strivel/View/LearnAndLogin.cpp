// The dispatcher's Learn? prompt and its log-in and log-out screen.

#include "StrivelView.h"

#include "Shared/Dialogs/BigMessageBox.h"
#include "Strivel/Strivel/Dialogs/LogFileDialogs.h"
#include "Strivel/Strivel/Document/CommDoc.h"
#include "Strivel/Strivel/View/Prompts.h"

// Collects the document's state into the Learn? prompt, runs it, and resets the channel it
// returns.
void CStrivelView::RunLearnPrompt(bool presetAll) {
    if (!m_pDoc) return;
    CDlgPrompt dlg(this);
    dlg.m_pLanguage = &m_pDoc->m_Language;
    dlg.m_bPresetAll = presetAll ? 1 : 0;
    dlg.m_nChannels = ChannelsForUnitType();
    dlg.m_nLearnChannel = m_pDoc->m_nLearnChannel;
    dlg.m_nUnitMode = m_pDoc->GetUnitMode();
    if (m_pDoc->IsHPXLinkOn()) {
        // The prompt holds the hide flags of the first two channels only.
        auto disabled = [&](int c) {
            // A channel is hidden only if it has a time record and is inactive; one without a
            // record stays visible.
            const ObjConfigPtr& r = m_pDoc->m_Config.Record(c, CObjConfigContainer::kSlotTime);
            return r && !m_pDoc->IsChannelActive(uint8_t(c)) ? uint8_t(1) : uint8_t(0);
        };
        dlg.m_bHideCh1 = disabled(0);
        dlg.m_bHideCh2 = disabled(1);
    }
    if (dlg.DoModal() != ui::IDOK) return;
    const auto c = uint8_t(dlg.m_nResult);
    // The view follows up only when the document reports that the reset was done.
    if (m_pDoc->ResetChannel(c, 2, 0, 0)) OnChannelReset(c);
}

void CStrivelView::LogInOrOut() {
    if (!m_pDoc) return;
    // The busy count stays raised while a modal dialog runs, so every path must reach the
    // decrement at the end; do not return in between.
    ++m_pDoc->m_nBusy;
    if (!m_pDoc->IsLoggedIn()) {
        PromptLogin(0, 0, QString());
    } else {
        const QString user = QString::fromStdString(m_pDoc->GetUserDisplayName());
        CDlgLogout dialog(user);
        dialog.m_pLanguage = &m_pDoc->m_Language;
        const int answer = m_fnRunDialog ? m_fnRunDialog(dialog) : dialog.DoModal();
        if (answer == ui::IDOK) {
            // Logging out comes first, so that the permissions are refreshed for the state without
            // a user.
            m_pDoc->Logout();
            RefreshPermissions();
            update();
        }
    }
    --m_pDoc->m_nBusy;
}
