/*
 * Runs two touch dialogs, one choosing from given strings and one from files in a folder, on a
 * common layout. Their contents are handed over first and copied into the list by OnInitDialog, so
 * SetContent or FillFileList must come before opening. Whether a row is tapped or reached with the
 * Up and Down buttons, the list's selection signal leads to OnSelectionChange, which records the
 * choice and enables OK.
 */
#include "Shared/Dialogs/ListDialogs.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>

#include "Platform/Module.h"
#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"

using namespace listdialog;

namespace {

// Templates 313 and 706.
constexpr int kWidth = 500, kHeight = 440;

// Returns only the list; the other controls are reached later by their numbers. The list has the
// same place with and without the prompt line.
QListWidget* BuildListDialog(ui::Dialog& dialog, bool withPrompt) {
    dialog.SetClientSize(kWidth, kHeight);
    dialog.AddControl(IDC_CAPTION, new QLabel, QRect(16, 10, kWidth - 32, 34));
    if (withPrompt) dialog.AddControl(IDC_PROMPT, new QLabel, QRect(16, 46, kWidth - 32, 24));
    auto* list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Scrolling per item makes one unit of the scroll bar one row, which Step relies on when it
    // adds its delta. The bar works for that even though it is hidden.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dialog.AddControl(IDC_LIST, list, QRect(16, 76, 340, 266));
    dialog.AddControl(IDC_UP, new ui::PictureButton, QRect(372, 76, 110, 120));
    dialog.AddControl(IDC_DOWN, new ui::PictureButton, QRect(372, 222, 110, 120));
    dialog.AddControl(ui::IDOK, new ui::PictureButton, QRect(70, 356, 120, 72));
    dialog.AddControl(ui::IDCANCEL, new ui::PictureButton, QRect(310, 356, 120, 72));
    return list;
}

void SetPictures(ui::Dialog& dialog) {
    auto library = ui::ImageRes::Load();
    if (!library) return;
    const std::pair<int, int> pictures[] = {{IDC_UP, 5052}, {IDC_DOWN, 5053}, {ui::IDOK, 368}, {ui::IDCANCEL, 375}};
    for (auto [control, picture] : pictures) dialog.Item<ui::PictureButton>(control)->SetImage(library.get(), picture);
}

// One line up or down: moves the selection, or scrolls when there is none.
// Returns whether the selection moved.
bool Step(QListWidget* list, int delta) {
    // A list can have a current item that is not selected, so both are tested before the row
    // counts as a selection.
    const int row = list->currentItem() && list->currentItem()->isSelected() ? list->currentRow() : -1;
    if (row < 0) {
        QScrollBar* bar = list->verticalScrollBar();
        bar->setValue(bar->value() + delta);
        return false;
    }
    const int next = row + delta;
    // At either end the selection stays where it is; it does not wrap round.
    if (next < 0 || next >= list->count()) return false;
    // In single-selection mode this also selects the row and raises the selection signal, so a
    // step is recorded like a tap.
    list->setCurrentRow(next);
    return true;
}

}  // namespace

CDlgListbox::CDlgListbox(int) : ui::Dialog(nullptr) {
    m_pList = BuildListDialog(*this, true);
    connect(m_pList, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChange(); });
}

void CDlgListbox::SetContent(const QString& caption, const QString& prompt, const QStringList* items) {
    m_strCaption = caption;
    m_strPrompt = prompt;
    // Only the pointer is kept: the string list must live until OnInitDialog has copied it. Null
    // gives an empty list.
    m_pItems = items;
}

bool CDlgListbox::OnInitDialog() {
    SetPictures(*this);
    m_pList->setFont(ui::PointFont(180, "MS Shell Dlg"));
    GetDlgItem(IDC_CAPTION)->setFont(ui::PointFont(180, "MS Shell Dlg"));
    {
        // Refilling must not pass for a choice by the operator, so the list's signals are blocked
        // until the end of this block.
        const QSignalBlocker quiet(m_pList);
        m_pList->clear();
        if (m_pItems) m_pList->addItems(*m_pItems);
    }
    // OK stays disabled until a row is chosen. Both this and the flag are set again at each
    // opening, so the dialog object can be shown more than once.
    EnableItem(ui::IDOK, false);
    m_bFirstSelection = true;
    SetDlgItemText(IDC_CAPTION, m_strCaption);
    SetDlgItemText(IDC_PROMPT, m_strPrompt);
    return true;
}

void CDlgListbox::OnCommand(int id) {
    // The selection that the buttons move is the one OK takes, as it is shown.
    if (id == IDC_UP) Step(m_pList, -1);
    else if (id == IDC_DOWN) Step(m_pList, +1);
    else ui::Dialog::OnCommand(id);
}

void CDlgListbox::OnSelectionChange() {
    QListWidgetItem* item = m_pList->currentItem();
    // The signal also comes when a selection is cleared; the last chosen text is then kept.
    if (!item || !item->isSelected()) return;
    if (m_bFirstSelection) {
        EnableItem(ui::IDOK, true);
        m_bFirstSelection = false;
    }
    m_strSelected = item->text();
}

bool CDlgListbox::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }

CDlgListFiles::CDlgListFiles(int) : CDlgLangBase(nullptr) {
    m_pList = BuildListDialog(*this, false);
    connect(m_pList, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChange(); });
}

void CDlgListFiles::FillFileList(const QString& pattern, const QString& caption) {
    const std::filesystem::path full(pattern.toStdString());
    m_FileNames.clear();
    for (const auto& file : platform::FindFiles(full.parent_path(), full.filename().string()))
        m_FileNames.push_back(file.filename().string());
    if (!caption.isEmpty()) m_strCaption = caption;
}

QString CDlgListFiles::GetSelection() { return m_strSelected; }

void CDlgListFiles::FillListBox() {
    const QSignalBlocker quiet(m_pList);
    m_pList->clear();
    for (size_t i = 0; i < m_FileNames.size(); ++i) {
        const std::string& name = m_FileNames[i];
        // Only the last extension is hidden, so "a.b.txt" is listed as "a.b".
        const size_t dot = name.rfind('.');
        auto* item = new QListWidgetItem(QString::fromStdString(dot == std::string::npos ? name : name.substr(0, dot)));
        // Names that differ only in their extension look alike in the list, so each item carries
        // its index into m_FileNames, where the full name is found.
        item->setData(Qt::UserRole, int(i));
        m_pList->addItem(item);
    }
}

bool CDlgListFiles::OnInitDialog() {
    SetPictures(*this);
    m_pList->setFont(ui::PointFont(180, "MS Shell Dlg"));
    FillListBox();
    EnableItem(ui::IDOK, false);
    m_bFirstSelection = true;
    SetDlgItemText(IDC_CAPTION, m_strCaption);
    return true;
}

void CDlgListFiles::OnCommand(int id) {
    if (id == IDC_UP) Step(m_pList, -1);
    else if (id == IDC_DOWN) Step(m_pList, +1);
    else CDlgLangBase::OnCommand(id);
}

void CDlgListFiles::OnSelectionChange() {
    QListWidgetItem* item = m_pList->currentItem();
    if (!item || !item->isSelected()) return;
    if (m_bFirstSelection) {
        EnableItem(ui::IDOK, true);
        m_bFirstSelection = false;
    }
    m_strSelected = item->text();
    m_nSelectedLine = m_pList->currentRow();
    // The index comes from the item's own data and not from its row, so it refers to m_FileNames
    // whatever place the item has in the list.
    m_nSelectedIndex = item->data(Qt::UserRole).toInt();
}

bool CDlgListFiles::OnEraseBkgnd(ui::DeviceContext& dc) { return OnEraseBkgndLightBlue(this, dc); }
