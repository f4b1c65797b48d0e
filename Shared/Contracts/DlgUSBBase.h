#pragma once

// The call contract of the USB menu module (StrivelUSB): `GetDlgUSB` makes the
// menu for the host document; the host fills the public fields, runs it
// modally, reads m_nResult, deletes it through its virtual destructor and
// unloads the module. The menu reports to m_pHostView with posted UM_
// messages; nothing here is owned by the menu.

#include <QString>
#include <cstdint>

#include "Shared/Contracts/CommDocBase.h"
#include "Shared/Dialogs/DlgLangBase.h"

inline constexpr const char* kStrivelUSBModule = "StrivelUSB";
inline constexpr const char* kGetDlgUSB = "GetDlgUSB";

class CDlgUSBBase : public CDlgLangBase {
public:
    explicit CDlgUSBBase(QWidget* parent = nullptr) : CDlgLangBase(parent) {}
    ~CDlgUSBBase() override = default;

    // Bit 0: the Security button was pressed (the host makes sure the default user exists).
    uint8_t m_nResult = 0;
    QObject* m_pHostView = nullptr;
    QString m_strDrivePath;   // root of the removable drive; empty when none
    QString m_strDataFolder;  // the document's data folder
    CCommDocBase* m_pHostDoc = nullptr;
    uint8_t m_nUnitMode = 1;
    uint8_t m_bViewerMode = 0;
    uint8_t m_bLogPlayerMode = 0;
};

// A new menu for `doc`, or null; the caller owns it.
using GetDlgUSBFn = CDlgUSBBase*(CCommDocBase* doc);
