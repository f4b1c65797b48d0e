#pragma once

// The two button bars of the real-time mode screen, at most one at a time:
// the main menu bar (dialog 108) and the information bar (dialog 101). They
// talk to the screen only through messages posted to it.

#include "Shared/Dialogs/DlgLangBase.h"

class CDlgBarMainMenu : public CDlgLangBase {
public:
    enum : int { IDC_INFO = 2, IDC_TOOLS = 1203, IDC_EXPORT = 1047, IDC_PASS_OUTPUT = 4, IDC_CLOSE = 1 };

    explicit CDlgBarMainMenu(QWidget* screen);
    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
};

class CDlgBarInfo : public CDlgLangBase {
public:
    enum : int {
        IDC_MARKER_LABEL = 1032, IDC_A = 1028, IDC_B = 1027, IDC_DISTANCE_LABEL = 1033, IDC_DISTANCE = 1029,
        IDC_CLEAR_MARKERS = 1012, IDC_TRIGGER_LABEL = 1034, IDC_TRIGGER = 1030, IDC_TRIGGER_VALUE = 1031,
        IDC_PERCENT = 1035, IDC_CLEAR_TRIGGER = 1013, IDC_BACK = 1036,
    };

    explicit CDlgBarInfo(QWidget* screen);
    void OnCommand(int id) override;

    // The two read-only boxes.
    void SetTimeDistance(int value);
    void SetTriggerValue(int value);
    int m_nTimeDistance = 0;
    int m_nTriggerValue = 0;

protected:
    bool OnInitDialog() override;
};
