#pragma once

// The tools window: eight large buttons whose availability follows the
// host's flags and the user's rights, the pages they open, and the set-up
// mode banner that the host may also run on its own. Everything here runs on
// the host's user-interface thread.

#include <memory>

#include "Shared/Contracts/ToolBoxBase.h"
#include "Shared/Dialogs/LanguageTable.h"

class CAbout;
class CDlgCPK;
class CDlgHeadroom;
class CDlgIOStatus;
class CDlgTuneMode;

class CToolBox : public CToolBoxBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 101,
        IDC_HEADROOM = 1004,
        IDC_CALIBRATE = 1011,
        IDC_CPK = 1005,
        IDC_SETUP_MODE = 1009,
        IDC_IO_STATUS = 1001,
        IDC_REAL_TIME = 1007,
        IDC_LIVE_PLAYBACK = 1013,
        IDC_CAP_STUDY = 1008,
        IDC_ABOUT = 1003,
    };
    static constexpr int kLanguageFilter = 12;
    // Wrong passcodes in a row before a permission check gives up.
    static constexpr int kPasscodeTries = 3;

    explicit CToolBox(QWidget* parent = nullptr);
    ~CToolBox() override;

    void PushValues(uint8_t kind, double channel, double a, double b, double c, uint8_t flag) override;
    void PushStatus(uint8_t kind, int32_t value) override;
    void SetOutputStatus(const uint32_t* bits) override;
    void SetCommandQueue(std::shared_ptr<CommandQueue> queue) override;
    void RunTuneMode(uint8_t kind, uint8_t cycles) override;
    void StopTuneMode() override;
    void ShowTuneMode(int show) override;
    void CloseAboutPage() override;

    void OnCommand(int id) override;

    // A user of the unit with the rights of `mask` gives a passcode; false when
    // the prompt was cancelled or the tries ran out.
    bool CheckPermission(uint32_t mask);

    // The set-up banner's cycle count when the host gives none: the
    // display record's value, else the machine type's default.
    uint8_t SetupCycles() const;

    // Text `number` of the window's language table, else `defaultText`.
    QString Text(int number, const QString& defaultText) const;
    void SetText(int id, int number, const QString& defaultText);

    const CLanguageTable& LanguageTable() const { return m_LanguageTexts; }
    // The page that is open, for tests.
    CDlgTuneMode* OpenBanner() const { return m_pTuneMode; }

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    void ApplyAvailability();
    bool UserHasAllOrMost() const;
    bool UserHasPermissionByte(uint32_t bit) const;

    void OnAbout();
    void OnIOStatus();
    void OnHeadroom();
    void OnCPK();
    void OnRealTime();
    void OnSetupMode();

    CLanguageTable m_LanguageTexts;
    CDlgIOStatus* m_pIOStatus = nullptr;
    CDlgHeadroom* m_pHeadroom = nullptr;
    CDlgCPK* m_pCPK = nullptr;
    CDlgTuneMode* m_pTuneMode = nullptr;
    CAbout* m_pAbout = nullptr;
};
