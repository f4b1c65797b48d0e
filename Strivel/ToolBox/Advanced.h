#pragma once

// The ADVANCED page: the unit-maintenance buttons, shown and enabled by the
// user's rights, the unit settings and the host's flags.

#include <string>
#include <vector>

#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjConfigContainer.h"
#include "Shared/Users/UserFile.h"

class CDlgAdvanceIO;

namespace toolbox {
// The text of one stored quality-system link message (its last byte, the
// document's channel byte, already part of it); empty for an unknown layout.
std::string LinkMessageText(const std::string& message, int channel);
}  // namespace toolbox

class CAdvanced : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 510,
        IDC_DATE_NETWORK = 1088,
        IDC_EXPLORER = 1091,
        IDC_DEFAULTS = 1092,
        IDC_LANGUAGE = 5000,
        IDC_OPTIONS = 1093,
        IDC_ADVANCED_IO = 1097,
        IDC_CALIBRATION_LINK = 1098,
        IDC_COMM_INFO = 1094,
        IDC_REAL_TIME_DATA = 1099,
        IDC_ADMIN_OPTIONS = 1095,
        IDC_BARCODE_OPTIONS = 1100,
    };

    explicit CAdvanced(QWidget* parent = nullptr);

    const stUserRecord* m_pUserRecord = nullptr;
    uint8_t m_bUserFromDrive = 0;
    CObjConfigContainer* m_pConfigContainer = nullptr;
    uint8_t m_bViewerMode = 0;
    const std::vector<std::string>* m_pLinkTexts = nullptr;
    stSaveCurveDataOptions* m_pSaveCurve = nullptr;
    uint8_t m_bSerialLinkOpen = 0;
    CCommDocBase* m_pHostDoc = nullptr;

    uint8_t InfoKind() const { return m_nInfoKind; }
    void SetSerialLinkState(bool open);
    void SetOutputStatus(uint32_t bits);
    CDlgAdvanceIO* OpenAdvanceIO() const { return m_pAdvanceIO; }

    void OnCommand(int id) override;

    // Shows each link message text; tests put a recorder in its place.
    std::function<void(const QString&)> m_fnShowText;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    CObjConfig* Unit() const { return m_pConfigContainer ? m_pConfigContainer->m_spConfigDevice.get() : nullptr; }
    bool AllRights() const;
    bool MostOrAllRights() const;
    void LabelCalibrationLink();
    void OnCommunicationInfo();
    void OnBarcodeOptions();
    void OnAdvancedIO();

    uint8_t m_nInfoKind = 0;
    CDlgAdvanceIO* m_pAdvanceIO = nullptr;
};
