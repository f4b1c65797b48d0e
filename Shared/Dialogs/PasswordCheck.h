#pragma once

// The login prompt: a user chosen from a list and a numeric passcode entered
// through TouchKeys' keyboard in password mode, shown as a fixed mask. A
// barcode scanner that types like a keyboard leaves the scanned user code in
// m_strBarcode. The caller checks user and passcode after a result of 1.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/Export.h"
#include "Shared/Dialogs/Barcode.h"
#include "Shared/Dialogs/DlgLangBase.h"

class QComboBox;
class QLabel;
class QPushButton;

class STRIVEL_API CPasswordCheck : public CDlgLangBase {
    Q_OBJECT
public:
    static constexpr int IDC_USER = 1154;
    static constexpr int IDC_PASSCODE = 1001;
    static constexpr int IDC_OK = 1005;
    static constexpr int IDC_CANCEL = 1003;
    static constexpr int IDC_MESSAGE = 1072;
    static constexpr int kConfirmTimer = 1;
    static constexpr int kBackoffTimer = 2;
    // A scan is never longer; a longer run of characters is no barcode.
    static constexpr int kLongestBarcode = 256;

    CPasswordCheck(QWidget* parent, std::shared_ptr<stBarcode> barcode);

    // Set before DoModal.
    const QStringList* m_pUsers = nullptr;
    QString m_strMessage;
    uint8_t m_bShowMessage = 0;
    uint8_t m_bAllowCancel = 1;
    uint8_t m_bAutoConfirm = 0;

    // Read after DoModal.
    QString m_strSelectedUser;
    QString m_strPasscode;
    uint8_t m_bServiceCode = 0;
    uint8_t m_bPasscodeEntered = 0;
    QString m_strBarcode;

    // The service code of this installation (0 to 255), when one is configured.
    static std::optional<int> ServiceCode();

    void OnCommand(int id) override;
    // One typed character, from the dialog or any of its controls.
    void OnBarcodeChar(QChar c);

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnUserSelection();
    void OnPasscodeClick();
    void ShowWait();
    void EndWait();

    std::shared_ptr<stBarcode> m_spBarcode;
    bool m_bBarcodeComplete = false;
    bool m_bWaiting = false;
    QString m_strHeldMessage;
    bool m_bHeldMessageShown = false;
    QComboBox* m_pUsersBox;
    QPushButton* m_pPasscode;
    QLabel* m_pMessage;
};
