/*
 * Shows the entries of a fixed table in two lists and writes each move straight into the user's
 * record. The constructor builds the controls, OnInitDialog puts each entry on the side the record
 * calls for, and Move changes the record before it carries the item across. The mode decides which
 * part of the record is meant, the permissions or the hidden-button bits. The record is read once
 * to fill the lists; after that the two stay in step through Move alone.
 */
#include "Strivel/Settings/DlgSettings.h"

#include <QLabel>
#include <QListWidget>

#include "Platform/Ui/Fonts.h"
#include "Platform/Ui/ImageRes.h"
#include "Platform/Ui/PictureButton.h"
#include "Strivel/Settings/PermissionTexts.h"

using namespace usermanager;

// The user is neither copied nor checked for null, so it must outlive the dialog. Texts and list
// entries wait for OnInitDialog.
CDlgSettings::CDlgSettings(CObjSecurity* user, uint8_t mode, uint8_t unitMode, QWidget* parent)
    : CDlgLangBase(parent), m_pUser(user), m_nMode(mode), m_nUnitMode(unitMode) {
    setWindowTitle("User Settings");
    SetClientSize(640, 470);
    const QFont font = ui::PointFont(180, "MS Shell Dlg");
    auto label = [&](int id, const QRect& r) {
        auto* l = new QLabel;
        l->setAttribute(Qt::WA_TranslucentBackground);
        AddControl(id, l, r);
    };
    label(IDC_NAME_LABEL, QRect(10, 10, 110, 30));
    AddControl(IDC_USER, new ui::PictureButton, QRect(125, 5, 200, 40));
    label(IDC_PASSCODE_LABEL, QRect(340, 10, 110, 30));
    AddControl(IDC_PASSCODE, new ui::PictureButton("*****"), QRect(455, 5, 150, 40));
    ShowItem(IDC_PASSCODE_LABEL, false);
    ShowItem(IDC_PASSCODE, false);
    label(IDC_LEFT_LABEL, QRect(10, 55, 260, 30));
    label(IDC_RIGHT_LABEL, QRect(370, 55, 260, 30));
    for (int id : {int(IDC_LEFT), int(IDC_RIGHT)}) {
        auto* list = new QListWidget;
        list->setFont(font);
        list->setSortingEnabled(true);
        AddControl(id, list, id == IDC_LEFT ? QRect(10, 90, 260, 300) : QRect(370, 90, 260, 300));
    }
    AddControl(IDC_TO_RIGHT, new ui::PictureButton(">"), QRect(285, 150, 70, 60));
    AddControl(IDC_TO_LEFT, new ui::PictureButton("<"), QRect(285, 240, 70, 60));
    AddControl(ui::IDOK, new ui::PictureButton, QRect(540, 405, 90, 55));
}

bool CDlgSettings::OnInitDialog() {
    SetBackgroundColour(DialogBackgroundColour());
    SetDlgItemText(IDC_NAME_LABEL, LanguageText(548, "User name:"));
    SetDlgItemText(IDC_PASSCODE_LABEL, LanguageText(132, "Passcode:"));
    const bool functionality = m_nMode == MODE_FUNCTIONALITY;
    SetDlgItemText(IDC_LEFT_LABEL, functionality ? "Available Permissions" : LanguageText(169, "Visible buttons"));
    SetDlgItemText(IDC_RIGHT_LABEL, functionality ? "Permissions" : LanguageText(170, "Hidden buttons"));
    SetDlgItemText(IDC_USER, QString::fromStdString(m_pUser->m_strName));
    if (const auto images = ui::ImageRes::Load()) {
        if (auto* b = Item<ui::PictureButton>(IDC_TO_RIGHT)) b->SetImage(images.get(), 5077);
        if (auto* b = Item<ui::PictureButton>(IDC_TO_LEFT)) b->SetImage(images.get(), 5078);
        if (auto* b = Item<ui::PictureButton>(ui::IDOK)) b->SetImage(images.get(), 154);
    }
    // The lists sort by translated text, so a row says nothing about the table position. The mask
    // stored in the item is what ties a row to its permission, and Move reads it back.
    auto add = [&](int listId, const QString& text, uint32_t mask) {
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, qulonglong(mask));
        Item<QListWidget>(listId)->addItem(item);
    };
    const stUserRecord& r = m_pUser->m_Record;
    // Either of these bytes being non-zero puts all hidden-button entries on the left, as visible,
    // whatever the stored bits say.
    const bool levels = r.bytes[stUserRecord::kAllRights] || r.bytes[stUserRecord::kMostRights];
    if (functionality) {
        for (const PermissionEntry& e : kPermissions) {
            // A unit mode of 19 lists the zone entry, 20 does not. Without a row Move cannot reach
            // that permission, so the user keeps the value it had.
            if (e.mask == PERM_ZONE_SETTINGS && m_nUnitMode >= 20) continue;
            QString text = LanguageText(e.editorNumber, e.editorText);
            if (e.mask == PERM_TOLERANCES && !OverallTolerancesText(m_nUnitMode))
                text = LanguageText(553, "Change Tolerances");
            add(m_pUser->HasPermission(e.mask) ? IDC_RIGHT : IDC_LEFT, text, e.mask);
        }
    } else {
        for (const PermissionEntry& e : kHiddenButtons)
            add((r.HiddenButtons() & e.mask) && !levels ? IDC_RIGHT : IDC_LEFT, LanguageText(e.editorNumber, e.editorText),
                e.mask);
    }
    return true;
}

QStringList CDlgSettings::Texts(int listId) const {
    QStringList out;
    auto* list = Item<QListWidget>(listId);
    for (int row = 0; row < list->count(); ++row) out << list->item(row)->text();
    return out;
}

// Needs an exact match of the displayed, translated text. On false the selection stays as it was.
bool CDlgSettings::Select(int listId, const QString& text) {
    auto* list = Item<QListWidget>(listId);
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text() == text) {
            list->setCurrentRow(row);
            return true;
        }
    return false;
}

void CDlgSettings::OnCommand(int id) {
    if (id == IDC_TO_RIGHT) return Move(IDC_LEFT, IDC_RIGHT);
    if (id == IDC_TO_LEFT) return Move(IDC_RIGHT, IDC_LEFT);
    CDlgLangBase::OnCommand(id);
}

void CDlgSettings::Move(int from, int to) {
    auto* source = Item<QListWidget>(from);
    QListWidgetItem* item = source->currentItem();
    // A list can have a current item that is not selected, for example after the clearSelection
    // below, and such an item must not move.
    if (!item || !item->isSelected()) return;
    const uint32_t mask = uint32_t(item->data(Qt::UserRole).toULongLong());
    const bool toRight = to == IDC_RIGHT;
    if (m_nMode == MODE_FUNCTIONALITY) {
        m_pUser->SetPermission(mask, toRight ? 1 : 0);
    } else {
        const uint32_t bits = m_pUser->m_Record.HiddenButtons();
        // With bits 0101 and mask 0010, moving right stores 0111 and moving back stores 0101; the
        // other bits are kept.
        m_pUser->m_Record.SetHiddenButtons(toRight ? (bits | mask) : (bits & ~mask));
    }
    // takeItem hands over the item without deleting it, and the other list becomes its owner with
    // the mask still inside.
    source->takeItem(source->row(item));
    Item<QListWidget>(to)->addItem(item);
    // Removing a row can make a neighbour current and selected; without this a second press would
    // move an entry nobody picked.
    source->clearSelection();
}
