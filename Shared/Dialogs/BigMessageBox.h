#pragma once

// The touch message box of every screen: a caption, a large bold text and up
// to four large picture buttons, chosen by flag bits:
//   bit 4: control 1, picture 368, result 1     bit 8: control 7, picture 375, result 7
//   bit 2: control 2, picture 5059, result 2    bit 1: control 3, picture 368, result 1
// Esc ends the box with 2. Asked for "only one", it is the only big message
// box open in the whole system, across processes.

#include <QString>

#include <cstdint>

#include "Platform/Export.h"
#include "Platform/Ui/Dialog.h"

class QLabel;

class STRIVEL_API CBigMessageBox : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr const char* kMutexName = "StrivelBigMessageBox";
    static constexpr int IDC_TEXT = 1113;
    static constexpr int IDC_BUTTON_YES = 1;
    static constexpr int IDC_BUTTON_NO = 7;
    static constexpr int IDC_BUTTON_CANCEL = 2;
    static constexpr int IDC_BUTTON_OK = 3;

    enum : uint8_t { MB_FLAG_OK = 1, MB_FLAG_CANCEL = 2, MB_FLAG_YES = 4, MB_FLAG_NO = 8 };

    CBigMessageBox(int ignored = 0, QWidget* parent = nullptr);

    // Shows the box modally and returns the result of the button pressed, or
    // 0 at once when `onlyOne` is set and a big message box is open anywhere.
    int ShowOnce(const QString& caption, const QString& text, int flags, bool onlyOne);

    // Set before ShowOnce to keep the box above every window.
    uint8_t m_bTopmost = 0;

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    QString m_strCaption;
    QString m_strText;
    uint8_t m_nFlags = 0;
    QLabel* m_pText;
};
