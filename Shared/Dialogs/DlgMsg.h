#pragma once

// A plain message window: a modal question with OK and No picture buttons,
// or (type 0) a button-less status window that stays on top while the
// program works and that its close box does not close.
//   type bit 0 or bit 2: OK (control 1, picture 2105, result 1)
//   type bit 3: No (control 7, picture 2106, result 7)
//   type 1: the OK button is centred

#include <QString>

#include "Platform/Export.h"
#include "Platform/Ui/Dialog.h"

class QLabel;

class STRIVEL_API CDlgMsg : public ui::Dialog {
    Q_OBJECT
public:
    static constexpr int IDC_MESSAGE = 1245;
    static constexpr int IDC_NO = 7;

    explicit CDlgMsg(int ignored = 0);

    void SetMessage(const QString& text, int type);
    int Type() const { return m_nType; }

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnClose() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    QString m_strMessage;
    int m_nType = 0;
    QLabel* m_pMessage;
};
