/*
 * Declares three dialogs built on CDlgLangBase. CAbout takes its inputs as public members that
 * start null or zero, plus setters for values that change later, and holds a pointer to the
 * CAdvanced page. CDlgViewChanges is constructed with the path of its text. CDlgSystemInfo
 * combines a timer with a worker thread, and the worker's result goes into a string member.
 */
#pragma once

// The About page (the unit's information and the way to the maintenance
// pages), its change list and the system information window.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Records/ObjConfigContainer.h"
#include "Shared/Users/UserFile.h"

class CAdvanced;

class CAbout : public CDlgLangBase {
    Q_OBJECT
public:
    // Control numbers hold within one dialog only: 1091 is IDC_SYSTEM_INFO here but IDC_EXPLORER
    // in CAdvanced.
    enum : int {
        IDD = 509,
        IDC_PICTURE = 1100,
        IDC_UNIT = 1002,
        IDC_SYSTEM = 1080,
        IDC_NETWORK = 1142,
        IDC_PDF = 1168,
        IDC_VIEW_CHANGES = 1086,
        IDC_VIEW_CALIBRATION = 1090,
        IDC_ADVANCED = 1085,
        IDC_SYSTEM_INFO = 1091,
    };
    static constexpr int kNetworkTimer = 1;
    static constexpr int kNetworkPeriod = 3000;

    explicit CAbout(QWidget* parent = nullptr);
    ~CAbout() override;

    // Handed over by the tools window.
    const stUserRecord* m_pUserRecord = nullptr;
    uint8_t m_bUserFromDrive = 0;
    uint8_t m_bAdvancedAllowed = 0;
    uint8_t m_nUnitMode = 0;
    uint8_t m_bHPXEnabled = 0;
    uint8_t m_nHPXVariant = 0;
    CObjConfigContainer* m_pConfigContainer = nullptr;
    uint8_t m_bViewerMode = 0;
    const std::vector<std::string>* m_pHPXTexts = nullptr;
    // Held by value, while CAdvanced takes a pointer to such options. A pointer to this member is
    // valid only as long as this page lives.
    stSaveCurveDataOptions m_SaveCurve;
    CCommDocBase* m_pHostDoc = nullptr;
    uint8_t m_bSerialLinkOpen = 0;

    // Status 1: a new protocol variant; status 2: the serial link's state.
    void SetHPXVariant(uint8_t variant);
    void SetSerialLinkState(bool open);
    void SetOutputStatus(uint32_t bits);

    // The folder every file of the page is looked up in.
    static std::filesystem::path ProgramFolder();

    void OnCommand(int id) override;
    // Returns the member as it stands, so callers must expect null.
    CAdvanced* OpenAdvanced() const { return m_pAdvanced; }

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    void OnTimer(int id) override;

private:
    void BuildUnitText();
    void RefreshNetworkLine();
    void OnAdvancedButton();
    void OnViewChanges();
    void OnViewCalibration();
    void OnSystemInfo();

    QString m_strFirewall;
    CAdvanced* m_pAdvanced = nullptr;
};

class CDlgViewChanges : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 513, IDC_TEXT = 1102 };
    CDlgViewChanges(const std::filesystem::path& readme, QWidget* parent);

protected:
    bool OnInitDialog() override;

private:
    // A copy of the path, so the caller's object may go away after construction.
    std::filesystem::path m_readme;
};

class CDlgSystemInfo : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 135, IDC_TEXT = 1143 };
    static constexpr int kTimer = 1;
    static constexpr int kPeriod = 500;

    explicit CDlgSystemInfo(QWidget* parent = nullptr);
    ~CDlgSystemInfo() override;

    QString m_strDaqLine;
    QString m_strFirewall;

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    void OnTimer(int id) override;

private:
    void Join();

    std::mutex m_mutex;
    QString m_strSystem;  // written once by the worker
    // Declared last and so destroyed first. A std::thread that is still joinable at that point
    // ends the program through std::terminate, so it must be joined before the members are
    // destroyed.
    std::thread m_worker;
};
