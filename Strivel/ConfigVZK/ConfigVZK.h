#pragma once

// The configuration window: a column of page buttons on the left and one
// page at a time on the right. Signature mode shows the learn, capture,
// capture-type, analysis, multiple-reference, counters and part file pages;
// machine mode the machine outputs, machine inputs and part file pages. The
// window also runs the saving and loading of named sets (part profiles, or
// I/O-settings sets in machine mode) and the counter options of its pages.

#include <QPointer>

#include <memory>

#include "Platform/SystemControl.h"
#include "Shared/Contracts/ConfigBase.h"
#include "Strivel/ConfigVZK/DlgConfig.h"

class CConfigVZK : public CMyConfigBase {
    Q_OBJECT
public:
    enum : int {
        IDD = 500,
        IDC_LEARN = 1008, IDC_CAPTURE = 1005, IDC_CAPTURE_TYPE = 1010, IDC_ANALYSIS = 1009,
        IDC_MULTI_REFERENCE = 1004, IDC_COUNTERS = 1216, IDC_PART_FILE = 1203, IDC_CLOSE = ui::IDOK,
    };
    static constexpr int kNarrowWidth = 670;
    static constexpr int kWideWidth = 754;
    static constexpr int kHeight = 470;
    static constexpr int kPageOffsetX = 85;
    static constexpr int kPageTop = 10;
    static constexpr int kNarrowPage = 570;
    static constexpr int kWidePage = 654;
    static constexpr int kMultiReferenceShift = 42;
    static constexpr int kColumnLineX = 80;

    CConfigVZK();
    ~CConfigVZK() override;

    int32_t Setup(CObjConfigContainer* container, int32_t channel, const uint8_t* enable, const stLoggedUserBlock* user,
                  uint8_t accessMode) override;
    void SetIoSettingsName(const stIoSettingsName& name) override { m_LoadedSet = name; }
    void LoadLanguage() override;
    void SetMachineMode() override { m_bMachineMode = 1; }

    void OnCommand(int id) override;

    // For the tests and the screen tool: the page on show, the state.
    CDlgConfig* CurrentPage() const { return m_pCurrentPage.get(); }
    bool IsWide() const { return m_bWide; }
    bool MachineMode() const { return m_bMachineMode != 0; }
    bool Changed() const { return m_bChanged != 0; }
    const stIoSettingsName& LoadedSet() const { return m_LoadedSet; }
    const std::vector<std::string>* StoredNames() const { return m_pStoredNames.get(); }
    // Opens the page of button `id` as the button would (false when the
    // page that is shown refuses to be left).
    bool OpenPage(int id);
    // The window's geometry rules without running it (the screen tool).
    void Prepare(CObjConfigContainer* container, int32_t channel, const stLoggedUserBlock* user, uint8_t accessMode);

    platform::ISystemControl* m_pSystemControl = nullptr;  // handed to the capture-type page

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    void OnCancel() override {}  // only the close button closes the window

private:
    bool LeavePage();
    void Close();
    void ApplyButtonRules();
    std::unique_ptr<CDlgConfig> MakePage(int id);
    void PlacePage(CDlgConfig& page, int id);
    bool AskUpdatePartProfile();
    bool AskUpdateIoSettings();
    void OnSaveNamedSet(uint8_t saveOptions);
    void OnListIoSettings(std::vector<std::string> names);
    void SendPartProfileCommand(const std::string& name, ui::LPARAM options);
    uint8_t MachineTypeCode() const;
    void Log(const std::string& text) const;

    stIoSettingsName m_LoadedSet;
    uint8_t m_bMachineMode = 0;
    bool m_bWide = false;
    bool m_bPrepared = false;
    std::unique_ptr<CDlgConfig> m_pCurrentPage;
    int m_nCurrentButton = 0;
};
