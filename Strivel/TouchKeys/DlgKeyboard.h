#pragma once

// The text keyboard of dialog 150: a letters page and a digits-and-symbols
// page, shift and caps lock, caret keys, and the length limits.

#include <QString>

#include <cstdint>

#include "Platform/Ui/Dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;

class CDlgKeyboard : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int IDC_EDIT = 1000;
    static constexpr int IDC_PROMPT = 1001;
    static constexpr int IDC_FIRST_CHAR = 1100;
    static constexpr int IDC_LAST_CHAR = 1125;
    static constexpr int IDC_UP = 1126;
    static constexpr int IDC_LEFT = 1127;
    static constexpr int IDC_DOWN = 1128;
    static constexpr int IDC_PAGE = 1129;
    static constexpr int IDC_SHIFT = 1130;
    static constexpr int IDC_SHIFT_ARROW = 1131;  // shift on the letters page, "0" on the digits page
    static constexpr int IDC_CAPS = 1132;
    static constexpr int IDC_ENTER = 1133;
    static constexpr int IDC_SPACE = 1134;
    static constexpr int IDC_BACKSPACE = 1135;
    static constexpr int IDC_RIGHT = 1137;
    static constexpr int kPasswordLength = 30;

    CDlgKeyboard(const QString& prompt, const QString& blankError, uint8_t password, uint8_t multiLine,
                 uint8_t maxLength);

    QString m_strPrompt;
    QString m_strValue;
    QString m_strBlankError;
    uint8_t m_bCapsLock = 0;
    uint8_t m_bShift = 0;
    uint8_t m_bPassword = 0;
    uint8_t m_bLettersPage = 1;
    uint8_t m_bMultiLine = 0;
    int m_nCaret = 0;
    uint8_t m_nMaxLength = 0;

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildKeys();
    void OnCharKey(int id);
    // Inserts `text` at the caret unless the limit refuses it.
    void Insert(const QString& text, bool checkLength);
    void OnBackspace();
    void ToggleShift();
    void ToggleCaps();
    void SwitchPage();
    void ShowCaptions();
    void SendArrow(int key);
    bool AtLimit(int adding) const;
    // The entry's length as the caller counts it: a line break is two characters.
    int ValueLength() const;
    QString FieldText() const;
    void SetFieldText(const QString& text);
    int Caret() const;
    void SetCaret(int position);
    QWidget* Field() const;
    QChar CharOf(int id) const;

    QLabel* m_pPrompt = nullptr;
    QLineEdit* m_pLine = nullptr;
    QPlainTextEdit* m_pMulti = nullptr;
};
