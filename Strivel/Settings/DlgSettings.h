#pragma once

// The permission editor of one user: two sorted lists, what the user has
// not (left) and has (right), and two arrows that move the selected entry.
// Every move changes the user's record at once, so closing never undoes one.

#include <cstdint>

#include "Shared/Dialogs/DlgLangBase.h"
#include "Shared/Users/UserFile.h"

class QListWidget;

class CDlgSettings : public CDlgLangBase {
    Q_OBJECT
public:
    enum : int { IDD = 101, IDC_LEFT = 1001, IDC_RIGHT = 1002, IDC_TO_RIGHT = 1006, IDC_TO_LEFT = 1007,
                 IDC_USER = 1013, IDC_LEFT_LABEL = 1017, IDC_RIGHT_LABEL = 1018, IDC_NAME_LABEL = 1015,
                 IDC_PASSCODE_LABEL = 1016, IDC_PASSCODE = 1014 };
    enum : uint8_t { MODE_VISIBILITY = 0, MODE_FUNCTIONALITY = 1 };

    CDlgSettings(CObjSecurity* user, uint8_t mode, uint8_t unitMode, QWidget* parent = nullptr);

    // The item texts of a list, in its (sorted) order.
    QStringList Texts(int listId) const;
    // Selects the entry with `text` in a list.
    bool Select(int listId, const QString& text);

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;

private:
    void Move(int from, int to);
    CObjSecurity* m_pUser;
    uint8_t m_nMode;
    uint8_t m_nUnitMode;
};
