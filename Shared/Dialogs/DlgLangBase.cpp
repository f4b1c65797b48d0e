/*
 * Gives dialogs their texts from a lent language table and opens the touch keyboard and number
 * pad. The two Invoke functions load the module anew for each call and look up its export by name,
 * so a missing module or export ends in false.
 */
#include "Shared/Dialogs/DlgLangBase.h"

#include "Platform/Module.h"
#include "Shared/Dialogs/TouchKeys.h"

QColor DialogBackgroundColour() { return QColor(211, 228, 250); }

bool OnEraseBkgndLightBlue(QWidget* window, ui::DeviceContext& dc) {
    dc.FillSolidRect(window->rect(), DialogBackgroundColour());
    return true;
}

CDlgLangBase::CDlgLangBase(QWidget* parent) : ui::Dialog(parent) {}

bool CDlgLangBase::SetControlText(int id, int number, const QString& defaultText) {
    if (!GetDlgItem(id) || !m_pLanguage) return false;
    // A table entry that exists but is empty does not fall back to `defaultText`; the control then
    // keeps its text.
    const QString text = LanguageText(number, defaultText);
    if (text.isEmpty()) return false;
    SetDlgItemText(id, text);
    return true;
}

void CDlgLangBase::ApplyLanguage() {}

QString CDlgLangBase::LanguageText(int number, const QString& defaultText) const {
    if (m_pLanguage) {
        auto it = m_pLanguage->find(number);
        if (it != m_pLanguage->end()) return QString::fromStdString(it->second);
    }
    return defaultText;
}

bool InvokeShowKeyboard(const QString* blankError, const QString* prompt, QString* value, uint8_t password,
                        uint8_t multiLine, uint8_t maxLength) {
    // The module is held in a local because `show` points into it and must stay valid until the
    // window closes.
    auto module = platform::Module::Load(kTouchKeysModule);
    if (!module) return false;
    auto* show = module->Function<ShowKeyboardFn>(kShowKeyboard);
    if (!show) return false;
    // The last three values are passed as addresses of this function's own copies, so nothing
    // written to them reaches the caller.
    return show(blankError, prompt, value, &password, &multiLine, &maxLength) != 0;
}

bool InvokeShowNumberPad(QString title, QString current, QString* text, double* value, uint8_t decimals,
                         uint8_t mode) {
    auto module = platform::Module::Load(kTouchKeysModule);
    if (!module) return false;
    auto* show = module->Function<ShowNumberPadFn>(kShowNumberPad);
    if (!show) return false;
    return show(title, current, text, value, &decimals, &mode) != 0;
}
