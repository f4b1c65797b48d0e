#pragma once

// The dialog base of the screens: control texts looked up by number in the
// program's language table, the light-blue background most dialogs share,
// and the two calls that open TouchKeys' keyboard and number pad.

#include <QColor>
#include <QString>

#include <cstdint>

#include "Platform/Export.h"
#include "Platform/Ui/Dialog.h"
#include "Shared/Dialogs/LanguageTable.h"

// RGB 211, 228, 250.
STRIVEL_API QColor DialogBackgroundColour();

// Fills the window's client area with the dialog background; true (erased).
STRIVEL_API bool OnEraseBkgndLightBlue(QWidget* window, ui::DeviceContext& dc);

class STRIVEL_API CDlgLangBase : public ui::Dialog {
    Q_OBJECT
public:
    explicit CDlgLangBase(QWidget* parent = nullptr);

    // Control `id` shows text `number` of the table, or `defaultText` when the
    // table lacks it. False, and the control unchanged, without the control,
    // without a table, or when that text is empty.
    bool SetControlText(int id, int number, const QString& defaultText);
    // Dialogs that set their own texts from the table do it here.
    virtual void ApplyLanguage();
    // Text `number` of the table, or `defaultText`.
    QString LanguageText(int number, const QString& defaultText) const;

    // Lent by the creator before the dialog is shown; never freed here.
    CLanguageTable* m_pLanguage = nullptr;
};

// Loads TouchKeys for one keyboard entry; true when it was accepted and
// `value` holds it. False, and no window, without TouchKeys or its export.
STRIVEL_API bool InvokeShowKeyboard(const QString* blankError, const QString* prompt, QString* value,
                                    uint8_t password, uint8_t multiLine, uint8_t maxLength);

// The same for the number pad.
STRIVEL_API bool InvokeShowNumberPad(QString title, QString current, QString* text, double* value,
                                     uint8_t decimals, uint8_t mode);
