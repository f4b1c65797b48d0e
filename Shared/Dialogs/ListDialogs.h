#pragma once

// Touch list dialogs: one entry is picked with large up and down buttons in
// place of a scroll bar. OK stays disabled until an entry has been selected.
//   CDlgListbox: one of the caller's texts.
//   CDlgListFiles: one file of a folder, shown without its extension.
// Controls: up 1138, down 1136, OK 1, Cancel 2, list 1135, caption 1123 and
// (CDlgListbox only) prompt 1164; pictures 5052, 5053, 368 and 375.

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Export.h"
#include "Platform/Ui/Dialog.h"
#include "Shared/Dialogs/DlgLangBase.h"

class QLabel;
class QListWidget;

namespace listdialog {
constexpr int IDC_UP = 1138;
constexpr int IDC_DOWN = 1136;
constexpr int IDC_LIST = 1135;
constexpr int IDC_CAPTION = 1123;
constexpr int IDC_PROMPT = 1164;
}  // namespace listdialog

class STRIVEL_API CDlgListbox : public ui::Dialog {
    Q_OBJECT
public:
    explicit CDlgListbox(int ignored = 0);

    // `items` stays the caller's and may be null.
    void SetContent(const QString& caption, const QString& prompt, const QStringList* items);

    // After OK: the chosen entry.
    QString m_strSelected;

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;

private:
    void OnSelectionChange();

    const QStringList* m_pItems = nullptr;
    QString m_strCaption;
    QString m_strPrompt;
    bool m_bFirstSelection = true;
    QListWidget* m_pList;
};

class STRIVEL_API CDlgListFiles : public CDlgLangBase {
    Q_OBJECT
public:
    explicit CDlgListFiles(int ignored = 0);

    // Every file (not folder) that `pattern` (a folder and a wildcard name)
    // finds; a non-empty caption replaces the one shown.
    void FillFileList(const QString& pattern, const QString& caption);
    // The chosen name without its extension.
    virtual QString GetSelection();
    // Refills the list from the file names.
    void FillListBox();

    const std::vector<std::string>& FileNames() const { return m_FileNames; }
    int SelectedLine() const { return m_nSelectedLine; }
    int SelectedIndex() const { return m_nSelectedIndex; }

    void OnCommand(int id) override;

protected:
    bool OnInitDialog() override;
    bool OnEraseBkgnd(ui::DeviceContext& dc) override;
    QListWidget* List() const { return m_pList; }

private:
    void OnSelectionChange();

    std::vector<std::string> m_FileNames;
    QString m_strSelected;
    QString m_strCaption;
    int m_nSelectedLine = -1;
    int m_nSelectedIndex = -1;
    bool m_bFirstSelection = true;
    QListWidget* m_pList;
};
