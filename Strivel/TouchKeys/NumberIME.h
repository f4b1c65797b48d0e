#pragma once

// The number pad of dialog 3000: a prompt line, a large entry field, ten
// digit keys, point, sign, clear, OK and Cancel, and an optional range.

#include <QLineEdit>
#include <QString>

#include <cstdint>

#include "Platform/Ui/Dialog.h"

class QLabel;

// Lets through digits, backspace and '-', and '.' while the field has none
// and decimals are allowed; every other character is dropped.
class CEditNumber : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    bool m_bDecimals = true;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
};

class CNumberIME : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int IDC_DIGIT_1 = 3001;  // 3001 to 3009: digits 1 to 9
    static constexpr int IDC_DIGIT_0 = 3010;
    static constexpr int IDC_POINT = 3011;
    static constexpr int IDC_CLEAR = 3012;
    static constexpr int IDC_SIGN = 3013;
    static constexpr int IDC_PROMPT = 3014;
    static constexpr int IDC_EDIT = 3015;

    CNumberIME(const QString& prompt, const QString& current, uint8_t decimals, uint8_t mode,
               const QString& rangeMessage, double minimum, double maximum);

    QString m_strText;
    QString m_strPrompt;
    QString m_strCurrent;
    QString m_strPromptLine;
    uint8_t m_bDecimals = 1;
    uint8_t m_nMode = 0;
    QString m_strRangeMessage;
    double m_dMinimum = 0;
    double m_dMaximum = 0;

    // The leading decimal value of `text`, 0 when it has none.
    static double NumericValue(const QString& text);

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    void Show();
    void OnPoint();

    QLabel* m_pPromptLine;
    CEditNumber* m_pEdit;
};
