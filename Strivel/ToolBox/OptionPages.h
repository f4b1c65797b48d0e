#pragma once

// The operator options page and the administrator options page: unit-wide
// settings edited in place in the unit settings record and the first
// channel's display record, reported to the host's main view.

#include <cstdint>
#include <string>

#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjConfigContainer.h"
#include "Shared/Users/UserFile.h"

class QCheckBox;
class QComboBox;

namespace toolbox {

// The unit reset program's command line for a change of the link mode or the
// channel count; empty when nothing changes or there is no unit settings record.
struct AdminChange {
    uint8_t machineType = 0;  // the new machine type
    uint8_t linkMode = 0;
    uint8_t action = 0;       // 252 restarts the machine, 251 only the logic
};
// The one-channel or two-channel type of a machine type's own family.
uint8_t MachineTypeForChannels(uint8_t type, uint8_t channels);
std::string UnitRestoreCommandLine(const CObjConfig& unit, const AdminChange& change);

// The refusal of a value that does not fit its field.
bool RefuseOutOfRange(const CDlgLangBase& page, double minimum, double maximum);

}  // namespace toolbox

class CDlgOptions : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 3017,
        IDC_TDM_GROUP = 1056,
        IDC_CDA_SUM = 1151,
        IDC_CDA_AREA = 1154,
        IDC_ADVANCE_CONFIG = 1156,
        IDC_VR_ERRORS = 1041,
        IDC_NO_RELEARN_PROMPT = 1067,
        IDC_LOGOUT_LABEL = 1061,
        IDC_LOGOUT_UNIT = 1066,
        IDC_LOGOUT = 1063,
        IDC_CYCLES_LABEL = 1069,
        IDC_CYCLES = 1068,
        IDC_BITLOCKER_LABEL = 3134,
        IDC_BITLOCKER = 1101,
        IDC_SECURITY_LABEL = 3135,
        IDC_SECURITY = 1102,
        IDC_DISABLE_CLAMP = 1081,
        IDC_DISABLE_CDAL = 1082,
        IDC_VERTICAL_ALIGN = 1084,
        IDC_SAVE_GROUP = 1141,
        IDC_SAVE_TOGGLE = 1103,
        IDC_FILE_LABEL = 1140,
        IDC_FILE = 1138,
        IDC_CHANGE_FILE = 1139,
    };
    // The auto-logout minutes and the set-up cycles are kept in one byte each.
    static constexpr double kLongestLogout = 255;
    static constexpr int kFewestCycles = 1, kMostCycles = 250;

    explicit CDlgOptions(QWidget* parent = nullptr);

    CObjConfigContainer* m_pConfigContainer = nullptr;
    const stUserRecord* m_pUserRecord = nullptr;
    stSaveCurveDataOptions* m_pSaveCurve = nullptr;

    void OnCommand(int id) override;

    // The file name a new result log gets.
    static std::string DefaultSaveFile();

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    CObjConfig* Unit() const;
    CObjConfig* Display() const;
    bool AllRights() const;
    bool MostOrAllRights() const;
    bool Checked(int id) const;
    void Check(int id, bool on);
    void OnLogout();
    void OnCycles();
    void OnSaveToggle();
    void OnChangeFile();
    void OnOK() override;

    uint8_t m_bSaveCurveChanged = 0;
    uint8_t m_bBitLockerSupport = 0;
    uint8_t m_bSecurityLogging = 0;
};

class CDlgOptionsAdmin : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 140,
        IDC_LINK_GROUP = 1163,
        IDC_LINK_MODE = 1148,
        IDC_CHANNELS_GROUP = 1173,
        IDC_CHANNELS = 1171,
        IDC_NO_ANALYSIS = 1190,
        IDC_NO_ANALYSIS_LABEL = 1191,
    };

    explicit CDlgOptionsAdmin(QWidget* parent = nullptr);

    CObjConfigContainer* m_pConfigContainer = nullptr;

    void OnCommand(int id) override;
    // The command line the last confirmed change started the reset program with.
    const std::string& StartedCommandLine() const { return m_strStarted; }

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    CObjConfig* Unit() const;
    int ChosenLinkMode() const;  // -1 when nothing is chosen
    int ChosenChannels() const;
    void SelectLinkMode(int mode);
    void SelectChannels(int count);
    void OnListChanged(bool linkList);
    void OnNoAnalysis();
    void OnOK() override;

    uint8_t m_bNoAnalysis = 0;
    bool m_bFilling = false;
    std::string m_strStarted;
    QComboBox* m_pLinkMode;
    QComboBox* m_pChannels;
};
