#pragma once

// The stand-in for a page this window does not offer yet: its heading and
// a line saying so; nothing to edit, nothing to save.

#include "Strivel/ConfigVZK/DlgConfig.h"

class CPageUnavailable : public CDlgConfig {
    Q_OBJECT
public:
    enum : int { IDC_HEADING = 1082, IDC_NOTICE = 1083 };
    CPageUnavailable(int templateId, QWidget* parent, const CLanguageTable* texts, const QString& heading);
};
